#include "core/features/cloud/data/cloud_write_application.h"

#include "core/features/cloud/data/cloud_wire_json.h"
#include "core/features/cloud/domain/cloud_path.h"

namespace quorvane::cloud {

namespace {

// A map a write leaves with more keys than any reader takes could be stored, but never read back or watched.
void requireKeyBound(const CloudMap& map, const char* client) {
  if (map.size() <= kCloudWireMaxMapKeys) return;
  throw CloudException(client, cloud_code::invalidArgument,
                       "A write would leave a map of " + std::to_string(map.size()) + " keys; a map may hold at most " +
                           std::to_string(kCloudWireMaxMapKeys) + ".");
}

void requireKeyBoundWithin(const CloudValue& value, const char* client);

void requireKeyBoundThroughout(const CloudMap& map, const char* client) {
  requireKeyBound(map, client);
  for (const auto& [key, value] : map) requireKeyBoundWithin(value, client);
}

void requireKeyBoundWithin(const CloudValue& value, const char* client) {
  if (const auto* map = value.asMap()) return requireKeyBoundThroughout(*map, client);
  if (const auto* list = value.asList()) {
    for (const auto& element : *list) requireKeyBoundWithin(element, client);
  }
}

// Only the maps merged into grow: each is checked once its keys are in.
void mergeMaps(CloudMap& target, const CloudMap& source, const char* client) {
  for (const auto& [key, value] : source) {
    CloudValue* existing = target.find(key);
    if (existing != nullptr && existing->asMap() != nullptr && value.asMap() != nullptr) {
      mergeMaps(*existing->asMap(), *value.asMap(), client);
    } else {
      target.set(key, value);
    }
  }
  requireKeyBound(target, client);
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
      return requireKeyBound(*map, client);
    }
    CloudValue* next = map->find(key);
    if (next == nullptr || next->asMap() == nullptr) {
      map->set(key, CloudValue(CloudMap{}));
      requireKeyBound(*map, client);
      next = map->find(key);
    }
    map = next->asMap();
    start = dot + 1;
  }
}

}  // namespace

void applyCloudWrite(CloudDocumentState& state, const CloudWrite& write, CloudTimestamp now, const char* client) {
  CloudMap data = write.data;
  // What the write brings is held to the bound as the wire holds it (a caller in this process skips the wire);
  // what it leaves is checked where it grows a stored map.
  if (write.kind != CloudWrite::Kind::remove) requireKeyBoundThroughout(data, client);
  stampServerTime(data, now);
  switch (write.kind) {
    case CloudWrite::Kind::set:
      state.data = std::move(data);
      state.exists = true;
      break;
    case CloudWrite::Kind::merge:
      if (!state.exists) state.data = CloudMap{};
      mergeMaps(state.data, data, client);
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
