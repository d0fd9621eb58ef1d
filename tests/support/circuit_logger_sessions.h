#pragma once

// Sessions on the test circuit stored as a logger import stores them: on the
// track "Synthetic Ring" in a GT86 (or the car given), one every two hours from
// 09:05 local time (or the hour given) on 1 August 2026 (or the day of August given).

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/features/session_import/data/imported_session_writer.h"
#include "core/features/tracks/domain/test_track.h"
#include "tests/support/main_loop.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::testing {

inline void importCircuitSessions(
    std::shared_ptr<session_import::ImportedSessionSink> sink,
    std::vector<session_import::ParsedImportSession> sessions,
    const std::string& carName = "GT86", const std::string& carId = {}, int firstHour = 9, int dayOfAugust = 1) {
  TestTrack track;
  track.id = "synthetic";
  track.name = "Synthetic Ring";
  track.startFinishLine = SyntheticTrack::circuit().startFinishLine();
  std::int64_t micros = 1'780'000'000'000'000;
  session_import::ImportedSessionWriter writer(std::move(sink), [&micros] {
    return DateTime::fromEpochMicroseconds(micros++, true);
  });
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    session_import::ImportSessionRequest request;
    request.session = std::move(sessions[i]);
    request.track = track;
    request.carName = carName;
    request.carId = carId;
    request.startedAt =
        DateTime::local(2026, 8, dayOfAugust, firstHour + static_cast<int>(i) * 2, 5);
    await(writer.importSession(std::move(request)));
  }
}

} // namespace quorvane::testing
