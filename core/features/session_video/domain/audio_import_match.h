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

  bool operator==(const AudioImportChunk&) const = default;
};

// How a set of audio files lines up with a session.
struct AudioImportMatch {
  std::vector<AudioImportChunk> files;  // in play order
  double coveredFraction = 0;           // share of the session the audio covers, 0 … 1
  std::int64_t overlapMs = 0;
  // When the session already holds audio: the share the new files cover by themselves.
  std::optional<double> newFilesCoveredFraction;

  bool operator==(const AudioImportMatch&) const = default;
};

}  // namespace quorvane::session_video
