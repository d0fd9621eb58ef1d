/*
 * Holds one row of the sessions table as a plain value whose fields are tied to columns by the
 * static table() declaration. Text form, JSON form and hash are all taken from that declaration,
 * while equality compares the fields themselves. Writes go through SessionsCompanion, which
 * carries just the columns that were set.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/platform/database/table.h"

namespace quorvane::session {

// One row of the sessions table: one recorded or imported session of the library.
struct SessionRow {
  // Shared with the lap and stream rows of the same session; queries join the tables on it.
  std::string localKey{};
  std::string sessionId{};
  std::optional<std::string> ownerUid;
  std::string carId{};
  std::string trackId{};
  std::optional<std::string> layoutId;
  std::int64_t startedAtMs{};
  std::int64_t stoppedAtMs{};
  std::optional<std::int64_t> recordedUtcOffsetMinutes;
  std::string phase{};
  std::optional<std::int64_t> bestLapMs;
  std::optional<std::int64_t> bestEligibleLapMs;
  // Counts the timed laps when the summary has laps; otherwise it is the summary's own count,
  // which may be absent.
  std::optional<std::int64_t> lapCount;
  std::string firebaseSaveState{};
  std::optional<std::int64_t> firebaseSavedAtMs;
  std::string carName{};
  std::string trackName{};
  std::optional<std::string> layoutName;
  std::string weatherCondition{};
  std::int64_t carMaxRpm{};
  std::int64_t forwardGearCount{};
  std::int64_t telemetrySampleCount{};
  std::int64_t videoTelemetryOffsetMs{};
  std::optional<std::string> videoAlignmentId;
  bool videoAlignmentPendingPublish{};
  std::optional<std::string> videoAlignmentFootageId;
  std::optional<std::string> errorMessage;
  std::optional<std::string> importSource;
  std::optional<std::string> importFingerprint;
  std::optional<std::string> vehicleType;
  std::optional<std::string> videoCaptureWindowJson;
  std::optional<std::string> audioSlatesJson;
  std::optional<std::string> syntheticGearProfileJson;
  std::optional<std::string> coastProfileJson;
  // Not optional like the other JSON columns: a session without issues stores an empty array.
  std::string dataQualityIssuesJson{};
  std::optional<std::string> deviceIdentityJson;
  std::optional<std::string> telemetryFilesJson;
  std::optional<bool> gpsSampleRateResolved;
  std::optional<bool> cloudTelemetryPendingDownload;
  std::int64_t syncRevision{};
  bool syncPending{};
  std::optional<std::string> syncCloudHash;
  std::optional<bool> syncAuthoredLocally;
  std::optional<std::string> notes;
  std::optional<bool> notesPendingPublish;

  // The declaration of the table: columns, keys, write check and reader.
  static const db::Table<SessionRow>& table();

  bool operator==(const SessionRow&) const = default;
  std::string toString() const { return table().toText(*this); }
  nlohmann::ordered_json toJson() const { return table().toJson(*this); }
};

using SessionsCompanion = db::Companion<SessionRow>;

}  // namespace quorvane::session

template <>
struct std::hash<quorvane::session::SessionRow> {
  // Must agree with operator==: rows that compare equal have to hash equal, or unordered
  // containers lose them.
  std::size_t operator()(const quorvane::session::SessionRow& row) const { return row.table().hash(row); }
};
