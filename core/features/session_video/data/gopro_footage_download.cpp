// The download half of the GoPro import: one camera file with resume and retries, and a whole match with
// its link saves and rollback.

#include <QRegularExpression>
#include <cmath>
#include <filesystem>
#include <iomanip>
#include <sstream>

#include "core/features/session_video/data/gopro_media_import_service.h"
#include "core/features/session_video/data/video_import_log_values.h"
#include "core/features/session_video/domain/imported_clip_append.h"
#include "core/features/session_video/domain/usb_volume.h"
#include "core/platform/async/settled.h"
#include "core/platform/async/worker_pool.h"
#include "core/platform/database/error_text.h"
#include "core/platform/database/state_error.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/paths/private_storage.h"
#include "core/platform/storage/random_access_file.h"

namespace quorvane::session_video {

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

const AppLogger& downloadLog() { return AppLog::of("gopro_video_import"); }

// An absent value prints as "unknown", while a stored 0 prints as "0 byte(s)", so the log keeps
// the two apart.
std::string optionalBytes(const std::optional<std::int64_t>& value) {
  return value ? std::to_string(*value) + " byte(s)" : "unknown";
}

// Sorts a failure by rethrowing it into typed handlers. The status type is caught first, so a
// wrong status or resume offset stays final even if that type derives from the general HTTP one.
// Failures of other types, such as a disk error, land in the last handler and end the download.
bool retryableTransportFailure(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const GoProDownloadStatusException&) {
    return false;
  } catch (const GoProHttpException&) {
    return true;
  } catch (...) {
    return false;
  }
}

// Copies the exception into the caller's `holder` and returns a pointer into that copy, or null
// when the error is of another type. The pointer is good only while `holder` lives and is not
// refilled, so callers declare the holder just outside the test.
template <typename T>
const T* caught(const std::exception_ptr& error, std::optional<T>& holder) {
  try {
    std::rethrow_exception(error);
  } catch (const T& e) {
    holder.emplace(e);
    return &*holder;
  } catch (...) {
    return nullptr;
  }
}

// A missing or unreadable file counts as 0 bytes, which makes the next attempt start from the
// beginning without a range header.
std::int64_t partFileLength(const fs::path& file) {
  std::error_code error;
  const auto size = fs::file_size(file, error);
  return error ? 0 : static_cast<std::int64_t>(size);
}

// One block of the body on its way to disk. A download holds two, one filling while the other is written,
// and hands each back and forth until it ends: the body's chunks are copied in and freed at once, so the heap
// keeps reusing the same few regions rather than spreading a block's worth of live chunks over new pages.
using BodyBlock = std::vector<char>;

// Writes the block and gives it back empty, its storage kept for the next one. Taken by reference: the worker
// pool calls with the arguments it was handed (moved into the job), so the block's storage travels, uncopied.
// Each block's pages go to the disk while the next ones arrive, so the closing sync finds little left to write.
BodyBlock writeBlockTo(const std::shared_ptr<PosixFile>& file, BodyBlock& block) {
  file->write(std::span(reinterpret_cast<const std::uint8_t*>(block.data()), block.size()));
  file->startWriteback();
  // Clearing a vector leaves its capacity alone, so the next fill needs no new allocation.
  block.clear();
  // `block` is a reference, so a plain return would copy it; the move hands the storage itself to
  // the result.
  return std::move(block);
}

void syncAndCloseFile(std::shared_ptr<PosixFile> file) {
  file->sync();
  file->close();
}

// The statistics of one file over all its attempts, timed on the service's clock.
struct ThroughputTracker {
  const Clock* clock;
  std::int64_t startedMicros;
  std::int64_t sampleIntervalMs;
  // Counts received bytes over all attempts. Bytes fetched again after a restart count twice, so
  // this can exceed the size of the finished file.
  std::int64_t transferredBytes = 0;
  std::int64_t chunkCount = 0;
  // `sampledBytes` and `sampledAtMs` mark where the last progress sample was taken; the next one
  // reports the difference from there.
  std::int64_t sampledBytes = 0;
  std::int64_t sampledAtMs = 0;
  std::int64_t lastChunkAtMs = 0;
  bool awaitingFirstChunk = true;
  std::int64_t longestStallMs = 0;
  std::int64_t flushWaitMs = 0;

