#include "server/cloud/watch_memory.h"

#include <algorithm>
#include <string>

namespace quorvane::cloud_server {

using namespace quorvane::cloud;

namespace {

// A heap block of `bytes`: the allocator's header, rounded up to its 16-byte steps.
constexpr std::uint64_t blockOf(std::uint64_t bytes) { return bytes == 0 ? 0 : (bytes + 8 + 15) / 16 * 16; }

// What a string holds beyond its own object: nothing while its text fits in place.
std::uint64_t heapOf(const std::string& text) {
  return text.capacity() > std::string().capacity() ? blockOf(text.capacity() + 1) : 0;
}

std::uint64_t heapOf(const CloudValue& value);

// From kIndexedMapKeys keys on a map keeps an index of them: a node per key holding a copy of it, its place and
// its hash, and an array of buckets; what that takes for each key.
constexpr std::uint64_t kIndexBytesPerKey = blockOf(sizeof(void*) + sizeof(std::string) + 2 * sizeof(std::size_t)) + sizeof(void*);

// What a map of `size` keys holds beyond its keys' and values' own heap blocks: its entries and their index.
std::uint64_t entriesHeapOf(std::uint64_t size) {
  std::uint64_t bytes = blockOf(size * sizeof(CloudMap::Entry));
  if (size >= kIndexedMapKeys) bytes += size * kIndexBytesPerKey;
  return bytes;
}

std::uint64_t heapOf(const CloudMap& map) {
  std::uint64_t bytes = entriesHeapOf(map.size());
  const bool indexed = map.size() >= kIndexedMapKeys;
  for (const auto& [key, value] : map) {
    bytes += heapOf(key) * (indexed ? 2 : 1) + heapOf(value);
  }
  return bytes;
}

std::uint64_t heapOf(const CloudValue& value) {
  if (const auto* text = value.asString()) return heapOf(*text);
  if (const auto* list = value.asList()) {
    std::uint64_t bytes = blockOf(list->capacity() * sizeof(CloudValue));
    for (const auto& element : *list) bytes += heapOf(element);
    return bytes;
  }
  if (const auto* map = value.asMap()) return heapOf(*map);
  return 0;
}

}  // namespace

std::uint64_t decodedBytesOf(const CloudValue& value) { return sizeof(CloudValue) + heapOf(value); }

std::uint64_t decodedBytesOf(const CloudMap& map) { return sizeof(CloudMap) + heapOf(map); }

std::uint64_t leastDecodedBytesOfMap(std::uint64_t fields) { return sizeof(DocumentSnapshot) + entriesHeapOf(fields); }

std::uint64_t leastDecodedBytesOfNested(const NestedEntries& nested) {
  // Each map's entries and each list's elements lie in an array of their own, at least as large as they are; every
  // key of a wide map also has its node in the map's index.
  return nested.mapKeys * sizeof(CloudMap::Entry) + std::min(nested.indexedMapKeys, nested.mapKeys) * kIndexBytesPerKey +
         nested.listElements * sizeof(CloudValue);
}

std::uint64_t decodedBytesOf(const DocumentSnapshot& document) {
  return sizeof(DocumentSnapshot) + heapOf(document.path) + heapOf(document.id) + heapOf(document.data);
}

std::uint64_t decodedBytesOf(const CloudQuery& query) {
  std::uint64_t bytes = sizeof(CloudQuery) + heapOf(query.collection) + blockOf(query.filters.capacity() * sizeof(CloudQuery::Filter));
  for (const auto& filter : query.filters) bytes += heapOf(filter.field) + heapOf(filter.value);
  if (query.orderBy) bytes += heapOf(query.orderBy->field);
  if (query.startAfter) bytes += decodedBytesOf(*query.startAfter);
  return bytes;
}

}  // namespace quorvane::cloud_server
