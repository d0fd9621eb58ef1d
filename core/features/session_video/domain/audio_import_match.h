#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/time/date_time.h"

namespace quorvane::session_video {

// One audio file of an import, with the time its recording began when the file tells it.
struct AudioImportChunk {
  std::string path;
  std::string name;
  std::optional<DateTime> recordingStartedAt;
  std::optional<std::int64_t> sizeBytes{};
  std::optional<std::int64_t> durationMs{};

  // The start plus the duration, when both are known and the duration is above 0.
  std::optional<DateTime> endedAt() const {
    if (!recordingStartedAt || !durationMs || *durationMs <= 0) return std::nullopt;
    return recordingStartedAt->plusMilliseconds(*durationMs);
  }

  bool operator==(const AudioImportChunk&) const = default;
};

// How a set of audio files lines up with a session.
struct AudioImportMatch {
  std::vector<AudioImportChunk> files;  // in play order
  double coveredFraction = 0;           // share of the session the audio covers, 0 … 1
  double score = 0;                     // the ranking key, 0 … 1 (shown as the confidence)
  std::int64_t overlapMs = 0;
  // When the session already holds audio: the share the new files cover by themselves.
  std::optional<double> newFilesCoveredFraction;

  // The sum of the files' sizes, an unknown size counting 0.
  std::int64_t totalSizeBytes() const {
    std::int64_t total = 0;
    for (const auto& file : files) total += file.sizeBytes.value_or(0);
    return total;
  }

  bool operator==(const AudioImportMatch&) const = default;
};

}  // namespace quorvane::session_video
