#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "core/platform/database/invalid_data_exception.h"
#include "core/platform/database/sql_value.h"
#include "core/platform/database/statement.h"
#include "core/platform/json/json_value.h"

namespace quorvane::db {

enum class SqlType { Text, Integer, Real, Blob, Boolean };

// The declared SQL type of a column; booleans are INTEGER columns with a CHECK.
const char* sqlTypeName(SqlType type);

// An SQL identifier in double quotes, with inner quotes doubled.
std::string quoteIdentifier(std::string_view name);

struct ForeignKeyRef {
  std::string table;
  std::string column;
  std::string onDelete;  // e.g. "CASCADE"; empty for none
};

// One SQL statement with its bound arguments, as the table declarations build them.
struct SqlCommand {
  std::string sql;
  std::vector<SqlValue> args;
};

enum class InsertMode { Plain, OrReplace, OrIgnore, UpsertOnPrimaryKey };

// How a member type maps to a column: its SQL type, nullability, reading and binding.
template <typename M>
struct ColumnTraits;

template <>
struct ColumnTraits<std::string> {
  static constexpr SqlType type = SqlType::Text;
  static constexpr bool nullable = false;
  static std::string read(const Statement& s, int i) { return s.text(i); }
  static SqlValue toValue(const std::string& v) { return v; }
};

template <>
struct ColumnTraits<std::int64_t> {
  static constexpr SqlType type = SqlType::Integer;
  static constexpr bool nullable = false;
  static std::int64_t read(const Statement& s, int i) { return s.int64(i); }
  static SqlValue toValue(std::int64_t v) { return v; }
};

template <>
struct ColumnTraits<double> {
  static constexpr SqlType type = SqlType::Real;
  static constexpr bool nullable = false;
  static double read(const Statement& s, int i) { return s.real(i); }
  static SqlValue toValue(double v) { return v; }
};

template <>
struct ColumnTraits<bool> {
  static constexpr SqlType type = SqlType::Boolean;
  static constexpr bool nullable = false;
  static bool read(const Statement& s, int i) { return s.int64(i) != 0; }
  static SqlValue toValue(bool v) { return v; }
};

template <>
struct ColumnTraits<SqlBlob> {
  static constexpr SqlType type = SqlType::Blob;
  static constexpr bool nullable = false;
  static SqlBlob read(const Statement& s, int i) { return s.blob(i); }
  static SqlValue toValue(const SqlBlob& v) { return v; }
};

template <typename T>
struct ColumnTraits<std::optional<T>> {
  static constexpr SqlType type = ColumnTraits<T>::type;
  static constexpr bool nullable = true;
  static std::optional<T> read(const Statement& s, int i) {
    if (s.isNull(i)) return std::nullopt;
    return ColumnTraits<T>::read(s, i);
  }
  static SqlValue toValue(const std::optional<T>& v) {
    if (!v) return SqlNull{};
    return ColumnTraits<T>::toValue(*v);
  }
};

// One column of a table declaration, tied to the row type's member that holds it.
template <typename Row>
struct Column {
  std::string name;   // SQL name
  std::string field;  // program-side name, used in error texts and JSON
  SqlType type = SqlType::Text;
  bool nullable = false;
  std::optional<std::string> defaultSql;
  std::optional<ForeignKeyRef> references;
  std::function<void(Row&, const Statement&, int)> read;
  std::function<SqlValue(const Row&)> get;
  // True when the type-erased member pointer at `member` (of type `memberType`) is this column's.
  std::function<bool(const void* member, const std::type_info& memberType)> holds;

  // Every insert must give a NOT NULL column that has no default.
  bool requiredOnInsert() const { return !nullable && !defaultSql; }

