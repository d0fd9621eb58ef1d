#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "exportkit/media/media_composition.h"
#include "exportkit/media/sample_index.h"

// The real sample timing of a chunk's video tracks: where the background's last frame starts, the cap of
// the other tracks there, and the one-line audit of a chunk's tracks.
namespace quorvane::exportkit {

// One mapping of a track's edits: `target` of the track's timeline shows `source` of its samples.
struct TimeMapping {
  MediaTimeRange source;
  MediaTimeRange target;
};

class TrackVideoFrameGrid {
 public:
  // None when the track's samples cannot be indexed.
  static std::shared_ptr<TrackVideoFrameGrid> make(const MediaAssetPtr& asset, const AssetTrack& track);
  // The grid of the file's first video track; none when it cannot be read or has no video.
  static std::shared_ptr<TrackVideoFrameGrid> load(const std::filesystem::path& path);
  // The code's four characters from its most significant byte, or "0x%08x" when one is not printable.
  static std::string fourCC(std::uint32_t code);

  // The sample shown just before the time (the track's end at the latest): its start on the track's
  // timeline and its duration.
  std::optional<SampleTiming> lastSample(MediaTime before);
  // "<role> codec=avc1 fps=29.970 frame=33.367ms read=[0.000,10000.000)ms lastSample=…+…ms overhang=+…ms".
  std::string describe(const std::string& role, MediaTimeRange readRange);

  const std::string& codec() const { return codec_; }
  MediaTime trackEnd() const { return trackEnd_; }

 private:
  MediaAssetPtr asset_;
  AssetTrack track_;
  MediaTime trackEnd_;
  float nominalFrameRate_ = 0;
  MediaTime minFrameDuration_;
  std::string codec_;
  std::vector<TimeMapping> mappings_;
  std::unique_ptr<SampleIndex> index_;
};

// 1 µs: how far past the start of the background's last frame the other tracks may run.
inline const MediaTime kLastFrameCutMargin{1, 1'000'000};

// Trims every other video track to end just after the start of the background's last frame in
// `backgroundSourceRange` (inserted at 0), or at the range's end without a grid; answers a note per cut
// track and logs the cut.
std::vector<std::string> capTracksAfterLastBackgroundFrame(MediaComposition& composition, std::int32_t backgroundTrackId,
                                                           TrackVideoFrameGrid* backgroundGrid,
                                                           MediaTimeRange backgroundSourceRange);

// Each video track's segments described on their files' grids, joined with " | ".
std::string describeChunkTracks(const MediaComposition& composition, std::int32_t backgroundTrackId,
                                TrackVideoFrameGrid* backgroundGrid);

}  // namespace quorvane::exportkit
