#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/features/session_video/data/gpmd_track.h"
#include "core/features/session_video/data/mp4_atom.h"
#include "core/platform/time/date_time.h"

namespace quorvane::session_video {

// Finds the GPS track that GoPro cameras write into their MP4 files, and the UTC instant at which a file
// started by its first locked GPS fixes. Holds no state; every call opens, reads and closes its own file and
// never fails: failures are logged (scope "gopro_gps") and answer false or none.
class Mp4GoProGpsExtractor {
 public:
  // The movie box of a file is read up to this size for the GPS track.
  static constexpr std::uint64_t kMoovLimit = 64ull * 1024 * 1024;
  static constexpr std::size_t kSamplesSearched = 120;
  static constexpr std::size_t kEstimatesKept = 5;
  static constexpr std::uint32_t kMaxSampleBytes = 16 * 1024 * 1024;

  bool hasEmbeddedGps(const std::filesystem::path& path) const;
  bool hasEmbeddedGps(const RandomAccessFile& file) const;
  // `moov`: the file's movie box payload when the caller has read it already.
  std::optional<DateTime> firstFixUtcAtStart(const std::filesystem::path& path,
                                             const Mp4BufferedAtom* moov = nullptr) const;
  std::optional<DateTime> firstFixUtcAtStart(const RandomAccessFile& file, const Mp4BufferedAtom* moov = nullptr) const;
};

}  // namespace quorvane::session_video
