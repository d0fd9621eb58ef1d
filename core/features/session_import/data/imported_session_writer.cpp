#include "core/features/session_import/data/imported_session_writer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "core/features/session/domain/gps_sparsity.h"
#include "core/features/session/domain/session_recording_gaps.h"
#include "core/features/lap_timing/domain/lap_sector_completeness.h"
#include "core/features/lap_timing/domain/lap_timing_processor.h"
#include "core/features/session_import/domain/import_clock.h"
#include "core/features/session_import/domain/import_lap_preview.h"
#include "core/features/session_import/domain/imported_session_rows.h"
#include "core/features/session_import/domain/stored_clock_warnings.h"
#include "core/platform/async/settled.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::session_import {

namespace {

const AppLogger& writerLog() { return AppLog::of("session_import"); }

// A clock set far back could meet a long run of stored ids; past this many the import gives up.
constexpr int kMaxSessionIdAttempts = 10'000;
constexpr std::int64_t kObdNominalRateHz = 20;

template <typename Sample, typename Result>
using WriterPtr = std::shared_ptr<session::SampleWriter<Sample, Result>>;

// Rows handed to a writer per awaited call: large enough that an hour of samples takes a few dozen
// event-loop turns, small enough that the loop still gets a turn between batches.
constexpr std::size_t kRowsPerAppend = 4096;

// The rows of a table, a batch at a time, as views: no row takes a block of its own.
template <typename Table>
auto tableBatches(std::shared_ptr<const Table> table) {
  using Sample = typename Table::Record;
  return [table = std::move(table), from = std::size_t{0}]() mutable {
    const std::size_t to = std::min(table->rowCount(), from + kRowsPerAppend);
    std::vector<Sample> batch;
    batch.reserve(to - from);
    for (; from < to; ++from) batch.push_back(Sample::tableRow(table, from));
    return batch;
  };
}

// The rows of a list, a batch at a time, moved out.
template <typename Sample>
auto listBatches(std::vector<Sample> rows) {
  return [rows = std::move(rows), from = std::size_t{0}]() mutable {
    const std::size_t to = std::min(rows.size(), from + kRowsPerAppend);
    std::vector<Sample> batch(std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(from)),
                              std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(to)));
    from = to;
    return batch;
  };
}

// Appends every batch `nextBatch` gives, in order, one per awaited call, until it gives none, then closes.
// When an append fails the writer is closed before the failure is passed on; a failure of that close is
// dropped so the first failure is the one reported.
template <typename Sample, typename Result, typename NextBatch>
QCoro::Task<Result> writeRowsAndClose(WriterPtr<Sample, Result> writer, NextBatch nextBatch) {
  for (std::vector<Sample> batch = nextBatch(); !batch.empty(); batch = nextBatch()) {
    auto appending = writer->appendAll(std::move(batch));  // bound first: g++ 12 and temporaries in a co_await
    auto appended = co_await settle(std::move(appending));
    if (appended.failed()) {
      co_await settle(writer->close());
      std::rethrow_exception(appended.error);
    }
  }
  co_return co_await writer->close();
}

QCoro::Task<std::string> freeSessionId(std::shared_ptr<ImportedSessionSink> sink, std::int64_t nowMicros) {
  for (int attempt = 0; attempt < kMaxSessionIdAttempts; ++attempt) {
    std::string id = "session-" + std::to_string(nowMicros + attempt);
    const bool taken = co_await sink->isSessionIdTaken(id);
    if (!taken) co_return id;
  }
  throw std::runtime_error("No free session id near the current time.");
}

std::int64_t importedTimedLapCount(const std::vector<SessionLapSummary>& laps) {
  return std::count_if(laps.begin(), laps.end(), [](const auto& lap) { return lap.type == SessionLapType::timed; });
}

struct WrittenStreams {
  std::optional<session::GpsSampleFileResult> gps;
  std::optional<session::ObdSampleFileResult> obd;
  std::optional<session::CanBusSampleFileResult> canBus;
  std::optional<int> canBusNominalRateHz;
  std::optional<session::HeartRateSampleFileResult> heartRate;
};

