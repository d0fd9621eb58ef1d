#include "desktop/features/export/desktop_session_data_export.h"

#include <sys/stat.h>
#include <unistd.h>

#include "core/features/session/data/session_stream_store.h"
#include "core/features/session_export/data/session_data_exporter.h"
#include "core/features/session_export/presentation/session_bulk_export_controller.h"
#include "core/platform/async/atomic_write_string.h"
#include "core/platform/async/settled.h"
#include "core/platform/async/worker_pool.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/paths/private_storage.h"
#include "core/platform/storage/delivered_file_mode.h"
#include "core/platform/storage/random_access_file.h"
#include "core/platform/time/clock.h"
#include "desktop/features/export/desktop_export_log.h"
#include "desktop/features/video/desktop_exit_guard.h"

namespace quorvane::desktop {

namespace fs = std::filesystem;

namespace {

const AppLogger& dataLog() { return AppLog::of("desktop.session_data_export"); }

std::string kindName(DesktopSessionDataExportScopeKind kind) {
  switch (kind) {
    case DesktopSessionDataExportScopeKind::session: return "session";
    case DesktopSessionDataExportScopeKind::day: return "day";
    case DesktopSessionDataExportScopeKind::library: return "library";
  }
  return "session";
}

std::string failureName(DesktopSessionDataExportFailure failure) {
  switch (failure) {
    case DesktopSessionDataExportFailure::noGps: return "noGps";
    case DesktopSessionDataExportFailure::noSessions: return "noSessions";
    case DesktopSessionDataExportFailure::unavailable: return "unavailable";
    case DesktopSessionDataExportFailure::failed: return "failed";
    case DesktopSessionDataExportFailure::nameTooLong: return "nameTooLong";
  }
  return "failed";
}

// What a work step throws to say how it ended without a file.
struct NothingExported {
  DesktopSessionDataExportFailure failure;
};
struct ExportCancelled {};

// The file's name in the export's own folder: short, whatever the chosen name, for the writers' partials beside it
// (the atomic writer's ".<name>.XXXXXX", libzip's "<name>.XXXXXX") must also fit the file system's limit on a name.
constexpr const char* kStagedName = "export";

// Writes one session's file at `staged`, in the export's own folder beside `target`, through a partial of its
// own there. It starts with the mode of a file of the driver's own at `target` that it will replace, so that a
// file system that refuses modes leaves the file as the driver had it; otherwise private. Blocks: run it on a
// worker.
void writeExportText(const fs::path& staged, const fs::path& target, const std::string& text) {
  mode_t createdMode = kPrivateFileMode;
  struct stat info {};
  if (::lstat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) {
    createdMode = info.st_mode & 0777;
  }
  AtomicFileWriter file(staged, deliveredFileMode(target), createdMode);
  file.write(text);
  file.commit();
}

// Puts the finished file under the chosen name whole: renamed out of the export's own folder over whatever
// stood there. A file at the name is replaced, never written through, so another user's file (and every other
// name it has) keeps its bytes; where their folder lets no one replace it (a sticky one) the export fails and
// leaves it untouched. Blocks: run it on a worker.
void placeExport(const fs::path& staged, const fs::path& target) {
  fs::rename(staged, target);
  posix_files::syncFolder(target.parent_path());
}

}  // namespace

// ---- Wiring.

std::shared_ptr<DesktopSessionDataExport> DesktopSessionDataExport::resolve(Inputs inputs) {
  dataLog().info("Desktop session data export resolved.", {{"telemetry_source", inputs.streams != nullptr}});
  if (!inputs.streams) return nullptr;
  auto wiring = std::make_shared<DesktopSessionDataExport>();
  wiring->streams = inputs.streams;
  std::filesystem::path staging = inputs.exportDirectory;
  if (staging.empty()) {
    // A folder of this run alone: a fixed name in the shared temporary directory could be another user's.
    try {
      wiring->staging = std::make_shared<PrivateTemporaryFolder>(kDataExportStagingPrefix);
      staging = wiring->staging->path();
    } catch (const std::exception&) {
      dataLog().warning("No private folder for session data archives; archive exports fail until a restart.",
                        {{"errorType", db::errorTypeName(std::current_exception())}});
    }
  }
  wiring->archiveService = std::make_shared<session_export::FileSessionDataExportService>(inputs.storageRoot, staging,
                                                                                   std::move(inputs.manifest));
  wiring->openZipAt = [](fs::path path) { return session_export::openZipInteropArchiveSinkAt(std::move(path)); };
  wiring->reveal = std::move(inputs.reveal);
  return wiring;
}

QCoro::Task<void> DesktopSessionDataExport::ensureTelemetryOnDisk(SessionRecordingSummary session) const {
  auto source = streams;
  auto gps = source->loadGpsSamples(session);
  auto obd = source->loadObdSamples(session);
  auto heart = source->loadHeartRateSamples(session);
  auto can = source->loadCanBusChannels(session);
  co_await std::move(gps);
  co_await std::move(obd);
  co_await std::move(heart);
  co_await std::move(can);
}

// ---- View model.

DesktopSessionDataExportViewModel::DesktopSessionDataExportViewModel(std::shared_ptr<DesktopSessionDataExport> dataExport,
                                                                     DesktopSessionDataExportScope scope,
                                                                     QObject* parent)
    : QObject(parent), export_(std::move(dataExport)), scope_(std::move(scope)) {
  canInterop_ = !session_export::SessionBulkExportController::exportableSessions(scope_.sessions).empty();
  canArchive_ = scope_.kind == DesktopSessionDataExportScopeKind::session
                    ? !scope_.sessions.empty()
                    : !session_export::SessionBulkExportController::archivableSessions(scope_.sessions).empty();
}

DesktopSessionDataExportViewModel::~DesktopSessionDataExportViewModel() { dispose(); }

void DesktopSessionDataExportViewModel::dispose() {
  *disposed_ = true;
  if (controller_) QObject::disconnect(controller_.get(), nullptr, this, nullptr);
}

void DesktopSessionDataExportViewModel::notify() {
  if (!*disposed_) emit changed();
}

bool DesktopSessionDataExportViewModel::canCancel() const {
  return phase_ == DesktopSessionDataExportPhase::exporting && controller_ != nullptr;
}
int DesktopSessionDataExportViewModel::completedCount() const { return controller_ ? controller_->completed() : 0; }
int DesktopSessionDataExportViewModel::totalCount() const { return controller_ ? controller_->total() : 0; }
int DesktopSessionDataExportViewModel::skippedCount() const { return controller_ ? controller_->skipped() : 0; }

std::optional<double> DesktopSessionDataExportViewModel::progress() const {
  if (!controller_ || controller_->total() == 0) return std::nullopt;
  return static_cast<double>(controller_->completed()) / controller_->total();
}

LogFields DesktopSessionDataExportViewModel::fields(const std::string& label) const {
  LogFields out{{"scope", kindName(scope_.kind)},
                {"format", label},
                {"sessions", static_cast<int>(scope_.sessions.size())}};
  if (scope_.kind == DesktopSessionDataExportScopeKind::session && !scope_.sessions.empty()) {
    out.set("session", scope_.sessions.front().id);
  }
  return out;
}

QCoro::Task<std::optional<DesktopSaveChoice>> DesktopSessionDataExportViewModel::choose(DesktopSaveChooser chooser,
                                                                                        std::string name,
                                                                                        std::string label) {
  auto disposed = disposed_;
  const LogFields common = fields(label);
  choosing_ = true;
  notify();
  auto choosing = settle(chooser(std::move(name)));
  auto chosen = co_await std::move(choosing);
  std::optional<FileNameTooLong> tooLong;
  if (chosen.failed()) {
    try {
      std::rethrow_exception(chosen.error);
    } catch (const FileNameTooLong& refused) {
      tooLong = refused;
    } catch (...) {
    }
  }
  if (tooLong) {
    LogFields refused = common;
    refused.set("part", tooLong->part == FileNamePart::name ? "name" : "path");
    refused.set("bytes", static_cast<std::int64_t>(tooLong->bytes));
    refused.set("limit", static_cast<std::int64_t>(tooLong->limit));
    dataLog().info("Session data export refused the chosen name: the file system cannot hold it.", refused);
  }
  if (!*disposed) {
    choosing_ = false;
    if (tooLong) {
      // Told before any work is done: the export never starts under a name it could not put its file at.
      phase_ = DesktopSessionDataExportPhase::failed;
      failure_ = DesktopSessionDataExportFailure::nameTooLong;
      nameTooLong_ = tooLong;
    }
    notify();
  }
  if (tooLong) co_return std::nullopt;
  if (!chosen.failed() && !*chosen.value) {
    dataLog().info("Session data export abandoned at the save panel.", common);
  }
  co_return std::move(chosen).get();
}

void DesktopSessionDataExportViewModel::begin(bool archive, std::optional<session_export::InteropExportFormat> format) {
  phase_ = DesktopSessionDataExportPhase::exporting;
  archiving_ = archive;
  format_ = format;
  outputPath_.reset();
  failure_.reset();
  nameTooLong_.reset();
  notify();
}

QCoro::Task<void> DesktopSessionDataExportViewModel::run(DesktopSaveChoice chosen,
                                                         std::function<QCoro::Task<void>(fs::path staged)> work,
                                                         std::string label) {
  auto disposed = disposed_;
  const LogFields common = fields(label);
  // A quit while the file is being made waits for it (for as long as a quit waits for work).
  std::shared_ptr<void> exitHold;
  if (auto* guard = installedDesktopExitGuard()) exitHold = guard->holdExit();
  const fs::path target = chosen.path;
  // The export's own folder beside the chosen name; a folder that cannot be looked into fails the export here.
  auto naming = settleNow([&target] { return dataExportPartialFor(target); });
  const fs::path partial = naming.value.value_or(fs::path());
  // Noted on disk, with the name of the export's own folder, before that folder is made; kept until the export
  // ends whatever its outcome, and until its folder is gone.
  const auto markers = naming.failed() ? nullptr : export_->markers;
  static std::uint64_t markerNumber = 0;
  const std::string markerId =
      "data-export-" + std::to_string(Clock::current().nowMs()) + "-" + std::to_string(++markerNumber);
  if (markers) {
    markers->begin(DesktopDataExportMarker{markerId, chosen.path.string(), kindName(scope_.kind), label,
                                           Clock::current().nowMs(), false, partial.string()});
  }
  struct EndMarker {
    std::shared_ptr<DesktopDataExportMarkers> markers;
    std::string id;
    ~EndMarker() {
      if (markers) markers->end(id);
    }
  } endMarker{markers, markerId};
  dataLog().info("Session data export started.", common);
  auto controller = controller_;
  const bool single = scope_.kind == DesktopSessionDataExportScopeKind::session;
  // Set once the folder is made: a folder that stood at the name before (the make failed) is not ours to remove.
  auto made = std::make_shared<bool>(false);
  Settled<std::string> worked;
  if (naming.failed()) {
    worked.error = naming.error;
  } else {
    auto working = settleAction([work = std::move(work), partial, target, made]() -> QCoro::Task<std::string> {
      makeDataExportPartial(partial);
      *made = true;
      auto doing = work(partial / kStagedName);
      co_await std::move(doing);
      auto placing = WorkerPool::shared().run(&placeExport, partial / kStagedName, target);
      co_await std::move(placing);
      co_return target.string();
    });
    worked = co_await std::move(working);
  }
  // The export's folder goes, with what a failed, cancelled or cut-short export left in it.
  if (*made) {
    auto clearing = settle(WorkerPool::shared().run([partial] { return removeDataExportPartial(partial); }));
    co_await std::move(clearing);
  }
  std::optional<std::string> output;
  std::optional<DesktopSessionDataExportFailure> failure;
  bool cancelled = false;
  if (!worked.failed()) {
    output = *worked.value;
    LogFields done = common;
    if (!single && controller) {
      done.set("exported", controller->exported());
      done.set("skipped", controller->skipped());
    }
    dataLog().info("Session data export complete.", done);
  } else {
    try {
      std::rethrow_exception(worked.error);
    } catch (const ExportCancelled&) {
      cancelled = true;
      LogFields fieldsNow = common;
      fieldsNow.set("completed", controller ? controller->completed() : 0);
      fieldsNow.set("total", controller ? controller->total() : 0);
      dataLog().info("Session data export cancelled.", fieldsNow);
    } catch (const NothingExported& nothing) {
      failure = nothing.failure;
      LogFields fieldsNow = common;
      fieldsNow.set("reason", failureName(nothing.failure));
      dataLog().warning("Session data export produced no file.", fieldsNow);
    } catch (...) {
      failure = DesktopSessionDataExportFailure::failed;
      dataLog().reportable(std::current_exception(), StackTrace{}, "session_data_export_failed", std::nullopt,
                           withExportFailure(common, worked.error));
    }
    // Only a file this export created goes; a file the user chose to replace stays.
    if (chosen.created) {
      std::error_code error;
      if (fs::exists(chosen.path, error) && !fs::remove(chosen.path, error) && error) {
        dataLog().reportable(std::make_exception_ptr(fs::filesystem_error("discard", chosen.path, error)),
                             StackTrace{}, "session_data_export_discard_failed");
      }
    }
  }
  if (*disposed) co_return;
  outputPath_ = output;
  failure_ = failure;
  phase_ = cancelled ? DesktopSessionDataExportPhase::idle
                     : (failure ? DesktopSessionDataExportPhase::failed : DesktopSessionDataExportPhase::complete);
  archiving_ = false;
  format_.reset();
  notify();
}

QCoro::Task<void> DesktopSessionDataExportViewModel::exportInterop(session_export::InteropExportFormat format,
                                                                   DesktopSaveChooser chooser) {
  if (!canInterop_ || isBusy()) co_return;
  const std::string label(session_export::extensionOf(format));
  if (scope_.kind != DesktopSessionDataExportScopeKind::session) {
    auto bulk = exportBulk(std::move(chooser), label, session_export::SessionBulkExportController::archiveNameFor(format),
                           format);
    co_await std::move(bulk);
    co_return;
  }
  const SessionRecordingSummary session = scope_.sessions.front();
  auto choosing = choose(std::move(chooser), session_export::SessionDataExporter::interopFileName(session, format), label);
  const auto chosen = co_await std::move(choosing);
  if (!chosen) co_return;
  begin(false, format);
  auto streams = export_->streams;
  const fs::path target = chosen->path;
  auto running = run(
      *chosen,
      [streams, session, format, target](fs::path staged) -> QCoro::Task<void> {
        auto loading = session_export::loadSessionInteropStreams(streams, session, format);
        auto loaded = co_await std::move(loading);
        session_export::SessionDataExporter exporter(nullptr, [staged, target](std::string, std::string text)
                                                           -> QCoro::Task<std::optional<std::string>> {
          auto writing = WorkerPool::shared().run(&writeExportText, staged, target, std::move(text));
          co_await std::move(writing);
          std::optional<std::string> saved = staged.string();
          co_return saved;
        });
        auto exporting = exporter.exportInterop(format, session, std::move(loaded));
        const auto saved = co_await std::move(exporting);
        if (!saved) throw NothingExported{DesktopSessionDataExportFailure::noGps};
      },
      label);
  co_await std::move(running);
}

QCoro::Task<void> DesktopSessionDataExportViewModel::exportArchive(DesktopSaveChooser chooser) {
  if (!canArchive_ || isBusy()) co_return;
  if (scope_.kind != DesktopSessionDataExportScopeKind::session) {
    auto bulk = exportBulk(std::move(chooser), "archive", session_export::SessionBulkExportController::kDataArchivesName,
                           std::nullopt);
    co_await std::move(bulk);
    co_return;
  }
  const SessionRecordingSummary session = scope_.sessions.front();
  auto choosing = choose(std::move(chooser), session_export::SessionDataExporter::archiveFileName(session), "archive");
  const auto chosen = co_await std::move(choosing);
  if (!chosen) co_return;
  begin(true, std::nullopt);
  auto wiring = export_;
  auto running = run(
      *chosen,
      [wiring, session](fs::path staged) -> QCoro::Task<void> {
        auto ensuring = wiring->ensureTelemetryOnDisk(session);
        co_await std::move(ensuring);
        session_export::SessionDataExporter exporter(wiring->archiveService, [](std::string name, std::string text) {
          return session_export::writeInteropExportTempFile(std::move(name), std::move(text));
        });
        auto archiving = exporter.exportArchive(session);
        const session_export::SessionDataExport archive = co_await std::move(archiving);
        try {
          moveExportOnto(archive.path, staged);
        } catch (...) {
          std::error_code ignored;
          fs::remove(archive.path, ignored);
          throw;
        }
      },
      "archive");
  co_await std::move(running);
}

QCoro::Task<void> DesktopSessionDataExportViewModel::exportBulk(DesktopSaveChooser chooser, std::string label,
                                                                std::string suggestedName,
                                                                std::optional<session_export::InteropExportFormat> format) {
  auto disposed = disposed_;
  auto choosing = choose(std::move(chooser), suggestedName, label);
  const auto chosen = co_await std::move(choosing);
  if (!chosen || *disposed) co_return;
  const fs::path target = chosen->path;
  // Where the zip is written, in the export's own folder, is known once the export starts.
  auto stagedAt = std::make_shared<fs::path>();
  auto open = export_->openZipAt;
  auto controller = std::make_shared<session_export::SessionBulkExportController>(
      export_->streams, export_->archiveService,
      [open, stagedAt](std::string) { return open(*stagedAt); });
  connect(controller.get(), &session_export::SessionBulkExportController::changed, this,
          &DesktopSessionDataExportViewModel::notify);
  controller_ = controller;
  begin(!format, format);
  const auto sessions = scope_.sessions;
  auto running = run(
      *chosen,
      [controller, format, sessions, target, stagedAt](fs::path staged) -> QCoro::Task<void> {
        *stagedAt = std::move(staged);
        std::optional<std::string> written;
        if (format) {
          auto exporting = controller->exportAll(*format, sessions);
          written = co_await std::move(exporting);
        } else {
          auto exporting = controller->exportAllArchives(sessions);
          written = co_await std::move(exporting);
        }
        if (written) {
          setDeliveredFileMode(*written, target);
          co_return;
        }
        if (controller->phase() == session_export::SessionBulkExportPhase::idle) throw ExportCancelled{};
        const auto kind = controller->errorKind();
        if (kind == session_export::SessionBulkExportErrorKind::noSessions) {
          throw NothingExported{DesktopSessionDataExportFailure::noSessions};
        }
        if (kind == session_export::SessionBulkExportErrorKind::unavailable) {
          throw NothingExported{DesktopSessionDataExportFailure::unavailable};
        }
        // What ended the zip is the export's failure, told with its reason.
        if (const auto error = controller->error()) std::rethrow_exception(error);
        throw NothingExported{DesktopSessionDataExportFailure::failed};
      },
      label);
  co_await std::move(running);
  // A dialog closed during a quit's wait took this model with it; the export went on to its end all the same.
  if (!*disposed) QObject::disconnect(controller.get(), nullptr, this, nullptr);
}

void DesktopSessionDataExportViewModel::cancel() {
  if (controller_) controller_->cancel();
}

QCoro::Task<void> DesktopSessionDataExportViewModel::reveal() {
  if (!outputPath_ || !export_->reveal) co_return;
  auto revealing = export_->reveal(*outputPath_);
  co_await std::move(revealing);
}

}  // namespace quorvane::desktop
