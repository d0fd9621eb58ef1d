/*
 * Converts between channel values and JSON values by recursion on the nesting. Going to JSON, a
 * failure anywhere travels up: one number that is not finite makes the whole result none, so a
 * caller never gets a partial value. Coming from JSON nothing is refused; kinds with no
 * counterpart become the empty channel value.
 */
#include "core/platform/json/channel_value_json.h"

#include <cmath>
#include <type_traits>
#include <variant>

namespace quorvane {

channels::ChannelValue channelValueOfJson(const Json& value) {
  using channels::ChannelValue;
  switch (value.type()) {
    case Json::value_t::null: return ChannelValue();
    case Json::value_t::boolean: return ChannelValue(value.get<bool>());
    case Json::value_t::number_integer: return ChannelValue(value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return ChannelValue(static_cast<std::int64_t>(value.get<std::uint64_t>()));
    case Json::value_t::number_float: return ChannelValue(value.get<double>());
    case Json::value_t::string: return ChannelValue(value.get<std::string>());
    case Json::value_t::array: {
      channels::ChannelList list;
      list.reserve(value.size());
      for (const auto& element : value) list.push_back(channelValueOfJson(element));
      return ChannelValue(std::move(list));
    }
    case Json::value_t::object: {
      channels::ChannelMap map;
      for (const auto& [key, element] : value.items()) map.set(key, channelValueOfJson(element));
      return ChannelValue(std::move(map));
    }
    // Binary and discarded values land here and read the same as null.
    default: return ChannelValue();
  }
}

namespace {

// Widens the elements to the one integer and one floating type JSON numbers are built from. A byte
// 255 becomes the integer 255; a float 0.1f becomes the double 0.10000000149011612, since widening
// keeps its exact value.
template <typename Number>
std::optional<Json> numberList(const std::vector<Number>& numbers) {
  Json list = Json::array();
  for (const Number number : numbers) {
    if constexpr (std::is_floating_point_v<Number>) {
      if (!std::isfinite(number)) return std::nullopt;
      list.push_back(static_cast<double>(number));
    } else {
      list.push_back(static_cast<std::int64_t>(number));
    }
  }
  return list;
}

// Calls back into jsonOfChannelValue for each element, so [1, [NaN]] fails in the inner list and
// then here.
std::optional<Json> listJson(const channels::ChannelList& list) {
  Json out = Json::array();
  for (const auto& element : list) {
    auto converted = jsonOfChannelValue(element);
    if (!converted) return std::nullopt;
    out.push_back(std::move(*converted));
  }
  return out;
}

}  // namespace

std::optional<Json> jsonOfChannelValue(const channels::ChannelValue& value) {
  return std::visit(
      [](const auto& stored) -> std::optional<Json> {
        using T = std::decay_t<decltype(stored)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return Json(nullptr);
        } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t> ||
                             std::is_same_v<T, std::string>) {
          return Json(stored);
        } else if constexpr (std::is_same_v<T, double>) {
          // Differs from streamChannelValueJson, which writes null for such a number and goes on.
          if (!std::isfinite(stored)) return std::nullopt;
          return Json(stored);
        } else if constexpr (std::is_same_v<T, channels::ChannelList>) {
          return listJson(stored);
        } else if constexpr (std::is_same_v<T, channels::SharedChannelList>) {
          // The elements are copied into the JSON, which no longer shares the list.
          return listJson(*stored);
        } else if constexpr (std::is_same_v<T, channels::ChannelMap>) {
          Json object = Json::object();
          for (const auto& [key, element] : stored) {
            auto converted = jsonOfChannelValue(element);
            if (!converted) return std::nullopt;
            object[key] = std::move(*converted);
          }
          return object;
        } else {
          // Takes the alternatives not named above, which must be vectors of numbers: another kind
          // of alternative would not compile here.
          return numberList(stored);
        }
      },
      value.storage());
}

}  // namespace quorvane
