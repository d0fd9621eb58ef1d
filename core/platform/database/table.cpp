/*
 * Supplies the parts of the table declarations that do not depend on a row type: SQL type names
 * and quoting for statements, the type test behind the write check, and the text, JSON and hash
 * forms of a value. The functions that switch on index() rely on the order of alternatives in
 * SqlValue.
 */
#include "core/platform/database/table.h"

namespace quorvane::db {

const char* sqlTypeName(SqlType type) {
  switch (type) {
    case SqlType::Text:
      return "TEXT";
    case SqlType::Integer:
      return "INTEGER";
    case SqlType::Real:
      return "REAL";
    case SqlType::Blob:
      return "BLOB";
    case SqlType::Boolean:
      return "INTEGER";
  }
  return "TEXT";
}

std::string quoteIdentifier(std::string_view name) {
  std::string quoted = "\"";
  for (char c : name) {
    // Doubling keeps an inner quote from ending the identifier: a"b becomes "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// NULL fits no type here, so Table::problems() tests for it before calling this.
bool valueFitsType(const SqlValue& value, SqlType type) {
  switch (type) {
    case SqlType::Text:
      return std::holds_alternative<std::string>(value);
    case SqlType::Integer:
      return std::holds_alternative<std::int64_t>(value);
    case SqlType::Real:
      // Integers are accepted for REAL columns, but a double is refused for an INTEGER one.
      return std::holds_alternative<double>(value) || std::holds_alternative<std::int64_t>(value);
    case SqlType::Blob:
      return std::holds_alternative<SqlBlob>(value);
    case SqlType::Boolean:
      // Integers pass so that the column's own CHECK has the last word on 0 and 1.
      return std::holds_alternative<bool>(value) || std::holds_alternative<std::int64_t>(value);
  }
  return false;
}

std::string sqlValueText(const SqlValue& v) {
  switch (v.index()) {
    case 0:
      return "null";
    case 1:
      return std::to_string(std::get<std::int64_t>(v));
    case 2:
      return nlohmann::json(std::get<double>(v)).dump();
    case 3:
      return std::get<std::string>(v);
    case 4:
      // Only the size is shown, so three bytes print as "<3 bytes>".
      return "<" + std::to_string(std::get<SqlBlob>(v).size()) + " bytes>";
    default:
      return std::get<bool>(v) ? "true" : "false";
  }
}

nlohmann::ordered_json sqlValueJson(const SqlValue& v) {
  switch (v.index()) {
    case 0:
      return nullptr;
    case 1:
      return std::get<std::int64_t>(v);
    case 2:
      return std::get<double>(v);
    case 3:
      return std::get<std::string>(v);
    case 4:
      // The JSON library turns a byte vector into an array of numbers.
      return std::get<SqlBlob>(v);
    default:
      return std::get<bool>(v);
  }
}

// Equal values hash equally; integer 1 and real 1.0 are different alternatives and do not compare
// equal.
std::size_t sqlValueHash(const SqlValue& v) {
  switch (v.index()) {
    case 0:
      return 0x5bd1e995;
    case 1:
      return std::hash<std::int64_t>{}(std::get<std::int64_t>(v));
    case 2:
      return std::hash<double>{}(std::get<double>(v));
    case 3:
      return std::hash<std::string>{}(std::get<std::string>(v));
    case 4: {
      const auto& blob = std::get<SqlBlob>(v);
      return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(blob.data()), blob.size()));
    }
    default:
      return std::get<bool>(v) ? 0x2545F491 : 0x9E3779B9;
  }
}

// Names are inserted as written: index i on table t with columns x and y gives "CREATE INDEX i ON
// t (x, y)".
std::string IndexDeclaration::createSql(bool ifNotExists) const {
  std::string sql = ifNotExists ? "CREATE INDEX IF NOT EXISTS " : "CREATE INDEX ";
  sql += name + " ON " + table + " (";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += columns[i];
  }
  return sql + ")";
}

}  // namespace quorvane::db
