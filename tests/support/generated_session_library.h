#pragma once

#include <QCoro/QCoroTask>
#include <string>

#include "core/features/session/domain/session_recording_summary.h"
#include "desktop/platform/syncing_session_recording_repository.h"

namespace quorvane::testing {

// A library-sized set of sessions: `count` sessions of `laps` laps and four telemetry streams (GPS, OBD,
// heart rate, CAN bus) each, spread over the days of a season, saved one by one through the repository
// as imports would save them.
inline SessionRecordingSummary generatedLibrarySession(int index, int laps) {
  SessionRecordingSummary s;
  s.id = "gen-" + std::to_string(index);
  s.trackId = "track-" + std::to_string(index % 12);
  s.trackName = "Circuit " + std::to_string(index % 12);
  s.startedAt = DateTime::utc(2026, 1 + (index / 28) % 12, 1 + index % 28, 9 + index % 8, 0, 0);
  s.stoppedAt = DateTime::utc(2026, 1 + (index / 28) % 12, 1 + index % 28, 9 + index % 8, 40, 0);
  s.importSource = "generated";
  s.lapCount = laps;
  std::int64_t at = 0;
  for (int lap = 1; lap <= laps; ++lap) {
    SessionLapSummary summary;
    summary.number = lap;
    summary.startedAtMs = at;
    summary.durationMs = 90'000 + (index * 37 + lap * 101) % 4'000;
    at += summary.durationMs;
    summary.endedAtMs = at;
    s.laps.push_back(summary);
  }
  for (const char* stream : {"gps", "obd", "heart_rate", "can_bus"}) {
    SessionTelemetryStreamSummary telemetry;
    telemetry.streamId = stream;
    telemetry.deviceType = stream;
    telemetry.format = "csv";
    telemetry.localPath = "sessions/" + s.id + "/" + stream + ".csv";
    telemetry.fileSizeBytes = 1'000'000;
    s.telemetryStreams.push_back(telemetry);
  }
  return s;
}

inline QCoro::Task<void> generateSessionLibrary(desktop::SyncingSessionRecordingRepository& repository, int count,
                                                int laps) {
  for (int index = 0; index < count; ++index) {
    auto saving = repository.saveImportedSession(generatedLibrarySession(index, laps));
    co_await std::move(saving);
  }
}

}  // namespace quorvane::testing
