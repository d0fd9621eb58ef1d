#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <span>
#include <vector>

#include "core/features/session_import/domain/parsed_import_sample.h"

namespace quorvane::session_import {

// One field of every parsed row. A field no row carries (the engine fields of a GPS-only log, the
// acceleration of a logger without a sensor) holds nothing at all; the first present value fills the rows
// before it with "absent", and from then on every row has its entry.
template <typename Value>
class ParsedImportColumn {
 public:
  bool isHeld() const { return !values_.empty(); }
  Value at(std::size_t row) const { return values_.empty() ? Value{} : values_[row]; }
  // Every row's entry; empty when no row carries the field.
  std::span<const Value> values() const { return values_; }

  // The entry of row `rowCount`, the next one. `capacity` is the room asked for when the column starts.
  void append(const Value& value, std::size_t rowCount, std::size_t capacity);
  // Entries for every one of `rowCount` rows, "absent" where none was held.
  std::span<Value> hold(std::size_t rowCount, std::size_t capacity);
  void insert(std::size_t row, const Value& value, std::size_t rowCount);
  // The entries of `more` (rows `rowCount` on), "absent" for its rows when it holds none.
  void appendAll(const ParsedImportColumn& more, std::size_t rowCount, std::size_t moreCount, std::size_t capacity);
  // Keeps the entries of `order` (row indices), in that order, the last present entry of each group
  // [groupStarts[g], groupStarts[g + 1]) when groups are given.
  void gather(std::span<const std::uint32_t> order, std::span<const std::uint32_t> groupStarts);
  void clear() { values_ = {}; }

  bool operator==(const ParsedImportColumn&) const = default;

 private:
  std::vector<Value> values_;
};

// The rows of a parsed session, held column by column: parsers append rows of which only a few fields are
// set, and a long log holds millions of them. Reads like a list of `ParsedImportSample` (a row is built on
// reading); a row changed in place through `operator[]` makes every field a column of its own.
class ParsedImportSamples {
 public:
  template <typename Value>
  using Column = ParsedImportColumn<Value>;

  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = ParsedImportSample;
    using difference_type = std::ptrdiff_t;
    using reference = ParsedImportSample;
    using pointer = void;

    const_iterator() = default;
    const_iterator(const ParsedImportSamples* samples, std::size_t index) : samples_(samples), index_(index) {}
    ParsedImportSample operator*() const { return samples_->row(index_); }
    ParsedImportSample operator[](difference_type n) const { return samples_->row(offset(n)); }
    const_iterator& operator++() { ++index_; return *this; }
    const_iterator operator++(int) { auto was = *this; ++index_; return was; }
    const_iterator& operator--() { --index_; return *this; }
    const_iterator operator--(int) { auto was = *this; --index_; return was; }
    const_iterator& operator+=(difference_type n) { index_ = offset(n); return *this; }
    const_iterator& operator-=(difference_type n) { index_ = offset(-n); return *this; }
    friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
    friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
    friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
      return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
    }
    bool operator==(const const_iterator& other) const { return index_ == other.index_; }
    auto operator<=>(const const_iterator& other) const { return index_ <=> other.index_; }
    std::size_t index() const { return index_; }