  Column withDefault(std::string sql) && {
    defaultSql = std::move(sql);
    return std::move(*this);
  }
  Column referencing(std::string table, std::string column, std::string onDelete) && {
    references = ForeignKeyRef{std::move(table), std::move(column), std::move(onDelete)};
    return std::move(*this);
  }
};

// Declares a column from its SQL name, program-side name and member; the type
// and nullability follow from the member's type.
template <typename Row, typename M>
Column<Row> column(std::string name, std::string field, M Row::*member) {
  using Traits = ColumnTraits<M>;
  Column<Row> c;
  c.name = std::move(name);
  c.field = std::move(field);
  c.type = Traits::type;
  c.nullable = Traits::nullable;
  c.read = [member](Row& row, const Statement& s, int i) { row.*member = Traits::read(s, i); };
  c.get = [member](const Row& row) { return Traits::toValue(row.*member); };
  c.holds = [member](const void* other, const std::type_info& type) {
    return type == typeid(M Row::*) && *static_cast<M Row::*const*>(other) == member;
  };
  return c;
}

// The text, JSON and hash forms of a value in a row's diagnostics.
std::string sqlValueText(const SqlValue& v);
nlohmann::ordered_json sqlValueJson(const SqlValue& v);
std::size_t sqlValueHash(const SqlValue& v);

// Whether a value may be written to a column of that type (NULL is checked apart).
bool valueFitsType(const SqlValue& value, SqlType type);

template <typename Row>
class Table;

// A value set for one table: each column's slot is absent or present, and a
// present slot holds a value or NULL. An insert writes the present slots and
// leaves the others to their defaults; an update changes only the present slots.
template <typename Row>
class Companion {
 public:
  Companion() : slots_(Row::table().columns().size()) {}

  template <typename M, typename V>
  Companion& set(M Row::*member, V&& value) {
    slots_[Row::table().indexOfMember(member)] = ColumnTraits<M>::toValue(M(std::forward<V>(value)));
    return *this;
  }
  // Sets a slot by SQL column name with any value; the write check decides whether it fits.
  Companion& setColumn(std::string_view name, SqlValue value) {
    slots_[Row::table().requireIndex(name)] = std::move(value);
    return *this;
  }
  template <typename M>
  Companion& unset(M Row::*member) {
    slots_[Row::table().indexOfMember(member)].reset();
    return *this;
  }
  template <typename M>
  bool isPresent(M Row::*member) const {
    return slots_[Row::table().indexOfMember(member)].has_value();
  }

  const std::vector<std::optional<SqlValue>>& slotValues() const { return slots_; }
  bool operator==(const Companion&) const = default;

 private:
  std::vector<std::optional<SqlValue>> slots_;
};

// The declaration of one table: its columns in order, keys and the SQL built
// from them, the write check, and the row reader and text forms of its row type.
template <typename Row>
class Table {
 public:
  Table(std::string name, std::string rowTypeName, std::vector<Column<Row>> columns,
        std::vector<std::string> primaryKey, std::vector<std::vector<std::string>> uniqueKeys = {})
      : name_(std::move(name)),
        rowTypeName_(std::move(rowTypeName)),
        columns_(std::move(columns)),
        primaryKey_(std::move(primaryKey)),
        uniqueKeys_(std::move(uniqueKeys)) {
    for (const auto& key : primaryKey_) requireIndex(key);
    for (const auto& unique : uniqueKeys_)
      for (const auto& key : unique) requireIndex(key);
  }

  const std::string& name() const { return name_; }
  const std::string& rowTypeName() const { return rowTypeName_; }
  const std::vector<Column<Row>>& columns() const { return columns_; }
  const std::vector<std::string>& primaryKey() const { return primaryKey_; }
  const std::vector<std::vector<std::string>>& uniqueKeys() const { return uniqueKeys_; }

  int indexOf(std::string_view sqlName) const {
    for (std::size_t i = 0; i < columns_.size(); ++i)
      if (columns_[i].name == sqlName) return static_cast<int>(i);
    return -1;
  }
  int requireIndex(std::string_view sqlName) const {
    const int index = indexOf(sqlName);
    if (index < 0) throw std::invalid_argument("Table " + name_ + " has no column " + std::string(sqlName));
    return index;
  }
  template <typename M>
  int indexOfMember(M Row::*member) const {
    for (std::size_t i = 0; i < columns_.size(); ++i)
      if (columns_[i].holds(&member, typeid(M Row::*))) return static_cast<int>(i);
    throw std::invalid_argument("Table " + name_ + " declares no column for that member");
  }

