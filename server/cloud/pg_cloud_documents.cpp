#include "server/cloud/pg_cloud_documents.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "core/features/cloud/data/cloud_wire_json.h"
#include "core/features/cloud/data/cloud_write_application.h"
#include "core/features/cloud/domain/cloud_path.h"
#include "core/platform/json/json_text.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/text/number_text.h"
#include "core/platform/text/valid_utf8.h"
#include "server/cloud/pg_cloud_changes.h"
#include "server/cloud/pg_cloud_functions.h"

namespace quorvane::cloud_server {

using namespace quorvane::cloud;

namespace {

constexpr const char* kClient = kDocumentStoreClient;

const char* const kSelectColumns =
    "SELECT path, data::text, version, (extract(epoch FROM update_time) * 1000000)::bigint FROM documents ";

// The columns kSelectColumns reads, the data left out (null) of a document stored past the bound's bytes.
std::string selectColumns(const WatchReadBound* bound, const std::string& alias = "") {
  if (bound == nullptr) return alias.empty() ? kSelectColumns : "SELECT " + alias + "path, " + alias + "data::text, " + alias +
                                                                   "version, (extract(epoch FROM " + alias +
                                                                   "update_time) * 1000000)::bigint";
  // The stored size is read from the value's header: a wide document's text is neither made nor sent.
  return "SELECT " + alias + "path, CASE WHEN pg_column_size(" + alias + "data) <= " + std::to_string(bound->bytes) +
         " THEN " + alias + "data::text END, " + alias + "version, (extract(epoch FROM " + alias +
         "update_time) * 1000000)::bigint" + (alias.empty() ? " FROM documents " : "");
}

// Before the row's document is decoded: a read held to a bound is cut there once the row passes it (WatchReadBound).
void checkBound(const WatchReadBound* bound, const pg::PgResult& rows, int row, std::uint64_t& decoded) {
  if (bound == nullptr) return;
  if (rows.isNull(row, 1)) return bound->cut();
  decoded += rows.length(row, 1);
  if (decoded > bound->bytes) bound->cut();
}

// How a stored document's data is read: as every reader takes a map, or whatever its keys (a commit replacing or
// deleting a document stored before writes were held to the key bound).
enum class StoredKeys { bounded, any };

VersionedDocument documentOf(const pg::PgResult& rows, int row, StoredKeys keys = StoredKeys::bounded) {
  VersionedDocument document;
  const auto path = CloudPath::document(rows.text(row, 0));
  document.snapshot.path = path.text();
  document.snapshot.id = path.id();
  document.snapshot.exists = true;
  auto data = parseJsonText(rows.text(row, 1));
  if (!data) throw CloudException(kClient, cloud_code::internal, "A stored document is not JSON: " + path.text());
  // A wide document's text parsed goes without allocating, also when its decoding finds no memory.
  const JsonRelease released(*data);
  document.snapshot.data = keys == StoredKeys::any ? storedCloudMapFromWire(*data, kClient) : cloudMapFromWire(*data, kClient);
  document.version = rows.int64(row, 2);
  document.snapshot.updateTime = CloudTimestamp{rows.int64(row, 3)};
  return document;
}

VersionedDocument missing(const CloudPath& path) {
  VersionedDocument document;
  document.snapshot.path = path.text();
  document.snapshot.id = path.id();
  return document;
}

// --- the field index ------------------------------------------------------------------------------------------

// The longest text the field index holds.
constexpr std::size_t kIndexedTextBytes = 512;

// One indexed value: its kind's rank in query order, and its number or text.
struct IndexedValue {
  int rank = 0;
  std::optional<double> number;
  std::optional<std::string> text;
};

// Values the index can hold exactly enough to narrow a query: null, booleans, finite numbers, timestamps and
// text that PostgreSQL's text type holds. Anything else is left to the exact check after the read.
std::optional<IndexedValue> indexedValue(const CloudValue& value) {
  switch (value.kind()) {
    case CloudValue::Kind::null: return IndexedValue{0, std::nullopt, std::nullopt};
    case CloudValue::Kind::boolean: return IndexedValue{1, *value.asBool() ? 1.0 : 0.0, std::nullopt};
    case CloudValue::Kind::integer:
    case CloudValue::Kind::real: {
      const double number = *value.number();
      if (!std::isfinite(number)) return std::nullopt;
      return IndexedValue{2, number, std::nullopt};
    }
    case CloudValue::Kind::timestamp:
      return IndexedValue{3, static_cast<double>(value.asTimestamp()->micros), std::nullopt};
    case CloudValue::Kind::string: {
      const auto& text = *value.asString();
      // A btree entry holds at most about 2.7 KB: longer text is left to the exact check.
      if (text.size() > kIndexedTextBytes) return std::nullopt;
      if (text.find('\0') != std::string::npos || !isValidUtf8(text)) return std::nullopt;
      return IndexedValue{4, std::nullopt, text};
    }
    default: return std::nullopt;
  }
}

// Ranks of the kinds the index cannot place exactly within their rank; rows of these carry neither number nor text.
constexpr int kListRank = 5;
constexpr int kMapRank = 6;

int rankOf(const CloudValue& value) {
  switch (value.kind()) {
    case CloudValue::Kind::null: return 0;
    case CloudValue::Kind::boolean: return 1;
    case CloudValue::Kind::integer:
    case CloudValue::Kind::real: return 2;
    case CloudValue::Kind::timestamp: return 3;
    case CloudValue::Kind::string: return 4;
    case CloudValue::Kind::list: return kListRank;
    default: return kMapRank;
  }
}

// Appends one element to a PostgreSQL array literal: quoted, with quotation marks and backslashes escaped.
void appendArrayText(std::string& literal, std::string_view text) {
  literal += literal.size() > 1 ? ",\"" : "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') literal += '\\';
    literal += c;
  }
  literal += '"';
}

// The most index rows one document gets. A document that would need more gets none and is marked `unindexed`:
// every query of its collection then reads it and checks it exactly, and reads ordered pages without the index, so
// answers stay the same. Writing a row per field of a map of 100,000 fields cost a commit seconds of the database's
// time; queries are made for the application's documents, which keep to a few hundred fields.
constexpr std::size_t kMaxIndexRows = 10'000;

// A document's index rows as one array literal per column, for a single INSERT ... SELECT FROM unnest(...): the
// database reads each column's values straight into their types, where rows of JSON objects cost it a parse of
// every key and every number as JSON's numeric on the way.
struct IndexRows {
  std::string fields = "{";
  std::string ranks = "{";
  std::string numbers = "{";
  std::string texts = "{";
  std::string elements = "{";
  std::size_t count = 0;

