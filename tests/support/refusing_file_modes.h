#pragma once

#include <sys/types.h>

#include <atomic>
#include <cerrno>

#include "core/platform/storage/delivered_file_mode.h"

namespace quorvane::testing {

// Stands, while it lives, for a file system that takes files but refuses every change of a delivered file's
// mode with `error`, as some network and FUSE mounts do. Counts the refused calls. One at a time.
class RefusingFileModes {
 public:
  explicit RefusingFileModes(int error = EPERM) {
    error_ = error;
    refused_ = 0;
    previous_ = replaceFileModeCall(&refuse);
  }
  ~RefusingFileModes() { replaceFileModeCall(previous_); }
  RefusingFileModes(const RefusingFileModes&) = delete;
  RefusingFileModes& operator=(const RefusingFileModes&) = delete;

  int refused() const { return refused_.load(); }

 private:
  static int refuse(int, const char*, mode_t) {
    ++refused_;
    errno = error_.load();
    return -1;
  }
  static inline std::atomic<int> error_{EPERM};
  static inline std::atomic<int> refused_{0};
  FileModeCall previous_ = nullptr;
};

}  // namespace quorvane::testing
