#include "core/platform/storage/delivered_file_mode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <system_error>

#include "core/platform/async/atomic_write_string.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/paths/private_storage.h"

namespace quorvane {
namespace {

int changeFileMode(int fd, const char* file, mode_t mode) { return fd >= 0 ? ::fchmod(fd, mode) : ::chmod(file, mode); }

std::atomic<FileModeCall> replacedFileModeCall{nullptr};

std::string octalMode(mode_t mode) {
  char text[16];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Whether the file (by `fd` when open, else by path, links followed as the mode call follows them) belongs to
// this process's user. None when it cannot be looked at.
std::optional<bool> isOwnFile(int fd, const std::filesystem::path& file) {
  struct stat info {};
  if ((fd >= 0 ? ::fstat(fd, &info) : ::stat(file.c_str(), &info)) != 0) return std::nullopt;
  return info.st_uid == ::geteuid();
}

[[noreturn]] void failOnAnothersFile(int error, const std::filesystem::path& file, const std::string& why) {
  throw std::system_error(error, std::generic_category(),
                          "cannot make " + file.string() + " your own: it belongs to another user (" + why + ")");
}

// `file` belongs to another user, who alone may change its mode, and may leave it open to everyone: its bytes go
// into a new file of this user's in its place (made beside it, private, then given `mode`), and the other user's
// file is emptied, so that what was written into it stays nowhere else. When no new file can be put there (a
// folder such as /tmp lets no one replace another's file) the other's file is emptied all the same and the
// delivery fails.
void deliverAsOwnFile(const std::filesystem::path& file, mode_t mode) {
  const int theirs = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  if (theirs < 0) failOnAnothersFile(errno, file, "it cannot be opened again");
  const auto emptyTheirs = [&] {
    const int emptied = ::ftruncate(theirs, 0);
    ::close(theirs);
    return emptied == 0;
  };
  try {
    AtomicFileWriter own(file, mode);
    std::vector<char> buffer(1 << 20);
    for (;;) {
      const ssize_t n = ::read(theirs, buffer.data(), buffer.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        failOnAnothersFile(errno, file, "it cannot be read back");
      }
      if (n == 0) break;
      own.write(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    own.commit();
  } catch (const std::system_error& failure) {
    // std::filesystem::filesystem_error among them (the rename).
    emptyTheirs();
    failOnAnothersFile(failure.code().value(), file, "no file of your own can replace it");
  }
  if (!emptyTheirs()) {
    AppLog::of("delivered_files").warning("Another user's file replaced at a delivery could not be emptied.",
                                          {{"error", std::string(std::strerror(errno))}});
  }
  AppLog::of("delivered_files")
      .info("A delivery onto another user's file put a file of this user's in its place.", {{"mode", octalMode(mode)}});
}

}  // namespace

FileModeCall replaceFileModeCall(FileModeCall call) { return replacedFileModeCall.exchange(call); }

bool isModeChangeRefused(int error) { return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP; }

bool setDeliveredFileMode(int fd, const std::filesystem::path& file, mode_t mode,
                          const std::filesystem::path& destination) {
  const FileModeCall replaced = replacedFileModeCall.load();
  if ((replaced != nullptr ? replaced : changeFileMode)(fd, file.c_str(), mode) == 0) return true;
  const int error = errno;
  if (!isModeChangeRefused(error) || isInDataFolder(destination)) {
    throw std::system_error(error, std::generic_category(), "cannot set the mode of " + file.string());
  }
  // A refusal is the file system's own only for a file of this user's: one of another user's is refused
  // because it is theirs, and keeps whatever mode they gave it (0666 for everyone to read).
  const std::optional<bool> own = isOwnFile(fd, file);
  if (!own) throw std::system_error(error, std::generic_category(), "cannot set the mode of " + file.string());
  if (!*own) {
    // An open file is a copy this process is making; it cannot be replaced behind its writer.
    if (fd >= 0) failOnAnothersFile(error, file, "its mode cannot be set");
    deliverAsOwnFile(file, mode);
    return true;
  }
  AppLog::of("delivered_files")
      .warning("The destination's file system refused the delivered file's mode; it keeps the mode it was made with.",
               {{"mode", octalMode(mode)}, {"error", std::string(std::strerror(error))}});
  return false;
}

bool setDeliveredFileMode(const std::filesystem::path& file, const std::filesystem::path& destination) {
  return setDeliveredFileMode(-1, file, deliveredFileMode(destination), destination);
}

}  // namespace quorvane