  bool full() const { return count > kMaxIndexRows; }

  void add(const std::string& field, const CloudValue& value, bool element) {
    if (++count > kMaxIndexRows) return;
    const auto indexed = indexedValue(value);
    const bool first = fields.size() == 1;
    appendArrayText(fields, field);
    const auto separator = first ? "" : ",";
    ranks += separator + std::to_string(indexed ? indexed->rank : rankOf(value));
    numbers += separator;
    numbers += indexed && indexed->number ? shortestDoubleText(*indexed->number) : std::string("NULL");
    if (indexed && indexed->text) {
      appendArrayText(texts, *indexed->text);
    } else {
      texts += first ? "NULL" : ",NULL";
    }
    elements += separator;
    elements += element ? 't' : 'f';
  }

  // The five columns, none when the document is to be unindexed.
  std::vector<pg::PgParam> params() const {
    if (full()) return {"{}", "{}", "{}", "{}", "{}"};
    return {fields + "}", ranks + "}", numbers + "}", texts + "}", elements + "}"};
  }
};

// Every field a query can name (dotted names into maps) gets a row, so an ordered read through the index misses
// no document; list elements get rows of their own for array-contains. Keys holding a dot cannot be named by a
// query and are left out.
void collectFields(const CloudMap& map, const std::string& prefix, IndexRows& rows) {
  for (const auto& [key, value] : map) {
    if (rows.full()) return;
    if (key.empty() || key.find('.') != std::string::npos || key.find('\0') != std::string::npos || !isValidUtf8(key)) {
      continue;
    }
    const std::string field = prefix + key;
    rows.add(field, value, false);
    if (const auto* nested = value.asMap()) {
      collectFields(*nested, field + ".", rows);
    } else if (const auto* list = value.asList()) {
      for (const auto& element : *list) {
        if (indexedValue(element)) rows.add(field, element, true);
      }
    }
  }
}


// --- the members' access rule -------------------------------------------------------------------------------

void requireRead(pg::PgConnection& connection, const CloudCaller& caller, std::vector<std::string> segments,
                 const CloudMap* stored) {
  CloudAccessRequest request;
  request.segments = std::move(segments);
  request.kind = CloudAccessRequest::Kind::read;
  request.stored = stored;
  requireServerAccess(connection, caller, kClient, std::move(request));
}

void requireCollectionRead(pg::PgConnection& connection, const CloudCaller& caller, std::vector<std::string> segments) {
  CloudAccessRequest request;
  request.segments = std::move(segments);
  request.kind = CloudAccessRequest::Kind::read;
  request.target = CloudAccessRequest::Target::collection;
  requireServerAccess(connection, caller, kClient, std::move(request));
}

// Every document an answer holds must be readable on its own, or the whole answer is refused.
void requireEachReadable(pg::PgConnection& connection, const CloudCaller& caller,
                         const std::vector<VersionedDocument>& documents) {
  for (const auto& document : documents) {
    requireRead(connection, caller, CloudPath::document(document.snapshot.path).segments(), &document.snapshot.data);
  }
}

}  // namespace

VersionedDocument PgCloudDocuments::get(const std::string& text, const CloudCaller& caller) {
  const auto path = CloudPath::document(text);
  return withDatabase(kClient, [&] {
    auto connection = pool_.acquire();
    pg::PgTransaction transaction(*connection);
    beginConsistentRead(*connection);
    const auto rows = connection->exec(std::string(kSelectColumns) + "WHERE path = $1", {path.text()});
    auto document = rows.rows() == 0 ? missing(path) : documentOf(rows, 0);
    requireRead(*connection, caller, path.segments(), document.snapshot.exists ? &document.snapshot.data : nullptr);
    transaction.commit();
    return document;
  });
}

std::vector<VersionedDocument> PgCloudDocuments::collection(const std::string& text, const CloudCaller& caller) {
  const auto collection = CloudPath::collection(text);
  return withDatabase(kClient, [&] {
    auto connection = pool_.acquire();
    pg::PgTransaction transaction(*connection);
    beginConsistentRead(*connection);
    requireCollectionRead(*connection, caller, collection.segments());
    const auto rows =
        connection->exec(std::string(kSelectColumns) + "WHERE collection = $1 ORDER BY id", {collection.text()});
    std::vector<VersionedDocument> documents;
    documents.reserve(static_cast<std::size_t>(rows.rows()));
    for (int row = 0; row < rows.rows(); ++row) documents.push_back(documentOf(rows, row));
    requireEachReadable(*connection, caller, documents);
    transaction.commit();
    return documents;
  });
}