  std::int64_t nowMs() const { return (clock->nowMicros() - startedMicros) / 1000; }
  // Averages over the whole time since the start, including retry delays and waits for the disk.
  // For example, 5,000,000 bytes after 2,000 ms give 2,500,000 per second. Under one millisecond
  // the result is 0, which avoids dividing by zero.
  std::int64_t averageBytesPerSecond() const {
    const std::int64_t elapsed = nowMs();
    return elapsed < 1 ? 0 : transferredBytes * 1000 / elapsed;
  }
  std::string summary() const {
    return "elapsed=" + std::to_string(nowMs() / 1000) + "s, averageBytesPerSecond=" +
           std::to_string(averageBytesPerSecond()) + ", longestStallMs=" + std::to_string(longestStallMs) +
           ", flushWaitMs=" + std::to_string(flushWaitMs);
  }
  // A progress sample when one is due.
  std::optional<std::string> recordChunk(std::int64_t bytes) {
    const std::int64_t now = nowMs();
    // The first chunk of an attempt has no predecessor, so its gap is not a stall. With chunks at
    // 100, 350 and 400 ms the gaps are 250 and 50, and the longest stall is 250.
    if (awaitingFirstChunk) {
      awaitingFirstChunk = false;
    } else if (now - lastChunkAtMs > longestStallMs) {
      longestStallMs = now - lastChunkAtMs;
    }
    lastChunkAtMs = now;
    ++chunkCount;
    transferredBytes += bytes;
    // Samples are driven by chunks, not by a timer. With an interval of 1,000 ms and the last
    // sample at 0, a chunk at 900 ms gives nothing and one at 1,050 ms gives a sample covering
    // 1,050 ms.
    if (now - sampledAtMs < sampleIntervalMs) return std::nullopt;
    const std::int64_t intervalBytes = transferredBytes - sampledBytes;
    const std::int64_t intervalMs = now - sampledAtMs;
    // The next interval starts at this chunk rather than on a fixed grid, so a long silence
    // produces one sample and not a burst.
    sampledAtMs = now;
    sampledBytes = transferredBytes;
    return "transferred=" + std::to_string(transferredBytes) + " byte(s) in " + std::to_string(now / 1000) +
           "s, intervalBytesPerSecond=" + std::to_string(intervalMs < 1 ? 0 : intervalBytes * 1000 / intervalMs) +
           ", averageBytesPerSecond=" + std::to_string(averageBytesPerSecond()) +
           ", longestStallMs=" + std::to_string(longestStallMs) + ", flushWaitMs=" + std::to_string(flushWaitMs) +
           ", chunks=" + std::to_string(chunkCount);
  }
  // Awaits a block write and books the time as disk wait. The outcome is settled first so that the
  // counters are updated for a failed write too; `get()` then passes the failure on.
  template <typename T>
  QCoro::Task<T> awaitFlush(QCoro::Task<T> write) {
    const std::int64_t before = nowMs();
    auto outcome = co_await settle(std::move(write));
    flushWaitMs += nowMs() - before;
    // Moving the chunk time forward keeps the disk wait out of the next chunk gap, which would
    // otherwise show up as a network stall.
    lastChunkAtMs = nowMs();
    co_return std::move(outcome).get();
  }
};

// The open partial file of one attempt, its filling block and its one write in flight (which gives its block
// back when awaited).
struct AttemptFile {
  // Null until the attempt has opened the file and again once it is closed, which is how the
  // failure path knows whether there is anything to flush and close.
  std::shared_ptr<PosixFile> file;
  BodyBlock block;
  // Holds at most one write. It is emptied before the task is awaited, so a task is never awaited
  // twice.
  std::optional<QCoro::Task<BodyBlock>> pending;
};

}  // namespace

// Turns an HTTP failure into a disconnect error when the active USB address is no longer among the
// scanner's candidates. In every other case it returns the very same pointer, and `downloadFile`
// relies on that by comparing pointers to learn whether the camera has gone.
std::exception_ptr GoProMediaImportService::mapUsbTransportError(std::exception_ptr error) {
  if (transport_ != VideoImportTransport::usb) return error;
  bool transportFailure = false;
  try {
    std::rethrow_exception(error);
  } catch (const GoProHttpException&) {
    transportFailure = true;
  } catch (...) {
  }
  if (!transportFailure) return error;
  std::vector<QUrl> candidates;
  // If the scan itself throws, the list stays empty, so the active address is not found and the
  // failure is treated as a disconnect.
  try {
    candidates = scanner_->candidateBaseUris();
  } catch (...) {
  }
  if (std::find(candidates.begin(), candidates.end(), activeBase_) != candidates.end()) return error;
  downloadLog().warning("USB GoPro appears unplugged mid-import (endpoint " + activeBase_.host().toStdString() +
                        " no longer present).");
  // The original error is handed to the new exception, so the transport cause travels with it.
  return std::make_exception_ptr(UsbCameraDisconnectedException(error));
}

// Used for log text only. Each failure becomes an empty value, so looking up free space cannot
// hide the download error being logged.
QCoro::Task<std::optional<std::int64_t>> GoProMediaImportService::freeStorageBytes() {
  if (!storageUsage_) co_return std::nullopt;
  try {
    const auto usage = co_await storageUsage_->loadPhoneStorageUsage();
    if (usage) co_return usage->freeBytes;
  } catch (...) {
  }
  co_return std::nullopt;
}

