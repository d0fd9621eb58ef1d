#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace quorvane::testing {

// Makes a FIFO at `path` and, should code under test still be stuck opening or reading it after `limit`,
// opens the writing end once so that the reader sees an end of file and the test ends instead of hanging.
// `hadToUnblock()` then tells that the code waited on the FIFO.
class FifoUnblocker {
 public:
  explicit FifoUnblocker(std::filesystem::path path, std::chrono::milliseconds limit = std::chrono::seconds(3))
      : path_(std::move(path)) {
    ::mkfifo(path_.c_str(), 0600);
    thread_ = std::thread([this, limit] {
      std::unique_lock lock(mutex_);
      if (wake_.wait_for(lock, limit, [this] { return done_; })) return;
      // With no reader waiting this fails (ENXIO), which is the good case.
      const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        unblocked_ = true;
        ::close(fd);
      }
    });
  }
  ~FifoUnblocker() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  FifoUnblocker(const FifoUnblocker&) = delete;
  FifoUnblocker& operator=(const FifoUnblocker&) = delete;

  bool hadToUnblock() const { return unblocked_; }

 private:
  std::filesystem::path path_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::atomic<bool> unblocked_{false};
  std::thread thread_;
};

}  // namespace quorvane::testing