  // The full definition of one column, as CREATE TABLE and ADD COLUMN write it.
  std::string columnDefinition(const Column<Row>& c) const {
    std::string sql = quoteIdentifier(c.name) + " " + sqlTypeName(c.type) + (c.nullable ? " NULL" : " NOT NULL");
    if (c.defaultSql) sql += " DEFAULT " + *c.defaultSql;
    if (c.type == SqlType::Boolean) sql += " CHECK (" + quoteIdentifier(c.name) + " IN (0, 1))";
    if (c.references) {
      sql += " REFERENCES " + c.references->table + " (" + c.references->column + ")";
      if (!c.references->onDelete.empty()) sql += " ON DELETE " + c.references->onDelete;
    }
    return sql;
  }

  std::string createSql(bool ifNotExists = true) const {
    std::string sql = ifNotExists ? "CREATE TABLE IF NOT EXISTS " : "CREATE TABLE ";
    sql += quoteIdentifier(name_) + " (";
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (i > 0) sql += ", ";
      sql += columnDefinition(columns_[i]);
    }
    if (!primaryKey_.empty()) sql += ", PRIMARY KEY (" + identifierList(primaryKey_) + ")";
    for (const auto& unique : uniqueKeys_) sql += ", UNIQUE (" + identifierList(unique) + ")";
    sql += ")";
    return sql;
  }

