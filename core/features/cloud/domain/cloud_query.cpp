/*
 * Evaluates a collection query over documents in memory: matchesCloudQuery picks them one at a
 * time, and orderAndPage sorts the picked ones and cuts out the page. validateCloudQuery has to
 * pass first, because the `in` filter is later read as a list without another check. Nothing here
 * reads the query's collection, so handing in the right documents is up to the caller.
 */
#include "core/features/cloud/domain/cloud_query.h"

#include <algorithm>

#include "core/features/cloud/domain/cloud_error.h"

namespace quorvane::cloud {

CloudQuery& CloudQuery::where(std::string field, Op op, CloudValue value) {
  filters.push_back({std::move(field), op, std::move(value)});
  return *this;
}

// Unlike where, which adds one more filter, order, after and take replace what an earlier call
// set.
CloudQuery& CloudQuery::order(std::string field, bool descending) {
  orderBy = Order{std::move(field), descending};
  return *this;
}

CloudQuery& CloudQuery::after(DocumentSnapshot snapshot) {
  startAfter = std::move(snapshot);
  return *this;
}

CloudQuery& CloudQuery::take(std::size_t count) {
  limit = count;
  return *this;
}

// For "owner.name" it finds "owner", steps into that map and looks up "name", so a key that itself
// contains a dot cannot be reached. The result points into data and is valid only as long as data
// is.
const CloudValue* cloudFieldAt(const CloudMap& data, const std::string& field) {
  const CloudMap* map = &data;
  std::size_t start = 0;
  while (true) {
    const auto dot = field.find('.', start);
    const auto key = std::string_view(field).substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    const CloudValue* value = map->find(key);
    if (value == nullptr || dot == std::string::npos) return value;
    map = value->asMap();
    // A step that is not a map, such as "owner" holding text, counts as a missing field.
    if (map == nullptr) return nullptr;
    start = dot + 1;
  }
}

void validateCloudQuery(const CloudQuery& query) {
  const auto refuse = [](const char* message) {
    throw CloudException(kDocumentStoreClient, cloud_code::invalidArgument, message);
  };
  // Only greaterThan sets this. Two such filters on "age" pass, one on "age" and one on "size" do
  // not.
  std::optional<std::string> rangeField;
  for (const auto& filter : query.filters) {
    if (filter.field.empty()) refuse("A filter names no field.");
    if (filter.op == CloudQuery::Op::in) {
      const auto* values = filter.value.asList();
      if (values == nullptr || values->empty()) refuse("An 'in' filter needs a non-empty list.");
      // values is not null here, because refuse always throws.
      if (values->size() > CloudQuery::kMaxInValues) refuse("An 'in' filter takes at most 30 values.");
    }
    if (filter.op == CloudQuery::Op::greaterThan) {
      if (rangeField && *rangeField != filter.field) refuse("Range filters must all be on one field.");
      rangeField = filter.field;
    }
  }
  if (rangeField && query.orderBy && query.orderBy->field != *rangeField) {
    refuse("A query with a range filter must be ordered by that field first.");
  }
}

namespace {

bool passes(const CloudQuery::Filter& filter, const CloudMap& data) {
  const CloudValue* value = cloudFieldAt(data, filter.field);
  // A missing field fails every kind of filter, even an equal filter whose value is null.
  if (value == nullptr) return false;
  switch (filter.op) {
    case CloudQuery::Op::equal: return cloudValuesMatch(*value, filter.value);
    case CloudQuery::Op::in: {
      const auto& options = *filter.value.asList();
      return std::any_of(options.begin(), options.end(), [&](const CloudValue& v) { return cloudValuesMatch(*value, v); });
    }
    case CloudQuery::Op::arrayContains: {
      const auto* items = value->asList();
      return items != nullptr &&
             std::any_of(items->begin(), items->end(), [&](const CloudValue& v) { return cloudValuesMatch(v, filter.value); });
    }
    case CloudQuery::Op::greaterThan: {
      // Ranges compare within one kind class only, as the hosted store does.
      const bool bothNumbers = value->number() && filter.value.number();
      // Two numbers may differ in kind; anything else must be of the same kind, so the text "3"
      // does not pass against the number 2. The bound itself does not pass either.
      if (!bothNumbers && value->kind() != filter.value.kind()) return false;
      return compareCloudValues(*value, filter.value) > 0;
    }
  }
  return false;
}

}  // namespace

int compareInCloudQuery(const CloudQuery& query, const DocumentSnapshot& a, const DocumentSnapshot& b) {
  if (query.orderBy) {
    const CloudValue* x = cloudFieldAt(a.data, query.orderBy->field);
    const CloudValue* y = cloudFieldAt(b.data, query.orderBy->field);
    // The startAfter cursor comes here without having been matched, so it may lack the ordered
    // field; a default CloudValue then takes its place.
    const CloudValue none;
    int c = compareCloudValues(x ? *x : none, y ? *y : none);
    if (c != 0) return query.orderBy->descending ? -c : c;
    // Ids settle ties, so documents with different ids never compare equal and a cursor marks one
    // exact place. For equal values, ids "a" and "b" come as "b", "a" when descending.
    const int byId = a.id.compare(b.id);
    return query.orderBy->descending ? -byId : byId;
  }
  return a.id.compare(b.id);
}

bool matchesCloudQuery(const CloudQuery& query, const DocumentSnapshot& document) {
  if (!document.exists) return false;
  if (query.orderBy && cloudFieldAt(document.data, query.orderBy->field) == nullptr) return false;
  return std::all_of(query.filters.begin(), query.filters.end(),
                     [&](const CloudQuery::Filter& filter) { return passes(filter, document.data); });
}

std::vector<DocumentSnapshot> orderAndPage(const CloudQuery& query, std::vector<DocumentSnapshot> matching) {
  std::sort(matching.begin(), matching.end(),
            [&](const DocumentSnapshot& a, const DocumentSnapshot& b) { return compareInCloudQuery(query, a, b) < 0; });
  auto first = matching.begin();
  if (query.startAfter) {
    // The search relies on the sort above using the same comparison. With ids a, b, c, d in id
    // order, a cursor at b and a limit of 1, first lands on c and the page is just c. The cursor
    // need not be among the documents: without b, the page still starts at c.
    first = std::upper_bound(matching.begin(), matching.end(), *query.startAfter,
                             [&](const DocumentSnapshot& cursor, const DocumentSnapshot& doc) {
                               return compareInCloudQuery(query, cursor, doc) < 0;
                             });
  }
  auto last = matching.end();
  // Comparing the remaining count first keeps last from running past the end. A limit of 0 gives
  // an empty page.
  if (query.limit && static_cast<std::size_t>(last - first) > *query.limit) last = first + static_cast<std::ptrdiff_t>(*query.limit);
  // matching is this function's own copy, so its documents can be moved out.
  return {std::make_move_iterator(first), std::make_move_iterator(last)};
}

}  // namespace quorvane::cloud
