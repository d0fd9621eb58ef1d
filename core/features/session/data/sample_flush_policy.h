#pragma once

#include <cstdint>
#include <optional>

namespace quorvane::session {

// When a sample file hands its buffered rows to the file system: every `rowLimit` rows, or at the first row
// two seconds of sample time after the last flush. Sample time, not wall time, so an import that writes
// faster than real time flushes by the recorded times; a row that lies before the last flush never flushes
// by time.
class SampleFlushPolicy {
 public:
  static constexpr int64_t kIntervalMs = 2000;

  explicit SampleFlushPolicy(int rowLimit) : rowLimit_(rowLimit) {}

  // Counts one row and says whether the sink must be flushed now.
  bool rowWritten(int64_t elapsedMs) {
    ++rowsSinceFlush_;
    if (!lastFlushElapsedMs_) lastFlushElapsedMs_ = elapsedMs;
    if (rowsSinceFlush_ >= rowLimit_ || elapsedMs - *lastFlushElapsedMs_ >= kIntervalMs) {
      rowsSinceFlush_ = 0;
      lastFlushElapsedMs_ = elapsedMs;
      return true;
    }
    return false;
  }

  int rowLimit() const { return rowLimit_; }

 private:
  int rowLimit_;
  int rowsSinceFlush_ = 0;
  std::optional<int64_t> lastFlushElapsedMs_;
};

}  // namespace quorvane::session