// Runs attempts in a loop until one returns, or until the failure is final and is rethrown after
// mapping. Data goes to the part file and takes the target name only when complete; a failed
// attempt leaves its part file for the next one to continue. `remainingDeclaredBytes` is empty
// when the size of some later file is missing, while `remainingKnownBytes` still carries what is
// known.
QCoro::Task<DownloadedGoProFile> GoProMediaImportService::downloadFile(
    std::int64_t completedBytes, SessionVideoDownloadDestination destination, std::int64_t fileCount,
    std::int64_t fileIndex, VideoImportCancellation isCancelled, VideoImportProgressCallback onProgress,
    std::optional<std::int64_t> remainingDeclaredBytes, std::int64_t remainingKnownBytes, VideoImportSegment segment) {
  const ImportMediaFile& media = segment.file;
  const std::string filePath = media.folder + "/" + media.name;
  const fs::path part = destination.partFile;
  const fs::path target = destination.targetFile;
  const std::optional<std::int64_t> listedSize = media.sizeBytes;

  // A listed size of zero or less counts as unknown.
  std::optional<std::int64_t> expectedSize =
      listedSize && *listedSize > 0 ? listedSize : std::optional<std::int64_t>();
  bool sizesComplete = expectedSize && remainingDeclaredBytes;
  ThroughputTracker tracker{clock_.get(), clock_->nowMicros(), settings_.sampleIntervalMs};
  createPrivateFolders(target.parent_path());
  // A leftover part file must go first. If the first attempt failed before opening the file, the
  // length of the leftover would be taken as the resume offset and new data would be joined to
  // old.
  posix_files::removeFile(part);
  downloadLog().trace("Downloading GoPro media " + filePath + " to " + target.string() + ".");
  const QUrl uri = goProMediaFileUri(activeBase_, media.folder, media.name);

  // The variables from here to the loop outlive a single attempt. `resumeOffset` is the number of
  // bytes already in the part file that the next request skips.
  std::int64_t resumeOffset = 0;
  std::int64_t resumes = 0;
  int attempts = 0;
  // Counts consecutive attempts that each added less than one block; an attempt that adds at least
  // a block sets it back to 0.
  int fruitless = 0;
  bool lastAttempt = false;
  bool sizeChecked = false;
  std::optional<std::int64_t> httpContentLength;
  std::optional<std::int64_t> progressTotal;
  std::int64_t written = 0;

  // Reads `progressTotal` by reference at each call, so once the total is dropped the later
  // reports carry none.
  const auto report = [&](VideoImportStage stage, std::int64_t bytes) {
    if (onProgress) onProgress(VideoImportProgress{stage, fileIndex, fileCount, bytes, progressTotal, transport_});
  };

  while (true) {
    const int attemptNumber = attempts + 1;
    // Kept separately because the attempt may set `resumeOffset` back to 0 while it runs.
    const std::int64_t attemptStart = resumeOffset;
    // Declared outside the attempt's coroutine so that the open file, the half-filled block and
    // the pending write can still be reached after it fails.
    AttemptFile out;
    written = resumeOffset;
    // The closure is a temporary that lives until this `co_await` completes. Keeping the task
    // beyond this statement would leave the coroutine with captures that no longer exist.
    auto outcome = co_await settle([&]() -> QCoro::Task<DownloadedGoProFile> {
      throwIfVideoImportCancelled(isCancelled);
      std::vector<std::pair<QByteArray, QByteArray>> headers;
      // The range is open-ended: an offset of 4194304 sends "bytes=4194304-". With offset 0 no
      // header is sent, and only status 200 is then accepted.
      if (resumeOffset > 0) headers.emplace_back("range", "bytes=" + QByteArray::number(static_cast<qint64>(resumeOffset)) + "-");
      auto response = co_await http_->get(uri, headers, settings_.requestTimeout, settings_.requestTimeout);
      bool appending = false;
      if (resumeOffset > 0 && response->status() == 206) {
        const auto ranges = response->headerValues("content-range");
        // This is raised as a plain HTTP failure and so may be retried, unlike the offset mismatch
        // below, which is final.
        if (ranges.size() > 1) {
          response->abort();
          throw GoProHttpException(GoProHttpFailure::protocol, "More than one content-range header.", uri);
        }
        // Stays empty when the header is missing, does not match or holds a number too large to
        // parse. "bytes 4194304-8388607/8388608" gives 4194304.
        std::optional<std::int64_t> start;
        if (!ranges.empty()) {
          static const QRegularExpression pattern(QStringLiteral("bytes\\s+(\\d+)\\s*-"));
          const auto found = pattern.match(QString::fromLatin1(ranges.front()));
          bool ok = false;
          const qint64 value = found.hasMatch() ? found.captured(1).toLongLong(&ok) : 0;
          if (ok) start = value;
        }
        // An empty `start` also compares unequal, so data is appended only when the camera states
        // exactly the requested offset. Any other start would leave a gap or an overlap in the
        // file.
        if (start != resumeOffset) {
          response->abort();
          throw GoProDownloadStatusException("GoPro resumed " + media.name + " at " +
                                                 (start ? std::to_string(*start) : std::string("an unknown offset")) +
                                                 " rather than " + std::to_string(resumeOffset) + ".",
                                             uri);
        }
        appending = true;
      } else if (response->status() != 200) {
        const int status = response->status();
        response->abort();
        throw GoProDownloadStatusException(
            "GoPro returned HTTP " + std::to_string(status) + " while downloading " + media.name + ".", uri);
      } else if (resumeOffset > 0) {
        downloadLog().warning("GoPro ignored the resume request for " + filePath +
                              " and restarted the body; discarding the " + std::to_string(resumeOffset) +
                              " byte(s) already written. This camera cannot resume, so this is the last attempt.");
        // The body now holds the whole file again. `appending` is still false, so the open below
        // truncates the part file, and both counters must return to 0 to match it.
        resumeOffset = 0;
        written = 0;
        lastAttempt = true;
      }
      // Runs once per file. The requirement covers the whole file, so repeating the check on a
      // resume would ask again for space that the part file already occupies.
      if (!sizeChecked) {
        const auto declared = response->contentLength();
        httpContentLength = declared && *declared > 0 ? declared : std::nullopt;
        if (httpContentLength && appending) httpContentLength = *httpContentLength + resumeOffset;
        // The length from the response takes precedence over the listed size, which remains the
        // fallback.
        if (httpContentLength) expectedSize = httpContentLength;
        // An unknown size adds 0, so the figure is then a lower bound and `sizesComplete` tells
        // the guard so. A file of 5,000 bytes with 7,000 known to follow requires 12,000.
        const std::int64_t required = expectedSize.value_or(0) + remainingKnownBytes;
        // Worked out again because the response may have supplied a size that the listing lacked.
        sizesComplete = expectedSize && remainingDeclaredBytes;
        auto check = co_await settle(storageGuard_->ensureAvailable(required, sizesComplete));
        if (check.failed()) {
          response->abort();
          std::rethrow_exception(check.error);
        }
        const std::optional<std::int64_t> basis = httpContentLength ? httpContentLength : listedSize;
        // The total spans the whole match: 2,000 bytes done, 5,000 in this file and 7,000 to come
        // give 14,000. It stays empty if this size or a later one is unknown, and progress is then
        // indeterminate.
        progressTotal = basis && *basis > 0 && remainingDeclaredBytes
                            ? std::optional(*basis + completedBytes + *remainingDeclaredBytes)
                            : std::nullopt;
        downloadLog().debug("GoPro media size for " + filePath + ": metadata=" + optionalBytes(listedSize) +
                            ", httpContentLength=" + optionalBytes(httpContentLength) +
                            ", progressTotal=" + optionalBytes(progressTotal) + ".");
        sizeChecked = true;
      }
      out.file = std::make_shared<PosixFile>(part, appending ? PosixFile::Mode::append : PosixFile::Mode::truncate);
      // Starts the gap timing afresh, so neither the retry delay nor the time taken by the request
      // counts as a stall.
      tracker.awaitingFirstChunk = true;
      tracker.lastChunkAtMs = tracker.nowMs();
      while (true) {
        std::optional<QByteArray> chunk;
        try {
          // The timeout applies to each wait for data, not to the whole body, so a long download
          // is fine as long as chunks keep arriving.
          chunk = co_await response->nextChunk(settings_.idleTimeout);
        } catch (const GoProHttpTimeoutException&) {
          throw GoProHttpTimeoutException("No GoPro media data received for " +
                                              formatDurationForLog(settings_.idleTimeout) + " while downloading " +
                                              filePath + ".",
                                          settings_.idleTimeout, uri);
        }
        // An empty result marks the end of the body; reaching `expectedSize` does not end the
        // loop.
        if (!chunk) break;
        throwIfVideoImportCancelled(isCancelled);
        if (auto sample = tracker.recordChunk(chunk->size())) {
          downloadLog().trace("GoPro media download progress for " + filePath + ": " + *sample + ".");
        }
        written += chunk->size();
        // More data than expected proves the size wrong. It is dropped so that the failure path
        // does not work out the remaining bytes from it.
        if (expectedSize && written > *expectedSize) {
          expectedSize.reset();
          sizesComplete = false;
        }
        const std::int64_t overall = completedBytes + written;
        // With a total of 14,000, reaching 14,001 drops the total. The warning appears once,
        // because the condition cannot hold again without a total.
        if (progressTotal && overall > *progressTotal) {
          downloadLog().warning("GoPro media download exceeded expected progress total for " + filePath +
                                ": received " + std::to_string(overall) + " byte(s), expected " +
                                std::to_string(*progressTotal) +
                                " byte(s). Progress is indeterminate for the rest of this file.");
          progressTotal.reset();
        }
        // The minimum of 1 keeps the loop below moving: with a block size of 0 it would take 0
        // bytes each time and never finish.
        const auto blockBytes = static_cast<std::size_t>(std::max<std::int64_t>(settings_.blockBytes, 1));
        const char* data = chunk->constData();
        auto left = static_cast<std::size_t>(chunk->size());
        while (left > 0) {
          // Allocates only for a block that has no storage yet; a block returned by the writer
          // still has its capacity.
          if (out.block.capacity() < blockBytes) out.block.reserve(blockBytes);
          // A chunk may straddle blocks. With blocks of 1,000 bytes, 900 already filled and a
          // chunk of 300, the first 100 complete the block and the other 200 open the next one.
          const std::size_t take = std::min(left, blockBytes - out.block.size());
          out.block.insert(out.block.end(), data, data + take);
          data += take;
          left -= take;
          if (out.block.size() < blockBytes) continue;
          BodyBlock next;
          // The earlier write must finish before the next is handed over. This keeps the blocks in
          // file order and limits memory to two blocks, and a slow disk therefore holds back the
          // reading of new chunks.
          if (out.pending) {
            auto pending = std::move(*out.pending);
            // Emptied before the await: if the write fails, the failure path must not find a task
            // that has already been consumed.
            out.pending.reset();
            next = co_await tracker.awaitFlush(std::move(pending));
          }
          out.pending.emplace(writer_->run(&writeBlockTo, out.file, std::move(out.block)));
          // The block just written becomes the one to fill. For the first full block there was no
          // earlier write, so this is a new vector without storage.
          out.block = std::move(next);
        }
        chunk.reset();
        // Counts bytes received, some of which may still sit in the two blocks rather than in the
        // file.
        report(VideoImportStage::downloading, overall);
      }
      // The last full block has to be written before the remainder below, or the end of the file
      // would be out of order.
      if (out.pending) {
        auto pending = std::move(*out.pending);
        out.pending.reset();
        co_await tracker.awaitFlush(std::move(pending));
      }
      // Holds the tail shorter than a block, and is empty when the length is an exact multiple of
      // the block size.
      if (!out.block.empty()) {
        auto writing = writer_->run(&writeBlockTo, out.file, std::move(out.block));
        co_await tracker.awaitFlush(std::move(writing));
        // Puts the moved-from block into a known empty state. The failure path writes whatever the
        // block holds, so a failure from here on must not find the tail again.
        out.block = {};
      }
      // Sync and close come before the rename, so the target name never refers to data that is
      // still waiting to be flushed.
      co_await writer_->run(&syncAndCloseFile, out.file);
      out.file.reset();
      report(VideoImportStage::saving, completedBytes + written);
      // An existing target is removed only now, when its replacement is complete under the part
      // name.
      posix_files::removeFile(target);
      posix_files::rename(part, target);
      downloadLog().info("Completed GoPro media download for " + filePath + ": metadata=" + optionalBytes(listedSize) +
                         ", httpContentLength=" + optionalBytes(httpContentLength) + ", written=" +
                         optionalBytes(written) + ", resumes=" + std::to_string(resumes) + ", " + tracker.summary() +
                         ", chunks=" + std::to_string(tracker.chunkCount) + ".");
      co_return DownloadedGoProFile{written, progressTotal};
    }());
    // A failure falls through here instead of being handled in a catch block, because C++ allows
    // no `co_await` there and the steps below need it.
    if (!outcome.failed()) co_return std::move(outcome).get();

    // The attempt failed: finish its writes, then decide whether another one may follow.
    std::exception_ptr failure = outcome.error;
    // The write in flight must end before the file is closed, measured or opened again. Its own
    // result is ignored, since the file length read below decides what counts as saved.
    if (out.pending) {
      auto pending = std::move(*out.pending);
      out.pending.reset();
      co_await settle(std::move(pending));
    }
    if (out.file) {
      try {
        // Saves the partly filled block so that its bytes need not be fetched again. With 4,000
        // bytes on disk and 1,500 in the block, the next request can start at 5,500. The call runs
        // directly rather than on the writer, and an error here is dropped because the attempt has
        // already failed.
        writeBlockTo(out.file, out.block);
      } catch (...) {
      }
      try {
        out.file->close();
      } catch (...) {
      }
      out.file.reset();
    }
    // The silence that ended the attempt has no closing chunk, so `recordChunk` never saw it; it
    // is counted here.
    if (tracker.chunkCount > 0 && tracker.nowMs() - tracker.lastChunkAtMs > tracker.longestStallMs) {
      tracker.longestStallMs = tracker.nowMs() - tracker.lastChunkAtMs;
    }
    // The length on disk sets the resume point, not `written`, which also includes bytes that may
    // never have reached the file.
    const std::int64_t partialBytes = partFileLength(part);
    const std::int64_t advanced = partialBytes - attemptStart;
    // With blocks of 4,000 bytes, growing from 0 to 1,500 makes the count 1, and growing from
    // 1,500 to 6,000 resets it to 0. A slow but advancing download is thus limited by
    // `attemptLimit` alone.
    fruitless = advanced >= settings_.blockBytes ? 0 : fruitless + 1;
    // With a fruitless limit of 2, the third poor attempt in a row ends the download. With an
    // attempt limit of 5, the fifth attempt is the last.
    bool retry = fruitless <= settings_.fruitlessLimit && attemptNumber < settings_.attemptLimit && !lastAttempt &&
                 retryableTransportFailure(failure) && !(isCancelled && isCancelled());
    if (retry) {
      // Asked only when a retry would otherwise follow. If the camera is no longer present,
      // waiting is pointless and the disconnect error becomes the failure.
      const std::exception_ptr mapped = mapUsbTransportError(failure);
      if (mapped != failure) {
        failure = mapped;
        retry = false;
      }
    }
    if (!retry) {
      // The download fails for good.
      std::optional<std::int64_t> remainingDownload;
      if (sizesComplete && expectedSize && remainingDeclaredBytes) {
        // The rest of this file plus the later ones: 5,000 expected, 3,000 written and 7,000 to
        // come leave 9,000. The lower bound of 0 keeps the sum from going negative.
        remainingDownload = std::max<std::int64_t>(0, *expectedSize - written) + *remainingDeclaredBytes;
      }
      // The value -1 tells the guard that the remaining size is unknown.
      const MappedVideoImportFailure mappedFailure =
          co_await storageGuard_->mapFailure(failure, remainingDownload.value_or(-1));
      // Error codes are used instead of exceptions so that a failed cleanup is merely logged and
      // the download error remains the one reported.
      std::error_code cleanupError;
      if (fs::exists(part, cleanupError)) fs::remove(part, cleanupError);
      if (cleanupError) {
        downloadLog().warning("Could not clean up an incomplete GoPro video download",
                              {{"fileIndex", fileIndex}, {"fileCount", fileCount}, {"cleanupErrorType", "FileSystemException"}});
      }
      std::optional<InsufficientVideoImportStorageException> storage;
      if (const auto* full = caught(mappedFailure.error, storage)) {
        downloadLog().warning("GoPro media write failed because phone storage is insufficient",
                              {{"fileIndex", fileIndex},
                               {"fileCount", fileCount},
                               {"writtenBytes", written},
                               {"remainingDownloadBytes", optionalLog(remainingDownload)},
                               {"sizesComplete", sizesComplete},
                               {"requiredFreeBytes", optionalLog(full->requiredFreeBytes())},
                               {"availableBytes", optionalLog(full->availableBytes())},
                               {"shortfallBytes", optionalLog(full->shortfallBytes())}});
      } else {
        const auto free = co_await freeStorageBytes();
        downloadLog().warning("GoPro media download failed for " + filePath + " after " + optionalBytes(written) +
                              ". " + tracker.summary() + ", transferred=" + std::to_string(tracker.transferredBytes) +
                              " byte(s), chunks=" + std::to_string(tracker.chunkCount) +
                              ", freeStorage=" + optionalBytes(free) + ": " + causeText(failure));
      }
      // This has to throw: if control came back, it would run on into the retry steps below.
      mappedFailure.rethrow();
    }
    // Counts 0 and 1 both use the first delay, 2 the second, and so on up to the last entry. With
    // three delays, counts of 0 to 4 pick indexes 0, 0, 1, 2 and 2. `retryDelays` must hold at
    // least one entry, because `size() - 1` would wrap around on an empty list.
    const std::size_t delayIndex =
        std::min<std::size_t>(fruitless == 0 ? 0 : static_cast<std::size_t>(fruitless - 1), settings_.retryDelays.size() - 1);
    const milliseconds delay = settings_.retryDelays[delayIndex];
    const auto free = co_await freeStorageBytes();
    downloadLog().debug("GoPro media download for " + filePath + " dropped after " + std::to_string(partialBytes) +
                        " byte(s); resuming in " + formatDurationForLog(delay) + " (attempt " +
                        std::to_string(attemptNumber + 1) + ", advanced=" + std::to_string(advanced) +
                        " byte(s), fruitless=" + std::to_string(fruitless) + "/" +
                        std::to_string(settings_.fruitlessLimit) + "). " + tracker.summary() +
                        ", freeStorage=" + optionalBytes(free) + ": " + causeText(failure));
    // A cancellation raised during the wait takes effect at the start of the next attempt, before
    // any request is sent.
    co_await waitFor(delay);
    ++resumes;
    resumeOffset = partialBytes;
    attempts = attemptNumber;
  }
}