// A stream of this system's own CSV format whose device type is its id.
SessionTelemetryStreamSummary importedCsvStream(const char* id, std::int64_t schemaVersion,
                                        const std::optional<std::string>& path, std::int64_t sampleCount,
                                        std::int64_t fileSizeBytes) {
  SessionTelemetryStreamSummary stream;
  stream.streamId = id;
  stream.deviceType = id;
  stream.format = "csv";
  stream.schemaVersion = schemaVersion;
  stream.contentType = "text/csv";
  stream.localPath = path;
  stream.sampleCount = sampleCount;
  stream.fileSizeBytes = fileSizeBytes;
  return stream;
}

std::vector<SessionTelemetryStreamSummary> importedTelemetryStreams(const WrittenStreams& written,
                                                            std::optional<int> gpsNominalRateHz) {
  std::vector<SessionTelemetryStreamSummary> streams;
  if (written.obd && written.obd->relativePath) {
    auto obd = importedCsvStream("obd", 4, written.obd->relativePath, written.obd->sampleCount,
                                 written.obd->fileSizeBytes);
    obd.nominalSampleRateHz = kObdNominalRateHz;
    obd.gearSource = written.obd->gearSource;
    obd.captureClock = written.obd->captureClock;
    streams.push_back(std::move(obd));
  }
  if (written.gps && written.gps->relativePath) {
    auto gps = importedCsvStream("gps", 1, written.gps->relativePath, written.gps->sampleCount,
                                 written.gps->fileSizeBytes);
    if (gpsNominalRateHz) gps.nominalSampleRateHz = *gpsNominalRateHz;
    streams.push_back(std::move(gps));
  }
  if (written.canBus && written.canBus->relativePath) {
    std::optional<std::int64_t> rate;
    if (written.canBusNominalRateHz) rate = *written.canBusNominalRateHz;
    streams.push_back(SessionTelemetryStreamSummary::canBusCsv(written.canBus->fileSizeBytes,
                                                               written.canBus->relativePath, rate,
                                                               written.canBus->sampleCount));
  }
  if (written.heartRate && written.heartRate->relativePath) {
    std::optional<std::int64_t> rate;
    if (written.heartRate->nominalSampleRateHz) rate = *written.heartRate->nominalSampleRateHz;
    streams.push_back(SessionTelemetryStreamSummary::heartRateCsv(written.heartRate->fileSizeBytes,
                                                                  written.heartRate->relativePath, rate,
                                                                  written.heartRate->sampleCount));
  }
  return streams;
}

