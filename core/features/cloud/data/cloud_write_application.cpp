#include "core/features/cloud/data/cloud_write_application.h"

#include "core/features/cloud/domain/cloud_path.h"

namespace quorvane::cloud {

namespace {

void mergeMaps(CloudMap& target, const CloudMap& source) {
  for (const auto& [key, value] : source) {
    CloudValue* existing = target.find(key);
    if (existing != nullptr && existing->asMap() != nullptr && value.asMap() != nullptr) {
      mergeMaps(*existing->asMap(), *value.asMap());
    } else {
      target.set(key, value);
    }
  }
}

void setDottedField(CloudMap& target, const std::string& field, CloudValue value, const char* client) {
  CloudMap* map = &target;
  std::size_t start = 0;
  while (true) {
    const auto dot = field.find('.', start);
    std::string key = field.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (key.empty()) throw CloudException(client, cloud_code::invalidArgument, "An update names an empty field.");
    if (dot == std::string::npos) {
      map->set(std::move(key), std::move(value));
      return;
    }
    CloudValue* next = map->find(key);
    if (next == nullptr || next->asMap() == nullptr) {
      map->set(key, CloudValue(CloudMap{}));
      next = map->find(key);
    }
    map = next->asMap();
    start = dot + 1;
  }
}

}  // namespace

void applyCloudWrite(CloudDocumentState& state, const CloudWrite& write, CloudTimestamp now, const char* client) {
  CloudMap data = write.data;
  stampServerTime(data, now);
  switch (write.kind) {
    case CloudWrite::Kind::set:
      state.data = std::move(data);
      state.exists = true;
      break;
    case CloudWrite::Kind::merge:
      if (!state.exists) state.data = CloudMap{};
      mergeMaps(state.data, data);
      state.exists = true;
      break;
    case CloudWrite::Kind::update:
      if (!state.exists) throw CloudException(client, cloud_code::notFound, "No document to update: " + write.path);
      for (auto& [field, value] : data) setDottedField(state.data, field, std::move(value), client);
      break;
    case CloudWrite::Kind::remove:
      state.exists = false;
      state.data = CloudMap{};
      break;
  }
}

void checkCloudWrite(const CloudWrite& write, const char* client) {
  try {
    CloudPath::document(write.path);
  } catch (const CloudException& error) {
    throw CloudException(client, cloud_code::invalidArgument, error.message());
  }
  if (write.kind == CloudWrite::Kind::update && write.data.empty()) {
    throw CloudException(client, cloud_code::invalidArgument, "An update names no field.");
  }
}

}  // namespace quorvane::cloud