namespace {

// A PostgreSQL array literal of texts.
std::string textArray(const std::vector<std::string>& texts) {
  std::string literal = "{";
  for (const auto& text : texts) appendArrayText(literal, text);
  return literal + "}";
}

// A filter the index narrows a read by: `==`, `in` or array-contains on values it holds exactly enough, with the
// filter's values in the index's own terms.
struct IndexProbe {
  std::string field;
  bool element = false;
  bool null = false;
  std::vector<std::string> texts;
  std::map<int, std::vector<std::string>> numbers;  // by rank
};

std::vector<IndexProbe> indexProbes(const CloudQuery& query) {
  std::vector<IndexProbe> probes;
  for (const auto& filter : query.filters) {
    if (filter.op == CloudQuery::Op::greaterThan) continue;
    std::vector<CloudValue> values;
    if (filter.op == CloudQuery::Op::in) {
      values.assign(filter.value.asList()->begin(), filter.value.asList()->end());
    } else {
      values.push_back(filter.value);
    }
    IndexProbe probe{filter.field, filter.op == CloudQuery::Op::arrayContains};
    bool indexable = !values.empty();
    for (const auto& value : values) {
      const auto indexed = indexedValue(value);
      if (!indexed) {
        indexable = false;
      } else if (indexed->text) {
        probe.texts.push_back(*indexed->text);
      } else if (indexed->number) {
        probe.numbers[indexed->rank].push_back(jsonCompactText(Json(*indexed->number)));
      } else {
        probe.null = true;
      }
    }
    if (indexable) probes.push_back(std::move(probe));
  }
  return probes;
}

std::string numberArray(const std::vector<std::string>& numbers) {
  std::string literal = "{";
  for (const auto& number : numbers) literal += (literal.size() > 1 ? "," : "") + number;
  return literal + "}";
}

// Which index a probe's condition is written for: document_fields_in_order, by collection, field and the
// coalesced value, or document_fields_by_path_and_value, by one document's path, field and stored value.
enum class ProbeTerms { inOrder, byPath };

// The condition on the index rows of `alias` that hold one of the probe's values (or an unindexed value of the
// same rank, left to the exact check after the read).
std::string probeCondition(const IndexProbe& probe, const std::string& alias, ProbeTerms terms,
                           std::vector<pg::PgParam>& params) {
  const auto param = [&](std::string value) {
    params.push_back(std::move(value));
    return "$" + std::to_string(params.size());
  };
  const std::string a = alias + ".";
  std::string condition = a + "field = " + param(probe.field) + " AND " + a + "element = " +
                          (probe.element ? "true" : "false") + " AND (";
  std::vector<std::string> kinds;
  const bool inOrder = terms == ProbeTerms::inOrder;
  if (probe.null) {
    kinds.push_back(inOrder ? "(" + a + "kind_rank = 0 AND coalesce(" + a + "number, 0) = 0 AND coalesce(" + a +
                                  "text, '') = '')"
                            : "(" + a + "kind_rank = 0)");
  }
  if (!probe.texts.empty()) {
    const auto texts = param(textArray(probe.texts));
    kinds.push_back(inOrder ? "(" + a + "kind_rank = 4 AND coalesce(" + a + "number, 0) = 0 AND coalesce(" + a +
                                  "text, '') = ANY(" + texts + "::text[]))"
                            : "(" + a + "kind_rank = 4 AND " + a + "text = ANY(" + texts + "::text[]))");
  }
  for (const auto& [rank, list] : probe.numbers) {
    const auto numbers = param(numberArray(list));
    const auto kind = a + "kind_rank = " + std::to_string(rank);
    kinds.push_back(inOrder ? "(" + kind + " AND coalesce(" + a + "number, 0) = ANY(" + numbers +
                                  "::double precision[]) AND coalesce(" + a + "text, '') = '')"
                            : "(" + kind + " AND " + a + "number = ANY(" + numbers + "::double precision[]))");
  }
  for (std::size_t i = 0; i < kinds.size(); ++i) condition += (i == 0 ? "" : " OR ") + kinds[i];
  return condition + ")";
}

// The filters the index narrows a read of whole documents (`d`) by: each a probe of document_fields for the
// document's path with the filter's values, so the planner sees the values (and their statistics) and can start
// from the most selective filter or check each document it reads.
// Answers whether there was one.
bool appendPrefilters(const CloudQuery& query, std::string& sql, std::vector<pg::PgParam>& params) {
  const auto probes = indexProbes(query);
  for (const auto& probe : probes) {
    sql += " AND EXISTS (SELECT 1 FROM document_fields f WHERE f.collection = $1 AND f.path = d.path AND " +
           probeCondition(probe, "f", ProbeTerms::inOrder, params) + ")";
  }
  return !probes.empty();
}

std::vector<VersionedDocument> pageOf(const CloudQuery& query, std::vector<VersionedDocument> matching) {
  std::vector<DocumentSnapshot> snapshots;
  snapshots.reserve(matching.size());
  std::map<std::string, std::int64_t> versions;
  for (auto& document : matching) {
    versions.emplace(document.snapshot.path, document.version);
    snapshots.push_back(std::move(document.snapshot));
  }
  std::vector<VersionedDocument> page;
  for (auto& snapshot : orderAndPage(query, std::move(snapshots))) {
    const auto version = versions[snapshot.path];
    page.push_back({std::move(snapshot), version});
  }
  return page;
}

// The index's key of an ordered value: its rank, then its number or text.
struct OrderKey {
  int rank = 0;
  double number = 0;
  std::string text;
  bool operator==(const OrderKey&) const = default;
};

// The most index rows a filter may hold for a page to be read by it (every document it allows, ordered after the
// read) rather than in the order's index, checking each document read against the filters until the page is
// full. Reading in order costs about `limit` x documents / matches rows, so a filter this small is the cheaper
// start for any collection more than 16 times larger than it; counting further would cost more than it saves.
std::int64_t drivingFilterRows(std::size_t wanted) {
  return std::max<std::int64_t>(500, 16 * (static_cast<std::int64_t>(wanted) + 1));
}

// How an ordered page can be read: whether the index orders every value of the order's field its rows hold,
// whether the collection holds documents without index rows (read by their keys, orderedByKeys), and the probe of
// `probes` (`==` or `in`, one index row per document) with the fewest index rows when one holds at most
// drivingFilterRows (each counted only that far). One statement, as every round trip to the database counts here.
struct OrderedRead {
  bool orderable = false;
  bool unindexed = false;
  std::optional<std::size_t> driving;
};

OrderedRead planOrderedRead(pg::PgConnection& connection, const std::string& collection, const std::string& field,
                            const std::vector<IndexProbe>& probes, std::size_t wanted) {
  const auto most = drivingFilterRows(wanted);
  std::vector<pg::PgParam> params{collection, field};
  // Its condition is the predicate of the small index document_fields_unordered, which answers it at once; an
  // unindexed document is found in the small index documents_unindexed.
  std::string sql =
      "SELECT EXISTS (SELECT 1 FROM document_fields WHERE collection = $1 AND field = $2 AND element = false AND "
      "(kind_rank >= 5 OR (kind_rank IN (1, 2, 3) AND number IS NULL) OR (kind_rank = 4 AND text IS NULL))), "
      "EXISTS (SELECT 1 FROM documents WHERE collection = $1 AND unindexed)";
  std::vector<std::size_t> counted;
  std::string limit;
  for (std::size_t i = 0; i < probes.size(); ++i) {
    if (probes[i].element) continue;
    if (limit.empty()) {
      params.push_back(std::to_string(most + 1));
      limit = "$" + std::to_string(params.size());
    }
    sql += ", (SELECT count(*) FROM (SELECT 1 FROM document_fields p WHERE p.collection = $1 AND " +
           probeCondition(probes[i], "p", ProbeTerms::inOrder, params) + " LIMIT " + limit + ") counted)";
    counted.push_back(i);
  }
  const auto row = connection.execPlannedFor(sql, params);
  OrderedRead read;
  read.orderable = row.text(0, 0) != "t";
  read.unindexed = row.text(0, 1) == "t";
  std::int64_t fewest = most + 1;
  for (std::size_t column = 0; column < counted.size(); ++column) {
    const auto count = row.int64(0, static_cast<int>(column) + 2);
    if (count < fewest) {
      fewest = count;
      read.driving = counted[column];
    }
  }
  return read;
}

// A page of an ordered, limited query read in the index's order, of the documents with index rows, when the index
// orders every value of the field they hold the way the query does (numbers and text are monotone in their index
// columns; lists, maps, NaN and text the index cannot hold are not). The rows come either from the order's index,
// each checked against the filters by the document's own index rows, or, when one filter allows few documents, from
// that filter's rows, ordered after the read. Rows are read until the page is full and the group of equal keys at
// its end is whole; the page is then ordered exactly. None when the index cannot serve the query.
std::optional<std::vector<VersionedDocument>> orderedPage(pg::PgConnection& connection, const CloudQuery& query,
                                                          const std::vector<IndexProbe>& probes, const OrderedRead& plan,
                                                          const WatchReadCheck& check, const WatchReadBound* bound) {
  const auto& order = *query.orderBy;
  const std::string collection = query.collection;
  const std::size_t wanted = *query.limit;
  if (!plan.orderable) return std::nullopt;
  const auto& driving = plan.driving;
  std::vector<pg::PgParam> params{collection, order.field};
  // The order's index rows `o`, keyed by the documents they belong to.
  std::string source;
  if (driving) {
    // Each document the filter allows, joined to its own order row; OFFSET 0 keeps that join a lookup per row.
    source = "document_fields p CROSS JOIN LATERAL (SELECT o.path, o.kind_rank, o.number, o.text FROM document_fields o "
           "WHERE o.path = p.path AND o.field = $2 AND o.element = false OFFSET 0) o WHERE p.collection = $1 AND " +
           probeCondition(probes[*driving], "p", ProbeTerms::inOrder, params);
  } else {
    source = "document_fields o WHERE o.collection = $1 AND o.field = $2 AND o.element = false";
  }
  // Every other filter is a lookup of the document's index row, made for each row as it is read (OFFSET 0 keeps it
  // one), so a read in order stops as soon as its page is full.
  for (std::size_t i = 0; i < probes.size(); ++i) {
    if (driving && i == *driving) continue;
    source += " AND EXISTS (SELECT 1 FROM document_fields f WHERE f.path = o.path AND " +
            probeCondition(probes[i], "f", ProbeTerms::byPath, params) + " OFFSET 0)";
  }
  const char* direction = order.descending ? " DESC" : " ASC";
  if (query.startAfter) {
    const auto* cursorValue = cloudFieldAt(query.startAfter->data, order.field);
    if (cursorValue == nullptr) return std::nullopt;
    const auto indexed = indexedValue(*cursorValue);
    if (!indexed) return std::nullopt;
    params.push_back(std::to_string(indexed->rank));
    params.push_back(jsonCompactText(Json(indexed->number.value_or(0))));
    params.push_back(indexed->text.value_or(""));
    const auto n = params.size();
    source += std::string(" AND (o.kind_rank, coalesce(o.number, 0), coalesce(o.text, '')) ") +
            (order.descending ? "<=" : ">=") + " ($" + std::to_string(n - 2) + "::smallint, $" + std::to_string(n - 1) +
            "::double precision, $" + std::to_string(n) + "::text COLLATE \"C\")";
  }
  // Within one collection a path orders as its id does. The page's keys are read first and its documents then,
  // so that only the page's documents are read.
  const auto orderBy = [&](const std::string& alias, const std::string& number, const std::string& text) {
    return " ORDER BY " + alias + "kind_rank" + direction + ", " + number + direction + ", " + text + direction + ", " +
           alias + "path" + direction;
  };
  const std::string sql =
      selectColumns(bound, "d.") + ", k.kind_rank, "
      "k.number, k.text FROM (SELECT o.path, o.kind_rank, coalesce(o.number, 0) AS number, coalesce(o.text, '') AS "
      "text FROM " +
      source + orderBy("o.", "coalesce(o.number, 0)", "coalesce(o.text, '')") + " LIMIT $" +
      std::to_string(params.size() + 1) + ") k JOIN documents d ON d.path = k.path" + orderBy("k.", "k.number", "k.text");
  // One row past the page shows whether the group of equal keys at its end is whole; rows the filters' exact check
  // drops after the read, or a longer group, take a larger batch.
  std::size_t batch = wanted + 1;
  while (true) {
    auto batchParams = params;
    batchParams.push_back(std::to_string(batch));
    // A plan kept for any LIMIT may sort the whole field instead of reading the index in order.
    const auto rows = connection.execPlannedFor(sql, batchParams);
    std::vector<VersionedDocument> matching;
    std::optional<OrderKey> boundary;
    const auto keyOf = [&](int row) { return OrderKey{static_cast<int>(rows.int64(row, 4)), std::stod(rows.text(row, 5)), rows.text(row, 6)}; };
    std::uint64_t decoded = 0;
    for (int row = 0; row < rows.rows(); ++row) {
      checkBound(bound, rows, row, decoded);
      auto document = documentOf(rows, row);
      if (!matchesCloudQuery(query, document.snapshot)) continue;
      if (query.startAfter && compareInCloudQuery(query, *query.startAfter, document.snapshot) >= 0) continue;
      if (check) check(document);
      matching.push_back(std::move(document));
      if (matching.size() == wanted) boundary = keyOf(row);
    }
    const bool exhausted = static_cast<std::size_t>(rows.rows()) < batch;
    // Full, and the rows read go past the last key group of the page: nothing unread can sort into it.
    const bool whole = boundary && rows.rows() > 0 && !(keyOf(rows.rows() - 1) == *boundary);
    if (exhausted || whole || wanted == 0) {
      CloudQuery paging = query;
      paging.startAfter.reset();
      return pageOf(paging, std::move(matching));
    }
    batch *= 4;
  }
}

// The path and stored size of each document of the collection a query may match: those the filters' index rows
// allow, and the unindexed ones, which have no rows for the filters to find (each is checked exactly once read).
struct Candidates {
  std::string sql;
  std::vector<pg::PgParam> params;
};

const char* const kSizeColumns = "SELECT d.path, pg_column_size(d.data) FROM documents d WHERE d.collection = $1";

Candidates candidatesOf(const CloudQuery& query, const CloudPath& collection) {
  Candidates candidates{kSizeColumns, {collection.text()}};
  if (appendPrefilters(query, candidates.sql, candidates.params)) {
    candidates.sql += std::string(" UNION ALL ") + kSizeColumns + " AND d.unindexed";
  }
  return candidates;
}

// The fields a query reads of a document to match and order it: the first key of each filter's field and of its
// order's.
std::set<std::string> keysOf(const CloudQuery& query) {
  std::set<std::string> keys;
  const auto firstKey = [](const std::string& field) { return field.substr(0, field.find('.')); };
  for (const auto& filter : query.filters) keys.insert(firstKey(filter.field));
  if (query.orderBy) keys.insert(firstKey(query.orderBy->field));
  return keys;
}

// Stored text of documents read by their keys at once, at most (in a batch of several).
constexpr std::int64_t kKeyReadBatchBytes = 8 * 1'048'576;

// A document read by the fields a query names alone (keysOf): its path, id and those fields, and what it takes
// stored.
struct KeyedDocument {
  DocumentSnapshot keys;
  std::int64_t storedBytes = 0;
};

// The paths of `documents`, a batch at a time of at most kKeyReadBatchBytes stored (at least one document each).
template <typename Sized>
std::vector<std::vector<std::string>> batchesOf(const std::vector<Sized>& documents) {
  std::vector<std::vector<std::string>> batches;
  std::int64_t bytes = 0;
  for (const auto& [path, size] : documents) {
    if (batches.empty() || (!batches.back().empty() && bytes + size > kKeyReadBatchBytes)) {
      batches.emplace_back();
      bytes = 0;
    }
    batches.back().push_back(path);
    bytes += size;
  }
  return batches;
}

// The first `wanted` matches past the cursor, in query order, of the `candidates`, each read by its keys, the rest
// of its text passed over, never decoded. Their sizes come first, then their texts a batch of bounded size at a
// time, and only the best `wanted` are kept meanwhile, so neither wide documents nor many of them are held.
std::vector<KeyedDocument> orderedByKeys(pg::PgConnection& connection, const CloudQuery& query,
                                         const Candidates& candidates, std::size_t wanted) {
  std::vector<KeyedDocument> best;
  if (wanted == 0) return best;
  const auto keys = keysOf(query);
  const auto rows = connection.execPlannedFor(candidates.sql, candidates.params);
  std::vector<std::pair<std::string, std::int64_t>> sizes;
  std::map<std::string, std::int64_t> sizeOf;
  for (int row = 0; row < rows.rows(); ++row) {
    sizes.emplace_back(rows.text(row, 0), rows.int64(row, 1));
    sizeOf.emplace(rows.text(row, 0), rows.int64(row, 1));
  }
  const auto before = [&](const KeyedDocument& a, const KeyedDocument& b) { return compareInCloudQuery(query, a.keys, b.keys) < 0; };
  for (const auto& batch : batchesOf(sizes)) {
    const auto texts = connection.exec("SELECT path, data::text FROM documents WHERE path = ANY($1::text[])", {textArray(batch)});
    for (int row = 0; row < texts.rows(); ++row) {
      const auto path = CloudPath::document(texts.text(row, 0));
      KeyedDocument keyed;
      keyed.keys.path = path.text();
      keyed.keys.id = path.id();
      keyed.keys.exists = true;
      keyed.storedBytes = sizeOf[keyed.keys.path];
      auto fields = cloudMapEntriesFromWireText(texts.text(row, 1), keys, kClient);
      if (!fields) throw CloudException(kClient, cloud_code::internal, "A stored document is not JSON: " + path.text());
      keyed.keys.data = std::move(*fields);
      if (!matchesCloudQuery(query, keyed.keys)) continue;
      if (query.startAfter && compareInCloudQuery(query, *query.startAfter, keyed.keys) >= 0) continue;
      // A heap whose top is the last of the best so far.
      if (best.size() == wanted && !before(keyed, best.front())) continue;
      best.push_back(std::move(keyed));
      std::push_heap(best.begin(), best.end(), before);
      if (best.size() > wanted) {
        std::pop_heap(best.begin(), best.end(), before);
        best.pop_back();
      }
    }
  }
  std::sort_heap(best.begin(), best.end(), before);
  return best;
}

// An ordered, limited query's page: read from the index as far as it can (orderedPage), and by the documents' keys
// where it cannot (orderedByKeys: the unindexed documents, or all of them when the index cannot order the field).
// Of those read by their keys, only the page's own are then read whole, in the page's order a batch at a time, each
// told to `check` as it is decoded.
std::vector<VersionedDocument> orderedPageOf(pg::PgConnection& connection, const CloudQuery& query,
                                             const CloudPath& collection, const WatchReadCheck& check,
                                             const WatchReadBound* bound) {
  const std::size_t wanted = *query.limit;
  const auto probes = indexProbes(query);
  const auto plan = planOrderedRead(connection, collection.text(), query.orderBy->field, probes, wanted);
  auto indexed = orderedPage(connection, query, probes, plan, check, bound);
  if (indexed && !plan.unindexed) return std::move(*indexed);
  const auto candidates = indexed ? Candidates{std::string(kSizeColumns) + " AND d.unindexed", {collection.text()}}
                                  : candidatesOf(query, collection);
  const auto keyed = orderedByKeys(connection, query, candidates, wanted);
  std::vector<VersionedDocument> page = indexed ? std::move(*indexed) : std::vector<VersionedDocument>{};
  // Which of those read by their keys make the page with those read whole.
  std::vector<const DocumentSnapshot*> all;
  for (const auto& document : page) all.push_back(&document.snapshot);
  for (const auto& document : keyed) all.push_back(&document.keys);
  std::sort(all.begin(), all.end(), [&](const DocumentSnapshot* a, const DocumentSnapshot* b) { return compareInCloudQuery(query, *a, *b) < 0; });
  if (all.size() > wanted) all.resize(wanted);
  std::vector<std::pair<std::string, std::int64_t>> chosen;
  for (const auto& document : keyed) {
    if (std::find(all.begin(), all.end(), &document.keys) != all.end()) chosen.emplace_back(document.keys.path, document.storedBytes);
  }
  std::uint64_t decoded = 0;
  for (const auto& batch : batchesOf(chosen)) {
    const auto rows = connection.exec(selectColumns(bound) + "WHERE path = ANY($1::text[]) ORDER BY array_position($1::text[], path)",
                                      {textArray(batch)});
    for (int row = 0; row < rows.rows(); ++row) {
      checkBound(bound, rows, row, decoded);
      auto document = documentOf(rows, row);
      if (!matchesCloudQuery(query, document.snapshot)) continue;
      if (check) check(document);
      page.push_back(std::move(document));
    }
  }
  CloudQuery paging = query;
  paging.startAfter.reset();
  return pageOf(paging, std::move(page));
}

// The answer of a query, read in the caller's transaction.
std::vector<VersionedDocument> queryAnswer(pg::PgConnection& connection, const CloudQuery& query,
                                           const CloudPath& collection, const WatchReadCheck& check = {},
                                           const WatchReadBound* bound = nullptr) {
  if (query.orderBy && query.limit) return orderedPageOf(connection, query, collection, check, bound);
  // Everything the filters' index rows allow, then the query's own match, order and paging.
  std::string sql = selectColumns(bound) + "d WHERE collection = $1";
  std::vector<pg::PgParam> params{collection.text()};
  if (appendPrefilters(query, sql, params)) {
    // Unindexed documents have no rows for the filters to find: each is read and checked exactly. Within one
    // collection a path orders as its id does.
    sql += " UNION ALL " + selectColumns(bound) + "d WHERE collection = $1 AND unindexed ORDER BY 1";
  } else {
    sql += " ORDER BY id";
  }
  const auto rows = connection.execPlannedFor(sql, params);
  std::vector<VersionedDocument> matching;
  // Without an order the rows come in the query's own order (by id), so a limited query is done once its page
  // past the cursor is: the rest is never decoded.
  const bool inQueryOrder = !query.orderBy;
  std::size_t paged = 0;
  std::uint64_t decoded = 0;
  for (int row = 0; row < rows.rows(); ++row) {
    if (inQueryOrder && query.limit && paged >= *query.limit) break;
    checkBound(bound, rows, row, decoded);
    auto document = documentOf(rows, row);
    if (!matchesCloudQuery(query, document.snapshot)) continue;
    if (check) check(document);
    if (!query.startAfter || compareInCloudQuery(query, *query.startAfter, document.snapshot) < 0) ++paged;
    matching.push_back(std::move(document));
  }
  return pageOf(query, std::move(matching));
}

}  // namespace

