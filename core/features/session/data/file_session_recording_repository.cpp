/*
 * Turns the telemetry files of a recorded session into rows in memory, and lists, deletes and
 * opens the session folders they live in. A load resolves the path named by the summary, checks
 * that it lies inside the root and exists, and hands plain paths and values to a job on the shared
 * worker pool. Large GPS and OBD files may be mapped, cut at line ends and decoded by several
 * workers at once, with a one-worker decode to fall back on. Jobs return counts beside their rows,
 * so that logging and the speed lag cache are handled after the await, where the summary is at
 * hand.
 */
#include "core/features/session/data/file_session_recording_repository.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/features/session/data/file_sample_writers.h"
#include "core/features/session/data/gps_speed_lag_cache.h"
#include "core/features/session/data/gps_stream_load.h"
#include "core/features/session/data/recorded_gps_stream_codec.h"
#include "core/features/session/data/session_recording_codec.h"
#include "core/features/session/data/session_telemetry_csv_codec.h"
#include "core/features/session/domain/obd_raw_resampler.h"
#include "core/features/session/domain/session_gps_time_placement.h"
#include "core/platform/async/worker_pool.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/storage/mapped_file.h"
#include "core/platform/storage/regular_file.h"
#include "core/platform/storage/session_folder.h"
#include "core/platform/text/uri_component.h"

