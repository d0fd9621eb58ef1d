#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "core/features/gps/domain/gps_delivery_lag.h"
#include "core/features/gps/domain/gps_speed_alignment.h"
#include "core/features/gps/domain/gps_time_placement.h"
#include "core/features/session/data/csv_line_reader.h"
#include "core/features/session/data/gps_csv_decoder.h"
#include "core/features/session/data/recorded_motion_rows.h"

// The three steps that make a session's GPS rows, run in order on one worker: decode the motion file,
// decode gps.csv with the motion readings joined in, then put the joined stream through the GPS load chain.
namespace quorvane::session {

// A motion decode that never fails: a file that cannot be read or decoded gives no rows and `unreadable`.
struct DecodedMotionStream {
  std::optional<RecordedMotionRows> rows;
  bool unreadable = false;
};

// The joined stream, ready for its readers.
struct JoinedGpsStream {
  gps::GpsDeliveryLagMeasurement deliveryLag;
  std::size_t droppedMotionRowCount = 0;
  std::size_t joinedMotionRowCount = 0;
  bool motionUnreadable = false;
  std::size_t repairedRowCount = 0;
  samples::GpsSampleListPtr samples;
  gps::GpsSpeedAlignmentReport speedAlignment;
};

// Failures (read errors, timestamps beyond the date range) propagate.
RecordedMotionRows decodeRecordedMotionRowsCsvFile(const std::filesystem::path& file);
RecordedMotionRows decodeRecordedMotionRowsCsvBytes(std::span<const char> bytes);

DecodedMotionStream decodeMotionStreamCsvFile(const std::filesystem::path& file);
DecodedMotionStream decodeMotionStreamCsvBytes(std::span<const char> bytes);

// `motion` none: the session has no motion file. Failures (read errors, timestamps beyond the date range)
// propagate.
DecodedGpsStream decodeRecordedGpsStreamCsvFile(const std::filesystem::path& file,
                                                const std::optional<DecodedMotionStream>& motion);
DecodedGpsStream decodeRecordedGpsStreamCsvBytes(std::span<const char> bytes,
                                                 const std::optional<DecodedMotionStream>& motion);

// gps.csv of a session without a motion file, decoded in pieces (cutCsvLines) that may run on several
// threads at once: each piece decodes on its own, and the pieces joined in order give the very rows of the
// one-piece decode. A piece's failure (a timestamp beyond the date range) propagates.
DecodedGpsStream decodeGpsCsvPiece(const CsvPieces& cut, std::size_t index);
DecodedGpsStream joinDecodedGpsPieces(std::vector<DecodedGpsStream> pieces);

// Repair of rows sharing one device instant, speed and acceleration alignment, then the delivery lag,
// applied only when measured as such. `speedLag` is a measurement taken earlier for the same file.
JoinedGpsStream decodeJoinedGpsStream(const DecodedGpsStream& decoded, const gps::GpsTimePlacementInput& placement,
                                      const std::optional<gps::GpsSpeedLagMeasurement>& speedLag = std::nullopt);

}  // namespace quorvane::session
