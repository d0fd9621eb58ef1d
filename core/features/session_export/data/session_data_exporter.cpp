/*
 * Turns one session's recorded streams into an interop file, or passes the request on to the
 * archive service. Streams are loaded first, with GPS deciding whether the others are needed; the
 * exporter then encodes them on a worker and gives the text to a save callback. Having no GPS
 * samples is an answer, not an error: it travels as an empty optional and ends the export before
 * saving. The two write functions at the end take a name and a text and answer with a path, the
 * shape that callback has.
 */
#include "core/features/session_export/data/session_data_exporter.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "core/features/session/data/obd_time_corrector.h"
#include "core/features/session/domain/synthetic_gear_fill.h"
#include "core/platform/async/atomic_write_string.h"
#include "core/platform/async/settled.h"
#include "core/platform/async/worker_pool.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::session_export {
namespace {

const AppLogger& exporterLog() { return AppLog::of("session_data_export"); }

// Replaces a null list by an empty one, so that later steps can dereference the pointer without a
// check of their own.
template <typename Sample>
std::shared_ptr<samples::SampleList<Sample>> orEmpty(std::shared_ptr<samples::SampleList<Sample>> list) {
  if (list) return list;
  return samples::StoredSampleList<Sample>::of({});
}

// Heart rate is a nice-to-have in an export: an ordinary load failure leaves it out; a programming error
// still surfaces.
QCoro::Task<samples::HeartRateSampleListPtr> loadHeartRateForExport(std::shared_ptr<session::SessionStreamSource> source,
                                                                    SessionRecordingSummary summary) {
  auto loading = source->loadHeartRateSamples(summary);
  // Settled so that the failure arrives as a value and can be sorted by type below.
  auto loaded = co_await settle(std::move(loading));
  if (!loaded.failed()) {
    samples::HeartRateSampleListPtr rows = std::move(loaded).get();
    co_return orEmpty(std::move(rows));
  }
  // Rethrown only to choose by type. std::logic_error derives from std::exception, so its handler
  // has to come first; the other way round, programming errors would be logged and swallowed.
  try {
    std::rethrow_exception(loaded.error);
  } catch (const std::logic_error&) {
    throw;
  } catch (const std::exception&) {
    exporterLog().warning("Heart rate failed to load for an interop export; exporting without it.",
                          {{"session", summary.id}, {"error", db::errorTypeName(loaded.error)}});
  }
  // Reached only after a logged failure; the export then sees a session without heart rate.
  co_return samples::StoredSampleList<samples::SessionHeartRateSample>::of({});
}

// Takes its arguments by value so the worker holds its own list pointer and summary while the
// caller is suspended.
samples::TelemetrySampleListPtr fillGearsForExport(samples::TelemetrySampleListPtr rows,
                                                   SessionRecordingSummary summary) {
  return session::fillMissingSyntheticGears(rows, summary);
}

// Replaces byte for byte without collapsing runs, and treats "." as unsafe: "run 1..2" becomes
// "run_1__2". A two-byte UTF-8 character becomes two underscores. The length stays that of the
// key.
std::string fileSafeKey(const SessionRecordingSummary& summary) {
  std::string key = summary.storageKey();
  for (char& c : key) {
    const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == '-';
    if (!safe) c = '_';
  }
  return key;
}

// Only a plain name: the file must land in the private folder, nowhere else.
void refuseUnlessPlainFileName(const std::string& fileName) {
  // The explicit length 3 puts the NUL byte into the searched set; built from the plain literal,
  // the string would stop before it. A NUL inside the name would otherwise cut it short once it is
  // passed on as a C string.
  if (fileName.empty() || fileName == "." || fileName == ".." ||
      fileName.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
    throw std::invalid_argument("An export file name must be a plain file name.");
  }
}

// Blocking, so it is run on a worker. The folder gets a unique name of its own, so two exports
// with the same file name do not collide.
std::string writeTextInPrivateFolder(std::string fileName, std::string text) {
  QTemporaryDir folder(QDir::tempPath() + "/quorvane-export-XXXXXX");
  if (!folder.isValid()) throw std::runtime_error("Cannot create a private temporary folder for the export.");
  // The folder has to outlive this function, because the caller still needs the file. The write
  // and close failures below switch removal back on, so that a partial file disappears with its
  // folder.
  folder.setAutoRemove(false);
  const std::filesystem::path path = std::filesystem::path(folder.path().toStdString()) / fileName;
  // O_EXCL makes the open fail if the name already exists and O_NOFOLLOW refuses a link, so the
  // text goes into a file created here. Mode 0600 keeps it to the owner, and O_CLOEXEC keeps the
  // descriptor out of programs started meanwhile.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "Cannot create the export file");
  std::size_t written = 0;
  // write may take fewer bytes than offered: if 4096 of 10000 are taken, the next round starts at
  // offset 4096 with 5904 left. An empty text skips the loop and leaves an empty file.
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    // Interrupted by a signal before anything was written; the same piece is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved first, because the close that follows may overwrite errno.
      const int error = errno;
      ::close(fd);
      folder.setAutoRemove(true);
      throw std::system_error(error, std::generic_category(), "Cannot write the export file");
    }
    written += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only on close, so the path is returned only after
  // close has succeeded.
  if (::close(fd) != 0) {
    folder.setAutoRemove(true);
    throw std::system_error(errno, std::generic_category(), "Cannot write the export file");
  }
  return path.string();
}

}  // namespace

