/*
 * Keeps rows of kind-tagged keys in document_fields beside the documents table and turns query
 * filters into lookups on them. The writing and reading sides both build their keys with indexKey,
 * so a stored value and a filter value match exactly when their bytes do. A filter the index
 * cannot answer is left out of the SQL, which can only widen the candidate set. Changing the key
 * form or the choice of indexed values therefore calls for rebuildFieldIndex on existing data.
 */
#include "core/features/cloud/data/embedded_field_index.h"

#include "core/features/cloud/data/cloud_value_codec.h"

namespace quorvane::cloud {

// The primary key begins with collection, field, element and value, so a lookup by value is one
// seek that ends at the matching ids. The second index finds a document's rows without knowing its
// fields, as the delete in writeFieldIndex needs.
const char* const kFieldIndexSchema = R"sql(
CREATE TABLE document_fields(
  collection TEXT NOT NULL,
  field TEXT NOT NULL,
  element INTEGER NOT NULL,
  value BLOB NOT NULL,
  id TEXT NOT NULL,
  PRIMARY KEY (collection, field, element, value, id)) WITHOUT ROWID;
CREATE INDEX document_fields_by_document ON document_fields(collection, id);
)sql";

namespace {

bool isTopLevel(const std::string& collection) { return collection.find('/') == std::string::npos; }

// The index's form of a value: a kind tag and the value's bytes; none for kinds it does not hold.
std::optional<db::SqlBlob> indexKey(const CloudValue& value) {
  // The tag keeps kinds apart: the text "1" becomes the bytes s1 while true becomes b1, so neither
  // matches the other. Empty text still has a key, the lone tag.
  if (const std::string* text = value.asString()) {
    db::SqlBlob key;
    key.reserve(text->size() + 1);
    key.push_back('s');
    key.insert(key.end(), text->begin(), text->end());
    return key;
  }
  if (const bool* flag = value.asBool()) return db::SqlBlob{'b', static_cast<std::uint8_t>(*flag ? '1' : '0')};
  return std::nullopt;
}

// One filter the index can answer: the field, whether it reads list elements, and the keys it accepts.
struct IndexedFilter {
  // Points into the query's filter, so the query must outlive this struct.
  const std::string* field = nullptr;
  bool element = false;
  std::vector<db::SqlBlob> keys;
};

std::optional<IndexedFilter> indexedFilter(const CloudQuery::Filter& filter) {
  // Rows exist only under top-level field names, so a dotted field is declined.
  if (filter.field.find('.') != std::string::npos) return std::nullopt;
  IndexedFilter indexed{&filter.field, filter.op == CloudQuery::Op::arrayContains, {}};
  switch (filter.op) {
    case CloudQuery::Op::equal:
    case CloudQuery::Op::arrayContains: {
      auto key = indexKey(filter.value);
      if (!key) return std::nullopt;
      indexed.keys.push_back(std::move(*key));
      return indexed;
    }
    case CloudQuery::Op::in: {
      const CloudList* values = filter.value.asList();
      if (values == nullptr || values->empty()) return std::nullopt;
      for (const auto& value : *values) {
        auto key = indexKey(value);
        // One value without a key declines the whole filter: for a list of "a" and 3, looking up
        // only "a" would lose the documents holding 3.
        if (!key) return std::nullopt;
        indexed.keys.push_back(std::move(*key));
      }
      return indexed;
    }
    // The keys serve equality only and carry no ordering for numbers, which have no key at all.
    case CloudQuery::Op::greaterThan: return std::nullopt;
  }
  return std::nullopt;
}

std::string placeholders(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += i == 0 ? "?" : ", ?";
  return text;
}

}  // namespace

