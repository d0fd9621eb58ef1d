/*
 * Streams an export request map as JSON into a staging file and moves it to its final name once it
 * is complete. Staging checks the job id first, then creates the directory, has a worker thread
 * write and flush the temporary file, and renames it. A failure in those later steps comes back as
 * a value, so logging, cleanup and the choice of error code happen in one place. The descriptor is
 * owned by one object, which closes it on success and on error alike.
 */
#include "core/features/session_video/data/video_export_render_spec_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "core/platform/async/settled.h"
#include "core/platform/async/worker_pool.h"
#include "core/platform/database/error_text.h"
#include "core/platform/json/channel_value_json_stream.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/paths/private_storage.h"

namespace quorvane::session_video {

namespace {

const AppLogger& exportLog() { return AppLog::of("video_export"); }

// Reads errno, so it has to be called directly after the failed system call, before another call
// can overwrite the value.
[[noreturn]] void throwErrno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// An open file that is closed however the writing ends.
class OpenFile {
 public:
  // O_TRUNC drops whatever an earlier attempt left under this name. The file mode takes effect
  // only when the file is created; an existing file keeps its own.
  explicit OpenFile(const std::filesystem::path& file)
      : fd_(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kPrivateFileMode)) {
    if (fd_ < 0) throwErrno("open render spec");
  }
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  void write(std::string_view bytes) {
    while (!bytes.empty()) {
      // The kernel may take fewer bytes than offered: if 40000 of 65536 are written, the next pass
      // offers the remaining 25536.
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        throwErrno("write render spec");
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  void syncAndClose() {
    // Flushing before the close, and so before the caller's rename, brings delayed write errors to
    // light while the file still has its temporary name.
    if (::fsync(fd_) != 0) throwErrno("flush render spec");
    const int fd = fd_;
    // Cleared before the close, so that the destructor does not close the same number again if the
    // close reports an error; by then another thread may have been given it.
    fd_ = -1;
    if (::close(fd) != 0) throwErrno("close render spec");
  }

 private:
  int fd_;
};

// Filesystem exceptions derive from std::system_error, so a full disk is also recognised when
// creating the directory or renaming fails.
bool isDiskFull(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::system_error& e) {
    // An exhausted quota counts as a full disk. std::errc has no name for it, hence the comparison
    // by number.
    return e.code() == std::errc::no_space_on_device || e.code().value() == EDQUOT;
  } catch (...) {
    return false;
  }
}

void removeQuietly(const std::filesystem::path& file) {
  std::error_code ignored;
  // The error_code overload does not throw, so a failed delete cannot replace the error being
  // handled. A file that does not exist is no error here.
  std::filesystem::remove(file, ignored);
  if (ignored) exportLog().debug("staged render spec could not be deleted", {{"error", ignored.category().name()}});
}

QCoro::Task<std::size_t> writeStaged(std::filesystem::path directory, std::filesystem::path temporary,
                                     std::filesystem::path file, channels::ChannelMap map) {
  createPrivateFolders(directory);
  const std::size_t bytes = co_await writeVideoExportRenderSpecFileInBackground(temporary, std::move(map));
  // Both names lie in one directory, so the rename replaces the target in a single step and a
  // reader never finds a half-written spec there.
  std::filesystem::rename(temporary, file);
  co_return bytes;
}

}  // namespace

bool isRenderSpecFileComponent(std::string_view jobId) {
  return !jobId.empty() && jobId != "." && jobId != ".." && jobId.find('/') == std::string_view::npos &&
         jobId.find('\0') == std::string_view::npos;
}

std::size_t writeVideoExportRenderSpecFile(const std::filesystem::path& file, const channels::ChannelMap& map) {
  OpenFile out(file);
  const std::size_t bytes = streamChannelValueJson(channels::ChannelValue(map), kRenderSpecChunkBytes,
                                                   [&out](std::string_view chunk) { out.write(chunk); });
  // Called explicitly because the destructor ignores the result of its close; here a failed flush
  // or close reaches the caller.
  out.syncAndClose();
  return bytes;
}

QCoro::Task<std::size_t> writeVideoExportRenderSpecFileInBackground(std::filesystem::path file,
                                                                   channels::ChannelMap map) {
  co_return co_await WorkerPool::shared().run(
      [](const std::filesystem::path& path, const channels::ChannelMap& request) {
        return writeVideoExportRenderSpecFile(path, request);
      },
      std::move(file), std::move(map));
}

QCoro::Task<std::filesystem::path> stageVideoExportRenderSpec(std::filesystem::path directory, std::string jobId,
                                                             channels::ChannelMap map) {
  if (!isRenderSpecFileComponent(jobId)) {
    exportLog().error("render spec could not be staged as a file; the export fails",
                      {{"jobId", jobId}, {"error", "InvalidJobId"}});
    throw VideoExportRenderSpecError(std::string(VideoExportRenderSpecError::kUnavailable),
                                     "Video export render spec could not be written.");
  }
  const std::filesystem::path file = directory / (jobId + ".json");
  // For job "42" the spec is written to "42.json.tmp" and ends up as "42.json".
  std::filesystem::path temporary = file;
  temporary += ".tmp";
  const auto started = std::chrono::steady_clock::now();
  auto writing = settleAction([&] { return writeStaged(directory, temporary, file, std::move(map)); });
  const auto written = co_await std::move(writing);
  if (!written.failed()) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    exportLog().debug("render spec staged as a file",
                      {{"jobId", jobId},
                       {"bytes", static_cast<std::int64_t>(*written.value)},
                       {"elapsedMs", static_cast<std::int64_t>(elapsed.count())}});
    co_return file;
  }
  exportLog().error("render spec could not be staged as a file; the export fails",
                    {{"jobId", jobId}, {"error", db::errorTypeName(written.error)}});
  removeQuietly(temporary);
  // The final name is cleared too, so a spec from an earlier run of the same job is not mistaken
  // for this one.
  removeQuietly(file);
  if (isDiskFull(written.error)) {
    throw VideoExportRenderSpecError(std::string(VideoExportRenderSpecError::kStorageFull),
                                     "Video export render spec could not be written: disk full.");
  }
  throw VideoExportRenderSpecError(std::string(VideoExportRenderSpecError::kUnavailable),
                                   "Video export render spec could not be written.");
}

}  // namespace quorvane::session_video
