#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/features/gps/domain/coast_profile.h"
#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_import/data/imported_session_sink.h"
#include "core/features/session_import/domain/parsed_import_session.h"
#include "core/features/tracks/domain/test_track.h"
#include "core/platform/time/date_time.h"

namespace quorvane::session_import {

// One reviewed recording to store: the parsed session after its channel mapping, the chosen track and car,
// the user's start time (a wall-clock reading at the venue) and the duplicate fingerprint.
struct ImportSessionRequest {
  ParsedImportSession session;
  TestTrack track;
  std::string carId;
  std::string carName;
  std::int64_t carMaxRpm = 8000;
  int forwardGearCount = 6;
  VehicleType vehicleType = VehicleType::car;
  CoastProfile coastProfile;
  std::optional<DateTime> startedAt;
  std::optional<std::string> importFingerprint;
};

// The data quality issue of a session whose GPS fixes are too far apart to draw its laps.
inline constexpr const char* kGpsSparseIssue = "gps_sparse";

// Stores reviewed imports as sessions: the sample files (GPS, OBD, the extra channels as a CAN-bus stream,
// heart rate, in that order), the laps at the chosen track, the sparse-GPS verdict and the summary, saved
// last so that a session enters the library only once its files are closed. The session's id is recorded
// as a pending import (ImportedSessionSink::markImportPending) before its first file and cleared after its
// summary. Keeps no state between calls.
class ImportedSessionWriter {
 public:
  // `clock` gives the current time as a UTC value.
  ImportedSessionWriter(std::shared_ptr<ImportedSessionSink> sink, std::function<DateTime()> clock);

  // The saved summary. A failure of the sink or of a sample writer ends the import with that failure: no
  // summary is saved, every writer opened is closed (a failure of that close is ignored), and files
  // already closed stay in the session folder, marked pending, until the next start sweeps them.
  QCoro::Task<SessionRecordingSummary> importSession(ImportSessionRequest request) const;

 private:
  std::shared_ptr<ImportedSessionSink> sink_;
  std::function<DateTime()> clock_;
};

}  // namespace quorvane::session_import
