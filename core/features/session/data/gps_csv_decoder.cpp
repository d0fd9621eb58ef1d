/*
 * Turns the lines of a GPS CSV into a sample table and slots separately recorded motion readings
 * between them. Calls come in the order header, row for each line, then finish; row writes through
 * the builder that header creates. Before a line is decoded, the readings due ahead of it are
 * added, judged by the state earlier lines left: the last position fix, the last elapsed time and
 * the unusable mark. A JSON cell backs up the named columns. Finish adds the readings that follow
 * the last line, counts the rest as dropped and builds the table.
 */
#include "core/features/session/data/gps_csv_decoder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core/features/session/data/csv_column_cells.h"
#include "core/platform/json/json_value.h"
#include "core/platform/text/uri_component.h"

namespace quorvane::session {

namespace {

// A name that appears twice gives its first position.
std::optional<size_t> indexOf(const std::vector<std::string>& names, std::string_view name) {
  const auto it = std::find(names.begin(), names.end(), name);
  if (it == names.end()) return std::nullopt;
  return static_cast<size_t>(it - names.begin());
}

// Booleans, numbers and text keep their kind, null becomes the empty alternative, and arrays or
// objects are kept as their JSON text.
samples::SampleCustomValue customValueOf(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number_integer()) {
    if (value.is_number_unsigned()) {
      const auto u = value.get<std::uint64_t>();
      // An unsigned number above 9223372036854775807 does not fit the signed alternative, so it is
      // kept as a double and may lose its lowest digits.
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<double>(u);
      return static_cast<std::int64_t>(u);
    }
    return value.get<std::int64_t>();
  }
  if (value.is_number_float()) return value.get<double>();
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return std::monostate{};
  return value.dump();
}

// Reads a custom field as a whole number: 7.5 rounds to 8, text goes through the CSV integer
// parser, and booleans and nulls give none.
std::optional<std::int64_t> customInt(const samples::SampleCustomFields& fields, const std::string& key) {
  const auto it = fields.find(key);
  if (it == fields.end()) return std::nullopt;
  if (const auto* i = std::get_if<std::int64_t>(&it->second)) return *i;
  if (const auto* d = std::get_if<double>(&it->second)) {
    // llround has no defined result outside the 64-bit range (about 9.22e18), so NaN, infinities
    // and magnitudes from 9.2e18 up are turned away first.
    if (!std::isfinite(*d) || std::fabs(*d) >= 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(std::llround(*d));
  }
  if (const auto* s = std::get_if<std::string>(&it->second)) return parseCsvInteger(*s);
  return std::nullopt;
}

std::optional<double> customDouble(const samples::SampleCustomFields& fields, const std::string& key) {
  const auto it = fields.find(key);
  if (it == fields.end()) return std::nullopt;
  if (const auto* i = std::get_if<std::int64_t>(&it->second)) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(&it->second)) return *d;
  if (const auto* s = std::get_if<std::string>(&it->second)) return parseCsvDecimal(*s);
  return std::nullopt;
}

const std::string kFallbackPrefix = "racebox.";

}  // namespace

