#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/features/cloud/domain/cloud_snapshot.h"
#include "core/features/cloud/domain/cloud_value.h"

namespace quorvane::cloud {

// A query on one collection. Field names may be dotted to reach into maps.
struct CloudQuery {
  enum class Op { equal, in, arrayContains, greaterThan };
  struct Filter {
    std::string field;
    Op op = Op::equal;
    CloudValue value;  // a list for `in`
  };
  struct Order {
    std::string field;
    bool descending = false;
  };

  static constexpr std::size_t kMaxInValues = 30;

  std::string collection;
  std::vector<Filter> filters;
  std::optional<Order> orderBy;
  std::optional<DocumentSnapshot> startAfter;
  std::optional<std::size_t> limit;

  CloudQuery& where(std::string field, Op op, CloudValue value);
  CloudQuery& order(std::string field, bool descending = false);
  CloudQuery& after(DocumentSnapshot snapshot);
  CloudQuery& take(std::size_t count);
};

// The value at a dotted field path, or null when any step is missing.
const CloudValue* cloudFieldAt(const CloudMap& data, const std::string& field);

// Fails with invalid-argument for an `in` list that is not a list or holds
// more than 30 values, range filters on two different fields, or a range
// filter on a field other than the ordered one.
void validateCloudQuery(const CloudQuery& query);

// Whether a document passes every filter of the query (and has the ordered field).
bool matchesCloudQuery(const CloudQuery& query, const DocumentSnapshot& document);

// The order of two matching documents in the query: by the ordered field
// (documents lacking it never match), ties by id, both reversed when descending.
int compareInCloudQuery(const CloudQuery& query, const DocumentSnapshot& a, const DocumentSnapshot& b);

// Orders matching documents (ties by id), applies startAfter and limit.
std::vector<DocumentSnapshot> orderAndPage(const CloudQuery& query, std::vector<DocumentSnapshot> matching);

}  // namespace quorvane::cloud
