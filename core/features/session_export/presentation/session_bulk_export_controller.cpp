/*
 * Both export entry points choose their sessions, bind a writer for one session and pass it to
 * runExport, which owns the phase and the error and emits changed. run then opens the sink, awaits
 * the writer for one session at a time and ends with close or abort. The flag set by cancel is
 * shared with the run and read between sessions. Data archives are temporary files listed in
 * workFiles_, which must stay on disk until the sink has closed or aborted.
 */
#include "core/features/session_export/presentation/session_bulk_export_controller.h"

#include <QLocale>

#include "core/platform/text/latin_digit_locale.h"
#include <QString>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/features/session_export/data/session_data_exporter.h"
#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/logging/stack_trace.h"
#include "core/platform/observability/app_observability.h"
#include "core/platform/observability/performance_monitor.h"

namespace quorvane::session_export {
namespace {

constexpr const char* kBulkExportScope = "session_bulk_export";

const AppLogger& bulkLog() { return AppLog::of(kBulkExportScope); }

// Takes its strings by value so they live in the coroutine's frame while the recording is awaited.
// The where text is a place named by the caller, used instead of a captured stack.
QCoro::Task<void> reportNonFatal(std::exception_ptr error, std::string reason, std::string where) {
  auto recording = AppObservability::recordNonFatal(std::move(error), StackTrace{std::move(where)}, std::move(reason),
                                                    kBulkExportScope);
  co_await std::move(recording);
}

// Loaded only so that the repository brings the stream onto disk before the folder is packed.
QCoro::Task<void> readForArchive(std::shared_ptr<session::SessionStreamSource> repository, SessionRecordingSummary session,
                                 std::string stream) {
  // A failure ends here as a warning and is not rethrown, so a side stream that fails to load does
  // not cost the session its archive.
  std::exception_ptr failure;
  try {
    if (stream == "obd") {
      auto loading = repository->loadObdSamples(session);
      co_await std::move(loading);
    } else if (stream == "heart_rate") {
      auto loading = repository->loadHeartRateSamples(session);
      co_await std::move(loading);
    } else {
      auto loading = repository->loadCanBusChannels(session);
      co_await std::move(loading);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    bulkLog().warning("A stream failed to load for a bulk archive export; packing what is on disk.",
                      {{"sessionId", session.id}, {"stream", stream}, {"error", db::errorTypeName(failure)}});
  }
}

// The session's summary names a file of GPS samples.
bool namesGpsFile(const SessionRecordingSummary& session) {
  // An empty localPath counts as no file; storagePath only has to be set.
  const auto stream = session.streamById("gps");
  return stream && ((stream->localPath && !stream->localPath->empty()) || stream->storagePath);
}

void removeWorkFile(const std::string& path, const std::string& sessionId) {
  std::error_code error;
  // The error_code form reports instead of throwing, so a cleanup problem cannot replace the
  // export's result. A file already gone sets no error.
  std::filesystem::remove(path, error);
  if (error) {
    bulkLog().warning("Bulk export left a session archive in the work directory",
                      {{"sessionId", sessionId}, {"error", static_cast<std::int64_t>(error.value())}});
  }
}

}  // namespace

SessionBulkExportController::SessionBulkExportController(std::shared_ptr<session::SessionStreamSource> repository,
                                                         std::shared_ptr<const FileSessionDataExportService> archiveService,
                                                         OpenSink openSink, QObject* parent)
    : QObject(parent),
      repository_(std::move(repository)),
      archiveService_(std::move(archiveService)),
      openSink_(std::move(openSink)) {}

std::vector<SessionRecordingSummary> SessionBulkExportController::archivableSessions(
    const std::vector<SessionRecordingSummary>& sessions) {
  std::vector<SessionRecordingSummary> kept;
  for (auto& session : accountVisibleSessions(sessions)) {
    if (session.phase == SessionRecordingPhase::complete) kept.push_back(std::move(session));
  }
  return kept;
}

std::vector<SessionRecordingSummary> SessionBulkExportController::exportableSessions(
    const std::vector<SessionRecordingSummary>& sessions) {
  std::vector<SessionRecordingSummary> kept;
  for (auto& session : archivableSessions(sessions)) {
    if (namesGpsFile(session)) kept.push_back(std::move(session));
  }
  return kept;
}

std::string SessionBulkExportController::archiveNameFor(InteropExportFormat format) {
  return "quorvane-sessions-" + std::string(extensionOf(format)) + ".zip";
}

std::string SessionBulkExportController::entryNameFor(const SessionRecordingSummary& session,
                                                      const std::string& extension, std::set<std::string>& used) {
  std::string stem;
  bool inRun = false;
  // The 0x80 test keeps out bytes that the current C locale might count as letters, so a UTF-8 "ü"
  // becomes one "-". A run at the end stays: "Spa (wet)" started 2026-12-19 09:05 gives
  // "Spa-wet--20261219-0905".
  for (const char c : session.trackName) {
    if (std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80) {
      stem += c;
      inRun = false;
    } else if (!inRun) {
      stem += '-';
      inRun = true;
    }
  }
  const auto& t = session.startedAt;
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "-%04lld%02d%02d-%02d%02d", static_cast<long long>(t.year()), t.month(), t.day(),
                t.hour(), t.minute());
  stem += stamp;
  std::string name = stem + "." + extension;
  // Two sessions on one track in the same minute would collide in the zip; the second gets "-2",
  // the third "-3".
  for (int n = 2; used.contains(name); ++n) name = stem + "-" + std::to_string(n) + "." + extension;
  used.insert(name);
  return name;
}

// Sets only the flag: the phase stays exporting until the session in progress ends and runExport
// reports idle. Once run has begun closing the sink, the flag no longer drops the archive.
void SessionBulkExportController::cancel() {
  if (phase_ != SessionBulkExportPhase::exporting || *cancelled_) return;
  *cancelled_ = true;
}

void SessionBulkExportController::removeWorkFiles() {
  for (const auto& [path, sessionId] : workFiles_) removeWorkFile(path, sessionId);
  workFiles_.clear();
}

void SessionBulkExportController::clear() {
  phase_ = SessionBulkExportPhase::idle;
  total_ = completed_ = exported_ = skipped_ = withHeartRate_ = 0;
  errorKind_.reset();
  error_ = nullptr;
  // A new flag rather than a reset one, so a run still holding the old pointer keeps its own
  // answer.
  cancelled_ = std::make_shared<bool>(false);
}

QCoro::Task<std::optional<std::string>> SessionBulkExportController::exportAll(
    InteropExportFormat format, std::vector<SessionRecordingSummary> sessions) {
  // The lambda is no coroutine itself: it returns the member's task, whose arguments live in that
  // task's frame, so nothing depends on the lambda outliving the call.
  Writer writer = [this, format](SessionRecordingSummary session, std::shared_ptr<InteropArchiveSink> sink,
                                 std::shared_ptr<std::set<std::string>> used) {
    return addInterop(format, std::move(session), std::move(sink), std::move(used));
  };
  // A second export is refused before clear can wipe the counters of the running one. runExport
  // sets the phase before its first suspension, so even a call made right after the first is
  // caught.
  if (phase_ == SessionBulkExportPhase::exporting) co_return std::nullopt;
  auto running = runExport(std::move(writer), archiveNameFor(format), std::string(extensionOf(format)),
                           exportableSessions(sessions));
  co_return co_await std::move(running);
}

QCoro::Task<std::optional<std::string>> SessionBulkExportController::exportAllArchives(
    std::vector<SessionRecordingSummary> sessions) {
  Writer writer = [this](SessionRecordingSummary session, std::shared_ptr<InteropArchiveSink> sink,
                         std::shared_ptr<std::set<std::string>> used) {
    return addArchive(std::move(session), std::move(sink), std::move(used));
  };
  if (phase_ == SessionBulkExportPhase::exporting) co_return std::nullopt;
  auto running = runExport(std::move(writer), kDataArchivesName, "archive", archivableSessions(sessions));
  co_return co_await std::move(running);
}

QCoro::Task<std::optional<std::string>> SessionBulkExportController::runExport(
    Writer writer, std::string archiveName, std::string label, std::vector<SessionRecordingSummary> selected) {
  clear();
  phase_ = SessionBulkExportPhase::exporting;
  emit changed();
  const auto cancelled = cancelled_;
  std::exception_ptr failure;
  try {
    total_ = static_cast<int>(selected.size());
    emit changed();
    // Checked before the sink is opened, so an empty selection creates no archive.
    if (selected.empty()) {
      bulkLog().info("Bulk export found no session to export", {{"format", label}});
      phase_ = SessionBulkExportPhase::failed;
      errorKind_ = SessionBulkExportErrorKind::noSessions;
      emit changed();
      co_return std::nullopt;
    }
    auto running = PerformanceMonitor::trace(
        "session_bulk_export",
        [this, archiveName, selected, writer, cancelled] { return run(archiveName, selected, writer, cancelled); },
        {{"format", label}, {"sessions", std::to_string(total_)}});
    const auto path = co_await std::move(running);
    // A finished path wins over a late cancel. A cancelled run ends idle with no error kind, and
    // its counters stay readable until the next export clears them.
    if (!path && *cancelled) {
      bulkLog().info("Bulk export cancelled",
                     {{"format", label}, {"completed", std::int64_t{completed_}}, {"total", std::int64_t{total_}}});
      phase_ = SessionBulkExportPhase::idle;
      emit changed();
      co_return std::nullopt;
    }
    if (path) {
      phase_ = SessionBulkExportPhase::complete;
      bulkLog().info("Bulk export complete", {{"format", label},
                                              {"exported", std::int64_t{exported_}},
                                              {"skipped", std::int64_t{skipped_}},
                                              {"with_heart_rate", std::int64_t{withHeartRate_}}});
      emit changed();
      co_return path;
    }
    // Reached without a cancel when nothing was written, for example 4 sessions selected and 4
    // skipped.
    bulkLog().warning("Bulk export produced no file", {{"format", label}, {"skipped", std::int64_t{skipped_}}});
    phase_ = SessionBulkExportPhase::failed;
    errorKind_ = SessionBulkExportErrorKind::unavailable;
    emit changed();
    co_return std::nullopt;
  } catch (...) {
    failure = std::current_exception();
  }
  // Awaited here because C++ forbids co_await inside a catch handler. The phase is still exporting
  // meanwhile, so no new export can start until the report is done.
  auto reporting = reportNonFatal(failure, "Bulk export failed", "SessionBulkExportController.export");
  co_await std::move(reporting);
  phase_ = SessionBulkExportPhase::failed;
  errorKind_ = SessionBulkExportErrorKind::failed;
  error_ = failure;
  emit changed();
  co_return std::nullopt;
}

QCoro::Task<std::optional<std::string>> SessionBulkExportController::run(std::string archiveName,
                                                                         std::vector<SessionRecordingSummary> sessions,
                                                                         Writer writer, std::shared_ptr<bool> cancelled) {
  // Outside the try: if opening fails there is no sink to abort, and the exception goes straight
  // to runExport.
  auto opening = openSink_(archiveName);
  const std::shared_ptr<InteropArchiveSink> sink = co_await std::move(opening);
  const auto used = std::make_shared<std::set<std::string>>();
  std::exception_ptr failure;
  bool closing = false;
  try {
    for (const auto& session : sessions) {
      if (*cancelled) break;
      std::exception_ptr sessionFailure;
      bool written = false;
      try {
        auto writing = writer(session, sink, used);
        written = co_await std::move(writing);
      } catch (...) {
        sessionFailure = std::current_exception();
      }
      // One session's failure does not end the run. With three sessions, one written, one throwing
      // and one returning false, completed_ is 3, exported_ 1 and skipped_ 2, and the archive is
      // still closed and kept.
      if (sessionFailure) {
        ++skipped_;
        auto reporting = reportNonFatal(sessionFailure, "Bulk export skipped a session (read/encode failed)",
                                        "SessionBulkExportController.run");
        co_await std::move(reporting);
      } else if (written) {
        ++exported_;
      } else {
        ++skipped_;
        bulkLog().info("Bulk export skipped a session", {{"sessionId", session.id}, {"reason", "no-local-telemetry"}});
      }
      ++completed_;
      emit changed();
    }
    // The flag is read again because a cancel during the last session is not seen by the loop.
    if (!*cancelled && exported_ > 0) {
      closing = true;
      auto finishing = sink->close();
      auto path = co_await std::move(finishing);
      removeWorkFiles();
      co_return path;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // Aborts after a cancel, an archive without entries or a failure before closing. When close
  // itself threw, abort is not called on top of it.
  if (!closing || !failure) {
    auto aborting = sink->abort();
    co_await std::move(aborting);
  }
  // Comes after close or abort, since the sink may hold paths to these files until then.
  removeWorkFiles();
  if (failure) std::rethrow_exception(failure);
  co_return std::nullopt;
}

QCoro::Task<bool> SessionBulkExportController::addInterop(InteropExportFormat format, SessionRecordingSummary session,
                                                          std::shared_ptr<InteropArchiveSink> sink,
                                                          std::shared_ptr<std::set<std::string>> used) {
  auto loading = loadSessionInteropStreams(repository_, session, format);
  auto streams = co_await std::move(loading);
  // Read before the streams are moved into the encoder; counted below only once the entry has been
  // added.
  const bool heartRate = streams.heartRateSamples && !streams.heartRateSamples->empty();
  auto encoding = SessionDataExporter::encodeInteropOffThread(format, session, std::move(streams));
  auto text = co_await std::move(encoding);
  if (!text) co_return false;
  // The name is claimed only when there is text, so a skipped session uses none up. If add then
  // fails, the name stays in used and a later session with the same stem gets the next number.
  auto adding = sink->add(entryNameFor(session, std::string(extensionOf(format)), *used), std::move(*text));
  co_await std::move(adding);
  if (heartRate) ++withHeartRate_;
  co_return true;
}

QCoro::Task<bool> SessionBulkExportController::addArchive(SessionRecordingSummary session,
                                                          std::shared_ptr<InteropArchiveSink> sink,
                                                          std::shared_ptr<std::set<std::string>> used) {
  // QCoro tasks start at once, so these three loads are under way while the GPS samples load.
  // settle keeps a GPS failure as a value, so all three are awaited before it is rethrown and none
  // is still running when the session is given up.
  auto obd = readForArchive(repository_, session, "obd");
  auto heartRate = readForArchive(repository_, session, "heart_rate");
  auto can = readForArchive(repository_, session, "can");
  auto gpsLoad = settle(repository_->loadGpsSamples(session));
  auto gps = co_await std::move(gpsLoad);
  co_await std::move(obd);
  co_await std::move(heartRate);
  co_await std::move(can);
  if (gps.failed()) std::rethrow_exception(gps.error);
  const bool hasRows = *gps.value && !(*gps.value)->empty();
  // A session that names a GPS file but yields no rows is skipped; one that names no GPS file is
  // packed all the same.
  if (namesGpsFile(session) && !hasRows) co_return false;

  SessionDataExporter exporter(archiveService_, {});
  auto exporting = exporter.exportArchive(session);
  const auto archive = co_await std::move(exporting);
  std::exception_ptr failure;
  try {
    auto adding = sink->addFile(entryNameFor(session, "zip", *used), archive.path);
    co_await std::move(adding);
  } catch (...) {
    failure = std::current_exception();
  }
  // The archive is not in workFiles_ yet, so removeWorkFiles would not find it and it has to be
  // removed here.
  if (failure) {
    removeWorkFile(archive.path, session.id);
    std::rethrow_exception(failure);
  }
  // The sink reads the file only when the archive closes; it leaves the work directory after that.
  workFiles_.push_back({archive.path, session.id});
  co_return true;
}

std::string formatStorageBytes(std::int64_t bytes, const std::string& localeName) {
  if (bytes < 1) return "0 B";
  static constexpr const char* kUnits[] = {"B", "KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  // Stops at index 4, so larger sizes stay in TB. 1536 bytes become 1.5 in unit 1 and print as
  // "1.5 KB" in en-US; 15360 become 15 and print as "15 KB".
  while (value >= 1024 && unit < 4) {
    value /= 1024;
    ++unit;
  }
  const QLocale locale = latinDigitLocale(localeName);
  const int decimals = unit > 0 && value < 10 ? 1 : 0;
  return locale.toString(value, 'f', decimals).toStdString() + " " + kUnits[unit];
}

}  // namespace quorvane::session_export
