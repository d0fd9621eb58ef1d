/*
 * Stores imported rows as one list of times and one column per field, where a field without values
 * can stay an empty column. Rows enter as ParsedImportSample values, are split over the columns
 * through forEachColumn, and are put together again by row. A column is either empty or as long as
 * elapsedMs_; the methods that add or insert rows keep it so by handing the columns the row count
 * from before the change. The columns' template bodies live here and are instantiated for the
 * three value types the fields use.
 */
#include "core/features/session_import/domain/parsed_import_samples.h"

#include <algorithm>
#include <cassert>
#include <type_traits>

#include "core/platform/memory/allocator_tuning.h"

namespace quorvane::session_import {

// An absent value leaves an unstarted column empty, which costs nothing for fields the file lacks.
// With 300 rows before and a capacity of 1000, the first present value reserves 1000 places, fills
// 300 with absent values and lands at index 300.
template <typename Value>
void ParsedImportColumn<Value>::append(const Value& value, std::size_t rowCount, std::size_t capacity) {
  if (values_.empty()) {
    if (!value) return;
    // The column starts here: room for every row the parser expects, the rows before it absent.
    values_.reserve(std::max(rowCount + 1, capacity));
    // Given after reserve has fixed the block and before resize first writes to it; it covers the
    // whole capacity, not just the rows so far.
    memory::preferHugePages(values_.data(), values_.capacity() * sizeof(Value));
    values_.resize(rowCount);
  }
  values_.push_back(value);
}

// Unlike append, this starts the column even though no value is present, since the caller needs a
// place to write to for every row. The span points into the vector and is good only until the
// column next grows or is replaced. With no rows the column stays empty.
template <typename Value>
std::span<Value> ParsedImportColumn<Value>::hold(std::size_t rowCount, std::size_t capacity) {
  if (values_.empty() && rowCount > 0) {
    values_.reserve(std::max(rowCount + 1, capacity));
    memory::preferHugePages(values_.data(), values_.capacity() * sizeof(Value));
    values_.resize(rowCount);
  }
  return values_;
}

// `row` may equal `rowCount`, which puts the value at the end. An unstarted column is first filled
// to `rowCount`, otherwise the insert position would lie outside it.
template <typename Value>
void ParsedImportColumn<Value>::insert(std::size_t row, const Value& value, std::size_t rowCount) {
  if (values_.empty()) {
    if (!value) return;
    values_.resize(rowCount);
  }
  values_.insert(values_.begin() + static_cast<std::ptrdiff_t>(row), value);
}

// Either side may be unstarted. When only `more` is, its rows are padded as absent: 300 held rows
// and 200 without the field make 500. When only this one is, its own rows are padded first so that
// the new values line up with their times. When both are, the column stays empty.
template <typename Value>
void ParsedImportColumn<Value>::appendAll(const ParsedImportColumn& more, std::size_t rowCount, std::size_t moreCount,
                                          std::size_t capacity) {
  if (more.values_.empty()) {
    if (!values_.empty()) values_.resize(rowCount + moreCount);
    return;
  }
  if (values_.empty()) {
    values_.reserve(std::max(rowCount + moreCount, capacity));
    memory::preferHugePages(values_.data(), values_.capacity() * sizeof(Value));
    values_.resize(rowCount);
  }
  values_.insert(values_.end(), more.values_.begin(), more.values_.end());
}

// `order` lists the old row indices in their new order and may leave some out. `groupStarts`, when
// given, cuts `order` into groups that each become one row, its last entry being the end of the
// last group: order 4, 1, 0 with starts 0, 2, 3 makes two rows, the first from rows 4 and 1, the
// second from row 0.
template <typename Value>
void ParsedImportColumn<Value>::gather(std::span<const std::uint32_t> order,
                                       std::span<const std::uint32_t> groupStarts) {
  if (values_.empty()) return;
  std::vector<Value> kept;
  if (groupStarts.empty()) {
    kept.reserve(order.size());
    for (const auto index : order) kept.push_back(values_[index]);
  } else {
    kept.reserve(groupStarts.size() - 1);
    for (std::size_t g = 0; g + 1 < groupStarts.size(); ++g) {
      Value value{};
      for (auto i = groupStarts[g]; i < groupStarts[g + 1]; ++i) {
        // The last present value in the group wins, and an absent one never wipes out an earlier
        // one, so rows that each carry some of the fields complete one another.
        if (const Value& later = values_[order[i]]; later) value = later;
      }
      kept.push_back(value);
    }
  }
  // Rows dropped or merged can leave a field with no value at all.
  if (std::none_of(kept.begin(), kept.end(), [](const Value& value) { return static_cast<bool>(value); })) {
    // Emptied again so that the field counts as unstarted, as if no row had ever had it.
    kept = {};
  }
  values_ = std::move(kept);
}

// A field of a new value type needs an instantiation here and one of columnOf below.
template class ParsedImportColumn<ImportReading>;
template class ParsedImportColumn<ImportCount>;
template class ParsedImportColumn<std::optional<bool>>;

// The one list that ties each column to its field. Adding, copying, regrouping and comparing rows
// all go through it, so a field left out here would be lost by them without a compile error.
template <typename Visit>
void ParsedImportSamples::forEachColumn(Visit&& visit) {
  visit(latitude_, &ParsedImportSample::latitude);
  visit(longitude_, &ParsedImportSample::longitude);
  visit(speedKph_, &ParsedImportSample::speedKph);
  visit(altitude_, &ParsedImportSample::altitude);
  visit(heading_, &ParsedImportSample::heading);
  visit(accuracy_, &ParsedImportSample::accuracy);
  visit(satellites_, &ParsedImportSample::satellites);
  visit(fixType_, &ParsedImportSample::fixType);
  visit(dilutionOfPrecision_, &ParsedImportSample::dilutionOfPrecision);
  visit(differential_, &ParsedImportSample::differential);
  visit(accelX_, &ParsedImportSample::accelX);
  visit(accelY_, &ParsedImportSample::accelY);
  visit(accelZ_, &ParsedImportSample::accelZ);
  visit(rpm_, &ParsedImportSample::rpm);
  visit(throttlePlate_, &ParsedImportSample::throttlePlate);
  visit(acceleratorPedal_, &ParsedImportSample::acceleratorPedal);
  visit(brake_, &ParsedImportSample::brake);
  visit(engineLoad_, &ParsedImportSample::engineLoad);
  visit(gear_, &ParsedImportSample::gear);
  visit(coolant_, &ParsedImportSample::coolant);
}

// Finds a column by comparing member pointers at run time. Pointers to fields of different types
// cannot be compared, hence the type check at compile time before it.
template <typename Value>
ParsedImportColumn<Value>& ParsedImportSamples::columnOf(Value ParsedImportSample::*field) {
  ParsedImportColumn<Value>* found = nullptr;
  forEachColumn([&](auto& column, auto member) {
    if constexpr (std::is_same_v<decltype(member), Value ParsedImportSample::*>) {
      if (member == field) found = &column;
    }
  });
  assert(found != nullptr);
  return *found;
}

template ParsedImportColumn<ImportReading>& ParsedImportSamples::columnOf(ImportReading ParsedImportSample::*);
template ParsedImportColumn<ImportCount>& ParsedImportSamples::columnOf(ImportCount ParsedImportSample::*);
template ParsedImportColumn<std::optional<bool>>& ParsedImportSamples::columnOf(
    std::optional<bool> ParsedImportSample::*);

ParsedImportSamples::ParsedImportSamples(const std::vector<ParsedImportSample>& rows) {
  reserve(rows.size());
  for (const auto& row : rows) push_back(row);
}

ParsedImportSamples::ParsedImportSamples(std::initializer_list<ParsedImportSample> rows) {
  reserve(rows.size());
  for (const auto& row : rows) push_back(row);
}

// Columns are not allocated here: they read `capacity_` when their first value arrives. It never
// shrinks, so a smaller later call changes nothing.
void ParsedImportSamples::reserve(std::size_t rows) {
  capacity_ = std::max(capacity_, rows);
  if (elapsedMs_.capacity() >= rows) return;
  elapsedMs_.reserve(rows);
  memory::preferHugePages(elapsedMs_.data(), elapsedMs_.capacity() * sizeof(std::int64_t));
}

void ParsedImportSamples::push_back(const ParsedImportSample& row) {
  const std::size_t count = size();
  forEachColumn([&](auto& column, auto member) { column.append(row.*member, count, capacity_); });
  elapsedMs_.push_back(row.elapsedMs);
}

// Reserving first raises `capacity_` to the joined row count, so a column started by this call
// gets room for both parts at once.
void ParsedImportSamples::append(const ParsedImportSamples& more) {
  const std::size_t count = size();
  reserve(count + more.size());
  forEachColumn([&](auto& column, auto member) { column.appendAll(more.column(member), count, more.size(), capacity_); });
  elapsedMs_.insert(elapsedMs_.end(), more.elapsedMs_.begin(), more.elapsedMs_.end());
}

void ParsedImportSamples::insert(const_iterator position, const ParsedImportSample& row) {
  const std::size_t at = position.index();
  const std::size_t count = size();
  forEachColumn([&](auto& column, auto member) { column.insert(at, row.*member, count); });
  elapsedMs_.insert(elapsedMs_.begin() + static_cast<std::ptrdiff_t>(at), row.elapsedMs);
}

// Assigning a fresh object resets the expected row count along with the rows.
void ParsedImportSamples::clear() { *this = ParsedImportSamples(); }

ParsedImportSample ParsedImportSamples::row(std::size_t index) const {
  ParsedImportSample sample;
  sample.elapsedMs = elapsedMs_[index];
  forEachColumn([&](const auto& column, auto member) { sample.*member = column.at(index); });
  return sample;
}

// Starts every column, since the caller may write to any field of the row. Use row to read without
// that cost. The references last only until rows are added, inserted or regrouped.
ParsedImportSamples::RowRef ParsedImportSamples::operator[](std::size_t index) {
  const std::size_t count = size();
  auto held = [&](auto member) -> auto& { return columnOf(member).hold(count, capacity_)[index]; };
  return RowRef{elapsedMs_[index],
                held(&ParsedImportSample::latitude),
                held(&ParsedImportSample::longitude),
                held(&ParsedImportSample::speedKph),
                held(&ParsedImportSample::altitude),
                held(&ParsedImportSample::heading),
                held(&ParsedImportSample::accuracy),
                held(&ParsedImportSample::satellites),
                held(&ParsedImportSample::fixType),
                held(&ParsedImportSample::dilutionOfPrecision),
                held(&ParsedImportSample::differential),
                held(&ParsedImportSample::accelX),
                held(&ParsedImportSample::accelY),
                held(&ParsedImportSample::accelZ),
                held(&ParsedImportSample::rpm),
                held(&ParsedImportSample::throttlePlate),
                held(&ParsedImportSample::acceleratorPedal),
                held(&ParsedImportSample::brake),
                held(&ParsedImportSample::engineLoad),
                held(&ParsedImportSample::gear),
                held(&ParsedImportSample::coolant)};
}

// Filled by position, so the order must match the fields of ParsedImportSample. Many neighbours
// share a type, and swapping two of them would still compile.
ParsedImportSamples::RowRef::operator ParsedImportSample() const {
  return ParsedImportSample{elapsedMs, latitude, longitude, speedKph, altitude, heading, accuracy,
                            satellites, fixType, dilutionOfPrecision, differential, accelX, accelY, accelZ,
                            rpm, throttlePlate, acceleratorPedal, brake, engineLoad, gear, coolant};
}

// Writes into the columns the references point to; it does not make the reference stand for
// another row.
ParsedImportSamples::RowRef& ParsedImportSamples::RowRef::operator=(const ParsedImportSample& row) {
  elapsedMs = row.elapsedMs;
  latitude = row.latitude;
  longitude = row.longitude;
  speedKph = row.speedKph;
  altitude = row.altitude;
  heading = row.heading;
  accuracy = row.accuracy;
  satellites = row.satellites;
  fixType = row.fixType;
  dilutionOfPrecision = row.dilutionOfPrecision;
  differential = row.differential;
  accelX = row.accelX;
  accelY = row.accelY;
  accelZ = row.accelZ;
  rpm = row.rpm;
  throttlePlate = row.throttlePlate;
  acceleratorPedal = row.acceleratorPedal;
  brake = row.brake;
  engineLoad = row.engineLoad;
  gear = row.gear;
  coolant = row.coolant;
  return *this;
}

std::vector<ParsedImportSample> ParsedImportSamples::rows() const {
  std::vector<ParsedImportSample> result;
  result.reserve(size());
  for (std::size_t i = 0; i < size(); ++i) result.push_back(row(i));
  return result;
}

// Reads two columns instead of assembling all twenty fields, and leaves the range and 0, 0 rules
// to ParsedImportSample::hasGps so that both give the same answer.
bool ParsedImportSamples::hasGps(std::size_t index) const {
  const ImportReading latitude = latitude_.at(index);
  const ImportReading longitude = longitude_.at(index);
  if (!latitude || !longitude) return false;
  ParsedImportSample position;
  position.latitude = latitude;
  position.longitude = longitude;
  return position.hasGps();
}

void ParsedImportSamples::gather(std::span<const std::uint32_t> order, std::span<const std::uint32_t> groupStarts) {
  forEachColumn([&](auto& column, auto) { column.gather(order, groupStarts); });
  std::vector<std::int64_t> kept;
  if (groupStarts.empty()) {
    kept.reserve(order.size());
    for (const auto index : order) kept.push_back(elapsedMs_[index]);
  } else {
    kept.reserve(groupStarts.size() - 1);
    // A merged row takes the time of the first row in its group, while its fields take the last
    // present values. Each group therefore needs at least one row.
    for (std::size_t g = 0; g + 1 < groupStarts.size(); ++g) kept.push_back(elapsedMs_[order[groupStarts[g]]]);
  }
  elapsedMs_ = std::move(kept);
}

// Compares values, not storage: a column that operator[] started but nobody wrote to equals one
// that was never started.
bool ParsedImportSamples::operator==(const ParsedImportSamples& other) const {
  if (elapsedMs_ != other.elapsedMs_) return false;
  bool equal = true;
  forEachColumn([&](const auto& column, auto member) {
    if (!equal) return;
    const auto& theirs = other.column(member);
    if (!column.isHeld() && !theirs.isHeld()) return;
    for (std::size_t i = 0; equal && i < size(); ++i) equal = column.at(i) == theirs.at(i);
  });
  return equal;
}

}  // namespace quorvane::session_import
