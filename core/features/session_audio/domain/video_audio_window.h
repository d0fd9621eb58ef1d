#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::session_audio {

// A decoded mono audio window that the automatic sync detectors read; an empty window has no samples.
struct VideoAudioWindow {
  std::vector<float> samples;
  std::int64_t sampleRate = 0;
  std::int64_t startMs = 0;
};

// What the sync detectors read clip audio through: `durationMs` from `startMs` of the file at `path` as mono
// samples at `sampleRate`; none when the run was cancelled.
class ClipAudioExtractor {
 public:
  virtual ~ClipAudioExtractor() = default;
  virtual QCoro::Task<std::optional<VideoAudioWindow>> extract(std::string path, std::int64_t startMs,
                                                               std::int64_t durationMs, std::int64_t sampleRate) = 0;
};

}  // namespace quorvane::session_audio
