/*
 * Collects export diagnostic messages through a sink set for the object's lifetime, and answers
 * queries from a locked copy of them, so a test can ask while lines still arrive.
 */
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "exportkit/models/track_video_export_diagnostics.h"

namespace quorvane::testing {

// The export's diagnostic lines handed to the host's sink while it lives.
class CapturedDiagnostics {
 public:
  CapturedDiagnostics() {
    // The sink holds a bare `this`, so the object must outlive its use; the second string is
    // dropped.
    exportkit::TrackVideoExportDiagnostics::setSink([this](const std::string& message, const std::string&) {
      std::lock_guard guard(lock_);
      lines_.push_back(message);
    });
  }
  ~CapturedDiagnostics() { exportkit::TrackVideoExportDiagnostics::setSink(nullptr); }
  std::vector<std::string> lines() {
    std::lock_guard guard(lock_);
    return lines_;
  }
  // Matches a whole line exactly; a mere part of one gives false.
  bool contains(const std::string& line) {
    const auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
  }
  // How many lines begin with `prefix`.
  int countStartingWith(const std::string& prefix) {
    const auto all = lines();
    // `rfind` at position 0 tests only the start: "ab" counts "abc" but not "cab", and an empty
    // prefix counts every line.
    return static_cast<int>(
        std::count_if(all.begin(), all.end(), [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
  }

 private:
  std::mutex lock_;
  std::vector<std::string> lines_;
};

}  // namespace quorvane::testing