namespace quorvane::session {

namespace fs = std::filesystem;

namespace {

const AppLogger& filesLog() { return AppLog::of("session_files"); }

// What the worker of a GPS load needs: file paths and plain values only.
struct GpsDecodeInput {
  fs::path gpsFile;
  // None when the session names no motion file or the named one is not present. When set, it also
  // keeps gps.csv from being decoded in pieces.
  std::optional<fs::path> motionFile;
  gps::GpsTimePlacementInput placement;
  // What the lag cache held for this file before the load; none when it had no entry.
  std::optional<gps::GpsSpeedLagMeasurement> speedLag;
};

// The whole GPS chain on one thread, shared by the pool job and computeJob. Motion is decoded
// first because the GPS decoder takes it as an argument.
JoinedGpsStream decodeGpsStream(const GpsDecodeInput& input) {
  std::optional<DecodedMotionStream> motion;
  if (input.motionFile) motion = decodeMotionStreamCsvFile(*input.motionFile);
  const DecodedGpsStream decoded = decodeRecordedGpsStreamCsvFile(input.gpsFile, motion);
  return decodeJoinedGpsStream(decoded, input.placement, input.speedLag);
}

// Takes its input by value, so the job owns it and does not depend on the frame of the coroutine
// that queued it.
JoinedGpsStream decodeGpsJob(GpsDecodeInput input) { return decodeGpsStream(input); }

// A sample file mapped and cut into one piece per worker, a megabyte or more each.
struct CsvFilePieces {
  // Holds the bytes that the pieces in `cut` point into, so it must live as long as any piece is
  // read.
  std::shared_ptr<const MappedFile> file;
  CsvPieces cut;
};

// 1,048,576 bytes. The division by it rounds down, so a file shorter than 2,097,152 bytes yields
// fewer than two pieces and is not cut.
constexpr std::size_t kSmallestCsvPiece = 1 << 20;

// None when the file is too small to share out or cannot be mapped: the one-worker road then decodes it
// (and reports why it cannot be read).
std::optional<CsvFilePieces> cutCsvFileJob(fs::path csvFile, int workers) {
  std::shared_ptr<const MappedFile> file;
  try {
    // A failed mapping is swallowed here on purpose of the result type: the caller reads none as
    // "decode it whole".
    file = MappedFile::open(csvFile);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const std::string_view bytes = file->bytes();
  // The smaller of the worker count and the number of whole megabytes: with 8 workers, a file of
  // 5.5 MiB gives min(8, 5) = 5 pieces, and one of 40 MiB gives 8. Raising `workers` to at least 1
  // before the cast keeps a negative count from turning into a huge unsigned one.
  const std::size_t pieces = std::min<std::size_t>(static_cast<std::size_t>(std::max(workers, 1)),
                                                   bytes.size() / kSmallestCsvPiece);
  if (pieces < 2) return std::nullopt;
  CsvPieces cut = cutCsvLinesEvenly(std::span<const char>(bytes.data(), bytes.size()), pieces);
  // Moving the shared pointer does not move the mapped bytes, so the spans in `cut` stay valid.
  return CsvFilePieces{std::move(file), std::move(cut)};
}

// The piece's pages leave the process once read, so the whole file is never held beside the decoded rows.
void releasePiece(const CsvFilePieces& pieces, std::size_t index) {
  const std::span<const char> piece = pieces.cut.pieces[index];
  // Turns the piece's address back into an offset in the mapping: a piece that starts 3,000,000
  // bytes in and is 1,500,000 long releases the range from 3,000,000 to 4,500,000.
  const auto begin = static_cast<std::size_t>(piece.data() - pieces.file->bytes().data());
  pieces.file->releaseRange(begin, begin + piece.size());
}

// A decoder gets the whole cut and an index, not just the bytes of its own piece.
template <typename Decoded>
using CsvPieceDecoder = Decoded (*)(const CsvPieces&, std::size_t);

template <typename Decoded>
Decoded decodeCsvPieceJob(std::shared_ptr<const CsvFilePieces> pieces, std::size_t index,
                          CsvPieceDecoder<Decoded> decodePiece) {
  // Decoding must finish before the pages are released. If it throws, the release is skipped and
  // the pages go when the mapping itself does. The by-value shared pointer keeps that mapping
  // alive for as long as this job runs.
  Decoded decoded = decodePiece(pieces->cut, index);
  releasePiece(*pieces, index);
  return decoded;
}

// Every piece of `pieces` decoded at once on the pool by `decodePiece`, in order. Every piece is awaited
// before a failure is passed on, so no worker is left writing into a finished call; the mapping leaves
// memory before this returns. None when another program shortened the file while it was read.
template <typename Decoded>
QCoro::Task<std::optional<std::vector<Decoded>>> decodeCsvPiecesOnWorkers(std::shared_ptr<const CsvFilePieces> pieces,
                                                                           CsvPieceDecoder<Decoded> decodePiece) {
  WorkerPool& pool = WorkerPool::shared();
  std::vector<QCoro::Task<Decoded>> jobs;
  jobs.reserve(pieces->cut.pieces.size());
  for (std::size_t i = 0; i < pieces->cut.pieces.size(); ++i) {
    // All jobs are handed to the pool before the first is awaited; awaiting inside this loop would
    // decode the pieces one after another.
    jobs.push_back(pool.run(&decodeCsvPieceJob<Decoded>, pieces, i, decodePiece));
  }
  std::vector<Decoded> decoded;
  decoded.reserve(jobs.size());
  std::exception_ptr failure;
  // Awaiting in index order keeps the results in file order whichever worker ends first: if piece
  // 2 is ready before piece 0, it is still appended third.
  for (auto& job : jobs) {
    try {
      Decoded piece = co_await std::move(job);
      decoded.push_back(std::move(piece));
    } catch (...) {
      // Only the first failure in piece order is kept. The loop goes on to await the remaining
      // jobs, whose rows are then dropped with the rest.
      if (!failure) failure = std::current_exception();
    }
  }
  // The finished jobs' copies of the mapping go with them, and the mapping itself leaves memory here.
  jobs.clear();
  // Read after all jobs have ended, so that it covers every piece, and before the reset below,
  // which gives up the pointer it is read through.
  const bool cutShort = pieces->file->wasCutShort();
  pieces.reset();
  // A decode failure takes precedence over the shortened-file answer.
  if (failure) std::rethrow_exception(failure);
  if (cutShort) co_return std::nullopt;
  co_return std::optional<std::vector<Decoded>>(std::move(decoded));
}

// Once joined, the pieces pass through the same decodeJoinedGpsStream step as a file decoded
// whole.
JoinedGpsStream joinGpsPiecesJob(std::vector<DecodedGpsStream> pieces, GpsDecodeInput input) {
  return decodeJoinedGpsStream(joinDecodedGpsPieces(std::move(pieces)), input.placement, input.speedLag);
}

// A session without a motion file: gps.csv is decoded in pieces on several workers at once, joined and put
// through the load chain on one.
QCoro::Task<JoinedGpsStream> decodeGpsOnWorkers(GpsDecodeInput input) {
  WorkerPool& pool = WorkerPool::shared();
  // The piece decoder has no parameter for motion rows, so a session with a motion file is decoded
  // whole. With fewer than two threads, cutting would gain nothing.
  if (input.motionFile || pool.maxThreads() < 2) co_return co_await pool.run(&decodeGpsJob, std::move(input));
  // `input.gpsFile` is passed without a move because `input` is still needed, either for the
  // fallback or for the join.
  std::optional<CsvFilePieces> pieces = co_await pool.run(&cutCsvFileJob, input.gpsFile, pool.maxThreads());
  if (!pieces) co_return co_await pool.run(&decodeGpsJob, std::move(input));
  // Ownership of the mapping moves into the new task. Were a copy kept in this frame, the mapping
  // would stay in memory through the join as well.
  auto decoding = decodeCsvPiecesOnWorkers<DecodedGpsStream>(
      std::make_shared<const CsvFilePieces>(std::move(*pieces)), &decodeGpsCsvPiece);
  pieces.reset();
  std::optional<std::vector<DecodedGpsStream>> decoded = co_await std::move(decoding);
  // Another program shortened the file while it was read: read it again the ordinary way.
  if (!decoded) co_return co_await pool.run(&decodeGpsJob, std::move(input));
  // The load chain is the one step left that cannot be shared out: it goes ahead of the OBD pieces still
  // queued, which then keep the other workers busy beside it.
  co_return co_await pool.runFirst(&joinGpsPiecesJob, std::move(*decoded), std::move(input));
}

// Counts carried back from the worker so that the caller, which has the summary, can write the log
// record.
struct ObdRebuildFacts {
  std::size_t rawRecordCount = 0;
  std::size_t rowCount = 0;
  std::size_t tickRowCount = 0;
};

struct DecodedObd {
  samples::TelemetrySampleListPtr rows;
  // Set only when the rows were rebuilt from raw records; its presence is what triggers the
  // rebuild log.
  std::optional<ObdRebuildFacts> rebuild;
};

DecodedObd decodeObdStream(const fs::path& obdFile, const std::optional<fs::path>& rawFile) {
  // obd.csv is decoded even when raw records exist, because the rebuild takes its rows as input
  // too.
  samples::TelemetrySampleListPtr tickRows = decodeObdSamplesCsvFile(obdFile);
  if (!rawFile) return {std::move(tickRows), std::nullopt};
  const ObdRawRecordTable::Ptr raw = decodeObdRawRecordsCsvFile(*rawFile);
  ObdRawRebuildResult rebuilt = rebuildObdSamplesFromRaw(*raw, tickRows);
  // Counted before the return statement moves the samples out; a null list counts as 0 rows.
  const std::size_t rowCount = rebuilt.samples ? rebuilt.samples->size() : 0;
  return {std::move(rebuilt.samples), ObdRebuildFacts{rebuilt.rawRecordCount, rowCount, rebuilt.tickRowCount}};
}

DecodedObd decodeObdJob(fs::path obdFile, std::optional<fs::path> rawFile) { return decodeObdStream(obdFile, rawFile); }

samples::TelemetrySampleListPtr joinObdPiecesJob(std::vector<samples::TelemetrySampleListPtr> pieces) {
  return joinDecodedObdPieces(std::move(pieces));
}

// obd.csv without raw vehicle records is decoded in pieces on several workers at once, as gps.csv is, and
// joined on one; with raw records (rebuilt against the whole file) it takes the one-worker road.
QCoro::Task<DecodedObd> decodeObdOnWorkers(fs::path obdFile, std::optional<fs::path> rawFile) {
  WorkerPool& pool = WorkerPool::shared();
  // The rebuild needs all raw records and all tick rows together, so a raw file rules out the cut.
  if (rawFile || pool.maxThreads() < 2) co_return co_await pool.run(&decodeObdJob, std::move(obdFile), std::move(rawFile));
  // Two pieces per worker: the GPS load chain takes a worker while they are decoded, and smaller pieces
  // keep the others busy up to its end.
  std::optional<CsvFilePieces> pieces = co_await pool.run(&cutCsvFileJob, obdFile, 2 * pool.maxThreads());
  // Here `rawFile` is known to be empty, so this fallback is a plain decode of obd.csv. With 4
  // threads the cut above asks for up to 8 pieces, and a file of 6.5 MiB gets min(8, 6) = 6.
  if (!pieces) co_return co_await pool.run(&decodeObdJob, std::move(obdFile), std::move(rawFile));
  auto decoding = decodeCsvPiecesOnWorkers<samples::TelemetrySampleListPtr>(
      std::make_shared<const CsvFilePieces>(std::move(*pieces)), &decodeObdCsvPiece);
  pieces.reset();
  std::optional<std::vector<samples::TelemetrySampleListPtr>> decoded = co_await std::move(decoding);
  // The file was shortened during the read, so the decoded pieces are discarded and the file is
  // decoded whole from the start.
  if (!decoded) co_return co_await pool.run(&decodeObdJob, std::move(obdFile), std::move(rawFile));
  samples::TelemetrySampleListPtr rows = co_await pool.run(&joinObdPiecesJob, std::move(*decoded));
  co_return DecodedObd{std::move(rows), std::nullopt};
}

void logObdRebuild(const SessionRecordingSummary& summary, const ObdRebuildFacts& facts) {
  filesLog().debug("Rebuilt OBD rows from the raw vehicle records.", {{"session_id", summary.id},
                                                                  {"tick_rows", facts.tickRowCount},
                                                                  {"raw_records", facts.rawRecordCount},
                                                                  {"rows", facts.rowCount}});
}

void logRepairedRows(const SessionRecordingSummary& summary, std::size_t repaired, std::size_t rows) {
  // Writes nothing for a load that repaired no rows, so the record marks only sessions that were
  // affected.
  if (repaired == 0) return;
  filesLog().debug(
      "Repaired GPS rows that share one device instant; derived g-force now comes from the row that opened each "
      "instant.",
      {{"session_id", summary.id}, {"repaired_rows", repaired}, {"rows", rows}});
}

std::optional<SessionRecordingSummary> readManifest(const fs::path& file) {
  // Only a regular file of bounded size: a FIFO planted here would hang the listing, a link to a device
  // would grow without end.
  const RegularFileRead read = readRegularFile(file);
  // A folder without a manifest is passed over without a log record; the other reasons for leaving
  // one out go through `refuse`.
  if (read.status == RegularFileStatus::missing) return std::nullopt;
  // Logs only the folder and file name, such as "abc/manifest.json", and returns none, so each
  // case below can log and leave in one statement.
  const auto refuse = [&](const char* reason) {
    filesLog().warning("A session manifest was left out of the list.",
                       {{"file", file.parent_path().filename().string() + "/" + file.filename().string()},
                        {"reason", reason}});
    return std::nullopt;
  };
  switch (read.status) {
    case RegularFileStatus::read:
      break;
    case RegularFileStatus::notRegular:
      return refuse("not a regular file");
    case RegularFileStatus::tooLarge:
      return refuse("too large");
    default:
      return refuse("unreadable");
  }
  // The last argument turns exceptions off: malformed text gives a discarded value, tested on the
  // next line. Well-formed JSON that is not an object, such as `[1]`, is refused there too.
  const Json json = Json::parse(read.bytes, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return refuse("damaged");
  return SessionRecordingCodec::decodeSession(json);
}

std::vector<SessionRecordingSummary> readManifests(fs::path sessionsDirectory) {
  std::vector<SessionRecordingSummary> sessions;
  // A root where no session was ever stored has no such directory, which means an empty list, not
  // an error; the iterator below would throw.
  if (!fs::exists(sessionsDirectory)) return sessions;
  for (const fs::directory_entry& entry : fs::directory_iterator(sessionsDirectory)) {
    // symlink_status does not follow links, so a link to a directory is skipped and only real
    // folders are listed.
    if (!fs::is_directory(entry.symlink_status())) continue;
    if (auto summary = readManifest(entry.path() / "manifest.json")) {
      // A manifest is listed under the folder it sits in, whatever id it names: deleting the session
      // must remove this folder, never another session's.
      const std::string folder = entry.path().filename().string();
      if (summary->storageKey() != folder) summary->localKey = folder;
      sessions.push_back(std::move(*summary));
    }
  }
  // Latest start first. Sessions with the same start keep the order in which the directory was
  // read.
  std::stable_sort(sessions.begin(), sessions.end(), [](const auto& a, const auto& b) {
    return a.startedAt.microsecondsSinceEpoch() > b.startedAt.microsecondsSinceEpoch();
  });
  return sessions;
}

void removeFolder(fs::path folder) {
  // Asking about the link itself lets a dangling link count as present and be removed. remove_all
  // deletes a link without following it, so the target's contents stay.
  if (fs::exists(fs::symlink_status(folder))) fs::remove_all(folder);
}

// Whether `candidate` stays inside `root` once `..` and links are resolved.
bool staysInside(const fs::path& root, const fs::path& candidate) {
  // weakly_canonical also accepts a path whose last parts do not exist yet, so a missing file can
  // still be placed. A path that cannot be resolved counts as outside.
  std::error_code ec;
  const fs::path base = fs::weakly_canonical(root, ec);
  if (ec) return false;
  const fs::path target = fs::weakly_canonical(candidate, ec);
  if (ec) return false;
  auto t = target.begin();
  // Compares whole path components, not text. With base /data/app and target /data/app2/x, "/" and
  // "data" match but "app2" differs from "app", so the answer is false, although the text starts
  // alike. The root itself counts as inside.
  for (auto b = base.begin(); b != base.end(); ++b) {
    if (b->empty()) continue;  // a trailing separator
    if (t == target.end() || *t != *b) return false;
    ++t;
  }
  return true;
}

// A member left empty means that stream is not decoded. `obdRawFile` is looked at only when
// `obdFile` is set.
struct ComputeInput {
  std::optional<GpsDecodeInput> gps;
  std::optional<fs::path> obdFile;
  std::optional<fs::path> obdRawFile;
  std::optional<fs::path> heartRateFile;
  std::optional<fs::path> canBusFile;
};

// The LoadedSession lives only inside the job, so what the logs and the lag cache need afterwards
// is copied into this.
struct GpsLoadFacts {
  gps::GpsDeliveryLagMeasurement deliveryLag;
  std::size_t droppedMotionRowCount = 0;
  std::size_t joinedMotionRowCount = 0;
  bool motionUnreadable = false;
  std::size_t repairedRowCount = 0;
  std::size_t rowCount = 0;
  gps::GpsSpeedAlignmentReport speedAlignment;
};

struct ComputeOutput {
  std::optional<GpsLoadFacts> gps;
  std::optional<ObdRebuildFacts> obdRebuild;
};

// Decodes the streams one after another and runs the body on the same worker. The body receives a
// reference to a local object, so it must not keep that reference after it returns. If a decode or
// the body throws, no output comes back, and the caller neither logs the load nor remembers the
// lag.
ComputeOutput computeJob(ComputeInput input, std::function<void(const LoadedSession&)> body) {
  ComputeOutput output;
  LoadedSession session;
  if (input.gps) {
    JoinedGpsStream stream = decodeGpsStream(*input.gps);
    const std::size_t rows = stream.samples ? stream.samples->size() : 0;
    // Copies the lag and alignment reports before the moves below hand them to the session; taken
    // afterwards, they could be empty.
    output.gps = GpsLoadFacts{stream.deliveryLag,     stream.droppedMotionRowCount, stream.joinedMotionRowCount,
                              stream.motionUnreadable, stream.repairedRowCount,      rows,
                              stream.speedAlignment};
    session.gpsRows = std::move(stream.samples);
    session.deliveryLag = std::move(stream.deliveryLag);
    session.speedAlignment = std::move(stream.speedAlignment);
  }
  if (input.obdFile) {
    DecodedObd obd = decodeObdStream(*input.obdFile, input.obdRawFile);
    session.obdSamples = std::move(obd.rows);
    output.obdRebuild = obd.rebuild;
  }
  if (input.heartRateFile) session.heartRateSamples = decodeHeartRateSamplesCsvFile(*input.heartRateFile);
  if (input.canBusFile) session.canBusChannels = decodeCanBusChannelsCsvFile(*input.canBusFile);
  // Gives the body the same empty lists that the single-stream loads return for an absent stream,
  // in place of null pointers.
  if (!session.gpsRows) session.gpsRows = emptyGpsRows();
  if (!session.obdSamples) session.obdSamples = emptyObdRows();
  if (!session.heartRateSamples) session.heartRateSamples = emptyHeartRateRows();
  body(session);
  return output;
}

}  // namespace

FileSessionRecordingRepository::FileSessionRecordingRepository(fs::path root) : root_(std::move(root)) {}

// Order matters here: the scheme is cut off, then escapes are undone, and only then is the path
// checked. An escaped "%2E%2E/x" is thus judged as "../x". A relative "sessions/k/gps.csv" is
// placed under the root, while an absolute path is accepted if it lies inside it.
std::optional<fs::path> FileSessionRecordingRepository::sampleFile(const std::string& localPath) const {
  std::string text = localPath;
  bool isFileUri = false;
  if (text.starts_with("file://")) {
    text.erase(0, 7);
    isFileUri = true;
  }
  // The path is a URI reference: its escapes are undone (a broken one is kept as written).
  if (auto decoded = decodeUriComponent(text)) text = std::move(*decoded);
  // The file system would cut the path at a NUL byte, after the checks below looked at all of it.
  if (text.empty() || text.find('\0') != std::string::npos) return std::nullopt;
  fs::path file(text);
  if (isFileUri && !file.is_absolute()) return std::nullopt;
  if (!file.is_absolute()) file = root_ / file;
  file = file.lexically_normal();
  if (!staysInside(root_, file)) return std::nullopt;
  return file;
}

// Answers whether the file can be read and, if not, logs the one reason that fits. The order of
// the tests decides which: refused path, then pending download, then missing file.
bool FileSessionRecordingRepository::sampleFilePresent(const std::optional<fs::path>& file,
                                                       const SessionRecordingSummary& summary,
                                                       const std::string& streamId, bool namesSession) const {
  std::error_code ec;
  // The error code overload makes a failed query count as absent instead of throwing.
  if (file && fs::is_regular_file(*file, ec)) return true;
  LogFields fields;
  if (namesSession) fields.set("session_id", summary.id);
  fields.set("stream", streamId);
  // No path at this point means sampleFile refused the name, as opposed to a good path with
  // nothing behind it.
  if (!file) {
    filesLog().warning("A telemetry file named by the session lies outside the data folder and was refused; "
                       "serving the stream empty.",
                       std::move(fields));
    return false;
  }
  // Tested before the missing-file cases because absence is expected until the download has run,
  // so it is logged at debug level, not as a warning.
  if (summary.hasUndownloadedCloudTelemetry()) {
    filesLog().debug("Telemetry read before its cloud download; serving the stream empty.", std::move(fields));
    return false;
  }
  bool restorable = false;
  for (const auto& stream : summary.normalizedTelemetryStreams()) {
    // A storage path on the stream of the same id is what tells a file that can be restored from
    // one that is simply missing.
    if (stream.streamId == streamId && stream.storagePath) {
      restorable = true;
      break;
    }
  }
  if (!restorable) {
    filesLog().warning("A telemetry file named by the session is missing on disk; serving the stream empty.",
                  std::move(fields));
  } else {
    filesLog().warning("Telemetry is missing on disk but the cloud still holds it; a restore is owed.", std::move(fields));
  }
  return false;
}

std::optional<fs::path> FileSessionRecordingRepository::presentStreamFile(const SessionRecordingSummary& summary,
                                                                           const std::string& streamId) const {
  std::optional<std::string> localPath;
  // The paths of gps and obd come from the summary's own fields; other ids are looked up in its
  // stream list.
  if (streamId == "gps") {
    localPath = summary.gpsDataPath;
  } else if (streamId == "obd") {
    localPath = summary.obdDataPath;
  } else if (const auto stream = summary.streamById(streamId)) {
    localPath = stream->localPath;
  }
  // A stream the summary never named is not a fault, so none is returned without a log record.
  if (!localPath) return std::nullopt;
  const auto file = sampleFile(*localPath);
  if (!sampleFilePresent(file, summary, streamId)) return std::nullopt;
  return file;
}

std::optional<fs::path> FileSessionRecordingRepository::motionFileFor(const SessionRecordingSummary& summary) const {
  const auto stream = summary.streamById("motion");
  if (!stream || !stream->localPath) return std::nullopt;
  const auto file = sampleFile(*stream->localPath);
  // The last argument leaves the session id out of the log record for a motion file.
  if (!sampleFilePresent(file, summary, "motion", false)) return std::nullopt;
  return file;
}

QCoro::Task<std::vector<SessionRecordingSummary>> FileSessionRecordingRepository::loadSessions() {
  co_return co_await WorkerPool::shared().run(&readManifests, sessionsDirectory(root_));
}

QCoro::Task<void> FileSessionRecordingRepository::deleteSession(SessionRecordingSummary summary) {
  // Uses the storage key, which readManifests has matched to the folder name for listed legacy
  // sessions.
  const fs::path folder = sessionFolderPath(root_, summary.storageKey());
  co_await WorkerPool::shared().run(&removeFolder, folder);
}

QCoro::Task<samples::GpsSampleListPtr> FileSessionRecordingRepository::loadGpsSamples(SessionRecordingSummary summary) {
  const RecordedGpsStream stream = co_await loadRecordedGpsStream(std::move(summary));
  co_return stream.rows;
}

QCoro::Task<RecordedGpsStream> FileSessionRecordingRepository::loadRecordedGpsStream(SessionRecordingSummary summary) {
  if (!summary.gpsDataPath) co_return RecordedGpsStream{0, emptyGpsRows()};
  const auto gpsFile = presentStreamFile(summary, "gps");
  if (!gpsFile) co_return RecordedGpsStream{0, emptyGpsRows()};
  // Taken once, before the file is read, and used for both the lookup and the remember below. A
  // measurement is therefore filed under the state seen before the decode, even if the file
  // changes meanwhile.
  const GpsFileStatus status = GpsFileStatus::of(*gpsFile);
  GpsDecodeInput input{*gpsFile, motionFileFor(summary), gpsTimePlacementInputFor(summary),
                       GpsSpeedLagCache::shared().lookup(*gpsFile, status)};
  const JoinedGpsStream stream = co_await decodeGpsOnWorkers(std::move(input));
  GpsSpeedLagCache::shared().remember(*gpsFile, status, stream.speedAlignment.measurement);
  const std::size_t rows = stream.samples ? stream.samples->size() : 0;
  logRepairedRows(summary, stream.repairedRowCount, rows);
  samples::GpsSampleListPtr samples = finishGpsStreamLoad(stream, "session_files", summary);
  co_return RecordedGpsStream{stream.joinedMotionRowCount, samples ? samples : emptyGpsRows()};
}

QCoro::Task<samples::TelemetrySampleListPtr> FileSessionRecordingRepository::loadObdSamples(
    SessionRecordingSummary summary) {
  if (!summary.obdDataPath) co_return emptyObdRows();
  const auto obdFile = presentStreamFile(summary, "obd");
  if (!obdFile) co_return emptyObdRows();
  std::optional<fs::path> rawFile;
  // Asked for only once obd.csv is known to be present. If the raw file is named but missing,
  // `rawFile` stays empty and the rows of obd.csv are served as they are.
  if (const auto raw = summary.streamById("obd_raw"); raw && raw->localPath) rawFile = presentStreamFile(summary, "obd_raw");
  const DecodedObd decoded = co_await decodeObdOnWorkers(*obdFile, rawFile);
  if (decoded.rebuild) logObdRebuild(summary, *decoded.rebuild);
  co_return decoded.rows ? decoded.rows : emptyObdRows();
}

QCoro::Task<samples::HeartRateSampleListPtr> FileSessionRecordingRepository::loadHeartRateSamples(
    SessionRecordingSummary summary) {
  const auto file = presentStreamFile(summary, "heart_rate");
  if (!file) co_return emptyHeartRateRows();
  // The file was checked on the calling side, so the worker receives just a path.
  co_return co_await WorkerPool::shared().run(&decodeHeartRateSamplesCsvFile, *file);
}

QCoro::Task<SessionCanBusChannelData> FileSessionRecordingRepository::loadCanBusChannels(
    SessionRecordingSummary summary) {
  const auto file = presentStreamFile(summary, "can_bus");
  if (!file) co_return SessionCanBusChannelData{};
  co_return co_await WorkerPool::shared().run(&decodeCanBusChannelsCsvFile, *file);
}

QCoro::Task<GpsSampleWriter::Ptr> FileSessionRecordingRepository::openGpsSampleWriter(std::string storageKey) {
  // Nothing is awaited here, so the folder is created on the calling thread and not on the pool;
  // the other three open methods do the same.
  co_return openGpsSampleFileWriter(root_, storageKey);
}

QCoro::Task<ObdSampleWriter::Ptr> FileSessionRecordingRepository::openObdSampleWriter(std::string storageKey) {
  co_return openObdSampleFileWriter(root_, storageKey);
}

QCoro::Task<HeartRateSampleWriter::Ptr> FileSessionRecordingRepository::openHeartRateSampleWriter(
    std::string storageKey) {
  co_return openHeartRateSampleFileWriter(root_, storageKey);
}

QCoro::Task<CanBusSampleWriter::Ptr> FileSessionRecordingRepository::openCanBusSampleWriter(
    std::string storageKey, std::vector<std::string> columnNames) {
  co_return openCanBusSampleFileWriter(root_, storageKey, std::move(columnNames));
}

// Paths are resolved and missing files logged first, then one job decodes everything and runs the
// body, and the remaining logs follow. Unlike the single-stream loads, it does not cut files into
// pieces.
QCoro::Task<void> FileSessionRecordingRepository::runOverLoadedSession(
    SessionRecordingSummary summary, std::function<void(const LoadedSession&)> body, LoadedSessionStreams streams) {
  ComputeInput input;
  std::optional<fs::path> gpsFile;
  std::optional<GpsFileStatus> gpsStatus;
  if (summary.gpsDataPath) gpsFile = presentStreamFile(summary, "gps");
  std::optional<fs::path> motionFile;
  // `gpsStatus` is set exactly when `gpsFile` is. The dereferences further down rely on this,
  // since `output.gps` is filled only when `input.gps` was.
  if (gpsFile) {
    gpsStatus = GpsFileStatus::of(*gpsFile);
    motionFile = motionFileFor(summary);
  }
  if (summary.obdDataPath) input.obdFile = presentStreamFile(summary, "obd");
  // Without obd.csv the raw records would not be used, so their file is not looked up and no
  // warning about it is logged.
  if (input.obdFile) {
    if (const auto raw = summary.streamById("obd_raw"); raw && raw->localPath) {
      input.obdRawFile = presentStreamFile(summary, "obd_raw");
    }
  }
  input.heartRateFile = presentStreamFile(summary, "heart_rate");
  // Skipping the lookup, and not just the decode, also avoids a log record about a stream nobody
  // asked for.
  if (streams.canBus) input.canBusFile = presentStreamFile(summary, "can_bus");
  if (gpsFile) {
    input.gps = GpsDecodeInput{*gpsFile, motionFile, gpsTimePlacementInputFor(summary),
                               GpsSpeedLagCache::shared().lookup(*gpsFile, *gpsStatus)};
  }

  ComputeOutput output = co_await WorkerPool::shared().run(&computeJob, std::move(input), std::move(body));

  if (output.gps) {
    const GpsLoadFacts& facts = *output.gps;
    // Reached only after the body has finished; a later load of the unchanged file can then be
    // given this measurement.
    GpsSpeedLagCache::shared().remember(*gpsFile, *gpsStatus, facts.speedAlignment.measurement);
    logRepairedRows(summary, facts.repairedRowCount, facts.rowCount);
    logGpsStreamMotionJoin(facts.droppedMotionRowCount, facts.joinedMotionRowCount, "session_files",
                           facts.motionUnreadable);
    logGpsStreamLoad(facts.deliveryLag, "session_files", facts.rowCount, summary, facts.speedAlignment);
  }
  if (output.obdRebuild) logObdRebuild(summary, *output.obdRebuild);
}

}  // namespace quorvane::session