// ---- A whole match ---------------------------------------------------------------------------------------

QCoro::Task<SessionVideoImportResult> GoProMediaImportService::downloadMatch(
    bool append, camera::CameraDevice device, VideoImportCancellation isCancelled, bool requestTurboTransfer,
    bool releaseTurboTransfer, VideoImportMatch match, VideoImportProgressCallback onProgress,
    SessionRecordingSummary session) {
  throwIfVideoImportCancelled(isCancelled);
  const auto [sizesComplete, downloadBytes] = videoImportSegmentBytes(match.segments);
  // Checks space for the whole match before the lease is taken or a link is touched, so a refusal
  // needs no rollback.
  auto preflight = co_await settle(storageGuard_->ensureAvailable(downloadBytes, sizesComplete));
  if (preflight.failed()) {
    std::optional<InsufficientVideoImportStorageException> storage;
    if (const auto* full = caught(preflight.error, storage)) {
      downloadLog().warning("GoPro video import stopped by the phone storage preflight",
                            {{"sessionId", session.id},
                             {"downloadBytes", downloadBytes},
                             {"sizesComplete", sizesComplete},
                             {"requiredFreeBytes", optionalLog(full->requiredFreeBytes())},
                             {"availableBytes", optionalLog(full->availableBytes())},
                             {"shortfallBytes", optionalLog(full->shortfallBytes())}});
    }
    std::rethrow_exception(preflight.error);
  }
  const auto n = static_cast<std::int64_t>(match.segments.size());
  downloadLog().info("Downloading selected GoPro match for session " + session.id + ": " + std::to_string(n) +
                     " file(s), " + std::to_string(match.totalSizeBytes) + " byte(s)" + (append ? " (append)" : "") + ".");
  downloadLog().info("GoPro import alignment for session " + session.id + ": anchor=" +
                     (session.videoCaptureWindow.startAcknowledgedAt ? "cameraAck" : "sessionStart") +
                     " firstSegmentStartMs=" +
                     std::to_string(match.segments.empty() ? 0 : match.segments.front().placedFromSessionMs) + ".");
  // From here on the lease has to be given back on failure as well as on success, which is why the
  // steps below are settled rather than left to throw.
  const SessionVideoMutationLease lease = co_await links_->beginMutationLease(session.storageKey());
  auto loading = co_await settle(links_->loadSegmentsWithToken(session, lease.token));
  if (loading.failed()) {
    co_await links_->releaseMutationLease(lease);
    std::rethrow_exception(loading.error);
  }
  // The links as they stood before the import: the base list when appending, and what a rollback
  // writes back.
  std::vector<SessionVideoSegment> earlier = std::move(loading).get();

  // These three are filled by `downloadUnderLease` through references, so their contents survive
  // its failure and tell the rollback and release steps what there is to undo.
  std::vector<SessionVideoDownloadDestination> planned;
  std::vector<SessionVideoSegment> downloaded;
  std::shared_ptr<GoProMediaAccessConnector> connector;
  auto downloading = co_await settle(downloadUnderLease(append, device, isCancelled, requestTurboTransfer, match,
                                                        onProgress, session, lease, earlier, planned, downloaded,
                                                        connector));
  std::exception_ptr outcome = downloading.error;
  if (downloading.failed()) {
    // All or nothing: the match's files go and the earlier links come back.
    std::vector<VideoImportSegment> rest(match.segments.begin() + static_cast<std::ptrdiff_t>(downloaded.size()),
                                         match.segments.end());
    // Segments are downloaded in order, so the number finished is also the index of the first
    // unfinished one. With 2 of 5 done, the rest is the last 3, and the file that failed counts at
    // its full size.
    const auto [restComplete, restBytes] = videoImportSegmentBytes(rest);
    // Mapping comes before the rollback, which deletes files and so changes the free space.
    const MappedVideoImportFailure mapped =
        co_await storageGuard_->mapFailure(downloading.error, restComplete ? restBytes : -1);
    // Done while the lease is still held, because saving the earlier links needs its token.
    co_await rollbackDownloadedMatch(downloaded, lease.token, earlier, session);
    std::optional<InsufficientVideoImportStorageException> storage;
    if (const auto* full = caught(mapped.error, storage)) {
      std::int64_t completed = 0;
      for (const auto& s : downloaded) completed += s.fileSizeBytes.value_or(0);
      downloadLog().warning("GoPro video import ran out of phone storage while downloading",
                            {{"sessionId", session.id},
                             {"completedBytes", completed},
                             {"remainingDownloadBytes", restComplete ? LogValue(restBytes) : LogValue()},
                             {"sizesComplete", restComplete},
                             {"requiredFreeBytes", optionalLog(full->requiredFreeBytes())},
                             {"availableBytes", optionalLog(full->availableBytes())},
                             {"shortfallBytes", optionalLog(full->shortfallBytes())}});
      outcome = mapped.error;
    } else {
      outcome = mapUsbTransportError(downloading.error);
    }
  }

  // Release steps: each runs; the last failing one replaces the outcome.
  std::exception_ptr releaseFailure;
  try {
    // Covers every planned destination, whether the match succeeded or failed.
    links_->abandonDestinations(planned);
  } catch (...) {
    releaseFailure = std::current_exception();
  }
  // The flag is set only when switching on was reported as successful, so a mode this import did
  // not enable is left alone.
  if (releaseTurboTransfer && turboTransfer_) {
    co_await trySetTurboTransfer(false);
    turboTransfer_ = false;
  }
  // Null when the import failed before media access was ready.
  if (connector) {
    auto released = co_await settle(connector->release());
    if (released.failed()) releaseFailure = released.error;
  }
  co_await releaseUsbTransportIfActive();
  // The lease is the last thing released, after the rollback and the other release steps.
  auto leaseReleased = co_await settle(links_->releaseMutationLease(lease));
  if (leaseReleased.failed()) releaseFailure = leaseReleased.error;
  // Tested before the outcome, so a release failure is raised even when all files were downloaded
  // and saved.
  if (releaseFailure) std::rethrow_exception(releaseFailure);
  if (outcome) std::rethrow_exception(outcome);
  co_return std::move(downloading).get();
}