void writeFieldIndex(db::Database& db, const std::string& collection, const std::string& id, const CloudMap* data) {
  if (!isTopLevel(collection)) return;
  // The old rows go first, so fields dropped from the document leave nothing behind; for a deleted
  // document this is the whole job.
  auto drop = db.cached("DELETE FROM document_fields WHERE collection = ? AND id = ?");
  drop->bindAll({collection, id});
  drop->run();
  if (data == nullptr) return;
  // A list such as ["x", "x"] yields the same primary key twice, and OR IGNORE lets the second one
  // pass.
  auto put = db.cached(
      "INSERT OR IGNORE INTO document_fields(collection, field, element, value, id) VALUES (?, ?, ?, ?, ?)");
  const auto add = [&](const std::string& field, bool element, db::SqlBlob key) {
    // The statement is reused for every row, and SQLite refuses new bindings on a stepped
    // statement until it is reset.
    put->reset();
    put->bindAll({collection, field, std::int64_t{element ? 1 : 0}, std::move(key), id});
    put->run();
  };
  for (const auto& [field, value] : *data) {
    // A field name = "y" gives one row with element 0 and key sy; tags = ["x", true] gives two
    // rows with element 1, keys sx and b1.
    if (auto key = indexKey(value)) add(field, false, std::move(*key));
    if (const CloudList* items = value.asList()) {
      for (const auto& item : *items) {
        if (auto key = indexKey(item)) add(field, true, std::move(*key));
      }
    }
  }
}

void rebuildFieldIndex(db::Database& db) {
  // Clearing everything first also removes rows whose document no longer exists.
  db.run("DELETE FROM document_fields");
  auto statement = db.prepare("SELECT collection, id, data FROM documents");
  while (statement.step()) {
    const std::string collection = statement.text(0);
    if (!isTopLevel(collection)) continue;
    const auto bytes = statement.blob(2);
    const CloudMap data = decodeCloudMap(bytes);
    writeFieldIndex(db, collection, statement.text(1), &data);
  }
}

std::optional<std::vector<DocumentSnapshot>> readIndexedCandidates(db::Database& db, const CloudQuery& query) {
  if (!isTopLevel(query.collection)) return std::nullopt;
  std::vector<IndexedFilter> filters;
  for (const auto& filter : query.filters) {
    if (auto indexed = indexedFilter(filter)) filters.push_back(std::move(*indexed));
  }
  if (filters.empty()) return std::nullopt;
  // The first indexed filter drives the read; the others are probes of the same document's rows.
  std::string sql =
      "SELECT d.id, d.data, d.update_time FROM document_fields f JOIN documents d"
      " ON d.collection = f.collection AND d.id = f.id"
      " WHERE f.collection = ? AND f.field = ? AND f.element = ? AND f.value IN (" +
      placeholders(filters[0].keys.size()) + ")";
  // Arguments must follow the order of the placeholders. For team = "a" and open = true they are
  // the collection, team, 0, sa, then open, 0, b1.
  std::vector<db::SqlValue> args{query.collection, *filters[0].field, std::int64_t{filters[0].element ? 1 : 0}};
  for (auto& key : filters[0].keys) args.emplace_back(key);
  for (std::size_t i = 1; i < filters.size(); ++i) {
    sql += " AND EXISTS (SELECT 1 FROM document_fields g WHERE g.collection = f.collection AND g.id = f.id"
           " AND g.field = ? AND g.element = ? AND g.value IN (" +
           placeholders(filters[i].keys.size()) + "))";
    args.emplace_back(*filters[i].field);
    args.emplace_back(std::int64_t{filters[i].element ? 1 : 0});
    for (auto& key : filters[i].keys) args.emplace_back(key);
  }
  auto statement = db.cached(sql);
  statement->bindAll(args);
  std::vector<DocumentSnapshot> documents;
  // Each document comes up at most once: a plain field has a single row per document, and a list
  // filter carries a single key.
  while (statement->step()) {
    DocumentSnapshot snapshot;
    snapshot.id = statement->text(0);
    snapshot.path = query.collection + "/" + snapshot.id;
    snapshot.exists = true;
    const auto bytes = statement->blob(1);
    snapshot.data = decodeCloudMap(bytes);
    snapshot.updateTime = CloudTimestamp{statement->int64(2)};
    documents.push_back(std::move(snapshot));
  }
  return documents;
}

}  // namespace quorvane::cloud