std::vector<VersionedDocument> PgCloudDocuments::query(const CloudQuery& query, const CloudCaller& caller) {
  const auto collection = CloudPath::collection(query.collection);
  validateCloudQuery(query);
  return withDatabase(kClient, [&] {
    auto connection = pool_.acquire();
    pg::PgTransaction transaction(*connection);
    beginConsistentRead(*connection);
    requireCollectionRead(*connection, caller, collection.segments());
    auto answer = queryAnswer(*connection, query, collection);
    requireEachReadable(*connection, caller, answer);
    transaction.commit();
    return answer;
  });
}

std::pair<bool, std::int64_t> PgCloudDocuments::commit(const std::vector<CloudWrite>& writes,
                                                       const std::vector<std::pair<std::string, std::int64_t>>& reads,
                                                       const CloudCaller& caller) {
  for (const auto& write : writes) checkCloudWrite(write, kClient);
  std::vector<std::string> paths;
  for (const auto& write : writes) paths.push_back(CloudPath::document(write.path).text());
  for (const auto& [path, version] : reads) paths.push_back(CloudPath::document(path).text());
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  if (!caller.backend && paths.size() > kMaxCommitPaths) {
    throw CloudException(kClient, cloud_code::invalidArgument,
                         "A commit may name at most " + std::to_string(kMaxCommitPaths) + " documents; this one names " +
                             std::to_string(paths.size()) + ".");
  }

  return withDatabase(kClient, [&]() -> std::pair<bool, std::int64_t> {
    auto connection = pool_.acquire();
    pg::PgTransaction transaction(*connection);
    // A lock per path, taken in one order by every commit (the array's, sorted): a document that does not exist yet
    // has no row to lock, and two commits creating it must still take turns. The commit's time comes in the same
    // round trip: now() is the transaction's start either way.
    const auto pathList = textArray(paths);
    const std::int64_t now =
        connection
            ->exec("SELECT (extract(epoch FROM now()) * 1000000)::bigint FROM (SELECT count(pg_advisory_xact_lock("
                   "hashtextextended(p, 7305))) FROM unnest($1::text[]) AS locks(p)) locked",
                   {pathList})
            .int64(0, 0);

    std::map<std::string, std::pair<CloudDocumentState, std::int64_t>> states;
    for (const auto& path : paths) states[path];
    const auto stored =
        connection->exec(std::string(kSelectColumns) + "WHERE path = ANY($1::text[]) FOR UPDATE", {pathList});
    for (int row = 0; row < stored.rows(); ++row) {
      auto document = documentOf(stored, row, StoredKeys::any);
      auto& [state, version] = states[document.snapshot.path];
      state.exists = true;
      state.data = std::move(document.snapshot.data);
      version = document.version;
    }
    for (const auto& [path, version] : reads) {
      if (states[CloudPath::document(path).text()].second != version) return {false, now};
    }
    std::vector<std::string> touched;
    std::map<std::string, CloudDocumentState> before;  // each touched document as stored, for the rule
    // The first write that cannot apply (an update of a missing document, a result past the key bound): reported
    // after the access check, so that a refused caller learns nothing of the document.
    std::optional<CloudException> unapplied;
    for (const auto& write : writes) {
      const auto path = CloudPath::document(write.path).text();
      before.emplace(path, states[path].first);
      if (write.kind == CloudWrite::Kind::update && !states[path].first.exists) {
        if (!unapplied) unapplied.emplace(kClient, cloud_code::notFound, "No document to update: " + path);
        continue;
      }
      try {
        applyCloudWrite(states[path].first, write, CloudTimestamp{now}, kClient);
      } catch (const CloudException& error) {
        if (!unapplied) unapplied.emplace(error);
        continue;
      }
      if (std::find(touched.begin(), touched.end(), path) == touched.end()) touched.push_back(path);
    }
    // The rule sees each document before and after the whole commit, and reads inside this transaction.
    for (const auto& [path, stored] : before) {
      const auto& written = states[path].first;
      CloudAccessRequest request;
      request.segments = CloudPath::document(path).segments();
      request.kind = CloudAccessRequest::Kind::write;
      request.stored = stored.exists ? &stored.data : nullptr;
      request.written = written.exists ? &written.data : nullptr;
      requireServerAccess(*connection, caller, kClient, std::move(request));
    }
    if (unapplied) throw *unapplied;
    std::vector<CloudChange> changes;
    for (const auto& path : touched) {
      const auto& state = states[path].first;
      const auto parsed = CloudPath::document(path);
      CloudChange change{0, path, parsed.parentText(), parsed.id(), std::nullopt, 0, now, std::nullopt};
      if (!state.exists) {
        connection->exec("DELETE FROM documents WHERE path = $1", {path});
        changes.push_back(std::move(change));
        continue;
      }
      IndexRows fields;
      collectFields(state.data, "", fields);
      // The wide wire value is emptied leaf first once its text is made, as every wide value is (json_text.h).
      auto wire = cloudMapToWire(state.data);
      const JsonRelease releasedWire(wire);
      std::vector<pg::PgParam> params{path, parsed.parentText(), parsed.id(), jsonCompactText(wire), std::to_string(now)};
      for (auto& column : fields.params()) params.push_back(std::move(column));
      params.push_back(std::string(fields.full() ? "true" : "false"));
      // The document, and its index rows in place of its old ones, in one statement: its parts all see the table as
      // it stood, so the delete removes only the old rows.
      change.version = connection->exec(
          "WITH written AS (INSERT INTO documents(path, collection, id, data, version, update_time, unindexed) "
          "VALUES ($1, $2, $3, $4::jsonb, nextval('document_versions'), 'epoch'::timestamptz + $5::bigint * interval '1 microsecond', $11) "
          "ON CONFLICT (path) DO UPDATE SET data = excluded.data, version = excluded.version, "
          "update_time = excluded.update_time, unindexed = excluded.unindexed RETURNING version), "
          "cleared AS (DELETE FROM document_fields WHERE path = $1), "
          "indexed AS (INSERT INTO document_fields(path, collection, field, kind_rank, number, text, element) "
          "SELECT $1, $2, f.field, f.kind_rank, f.number, f.text, f.element FROM unnest($6::text[], $7::smallint[], "
          "$8::double precision[], $9::text[], $10::boolean[]) AS f(field, kind_rank, number, text, element)) "
          "SELECT version FROM written",
          params).int64(0, 0);
      change.data = std::move(states[path].first.data);
      changes.push_back(std::move(change));
    }
    // A member's commit queues the backend work it starts; the backend's own commits start none.
    bool jobsQueued = false;
    if (functions_ != nullptr && !caller.backend) {
      for (const auto& path : touched) jobsQueued = functions_->queueJobs(*connection, path) || jobsQueued;
    }
    // Last: the change log's lock is held from here to the commit.
    if (!changes.empty()) recordCloudChanges(*connection, changes);
    transaction.commit();
    if (jobsQueued) functions_->scheduleDrain();
    return {true, now};
  });
}

