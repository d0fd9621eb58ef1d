#include "core/features/cloud/data/cloud_value_json.h"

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
      return instant ? Json(instant->toIso8601String()) : Json(nullptr);
    }
    case CloudValue::Kind::list: {
      Json list = Json::array();
      for (const auto& element : *value.asList()) list.push_back(cloudValueToJson(element));
      return list;
    }
    case CloudValue::Kind::map: {
      Json object = Json::object();
      for (const auto& [key, member] : *value.asMap()) object[key] = cloudValueToJson(member);
      return object;
    }
  }
  return nullptr;
}

}  // namespace quorvane::cloud