  // The problems of a write, each naming the field: empty when the write may go ahead.
  std::vector<std::string> problems(const Companion<Row>& values, bool isInsert) const {
    std::vector<std::string> found;
    const auto& present = values.slotValues();
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      const auto& c = columns_[i];
      if (present[i]) {
        if (isNull(*present[i])) {
          if (!c.nullable) found.push_back(c.field + ": does not accept null");
        } else if (!valueFitsType(*present[i], c.type)) {
          found.push_back(c.field + ": expects " + sqlTypeName(c.type) +
                          (c.type == SqlType::Boolean ? " (boolean)" : "") + ", got " + sqlValueKind(*present[i]));
        }
      } else if (isInsert && c.requiredOnInsert()) {
        found.push_back(c.field + ": required and missing");
      }
    }
    return found;
  }

  void check(const Companion<Row>& values, bool isInsert) const {
    auto found = problems(values, isInsert);
    if (!found.empty()) throw InvalidDataException(name_, std::move(found));
  }

  // The checked INSERT of the present slots.
  SqlCommand insertCommand(const Companion<Row>& values, InsertMode mode = InsertMode::Plain) const {
    check(values, true);
    SqlCommand command;
    std::string names;
    std::string marks;
    std::string updates;
    const auto& present = values.slotValues();
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (!present[i]) continue;
      if (!command.args.empty()) {
        names += ", ";
        marks += ", ";
      }
      names += quoteIdentifier(columns_[i].name);
      marks += "?";
      command.args.push_back(*present[i]);
      if (mode == InsertMode::UpsertOnPrimaryKey && !isPrimaryKey(columns_[i].name)) {
        if (!updates.empty()) updates += ", ";
        updates += quoteIdentifier(columns_[i].name) + " = excluded." + quoteIdentifier(columns_[i].name);
      }
    }
    const char* verb = mode == InsertMode::OrReplace  ? "INSERT OR REPLACE INTO "
                       : mode == InsertMode::OrIgnore ? "INSERT OR IGNORE INTO "
                                                      : "INSERT INTO ";
    command.sql = verb + quoteIdentifier(name_);
    command.sql += command.args.empty() ? std::string(" DEFAULT VALUES") : " (" + names + ") VALUES (" + marks + ")";
    if (mode == InsertMode::UpsertOnPrimaryKey) {
      command.sql += " ON CONFLICT (" + identifierList(primaryKey_) + ") DO ";
      command.sql += updates.empty() ? "NOTHING" : "UPDATE SET " + updates;
    }
    return command;
  }

  // The checked UPDATE of the present slots in the rows that `where` (SQL written in
  // code, with ? placeholders for `whereArgs`) selects; no where clause updates every row.
  SqlCommand updateCommand(const Companion<Row>& values, std::string_view where = {},
                           std::vector<SqlValue> whereArgs = {}) const {
    check(values, false);
    SqlCommand command;
    std::string sets;
    const auto& present = values.slotValues();
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (!present[i]) continue;
      if (!sets.empty()) sets += ", ";
      sets += quoteIdentifier(columns_[i].name) + " = ?";
      command.args.push_back(*present[i]);
    }
    if (sets.empty()) throw InvalidDataException(name_, {"an update must change at least one column"});
    command.sql = "UPDATE " + quoteIdentifier(name_) + " SET " + sets;
    if (!where.empty()) command.sql += " WHERE " + std::string(where);
    for (auto& arg : whereArgs) command.args.push_back(std::move(arg));
    return command;
  }

  // "SELECT <every column> FROM <table>" followed by `rest` (a WHERE or ORDER BY written in code).
  std::string selectSql(std::string_view rest = {}) const {
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (i > 0) sql += ", ";
      sql += quoteIdentifier(columns_[i].name);
    }
    sql += " FROM " + quoteIdentifier(name_);
    if (!rest.empty()) sql += " " + std::string(rest);
    return sql;
  }

  // Reads rows of one statement, finding each column by name (prefix + "." + name
  // when a prefix is given) once for the whole result.
  class Reader {
   public:
    Reader(const Table& table, const Statement& statement, std::string_view prefix = {}) : table_(table) {
      indexes_.reserve(table.columns_.size());
      for (const auto& c : table.columns_) {
        const std::string name = prefix.empty() ? c.name : std::string(prefix) + "." + c.name;
        indexes_.push_back(statement.requireColumn(name));
      }
    }
    Row read(const Statement& statement) const {
      Row row{};
      for (std::size_t i = 0; i < indexes_.size(); ++i) {
        const auto& c = table_.columns_[i];
        if (!c.nullable && statement.isNull(indexes_[i])) {
          throw InvalidDataException(table_.name_, {c.field + ": null in a column declared NOT NULL"});
        }
        c.read(row, statement, indexes_[i]);
      }
      return row;
    }

   private:
    const Table& table_;
    std::vector<int> indexes_;
  };

  Row read(const Statement& statement, std::string_view prefix = {}) const {
    return Reader(*this, statement, prefix).read(statement);
  }

  // Every NOT NULL column, and each nullable column that holds a value.
  Companion<Row> wholeRow(const Row& row) const {
    Companion<Row> values;
    for (const auto& c : columns_) {
      SqlValue v = c.get(row);
      if (!c.nullable || !isNull(v)) values.setColumn(c.name, std::move(v));
    }
    return values;
  }

  // SQL column name to value; a nullable column holding null is left out.
  std::vector<std::pair<std::string, SqlValue>> columnMap(const Row& row) const {
    std::vector<std::pair<std::string, SqlValue>> map;
    for (const auto& c : columns_) {
      SqlValue v = c.get(row);
      if (c.nullable && isNull(v)) continue;
      map.emplace_back(c.name, std::move(v));
    }
    return map;
  }

  // "RowType(field: value, ...)", null printed as null.
  std::string toText(const Row& row) const {
    std::string text = rowTypeName_ + "(";
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (i > 0) text += ", ";
      text += columns_[i].field + ": " + sqlValueText(columns_[i].get(row));
    }
    return text + ")";
  }

  nlohmann::ordered_json toJson(const Row& row) const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    for (const auto& c : columns_) json[c.field] = sqlValueJson(c.get(row));
    return json;
  }

  std::size_t hash(const Row& row) const {
    std::size_t seed = std::hash<std::string>{}(rowTypeName_);
    for (const auto& c : columns_) {
      const std::size_t h = sqlValueHash(c.get(row));
      seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    }
    return seed;
  }

 private:
  bool isPrimaryKey(const std::string& name) const {
    for (const auto& key : primaryKey_)
      if (key == name) return true;
    return false;
  }
  static std::string identifierList(const std::vector<std::string>& names) {
    std::string sql;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) sql += ", ";
      sql += quoteIdentifier(names[i]);
    }
    return sql;
  }
  std::string name_;
  std::string rowTypeName_;
  std::vector<Column<Row>> columns_;
  std::vector<std::string> primaryKey_;
  std::vector<std::vector<std::string>> uniqueKeys_;
};

// An index of the schema, created with exactly its statement.
struct IndexDeclaration {
  std::string name;
  std::string table;
  std::vector<std::string> columns;

  std::string createSql(bool ifNotExists = false) const;
};

}  // namespace quorvane::db