   private:
    std::size_t offset(difference_type n) const {
      return static_cast<std::size_t>(static_cast<difference_type>(index_) + n);
    }
    const ParsedImportSamples* samples_ = nullptr;
    std::size_t index_ = 0;
  };
  using iterator = const_iterator;
  using value_type = ParsedImportSample;
  using size_type = std::size_t;

  // A row whose fields are the columns' own entries.
  struct RowRef {
    std::int64_t& elapsedMs;
    ImportReading& latitude;
    ImportReading& longitude;
    ImportReading& speedKph;
    ImportReading& altitude;
    ImportReading& heading;
    ImportReading& accuracy;
    ImportCount& satellites;
    ImportCount& fixType;
    ImportReading& dilutionOfPrecision;
    std::optional<bool>& differential;
    ImportReading& accelX;
    ImportReading& accelY;
    ImportReading& accelZ;
    ImportCount& rpm;
    ImportReading& throttlePlate;
    ImportReading& acceleratorPedal;
    ImportReading& brake;
    ImportReading& engineLoad;
    ImportCount& gear;
    ImportCount& coolant;

    operator ParsedImportSample() const;
    RowRef& operator=(const ParsedImportSample& row);
    bool hasGps() const { return ParsedImportSample(*this).hasGps(); }
    bool hasAnyObdValue() const { return ParsedImportSample(*this).hasAnyObdValue(); }
  };

  ParsedImportSamples() = default;
  ParsedImportSamples(const std::vector<ParsedImportSample>& rows);  // NOLINT: reads as the list it holds
  ParsedImportSamples(std::initializer_list<ParsedImportSample> rows);

  std::size_t size() const { return elapsedMs_.size(); }
  bool empty() const { return elapsedMs_.empty(); }
  // Room for `rows` rows, asked for by every column as it starts (a parser knows its line count before its
  // first row). Columns of a long log are asked for in huge pages.
  void reserve(std::size_t rows);
  void push_back(const ParsedImportSample& row);
  // The rows of `more` after these, as if pushed one by one.
  void append(const ParsedImportSamples& more);
  void insert(const_iterator position, const ParsedImportSample& row);
  void clear();

  ParsedImportSample row(std::size_t index) const;
  ParsedImportSample operator[](std::size_t index) const { return row(index); }
  RowRef operator[](std::size_t index);
  ParsedImportSample front() const { return row(0); }
  ParsedImportSample back() const { return row(size() - 1); }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }
  std::vector<ParsedImportSample> rows() const;

  std::span<const std::int64_t> elapsedMs() const { return elapsedMs_; }
  std::span<std::int64_t> elapsedMs() { return elapsedMs_; }
  // Whether row `index` has a usable position (ParsedImportSample::hasGps) without building the row.
  bool hasGps(std::size_t index) const;

  // The columns, by the row's field: `column(&ParsedImportSample::latitude)`.
  template <typename Value>
  const Column<Value>& column(Value ParsedImportSample::*field) const {
    return const_cast<ParsedImportSamples*>(this)->columnOf(field);
  }
  // Every entry of the field's column, "absent" where none was held, to change in place.
  template <typename Value>
  std::span<Value> heldColumn(Value ParsedImportSample::*field) {
    return columnOf(field).hold(size(), capacity_);
  }
  template <typename Value>
  void clearColumn(Value ParsedImportSample::*field) {
    columnOf(field).clear();
  }

  // Keeps the rows of `order`, in that order; with `groupStarts` (ascending, starting at 0, one past the
  // last index of `order` at the end) each group becomes one row: its first row's time, and per field the
  // last present value of the group.
  void gather(std::span<const std::uint32_t> order, std::span<const std::uint32_t> groupStarts = {});

  // Equal rows; a column held in full of "absent" equals one not held.
  bool operator==(const ParsedImportSamples& other) const;

 private:
  template <typename Value>
  Column<Value>& columnOf(Value ParsedImportSample::*field);
  template <typename Visit>
  void forEachColumn(Visit&& visit);
  template <typename Visit>
  void forEachColumn(Visit&& visit) const {
    const_cast<ParsedImportSamples*>(this)->forEachColumn(visit);
  }

  std::vector<std::int64_t> elapsedMs_;
  Column<ImportReading> latitude_;
  Column<ImportReading> longitude_;
  Column<ImportReading> speedKph_;
  Column<ImportReading> altitude_;
  Column<ImportReading> heading_;
  Column<ImportReading> accuracy_;
  Column<ImportCount> satellites_;
  Column<ImportCount> fixType_;
  Column<ImportReading> dilutionOfPrecision_;
  Column<std::optional<bool>> differential_;
  Column<ImportReading> accelX_;
  Column<ImportReading> accelY_;
  Column<ImportReading> accelZ_;
  Column<ImportCount> rpm_;
  Column<ImportReading> throttlePlate_;
  Column<ImportReading> acceleratorPedal_;
  Column<ImportReading> brake_;
  Column<ImportReading> engineLoad_;
  Column<ImportCount> gear_;
  Column<ImportCount> coolant_;
  std::size_t capacity_ = 0;
};

}  // namespace quorvane::session_import
