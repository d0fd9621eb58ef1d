#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/samples/domain/gps_sample_table_builder.h"
#include "core/features/session/data/csv_cells.h"
#include "core/features/session/data/recorded_motion_rows.h"

namespace quorvane::session {

// What a gps.csv decode gives: the rows with the motion readings joined in, and what became of those.
struct DecodedGpsStream {
  std::size_t droppedMotionRowCount = 0;
  std::size_t joinedMotionRowCount = 0;
  bool motionUnreadable = false;
  samples::GpsSampleListPtr rows;
};

// The custom fields of a gps.csv cell: percent-encoded JSON of an object. Anything else (no text, a broken
// escape, text that is not UTF-8 or not JSON, JSON that is no object) reads as no custom fields.
samples::SampleCustomFields parseGpsCustomFieldsCell(std::string_view cell);

// Decodes gps.csv: columns 0–10 by position, the rest by header name, each named number falling back to the
// custom field "racebox.<column>". Motion readings are joined in as extra rows that carry the last position
// fix; a reading that would land after a newer GPS line, or after an unusable one, is dropped.
class GpsCsvDecoder {
 public:
  static constexpr size_t kMinimumCells = 11;

  // `motion` null: no motion file, or one that could not be read.
  explicit GpsCsvDecoder(const RecordedMotionRows* motion) : motion_(motion) {}

  void header(std::vector<std::string> names, size_t capacityHint);
  void row(const CsvCells& cells);
  DecodedGpsStream finish();

  static constexpr std::array<std::string_view, 10> kIntColumns = {
      "gpsWeekTimeMs", "timeAccuracyNs", "utcNanoseconds", "validityFlags", "fixStatus",
      "fixStatusFlags", "dateTimeFlags", "satelliteCount", "latLonFlags", "differentialCorrectionAge"};
  static constexpr std::array<std::string_view, 8> kDoubleColumns = {
      "wgsAltitudeM", "verticalAccuracyM", "speedAccuracyKph", "headingAccuracyDeg",
      "pdop", "rotationRateXDegPerSec", "rotationRateYDegPerSec", "rotationRateZDegPerSec"};

 private:
  struct PositionFix {
    double latitude;
    double longitude;
    std::optional<double> altitude;
    std::optional<double> speed;
    std::optional<double> heading;
    std::optional<double> horizontalAccuracy;
  };

  void joinMotionThrough(std::size_t line);

  const RecordedMotionRows* motion_;
  std::optional<samples::GpsSampleTableBuilder> builder_;
  std::size_t lines_ = 0;
  std::size_t motionCursor_ = 0;
  std::size_t joined_ = 0;
  std::size_t dropped_ = 0;
  std::optional<PositionFix> lastFix_;
  std::optional<std::int64_t> lastElapsedMs_;
  bool unusableLine_ = false;
  std::optional<size_t> customFields_;
  std::array<std::optional<size_t>, kIntColumns.size()> intIndexes_{};
  std::array<std::optional<size_t>, kDoubleColumns.size()> doubleIndexes_{};
  std::optional<size_t> freshPositionFix_;
};

}  // namespace quorvane::session