samples::SampleCustomFields parseGpsCustomFieldsCell(std::string_view cell) {
  if (cell.empty()) return {};
  // A broken escape reads like any other unreadable cell: the row keeps its own columns.
  const auto decoded = decodeUriComponent(cell);
  if (!decoded) return {};
  // With exceptions turned off, malformed text comes back as a discarded value, which the next
  // check catches together with arrays and bare values.
  const Json json = Json::parse(*decoded, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return {};
  samples::SampleCustomFields fields;
  for (const auto& [key, value] : json.items()) fields.insert_or_assign(key, customValueOf(value));
  return fields;
}

void GpsCsvDecoder::header(std::vector<std::string> names, size_t capacityHint) {
  // Each motion reading can become a row of its own, so 1000 expected lines and 4000 readings give
  // a capacity of 5000.
  builder_.emplace(capacityHint + (motion_ ? motion_->rowCount : 0));
  customFields_ = indexOf(names, "customFieldsJson");
  for (size_t i = 0; i < kIntColumns.size(); ++i) intIndexes_[i] = indexOf(names, kIntColumns[i]);
  for (size_t i = 0; i < kDoubleColumns.size(); ++i) doubleIndexes_[i] = indexOf(names, kDoubleColumns[i]);
  freshPositionFix_ = indexOf(names, "freshPositionFix");
}

void GpsCsvDecoder::joinMotionThrough(std::size_t line) {
  if (!motion_) return;
  const RecordedMotionRows& m = *motion_;
  while (motionCursor_ < m.rowCount && m.gpsRowAt(motionCursor_) <= static_cast<std::int64_t>(line)) {
    const std::size_t k = motionCursor_++;
    const std::int64_t elapsedMs = m.elapsedMsAt(k);
    // Keeps a reading from going back in time behind a GPS line: after a line at 1000 ms, one at
    // 990 ms is dropped and one at 1000 ms is joined. While the unusable mark stands, readings are
    // dropped whatever their time.
    if (unusableLine_ || (lastElapsedMs_ && elapsedMs < *lastElapsedMs_)) {
      ++dropped_;
      continue;
    }
    samples::GpsSampleFields row;
    row.elapsedMs = elapsedMs;
    row.timestamp = DateTime::fromEpochMicroseconds(m.timestampMicrosAt(k), true);
    if (lastFix_) {
      row.latitude = lastFix_->latitude;
      row.longitude = lastFix_->longitude;
      row.altitudeMetres = lastFix_->altitude;
      row.speedKph = lastFix_->speed;
      row.headingDegrees = lastFix_->heading;
      row.horizontalAccuracyMetres = lastFix_->horizontalAccuracy;
    }
    if (m.accelerationX) row.accelerationXMetresPerSecondSquared = (*m.accelerationX)[k];
    if (m.accelerationY) row.accelerationYMetresPerSecondSquared = (*m.accelerationY)[k];
    if (m.accelerationZ) row.accelerationZMetresPerSecondSquared = (*m.accelerationZ)[k];
    // The position is copied from an earlier line, so the row must not pass for a new fix.
    row.isFreshPositionFix = false;
    builder_->add(std::move(row));
    ++joined_;
  }
}

void GpsCsvDecoder::row(const CsvCells& cells) {
  // Runs before this line changes any state, so the readings are judged against the lines ahead of
  // them.
  joinMotionThrough(lines_);
  // Short and unreadable lines count too; otherwise later line indexes would slip against the row
  // numbers in the motion readings.
  ++lines_;
  if (cells.count() < kMinimumCells) {
    unusableLine_ = true;
    return;
  }
  std::int64_t elapsedMs = 0;
  std::int64_t timestampUs = 0;
  // Checked before startRow, so an unreadable line leaves no half-built row in the table.
  if (!cells.readInteger(0, elapsedMs) || !cells.readInteger(1, timestampUs)) {
    unusableLine_ = true;
    return;
  }
  lastElapsedMs_ = checkedElapsedMs(elapsedMs);
  using samples::GpsDoubleChannel;
  using samples::GpsIntChannel;
  auto& b = *builder_;
  b.startRow(elapsedMs, DateTime::fromEpochMicroseconds(checkedMicros(timestampUs), true));
  // Each cell goes straight into its column; with motion readings to join, the position is also kept.
  constexpr std::array<GpsDoubleChannel, 9> kLeadingDoubles = {
      GpsDoubleChannel::latitude,
      GpsDoubleChannel::longitude,
      GpsDoubleChannel::altitudeMetres,
      GpsDoubleChannel::speedKph,
      GpsDoubleChannel::headingDegrees,
      GpsDoubleChannel::horizontalAccuracyMetres,
      GpsDoubleChannel::accelerationXMetresPerSecondSquared,
      GpsDoubleChannel::accelerationYMetresPerSecondSquared,
      GpsDoubleChannel::accelerationZMetresPerSecondSquared,
  };
  if (motion_) {
    std::array<std::optional<double>, 6> fix;
    for (size_t i = 0; i < fix.size(); ++i) {
      fix[i] = cells.decimal(2 + i);
      b.column(kLeadingDoubles[i]).add(fix[i]);
    }
    // Cells 8 to 10 hold the accelerations. They are not kept for the join, since a joined row
    // takes its accelerations from the motion reading.
    for (size_t i = fix.size(); i < kLeadingDoubles.size(); ++i) addCsvDecimal(b.column(kLeadingDoubles[i]), cells, 2 + i);
    // It takes both coordinates to clear the unusable mark and replace the kept fix. A line
    // without them still becomes a row, but the readings after it carry the older position, or go
    // on being dropped if the mark was set.
    if (fix[0] && fix[1]) {
      unusableLine_ = false;
      lastFix_ = PositionFix{*fix[0], *fix[1], fix[2], fix[3], fix[4], fix[5]};
    }
  } else {
    for (size_t i = 0; i < kLeadingDoubles.size(); ++i) addCsvDecimal(b.column(kLeadingDoubles[i]), cells, 2 + i);
  }
  samples::SampleCustomFields customFields;
  // A line may have fewer cells than the header has names, so the index is checked against this
  // line's count.
  if (customFields_ && *customFields_ < cells.count()) customFields = parseGpsCustomFieldsCell(cells.raw(*customFields_));

  // The named columns, each falling back to its custom field when the cell gives no number.
  constexpr std::array<GpsIntChannel, kIntColumns.size()> kIntChannels = {
      GpsIntChannel::gpsWeekTimeMs, GpsIntChannel::timeAccuracyNanoseconds, GpsIntChannel::utcNanoseconds,
      GpsIntChannel::validityFlags, GpsIntChannel::fixStatus,               GpsIntChannel::fixStatusFlags,
      GpsIntChannel::dateTimeFlags, GpsIntChannel::satelliteCount,          GpsIntChannel::latLonFlags,
      GpsIntChannel::differentialCorrectionAge};
  // Paired with kDoubleColumns by index, as the list above is with kIntColumns; reordering one
  // side alone would put values in the wrong channel.
  constexpr std::array<GpsDoubleChannel, kDoubleColumns.size()> kDoubleChannels = {
      GpsDoubleChannel::wgsAltitudeMetres,
      GpsDoubleChannel::verticalAccuracyMetres,
      GpsDoubleChannel::speedAccuracyKph,
      GpsDoubleChannel::headingAccuracyDegrees,
      GpsDoubleChannel::positionDilutionOfPrecision,
      GpsDoubleChannel::rotationRateXDegreesPerSecond,
      GpsDoubleChannel::rotationRateYDegreesPerSecond,
      GpsDoubleChannel::rotationRateZDegreesPerSecond};
  for (size_t i = 0; i < kIntColumns.size(); ++i) {
    auto& column = b.column(kIntChannels[i]);
    // Without custom fields there is nothing to fall back on, so the cell is parsed straight into
    // the column.
    if (customFields.empty()) {
      if (intIndexes_[i]) addCsvInteger(column, cells, *intIndexes_[i]);
      continue;
    }
    std::optional<std::int64_t> value = intIndexes_[i] ? cells.integer(*intIndexes_[i]) : std::nullopt;
    if (!value) value = customInt(customFields, kFallbackPrefix + std::string(kIntColumns[i]));
    column.add(value);
  }
  for (size_t i = 0; i < kDoubleColumns.size(); ++i) {
    auto& column = b.column(kDoubleChannels[i]);
    if (customFields.empty()) {
      if (doubleIndexes_[i]) addCsvDecimal(column, cells, *doubleIndexes_[i]);
      continue;
    }
    std::optional<double> value = doubleIndexes_[i] ? cells.decimal(*doubleIndexes_[i]) : std::nullopt;
    if (!value) value = customDouble(customFields, kFallbackPrefix + std::string(kDoubleColumns[i]));
    column.add(value);
  }
  // Comes last because it moves the custom fields away, and both loops above read them.
  b.finishRow(freshPositionFix_ ? cells.boolean(*freshPositionFix_) : std::nullopt, 0, std::move(customFields));
}

DecodedGpsStream GpsCsvDecoder::finish() {
  // Covers input for which header was never called: the result then has no GPS lines, but can
  // still hold motion rows.
  if (!builder_) builder_.emplace(motion_ ? motion_->rowCount : 0);
  joinMotionThrough(lines_);
  if (motion_) {
    // Readings the cursor has not reached point past the lines that were read: 10 readings with
    // the cursor at 8 add 2 to the dropped count.
    dropped_ += motion_->rowCount - motionCursor_;
    motionCursor_ = motion_->rowCount;
  }
  DecodedGpsStream result;
  result.droppedMotionRowCount = dropped_;
  result.joinedMotionRowCount = joined_;
  result.rows = builder_->build()->rows();
  return result;
}

}  // namespace quorvane::session