// Downloads the segments in order and saves the links after each one. It undoes nothing itself: on
// failure it simply throws, and `downloadMatch` rolls back from what `planned` and `downloaded`
// hold by then.
QCoro::Task<SessionVideoImportResult> GoProMediaImportService::downloadUnderLease(
    bool append, camera::CameraDevice device, VideoImportCancellation isCancelled, bool requestTurboTransfer,
    VideoImportMatch match, VideoImportProgressCallback onProgress, SessionRecordingSummary session,
    SessionVideoMutationLease lease, std::vector<SessionVideoSegment> earlier,
    std::vector<SessionVideoDownloadDestination>& planned, std::vector<SessionVideoSegment>& downloaded,
    std::shared_ptr<GoProMediaAccessConnector>& connector) {
  const std::string key = session.storageKey();
  const auto& segments = match.segments;
  const auto n = static_cast<std::int64_t>(segments.size());
  // The complete list written at each save. Appending starts from the earlier links; otherwise it
  // starts empty, so the first save replaces them.
  std::vector<SessionVideoSegment> whole = append ? earlier : std::vector<SessionVideoSegment>{};
  // The earlier links' managed names stay reserved even when they are replaced: a rollback may restore them.
  std::set<std::string> reserved;
  for (auto& identity : links_->managedPathIdentities(key, earlier)) reserved.insert(std::move(identity));

  // Maps each group id of the match to the id used in the links. It is filled only when appending,
  // where the new clips have to fit beside those already linked.
  std::map<std::string, std::string> groupIds;
  if (append) {
    std::vector<std::string> order;
    for (const auto& s : segments) {
      if (std::find(order.begin(), order.end(), s.groupId) == order.end()) order.push_back(s.groupId);
    }
    for (const auto& g : order) {
      std::vector<const VideoImportSegment*> chapters;
      for (const auto& s : segments) {
        if (s.groupId == g) chapters.push_back(&s);
      }
      // Sorted so that the front gives the group's start and the back its end: chapters 3, 1, 2
      // become 1, 2, 3. The list is never empty, because each id in `order` came from a segment.
      std::stable_sort(chapters.begin(), chapters.end(),
                       [](const auto* l, const auto* r) { return l->chapterIndex < r->chapterIndex; });
      std::set<std::int64_t> indexes;
      for (const auto* c : chapters) indexes.insert(c->chapterIndex);
      groupIds[g] = groupIdBesideLinkedClips(indexes, chapters.back()->captureEndedAt, g, earlier,
                                             chapters.front()->captureStartedAt);
    }
  }

  connector = co_await prepareMediaAccess(device, isCancelled, onProgress);
  if (requestTurboTransfer) {
    if (transport_ == VideoImportTransport::usb) {
      downloadLog().info("Skipping Turbo Transfer over USB.");
    } else {
      // Kept in a member because `downloadMatch` reads it later to decide whether to switch the
      // mode off.
      turboTransfer_ = co_await trySetTurboTransfer(true);
    }
  }
  std::int64_t completed = 0;
  std::optional<std::int64_t> progressTotal;
  std::int64_t driftCount = 0;
  std::int64_t largestDrift = 0;
  double largestRatio = 0;
  // `k` counts from 1 as shown in progress, so the current segment is at `k - 1` and the later
  // ones begin at `k`. With 3 segments and `k` = 3, `later` is empty and its sum covers no files.
  for (std::int64_t k = 1; k <= n; ++k) {
    const VideoImportSegment& s = segments[static_cast<std::size_t>(k - 1)];
    throwIfVideoImportCancelled(isCancelled);
    auto destination = links_->uniqueDestinationFor(lease, s.file.name, s.file.folder, key, reserved).first;
    // Recorded before the download starts, so the destination of a file that fails is given up as
    // well.
    planned.push_back(destination);
    const std::vector<VideoImportSegment> later(segments.begin() + k, segments.end());
    const auto [laterComplete, laterBytes] = videoImportSegmentBytes(later);
    const DownloadedGoProFile file =
        co_await downloadFile(completed, destination, n, k, isCancelled, onProgress,
                              laterComplete ? std::optional(laterBytes) : std::nullopt, laterBytes, s);
    if (s.file.sizeBytes && *s.file.sizeBytes != file.writtenBytes) {
      ++driftCount;
      // A listing of 1,000 bytes against 990 written is a drift of 10 and a ratio of 0.01, logged
      // as 1.000 percent. Dividing by the larger size keeps the ratio at 1 or below for
      // non-negative sizes. The drift is only reported; it does not fail the import.
      const std::int64_t drift = std::llabs(*s.file.sizeBytes - file.writtenBytes);
      largestDrift = std::max(largestDrift, drift);
      const auto larger = std::max(*s.file.sizeBytes, file.writtenBytes);
      if (larger > 0) largestRatio = std::max(largestRatio, static_cast<double>(drift) / static_cast<double>(larger));
    }
    SessionVideoSegment linked = s.toLinkedSegment(file.writtenBytes, destination.targetFile.string());
    if (append) linked.groupId = groupIds[s.groupId];
    // Added before the save: if saving fails, the rollback must know about this file in order to
    // delete it.
    downloaded.push_back(linked);
    whole.push_back(linked);
    completed += file.writtenBytes;
    progressTotal = file.progressTotalBytes;
    if (onProgress) onProgress(VideoImportProgress{VideoImportStage::saving, k, n, completed, progressTotal, transport_});
    // Each save passes the full list, not just the new entry. With 2 earlier links and appending,
    // the first save holds 3.
    co_await links_->saveSegmentsWithToken(session, whole, lease.token);
    downloadLog().info("Saved GoPro video segment " + std::to_string(k) + "/" + std::to_string(n) + " for session " +
                       session.id + ".");
  }
  if (driftCount > 0) {
    std::ostringstream percent;
    percent << std::fixed << std::setprecision(3) << largestRatio * 100.0;
    downloadLog().debug("GoPro clip sizes differed from their listing", {{"clips", driftCount},
                                                                         {"ofClips", n},
                                                                         {"largestDriftBytes", largestDrift},
                                                                         {"largestDriftPercent", percent.str()}});
  }
  if (onProgress) onProgress(VideoImportProgress{VideoImportStage::complete, n, n, completed, progressTotal, transport_});
  // When appending, the result includes the earlier links too.
  co_return SessionVideoImportResult{whole};
}

