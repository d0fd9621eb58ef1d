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

}  // namespace quorvane::cloud_server