CloudException databaseFailure(const char* client, const pg::PgException& error) {
  const auto& log = AppLog::of("cloud_server");
  const LogFields detail{{"sqlState", error.sqlState()}, {"error", std::string(error.what())}};
  if (error.isConnectionFailure()) {
    log.warning("The database could not be reached.", detail);
    return CloudException(client, cloud_code::unavailable, "The database cannot be reached; try again later.");
  }
  if (error.isContention()) {
    log.info("A request gave way to a concurrent one.", detail);
    return CloudException(client, cloud_code::aborted, "A concurrent request changed the same data; try again.");
  }
  log.warning("The database failed a request.", detail);
  return CloudException(client, cloud_code::internal, "The server could not answer the request.");
}

VersionedDocument readDocumentForWatch(pg::PgConnection& connection, const std::string& text) {
  const auto path = CloudPath::document(text);
  const auto rows = connection.exec(std::string(kSelectColumns) + "WHERE path = $1", {path.text()});
  return rows.rows() == 0 ? missing(path) : documentOf(rows, 0);
}

std::optional<StoredSize> storedSizeForWatch(pg::PgConnection& connection, const std::string& text) {
  const auto path = CloudPath::document(text);
  // The size of the stored value as it lies (out of line, uncompressed, once large), and the length of its array of
  // keys and values, which the database reads from the value's header: nothing of it is sent or parsed.
  const auto rows = connection.exec(
      "SELECT pg_column_size(data), CASE WHEN jsonb_typeof(data) = 'array' THEN jsonb_array_length(data) / 2 ELSE 0 END "
      "FROM documents WHERE path = $1",
      {path.text()});
  if (rows.rows() == 0) return std::nullopt;
  return StoredSize{static_cast<std::uint64_t>(rows.int64(0, 0)), static_cast<std::uint64_t>(rows.int64(0, 1))};
}

