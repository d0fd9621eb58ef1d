#pragma once

#include <cstdint>

#include "core/features/cloud/domain/cloud_query.h"
#include "core/features/cloud/domain/cloud_snapshot.h"
#include "core/features/cloud/domain/cloud_value.h"

namespace quorvane::cloud_server {

// What decoded values take in memory, as the watches' budgets count them: the objects themselves and what they
// hold on the heap (strings past their in-place capacity, lists' and maps' arrays, a map's index of its keys),
// each heap block rounded up as the allocator does. An estimate of the same order as the process's own use, never
// the size of the value's text.
std::uint64_t decodedBytesOf(const cloud::CloudValue& value);
std::uint64_t decodedBytesOf(const cloud::CloudMap& map);
std::uint64_t decodedBytesOf(const cloud::DocumentSnapshot& document);
// A query's collection, filters' values and cursor.
std::uint64_t decodedBytesOf(const cloud::CloudQuery& query);
// The least a document's data of `fields` fields can take decoded, whatever its keys and values (all of them as short
// as can be): a bound from below, for refusing a watch before its document is read.
std::uint64_t leastDecodedBytesOfMap(std::uint64_t fields);

// What is known of the values nested in a document's fields before it is decoded: the keys of all its maps below its
// top level, those of them in maps of at least `kIndexedMapKeys` keys (which keep an index of them), and the
// elements of all its lists.
struct NestedEntries {
  std::uint64_t mapKeys = 0;
  std::uint64_t indexedMapKeys = 0;
  std::uint64_t listElements = 0;
};
// From this many keys on a decoded map keeps an index of its keys.
inline constexpr std::uint64_t kIndexedMapKeys = 16;
// The least those nested values take decoded on top of their fields' own entries, whatever their keys and values:
// a bound from below, as leastDecodedBytesOfMap is, for a document whose width lies under its fields.
std::uint64_t leastDecodedBytesOfNested(const NestedEntries& nested);

}  // namespace quorvane::cloud_server
