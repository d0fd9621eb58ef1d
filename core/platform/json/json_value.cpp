/*
 * Reads plain C++ values out of Json values: each reader tests the kind first and answers none, or
 * a null pointer, when it does not fit. Whole numbers stay exact through jsonInteger, which
 * jsonInt, jsonTruncatedNumber and jsonIndex share, while fractional ones pass a rounding or
 * truncating step. jsonMember and jsonMemberOrNull fetch the member that a reader is then applied
 * to.
 */
#include "core/platform/json/json_value.h"

#include <cmath>
#include <limits>

#include "core/platform/numeric/rounding.h"
#include "core/platform/text/number_text.h"

namespace quorvane {

std::optional<std::int64_t> jsonInteger(const Json& value) {
  // The library counts unsigned numbers as integers too, so they are sorted out first: read
  // straight as signed, 9223372036854775808 would wrap to a negative number instead of giving
  // none.
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::int64_t> jsonInt(const Json& value) {
  if (value.is_number_integer()) {
    if (auto exact = jsonInteger(value)) return exact;
    return std::nullopt;
  }
  if (value.is_number_float()) return roundHalfAwayFromZero(value.get<double>());
  if (value.is_string()) return parseIntegerText(value.get_ref<const std::string&>());
  return std::nullopt;
}

std::optional<std::int64_t> jsonTruncatedNumber(const Json& value) {
  if (value.is_number_integer()) return jsonInteger(value);
  if (!value.is_number_float()) return std::nullopt;
  const double number = std::trunc(value.get<double>());
  // 2^63 is exact in a double: anything from it on, or below -2^63, has no 64-bit integer.
  if (!std::isfinite(number) || number < -9223372036854775808.0 || number >= 9223372036854775808.0) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(number);
}

std::optional<double> jsonNumber(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

std::optional<double> jsonFiniteNumber(const Json& value) {
  const auto number = jsonNumber(value);
  if (!number || !std::isfinite(*number)) return std::nullopt;
  return number;
}

std::optional<std::int64_t> jsonRoundedNumber(const Json& value) {
  const auto number = jsonNumber(value);
  return number ? roundHalfAwayFromZero(*number) : std::nullopt;
}

std::optional<bool> jsonBool(const Json& value) {
  if (!value.is_boolean()) return std::nullopt;
  return value.get<bool>();
}

// The pointer leads into `value` itself and holds only while that value lives unchanged.
const std::string* jsonText(const Json& value) {
  if (!value.is_string()) return nullptr;
  return &value.get_ref<const std::string&>();
}

std::optional<std::string> jsonNonEmptyText(const Json& value) {
  const std::string* text = jsonText(value);
  if (text == nullptr || text->empty()) return std::nullopt;
  return *text;
}

std::optional<std::int64_t> jsonIndex(const Json& value) {
  if (value.is_number_integer()) return jsonInteger(value);
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // 3.0 passes and gives 3; 3.5 gives none. Infinity equals its own floor, hence the separate
    // finite test. The rounding below changes no value that gets there and only adds the range
    // check.
    if (!std::isfinite(d) || d != std::floor(d)) return std::nullopt;
    return roundHalfAwayFromZero(d);
  }
  if (value.is_string()) return parseDecimalInteger(value.get_ref<const std::string&>());
  return std::nullopt;
}

const Json* jsonMember(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const Json& jsonMemberOrNull(const Json& object, std::string_view key) {
  // Static, so that the returned reference outlives the call. A missing key and a stored null look
  // alike to the caller; jsonMember tells them apart.
  static const Json kNull;
  const Json* member = jsonMember(object, key);
  return member == nullptr ? kNull : *member;
}

}  // namespace quorvane
