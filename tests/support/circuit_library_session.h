/*
 * Turns a list of paces into a generated drive and stores it through one import sink. The session
 * record is built in memory first, with its laps cut at the drive's start/finish crossings. The
 * sample rows then go through a writer per stream, and what `close` reports about the stored rows
 * is copied into the record. The record is saved last, because its paths, counts and sizes are
 * known only once the writers are closed.
 */
#pragma once

// A drive of the synthetic circuit saved into a session library through its import sink, as an import
// would save it: an out lap, the timed laps (one per pace, below 1 is slower) and an in lap taken from the
// start/finish crossings, GPS at 10 Hz and, unless GPS only, OBD at 20 Hz.

#include <QCoro/QCoroTask>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "desktop/features/session_library/zizad_ariva_session_library.h"
#include "tests/support/library_session.h"
#include "tests/support/synthetic_obd_rows.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::testing {

// Copies by index into a vector, which is what the writers' `appendAll` is handed here.
template <typename T>
std::vector<T> sampleListCopy(const samples::SampleList<T>& rows) {
  std::vector<T> out;
  out.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) out.push_back(rows[i]);
  return out;
}

struct CircuitSessionOptions {
  std::vector<double> paces;
  bool withObd = true;
  std::string trackId = "track-hillside";
  std::string trackName = "Hillside Raceway";
};

// The id, start and options are taken by value, so they live in the coroutine's frame across its
// suspensions. `library` is a reference and must outlive the task. The drive must cross the
// start/finish line at least once, as the first and last crossings are read unchecked.
inline QCoro::Task<SessionRecordingSummary> writeCircuitLibrarySession(desktop::ZizadArivaSessionLibrary& library,
                                                                       std::string id, DateTime start,
                                                                       CircuitSessionOptions circuit) {
  SyntheticSessionOptions options;
  options.rateHz = 10;
  options.laps.clear();
  for (double pace : circuit.paces) options.laps.push_back({pace});
  const auto drive = generateSyntheticSession(SyntheticTrack::circuit(), options);
  const auto crossings = drive.startFinishCrossingsMs();

  auto s = librarySession(std::move(id));
  s.trackId = circuit.trackId;
  s.trackName = circuit.trackName;
  s.carName = "GT86";
  s.weatherCondition = "Dry";
  s.startedAt = start;
  s.stoppedAt = start.plusMilliseconds(drive.durationMs());
  // The duration comes from the rounded ends, so start plus duration is exactly the end: 1000.4 to
  // 2000.6 gives 1000, 2001 and 1001, where rounding the difference would give 1000.
  const auto lap = [](std::int64_t number, double from, double to, SessionLapType type) {
    SessionLapSummary l;
    l.number = number;
    l.startedAtMs = std::llround(from);
    l.endedAtMs = std::llround(to);
    l.durationMs = l.endedAtMs - l.startedAtMs;
    l.type = type;
    return l;
  };
  s.laps.push_back(lap(0, 0, crossings[0], SessionLapType::out));
  // Neighbouring laps share a crossing, so they leave no gap. With three crossings the out lap is
  // 0, the timed laps are 1 and 2, and the in lap is 3.
  for (std::size_t i = 0; i + 1 < crossings.size(); ++i) {
    s.laps.push_back(lap(static_cast<std::int64_t>(i + 1), crossings[i], crossings[i + 1], SessionLapType::timed));
  }
  s.laps.push_back(lap(static_cast<std::int64_t>(crossings.size()), crossings.back(),
                       static_cast<double>(drive.durationMs()), SessionLapType::inLap));

  const auto streamOf = [](const char* stream, const std::optional<std::string>& path, std::int64_t count,
                           std::int64_t size, std::int64_t rate) {
    SessionTelemetryStreamSummary summary;
    summary.streamId = stream;
    summary.deviceType = stream;
    summary.format = "csv";
    summary.schemaVersion = 1;
    summary.contentType = "text/csv";
    summary.localPath = path;
    summary.sampleCount = count;
    summary.fileSizeBytes = size;
    summary.nominalSampleRateHz = rate;
    return summary;
  };
  auto sink = library.importSink();
  auto gpsWriter = co_await sink->openGpsSampleWriter(s.id);
  co_await gpsWriter->appendAll(sampleListCopy(*drive.rows()));
  const auto gps = co_await gpsWriter->close();
  // The rate given here and below repeats `options.rateHz`; change them together.
  s.telemetryStreams = {streamOf("gps", gps.relativePath, gps.sampleCount, gps.fileSizeBytes, 10)};
  s.gpsDataPath = gps.relativePath;
  s.gpsFileSizeBytes = gps.fileSizeBytes;
  s.gpsNominalSampleRateHz = 10;
  if (circuit.withObd) {
    SyntheticObdOptions obdOptions;
    obdOptions.rateHz = 20;
    auto obdWriter = co_await sink->openObdSampleWriter(s.id);
    co_await obdWriter->appendAll(sampleListCopy(*syntheticObdRows(drive, obdOptions)));
    const auto obd = co_await obdWriter->close();
    s.telemetryStreams.push_back(streamOf("obd", obd.relativePath, obd.sampleCount, obd.fileSizeBytes, 20));
    s.obdDataPath = obd.relativePath;
    s.obdFileSizeBytes = obd.fileSizeBytes;
    s.obdNominalSampleRateHz = 20;
  }
  co_await sink->saveImportedSession(s);
  co_return s;
}

}  // namespace quorvane::testing