// GPS is awaited alone because it decides whether the rest is worth loading.
QCoro::Task<SessionInteropStreams> loadSessionInteropStreams(std::shared_ptr<session::SessionStreamSource> source,
                                                             SessionRecordingSummary summary,
                                                             InteropExportFormat format) {
  SessionInteropStreams streams;
  auto gpsLoad = source->loadGpsSamples(summary);
  samples::GpsSampleListPtr gps = co_await std::move(gpsLoad);
  streams.gpsSamples = orEmpty(std::move(gps));
  // Set before the early return, so that the caller gets empty lists and not null ones on that
  // path too.
  streams.obdSamples = samples::StoredSampleList<samples::SessionTelemetrySample>::of({});
  streams.heartRateSamples = samples::StoredSampleList<samples::SessionHeartRateSample>::of({});
  if (streams.gpsSamples->empty() || format == InteropExportFormat::gpx) co_return streams;

  // QCoro tasks start when they are called, so all three loads are under way before the first one
  // is awaited and their waiting times can overlap.
  auto heartRateLoad = loadHeartRateForExport(source, summary);
  auto obdLoad = source->loadObdSamples(summary);
  auto canBusLoad = source->loadCanBusChannels(summary);
  samples::TelemetrySampleListPtr obd = co_await std::move(obdLoad);
  streams.canBusChannels = co_await std::move(canBusLoad);
  streams.heartRateSamples = co_await std::move(heartRateLoad);

  // Times are corrected before the gears are filled in, so the estimate works on the corrected
  // rows.
  samples::TelemetrySampleListPtr corrected = session::correctRecordedObdSamples(orEmpty(std::move(obd)), summary,
                                                                        std::string("interop_export"));
  auto filling = WorkerPool::shared().run(&fillGearsForExport, std::move(corrected), summary);
  samples::TelemetrySampleListPtr filled = co_await std::move(filling);
  streams.obdSamples = orEmpty(std::move(filled));
  co_return streams;
}

// A null archive service is accepted here; interop exports work without it and only
// `exportArchive` fails.
SessionDataExporter::SessionDataExporter(std::shared_ptr<const FileSessionDataExportService> archiveService,
                                         SaveCallback save)
    : archiveService_(std::move(archiveService)), save_(std::move(save)) {}

std::string SessionDataExporter::interopFileName(const SessionRecordingSummary& summary,
                                                 InteropExportFormat format) {
  return "quorvane-" + fileSafeKey(summary) + "." + std::string(extensionOf(format));
}

std::string SessionDataExporter::archiveFileName(const SessionRecordingSummary& summary) {
  return "quorvane-" + fileSafeKey(summary) + ".zip";
}

