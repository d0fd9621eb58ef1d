/*
 * Maps gear sources and capture clocks to their stored text and back, copies a stream description
 * with selected fields replaced, and builds the descriptions of heart-rate and CAN-bus CSV files.
 * The parsers compare against the text the writers produce, so both directions share one spelling.
 * The two CSV factories go through one helper and differ only in their identifiers.
 */
#include "core/features/session/domain/session_telemetry_stream_summary.h"

namespace quorvane {

std::string_view storageValueOf(SessionGearSource source) {
  switch (source) {
    case SessionGearSource::none: return "none";
    case SessionGearSource::synthetic: return "synthetic";
    case SessionGearSource::obd: return "obd";
  }
  // Reached only by a value outside the listed enumerators, which is then written as "none".
  return "none";
}

std::string_view storageValueOf(SessionCaptureClock clock) {
  return clock == SessionCaptureClock::host ? "host" : "device";
}

// Matching is exact and case-sensitive: "obd" parses, "OBD" gives no value. A new source must be
// added to this list as well as to the switch above, or its stored text will not read back.
std::optional<SessionGearSource> sessionGearSourceFromStorageValue(std::string_view text) {
  for (const auto source : {SessionGearSource::none, SessionGearSource::synthetic, SessionGearSource::obd}) {
    if (storageValueOf(source) == text) return source;
  }
  return std::nullopt;
}

std::optional<SessionCaptureClock> sessionCaptureClockFromStorageValue(std::string_view text) {
  for (const auto clock : {SessionCaptureClock::host, SessionCaptureClock::device}) {
    if (storageValueOf(clock) == text) return clock;
  }
  return std::nullopt;
}

// An empty field in the update means keep, so it cannot erase a value; only localPath has a flag
// for clearing.
SessionTelemetryStreamSummary SessionTelemetryStreamSummary::copyWith(
    const SessionTelemetryStreamSummaryUpdate& update) const {
  SessionTelemetryStreamSummary copy = *this;
  if (update.captureClock) copy.captureClock = update.captureClock;
  if (update.checksumSha256) copy.checksumSha256 = update.checksumSha256;
  if (update.contentType) copy.contentType = update.contentType;
  if (update.encoding) copy.encoding = update.encoding;
  if (update.fileSizeBytes) copy.fileSizeBytes = update.fileSizeBytes;
  if (update.gpsTimeCalibration) copy.gpsTimeCalibration = update.gpsTimeCalibration;
  if (update.localPath) copy.localPath = update.localPath;
  // Must stay after the localPath assignment, so that an update carrying both a new path and the
  // flag ends with no path.
  if (update.clearLocalPath) copy.localPath.reset();
  if (update.storagePath) copy.storagePath = update.storagePath;
  if (update.storageSizeBytes) copy.storageSizeBytes = update.storageSizeBytes;
  if (update.uploadedAt) copy.uploadedAt = update.uploadedAt;
  return copy;
}

namespace {

// Fills what the CSV streams have in common. Gear source, capture clock, checksum and the cloud
// storage fields stay empty; copyWith can add them later, except the gear source, which it always
// carries over.
SessionTelemetryStreamSummary csvStream(std::string streamId, std::string deviceType,
                                        std::optional<std::int64_t> fileSizeBytes,
                                        std::optional<std::string> localPath,
                                        std::optional<std::int64_t> nominalSampleRateHz,
                                        std::optional<std::int64_t> sampleCount) {
  SessionTelemetryStreamSummary stream;
  stream.streamId = std::move(streamId);
  stream.deviceType = std::move(deviceType);
  stream.format = "csv";
  stream.schemaVersion = 1;
  stream.contentType = "text/csv";
  stream.localPath = std::move(localPath);
  stream.fileSizeBytes = fileSizeBytes;
  stream.nominalSampleRateHz = nominalSampleRateHz;
  stream.sampleCount = sampleCount;
  return stream;
}

}  // namespace

SessionTelemetryStreamSummary SessionTelemetryStreamSummary::heartRateCsv(
    std::optional<std::int64_t> fileSizeBytes, std::optional<std::string> localPath,
    std::optional<std::int64_t> nominalSampleRateHz, std::optional<std::int64_t> sampleCount) {
  return csvStream("heart_rate", "heart_rate", fileSizeBytes, std::move(localPath), nominalSampleRateHz,
                   sampleCount);
}

SessionTelemetryStreamSummary SessionTelemetryStreamSummary::canBusCsv(
    std::optional<std::int64_t> fileSizeBytes, std::optional<std::string> localPath,
    std::optional<std::int64_t> nominalSampleRateHz, std::optional<std::int64_t> sampleCount) {
  // The stream id has an underscore and the device type does not; code that looks up one must not
  // use the other's spelling.
  return csvStream("can_bus", "canbus", fileSizeBytes, std::move(localPath), nominalSampleRateHz,
                   sampleCount);
}

}  // namespace quorvane