QCoro::Task<SessionRecordingSummary> importWith(std::shared_ptr<ImportedSessionSink> sink,
                                                std::function<DateTime()> clock, ImportSessionRequest request) {
  const ParsedImportSession& parsed = request.session;
  const std::string sessionId = co_await freeSessionId(sink, clock().microsecondsSinceEpoch());
  // Before any stream: an import that never reaches the library leaves a mark for the next start's sweep.
  auto marking = sink->markImportPending(sessionId);  // bound first: g++ 12 and temporaries in a co_await
  co_await std::move(marking);

  // The start: the user's reading at the file's own offset, else the file's start, else now.
  const std::int64_t durationMs = parsed.durationMs();
  const auto& fileStart = parsed.metadata.startedAt;
  std::optional<int> offset;
  if (fileStart) {
    offset = importedSessionClock(durationMs, parsed.metadata.utcOffsetMinutes, *fileStart).utcOffsetMinutes;
  }
  DateTime start = clock();
  if (request.startedAt) {
    start = offset ? instantOfClockReading(*request.startedAt, *offset) : *request.startedAt;
  } else if (fileStart) {
    start = *fileStart;
  }
  const ImportedSessionClock sessionClock = importedSessionClock(durationMs, offset, start);
  // Rows are stamped on the instant of the start plus their elapsed time: the files store instants, and a
  // wall-clock start plus elapsed time would jump an hour across a daylight-saving change.
  const DateTime rowStart = start.toUtc();

  // The preview's table when it came along, else the one conversion here; moved onto the start either way.
  samples::GpsSampleTable::Ptr gpsTable = request.gps ? std::move(request.gps) : importedGpsTable(parsed);
  gpsTable = gpsTable->withTimestampsShifted(rowStart.microsecondsSinceEpoch());
  samples::ObdSampleTable::Ptr obdTable = importedObdTable(parsed, rowStart);
  const auto gpsRowCount = static_cast<std::int64_t>(gpsTable->rowCount());
  const auto obdRowCount = static_cast<std::int64_t>(obdTable->rowCount());
  // The laps, the fix interval and the sparsity are measured on the rows as written.
  const samples::GpsSampleListPtr gpsList = gpsTable->rows();

  WrittenStreams written;
  if (gpsRowCount > 0) {
    auto writer = co_await sink->openGpsSampleWriter(sessionId);
    auto writing = writeRowsAndClose(std::move(writer), tableBatches(gpsTable));
    written.gps = co_await std::move(writing);
  }
  if (obdRowCount > 0) {
    auto writer = co_await sink->openObdSampleWriter(sessionId);
    auto writing = writeRowsAndClose(std::move(writer), tableBatches(std::move(obdTable)));
    written.obd = co_await std::move(writing);
  }
  std::vector<const ParsedImportExtraChannel*> extraChannels = writableExtraChannels(parsed);
  if (!extraChannels.empty()) {
    std::vector<std::string> columns;
    for (const auto* channel : extraChannels) columns.push_back(channel->columnToken());
    // Rows are made from the channels' columns a batch at a time, so only a batch of them is ever held.
    auto rows = std::make_shared<ImportedExtraChannelRows>(std::move(extraChannels), rowStart);
    auto writer = co_await sink->openCanBusSampleWriter(sessionId, std::move(columns));
    auto writing = writeRowsAndClose(std::move(writer), [rows] { return rows->next(kRowsPerAppend); });
    written.canBus = co_await std::move(writing);
    if (rows->rowCount() > 0) {
      written.canBusNominalRateHz = importedNominalRateHz(*rows->firstElapsedMs(), *rows->lastElapsedMs(),
                                                          rows->rowCount());
    }
  }
  if (const ParsedImportExtraChannel* heartRate = parsed.canonicalSeriesFor("heart_rate")) {
    std::vector<samples::SessionHeartRateSample> rows = importedHeartRateRows(*heartRate, rowStart);
    auto writer = co_await sink->openHeartRateSampleWriter(sessionId);
    auto writing = writeRowsAndClose(std::move(writer), listBatches(std::move(rows)));
    auto result = co_await std::move(writing);
    if (result.relativePath) written.heartRate = std::move(result);
  }

  std::vector<SessionLapSummary> laps;
  const TestTrack& track = request.track;
  if (track.startFinishLine) {
    laps = lap_timing::recomputeRecordedLaps(gpsList, *track.startFinishLine,
                                             std::chrono::microseconds(durationMs * 1000));
    leaveOutLapsAcrossClockSteps(laps, parsed.untimedClockStepsMs, gpsList);
    lap_timing::logMissedStartFinishCrossings({.layoutId = track.layoutId.value_or(""),
                                               .sessionId = sessionId,
                                               .trackId = track.id,
                                               .trigger = "import"},
                                              gpsList, laps, track.segments, *track.startFinishLine);
  }

  const auto medianIntervalMs = medianGpsFixIntervalMs(*gpsTable);
  const auto metadataRateHz = parsed.metadata.gpsRateHz;
  const auto gpsNominalRateHz = importedGpsNominalRateHz(metadataRateHz, medianIntervalMs);
  const auto sparsityIntervalMs = sparsityFixIntervalMs(medianIntervalMs, metadataRateHz);
  std::optional<double> sparsityInterval;
  if (sparsityIntervalMs) sparsityInterval = static_cast<double>(*sparsityIntervalMs);
  const session::GpsSparsity sparsity = session::GpsSparsity::assess(laps, sparsityInterval);
  std::vector<std::string> dataQualityIssues;
  if (sparsity.isSparse) {
    LogValue fixesPerLap;
    if (sparsity.fixesPerLap) fixesPerLap = static_cast<std::int64_t>(std::llround(*sparsity.fixesPerLap));
    LogValue interval;
    if (sparsityIntervalMs) interval = *sparsityIntervalMs;
    writerLog().warning("Imported GPS fixes too sparse to draw the laps; flagged gps_sparse.",
                        {{"sessionId", sessionId},
                         {"importSource", std::string(idOf(parsed.source))},
                         {"medianFixIntervalMs", interval},
                         {"fixesPerLap", fixesPerLap}});
    dataQualityIssues.emplace_back(kGpsSparseIssue);
  }
  // What the file's clock did stays with the session, for its page to say wherever it is opened; the rows'
  // gaps of an hour or more, and each step of the clock set ahead for good under that, are kept so that no copy
  // counts them as time on track.
  for (auto& issue : clockWarningIssues(parsed.warnings)) dataQualityIssues.push_back(std::move(issue));
  std::int64_t gapMs = session::recordingGapMsIn(parsed.samples.elapsedMs());
  for (const auto& warning : parsed.warnings) {
    if (warning.kind == ImportWarningKind::clockSetAhead && warning.count) gapMs += *warning.count * 1'000;
  }
  if (auto gap = session::recordingGapIssue(gapMs)) dataQualityIssues.push_back(std::move(*gap));

  const std::string sourceName(labelOf(parsed.source));
  SessionRecordingSummary summary;
  summary.id = sessionId;
  summary.localKey = sessionId;
  summary.carId = request.carId;
  summary.carName = request.carName;
  summary.carMaxRpm = request.carMaxRpm;
  summary.forwardGearCount = request.forwardGearCount;
  summary.vehicleType = request.vehicleType;
  summary.coastProfile = request.coastProfile;
  summary.trackId = track.id;
  summary.trackName = track.name;
  summary.layoutId = track.layoutId;
  summary.layoutName = track.layoutName;
  summary.weatherCondition = "";
  summary.startedAt = sessionClock.startedAt;
  summary.stoppedAt = sessionClock.stoppedAt;
  summary.recordedUtcOffsetMinutes = sessionClock.utcOffsetMinutes;
  summary.phase = SessionRecordingPhase::complete;
  summary.telemetrySampleCount = gpsRowCount + obdRowCount;
  summary.lapCount = importedTimedLapCount(laps);
  summary.laps = std::move(laps);
  summary.gpsName = sourceName;
  if (obdRowCount > 0) summary.obdName = sourceName;
  if (written.heartRate) summary.heartRateName = sourceName;
  if (written.obd) {
    summary.obdDataPath = written.obd->relativePath;
    summary.obdFileSizeBytes = written.obd->fileSizeBytes;
    summary.obdNominalSampleRateHz = kObdNominalRateHz;
  }
  if (written.gps) {
    summary.gpsDataPath = written.gps->relativePath;
    summary.gpsFileSizeBytes = written.gps->fileSizeBytes;
    if (written.gps->relativePath && gpsNominalRateHz) summary.gpsNominalSampleRateHz = *gpsNominalRateHz;
  }
  summary.gpsSampleRateResolved = true;
  summary.telemetryStreams = importedTelemetryStreams(written, gpsNominalRateHz);
  summary.videoTelemetryOffsetMs = 0;
  summary.videoAlignmentPendingPublish = false;
  summary.dataQualityIssues = std::move(dataQualityIssues);
  summary.firebaseSaveState = SessionFirebaseSaveState::notSaved;
  summary.importSource = std::string(idOf(parsed.source));
  summary.importFingerprint = request.importFingerprint;
  summary.cloudTelemetryPendingDownload = false;
  summary.notesPendingPublish = false;

  co_await sink->saveImportedSession(summary);
  // The session is stored whatever happens to its mark: one left behind is cleared by the next start's sweep.
  auto clearing = sink->clearImportPending(sessionId);
  auto cleared = co_await settle(std::move(clearing));
  if (cleared.failed()) {
    writerLog().reportable(cleared.error, StackTrace{"ImportedSessionWriter"}, "Import pending mark not cleared",
                           std::nullopt, {{"sessionId", sessionId}});
  }
  co_return summary;
}

}  // namespace

ImportedSessionWriter::ImportedSessionWriter(std::shared_ptr<ImportedSessionSink> sink,
                                             std::function<DateTime()> clock)
    : sink_(std::move(sink)), clock_(std::move(clock)) {}

QCoro::Task<SessionRecordingSummary> ImportedSessionWriter::importSession(ImportSessionRequest request) const {
  return importWith(sink_, clock_, std::move(request));
}

}  // namespace quorvane::session_import