// Deletes the finished files, then saves the earlier links again. Failures are counted and logged
// instead of thrown, so the caller still reports the error that stopped the import.
QCoro::Task<void> GoProMediaImportService::rollbackDownloadedMatch(std::vector<SessionVideoSegment> downloaded,
                                                                   SessionVideoMutationToken token,
                                                                   std::vector<SessionVideoSegment> earlier,
                                                                   SessionRecordingSummary session) {
  // With no finished file, no save has taken place, so the stored links are still the earlier
  // ones; `downloadFile` clears away its own part file.
  if (downloaded.empty()) co_return;
  std::set<std::string> earlierPaths;
  for (const auto& s : earlier) earlierPaths.insert(s.localPath);
  std::int64_t cleanupFailures = 0;
  for (const auto& s : downloaded) {
    std::vector<fs::path> files;
    // A file that an earlier link also points to is kept, since that link is about to be restored.
    if (!earlierPaths.contains(s.localPath)) files.emplace_back(s.localPath);
    files.emplace_back(s.localPath + ".part");
    for (const auto& file : files) {
      std::error_code error;
      // A file that does not exist is not a failure. An error in the check or in the removal is
      // counted, and the loop goes on with the next file.
      if (fs::exists(file, error) && !error) fs::remove(file, error);
      if (error) ++cleanupFailures;
    }
  }
  bool linksRestored = true;
  auto saving = co_await settle(links_->saveSegmentsWithToken(session, earlier, token));
  if (saving.failed()) {
    linksRestored = false;
    ++cleanupFailures;
  }
  const auto downloadedCount = static_cast<std::int64_t>(downloaded.size());
  const auto restored = static_cast<std::int64_t>(earlier.size());
  if (cleanupFailures > 0) {
    downloadLog().warning("Could not fully roll back an incomplete GoPro video match",
                          {{"sessionId", session.id},
                           {"downloadedSegmentCount", downloadedCount},
                           {"restoredSegmentCount", restored},
                           {"linksRestored", linksRestored},
                           {"cleanupFailureCount", cleanupFailures}});
  } else {
    downloadLog().info("Rolled back an incomplete GoPro video match", {{"sessionId", session.id},
                                                                       {"removedSegmentCount", downloadedCount},
                                                                       {"restoredSegmentCount", restored}});
  }
}

}  // namespace quorvane::session_video