std::optional<NestedEntries> nestedEntriesForWatch(pg::PgConnection& connection, const std::string& text) {
  const auto path = CloudPath::document(text);
  // A map below the top level is stored as {"m": [key, value, ...]}, a list as {"l": [...]}: the database walks
  // every level of the stored value and reads the length of each such array from its own header. Walking every
  // level, the path meets each of those objects twice (itself, and as an element of the array holding it), so each
  // length is counted twice.
  const auto rows = connection.exec(
      "SELECT maps.pairs, maps.indexed, lists.elements FROM documents, "
      "LATERAL (SELECT div(coalesce(sum(n::bigint), 0), 4)::bigint AS pairs, "
      "div(coalesce(sum(n::bigint) FILTER (WHERE n::bigint >= $2), 0), 4)::bigint AS indexed "
      "FROM jsonb_path_query(data, 'lax $.**.m.size()') AS found(n)) maps, "
      "LATERAL (SELECT div(coalesce(sum(n::bigint), 0), 2)::bigint AS elements "
      "FROM jsonb_path_query(data, 'lax $.**.l.size()') AS found(n)) lists "
      "WHERE path = $1",
      {path.text(), std::to_string(2 * kIndexedMapKeys)});
  if (rows.rows() == 0) return std::nullopt;
  const auto count = [&](int column) { return static_cast<std::uint64_t>(std::max<std::int64_t>(0, rows.int64(0, column))); };
  return NestedEntries{count(0), count(1), count(2)};
}

