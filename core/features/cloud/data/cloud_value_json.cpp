/*
 * Converts between CloudValue and Json with one switch for each direction, recursing into lists
 * and maps. The way out loses the kinds that JSON lacks: a timestamp sent through both functions
 * comes back as a string, and a server-time marker as null. Integers and doubles stay apart, save
 * for unsigned numbers beyond the signed 64-bit range.
 */
#include "core/features/cloud/data/cloud_value_json.h"

#include <cstdint>

#include "core/features/cloud/domain/cloud_time_readers.h"

namespace quorvane::cloud {

Json cloudValueToJson(const CloudValue& value) {
  switch (value.kind()) {
    case CloudValue::Kind::null:
    case CloudValue::Kind::serverTime:
      return nullptr;
    case CloudValue::Kind::boolean:
      return *value.asBool();
    case CloudValue::Kind::integer:
      return *value.asInt();
    case CloudValue::Kind::real:
      return *value.asDouble();
    case CloudValue::Kind::string:
      return *value.asString();
    case CloudValue::Kind::timestamp: {
      const auto instant = readFirestoreTimestamp(value);
      // A timestamp that cannot be read as an instant becomes null instead of failing the whole
      // document.
      return instant ? Json(instant->toIso8601String()) : Json(nullptr);
    }
    case CloudValue::Kind::list: {
      Json list = Json::array();
      for (const auto& element : *value.asList()) list.push_back(cloudValueToJson(element));
      return list;
    }
    case CloudValue::Kind::map: {
      // The map's keys are unique: each is appended, never looked for among those before it (the ordered object
      // walks its members to find a key).
      Json object = Json::object();
      auto& members = object.get_ref<Json::object_t&>();
      members.reserve(value.asMap()->size());
      for (const auto& [key, member] : *value.asMap()) members.emplace_back(key, cloudValueToJson(member));
      return object;
    }
  }
  // No case above falls through to here; this answers for a kind outside them.
  return nullptr;
}

CloudValue cloudValueFromJson(const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean:
      return value.get<bool>();
    case Json::value_t::number_integer:
      return value.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
      const auto number = value.get<std::uint64_t>();
      // 9223372036854775807 is still an integer; one more becomes a double, and larger numbers may
      // lose their low digits.
      if (number <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(number);
      return static_cast<double>(number);
    }
    case Json::value_t::number_float:
      return value.get<double>();
    case Json::value_t::string:
      return value.get<std::string>();
    case Json::value_t::array: {
      CloudList list;
      for (const auto& element : value) list.push_back(cloudValueFromJson(element));
      return list;
    }
    case Json::value_t::object: {
      CloudMap map;
      for (const auto& [key, member] : value.items()) map.set(key, cloudValueFromJson(member));
      return map;
    }
    // Takes JSON null, and with it the library's binary and discarded types, which have no
    // counterpart here.
    default:
      return nullptr;
  }
}

}  // namespace quorvane::cloud
