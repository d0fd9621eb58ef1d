#include "core/features/session/data/sample_csv_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "core/platform/paths/private_storage.h"

namespace quorvane::session {

SampleCsvSink::SampleCsvSink(std::filesystem::path file) : file_(std::move(file)), stream_(nullptr, &std::fclose) {
  std::error_code error;
  createPrivateFolders(file_.parent_path(), error);
  if (error) throw std::system_error(error, "Cannot create the folder of " + file_.string());
  // Never through a link: the file is the session's own, and a link planted there could point anywhere.
  const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode);
  if (fd < 0) fail("Cannot open");
  stream_.reset(::fdopen(fd, "wb"));
  if (!stream_) {
    const int error = errno;
    ::close(fd);
    errno = error;
    fail("Cannot open");
  }
  // Rows are short; a 64 KiB buffer keeps appends away from the file system between flushes.
  std::setvbuf(stream_.get(), nullptr, _IOFBF, 64 * 1024);
}

void SampleCsvSink::write(std::string_view bytes) {
  if (!stream_) fail("Cannot write to closed");
  if (std::fwrite(bytes.data(), 1, bytes.size(), stream_.get()) != bytes.size()) fail("Cannot write");
}

void SampleCsvSink::flush() {
  if (!stream_) fail("Cannot flush closed");
  if (std::fflush(stream_.get()) != 0) fail("Cannot flush");
}

void SampleCsvSink::close() {
  if (!stream_) return;
  std::FILE* stream = stream_.release();
  if (std::fclose(stream) != 0) fail("Cannot close");
}

void SampleCsvSink::fail(const char* what) const {
  const int code = errno != 0 ? errno : EIO;
  throw std::system_error(code, std::generic_category(), std::string(what) + " " + file_.string());
}

}  // namespace quorvane::session