std::vector<VersionedDocument> readCollectionForWatch(pg::PgConnection& connection, const std::string& collection) {
  const auto rows = connection.exec(std::string(kSelectColumns) + "WHERE collection = $1 ORDER BY id", {collection});
  std::vector<VersionedDocument> documents;
  documents.reserve(static_cast<std::size_t>(rows.rows()));
  for (int row = 0; row < rows.rows(); ++row) documents.push_back(documentOf(rows, row));
  return documents;
}

std::vector<VersionedDocument> readQueryForWatch(pg::PgConnection& connection, const CloudQuery& query,
                                                 const WatchReadCheck& check, const WatchReadBound* bound) {
  return queryAnswer(connection, query, CloudPath::collection(query.collection), check, bound);
}

void requireWatchedDocumentReadable(pg::PgConnection& connection, const CloudCaller& caller,
                                    const DocumentSnapshot& document) {
  requireRead(connection, caller, CloudPath::document(document.path).segments(), document.exists ? &document.data : nullptr);
}

void requireWatchedQueryReadable(pg::PgConnection& connection, const CloudCaller& caller, const std::string& collection,
                                 const std::vector<const DocumentSnapshot*>& documents) {
  requireCollectionRead(connection, caller, CloudPath::collection(collection).segments());
  for (const auto* document : documents) {
    requireRead(connection, caller, CloudPath::document(document->path).segments(), &document->data);
  }
}

}  // namespace quorvane::cloud_server
