#include "core/platform/storage/delivered_file_mode.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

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
  AppLog::of("delivered_files")
      .warning("The destination's file system refused the delivered file's mode; it keeps the mode it was made with.",
               {{"mode", octalMode(mode)}, {"error", std::string(std::strerror(error))}});
  return false;
}

bool setDeliveredFileMode(const std::filesystem::path& file, const std::filesystem::path& destination) {
  return setDeliveredFileMode(-1, file, deliveredFileMode(destination), destination);
}

}  // namespace quorvane