// Runs on the calling thread. Null OBD or heart-rate lists are read as empty, so streams put
// together by hand need only their GPS samples.
std::optional<std::string> SessionDataExporter::encodeInterop(InteropExportFormat format,
                                                              const SessionRecordingSummary& summary,
                                                              const SessionInteropStreams& streams) {
  if (!streams.gpsSamples || streams.gpsSamples->empty()) return std::nullopt;
  const auto obd = orEmpty(streams.obdSamples);
  const auto heartRate = orEmpty(streams.heartRateSamples);
  return encodeInteropSession(format, streams.canBusChannels, *streams.gpsSamples, *heartRate, *obd, summary);
}

QCoro::Task<std::optional<std::string>> SessionDataExporter::encodeInteropOffThread(InteropExportFormat format,
                                                                                    SessionRecordingSummary summary,
                                                                                    SessionInteropStreams streams) {
  // Checked here as well, so that a session without GPS does not occupy a worker just to learn
  // there is nothing to encode.
  if (!streams.gpsSamples || streams.gpsSamples->empty()) co_return std::nullopt;
  // `encodeInterop` takes references, so the lambda receives its arguments by value: the worker
  // then owns the summary and streams it reads, whatever happens to the awaiting coroutine.
  auto encoding = WorkerPool::shared().run(
      [](InteropExportFormat f, SessionRecordingSummary s, SessionInteropStreams loaded) {
        return encodeInterop(f, s, loaded);
      },
      format, std::move(summary), std::move(streams));
  co_return co_await std::move(encoding);
}

QCoro::Task<std::optional<std::string>> SessionDataExporter::exportInterop(InteropExportFormat format,
                                                                           SessionRecordingSummary summary,
                                                                           SessionInteropStreams streams) const {
  exporterLog().debug("Encoding interop export",
                      {{"format", std::string(extensionOf(format))},
                       {"gps_samples", static_cast<std::int64_t>(streams.gpsSamples ? streams.gpsSamples->size() : 0)},
                       {"obd_samples", static_cast<std::int64_t>(streams.obdSamples ? streams.obdSamples->size() : 0)},
                       {"can_channels", static_cast<std::int64_t>(streams.canBusChannels.channelKeys.size())},
                       {"heart_rate_samples",
                        static_cast<std::int64_t>(streams.heartRateSamples ? streams.heartRateSamples->size() : 0)}});
  // Must come before the next line, which moves the summary away.
  const std::string fileName = interopFileName(summary, format);
  auto encoding = encodeInteropOffThread(format, std::move(summary), std::move(streams));
  std::optional<std::string> text = co_await std::move(encoding);
  // Nothing was encoded, so the save callback is not called. Further down an empty optional can
  // also come from the callback itself, so the caller cannot tell the two cases apart.
  if (!text) co_return std::nullopt;
  auto saving = save_(fileName, std::move(*text));
  co_return co_await std::move(saving);
}

QCoro::Task<SessionDataExport> SessionDataExporter::exportArchive(SessionRecordingSummary summary) const {
  // Thrown inside a coroutine, so it reaches the caller when the task is awaited, not at the call.
  if (!archiveService_) throw std::logic_error("No session data archive service on this host.");
  auto exporting = archiveService_->exportSessionData(summary.storageKey());
  co_return co_await std::move(exporting);
}

QCoro::Task<std::optional<std::string>> writeInteropExportTempFile(std::string fileName, std::string text) {
  // Refused before any folder or file is created.
  refuseUnlessPlainFileName(fileName);
  auto writing = WorkerPool::shared().run(&writeTextInPrivateFolder, std::move(fileName), std::move(text));
  co_return co_await std::move(writing);
}

QCoro::Task<std::optional<std::string>> writeInteropExportFileIn(std::filesystem::path folder, std::string fileName,
                                                                 std::string text) {
  refuseUnlessPlainFileName(fileName);
  const std::filesystem::path file = folder / fileName;
  // `file` is copied into the task because it is needed again for the answer; the text, which may
  // be large, is moved.
  auto writing = WorkerPool::shared().run([file, text = std::move(text)] { writeStringAtomically(file, text); });
  co_await std::move(writing);
  co_return file.string();
}

}  // namespace quorvane::session_export
