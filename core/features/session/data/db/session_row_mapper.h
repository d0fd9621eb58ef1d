#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/features/session/data/db/session_lap_row.h"
#include "core/features/session/data/db/session_row.h"
#include "core/features/session/data/db/telemetry_stream_row.h"
#include "core/features/session/domain/session_recording_summary.h"
#include "core/platform/json/json_value.h"

namespace quorvane::session {

// The value sets that stand for one session: its sessions row, one lap row per lap and one
// stream row per telemetry stream, in the summary's order.
struct SessionRowSet {
  SessionsCompanion session;
  std::vector<SessionLapsCompanion> laps;
  std::vector<TelemetryStreamsCompanion> streams;
};

// The sync slots only the one-time import of the older data layer gives; each is written when present.
struct SessionRowSyncSlots {
  std::optional<std::optional<std::string>> ownerUid;
  std::optional<std::int64_t> syncRevision;
  std::optional<bool> syncPending;
  std::optional<std::optional<std::string>> syncCloudHash;
};

// Parses the JSON columns of session rows read one after another, keeping per column the value of the
// text it parsed last: the rows of a library mostly repeat a few texts (empty profiles, an unset device
// identity), so a read of every row parses each of those once instead of once per row.
class SessionRowJsonReader {
 public:
  enum class Column : std::uint8_t {
    videoCaptureWindow,
    audioSlates,
    syntheticGearProfile,
    coastProfile,
    dataQualityIssues,
    deviceIdentity,
    telemetryFiles,
    count
  };

  // The parsed text; none when the text is absent, empty or not well-formed. Valid until the next read of
  // the same column.
  const Json* read(Column column, const std::optional<std::string>& text);

 private:
  struct Slot {
    std::string text;
    std::optional<Json> value;
    bool filled = false;
  };
  std::array<Slot, static_cast<std::size_t>(Column::count)> slots_;
};

// Turns a session summary into its rows and rows back into a summary. Stateless; both
// directions are synchronous and touch no database or file.
class SessionRowMapper {
 public:
  // `cloudTelemetryPendingDownload` is written only when present. A non-finite number in a JSON
  // column is written as null (read back as absent), so a bad import value never fails a save.
  static SessionRowSet toRowSet(const SessionRecordingSummary& summary,
                                std::optional<bool> cloudTelemetryPendingDownload, const std::string& localKey,
                                const SessionRowSyncSlots& sync = {});

  // Laps in the order they are to have (ascending ordinal), streams likewise. Damaged JSON and
  // unknown enum texts fall back; a stored time outside the date range throws
  // SessionRowOutOfRange.
  static SessionRecordingSummary toSummary(const SessionRow& row, const std::vector<SessionLapRow>& laps,
                                           const std::vector<TelemetryStreamRow>& streams);
  // The same, parsing the row's JSON columns through `json`, which a read of many rows shares.
  static SessionRecordingSummary toSummary(const SessionRow& row, const std::vector<SessionLapRow>& laps,
                                           const std::vector<TelemetryStreamRow>& streams,
                                           SessionRowJsonReader& json);

  // The laps of stored lap rows. Best is the fastest timed lap of at least 1 ms (the first of
  // equals in the given order), and only that lap is flagged.
  static std::vector<SessionLapSummary> decodeLaps(const std::vector<SessionLapRow>& laps);
};

// A stored millisecond value the date type cannot hold.
class SessionRowOutOfRange : public std::runtime_error {
 public:
  SessionRowOutOfRange(std::string column, std::int64_t value);
  const std::string& column() const { return column_; }

 private:
  std::string column_;
};

}  // namespace quorvane::session
