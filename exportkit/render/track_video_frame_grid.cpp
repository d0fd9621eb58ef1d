/*
 * Finds the last frame a video track shows before a given time, and uses it to cut a composition's
 * other video tracks soon after the background's last frame. A grid comes from make() or load(),
 * keeps its asset and sample index, and answers lastSample(), on which both the cut and the log
 * text rest. A null grid means unknown timing: the cut then falls back to the end of the range,
 * and the text says so.
 */
#include "exportkit/render/track_video_frame_grid.h"

#include <cmath>
#include <cstdio>
#include <map>

#include "exportkit/models/track_video_export_diagnostics.h"

namespace quorvane::exportkit {
namespace {

std::string printf3(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

double msOf(MediaTime time) { return time.seconds() * 1000.0; }

}  // namespace

std::shared_ptr<TrackVideoFrameGrid> TrackVideoFrameGrid::make(const MediaAssetPtr& asset, const AssetTrack& track) {
  if (!asset || track.mediaType != MediaType::video || !track.timeRange.isNumeric()) return nullptr;
  auto grid = std::make_shared<TrackVideoFrameGrid>();
  grid->index_ = SampleIndex::open(*asset, track);
  if (!grid->index_) return nullptr;
  grid->asset_ = asset;
  grid->track_ = track;
  grid->trackEnd_ = track.timeRange.end();
  grid->nominalFrameRate_ = track.nominalFrameRate;
  grid->minFrameDuration_ = track.minFrameDuration;
  // The demuxer applies the file's edit list, so the track's samples lie on its timeline unchanged.
  const std::uint32_t tag = track.codecTag;
  // The tag has its first character in the lowest byte, while fourCC() reads from the highest, so
  // the bytes are reversed: 0x31637661 becomes 0x61766331, read as avc1.
  grid->codec_ = tag == 0 ? "none" : fourCC(((tag & 0xff) << 24) | ((tag & 0xff00) << 8) | ((tag >> 8) & 0xff00) | (tag >> 24));
  // Source and target are the same range, so lastSample() shifts times by nothing.
  grid->mappings_.push_back({track.timeRange, track.timeRange});
  if (grid->mappings_.front().target.duration <= MediaTime::zero()) return nullptr;
  return grid;
}

std::shared_ptr<TrackVideoFrameGrid> TrackVideoFrameGrid::load(const std::filesystem::path& path) {
  try {
    const MediaAssetPtr asset = MediaAsset::load(path);
    const auto tracks = asset->tracksOf(MediaType::video);
    if (tracks.empty()) return nullptr;
    return make(asset, *tracks.front());
  } catch (...) {
    // A file that fails to open or index is treated like one without video, so callers have a
    // single case to handle.
    return nullptr;
  }
}

std::string TrackVideoFrameGrid::fourCC(std::uint32_t code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto byte = static_cast<unsigned char>((code >> shift) & 0xff);
    if (byte < 0x20 || byte > 0x7e) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%08x", code);
      // One unprintable byte turns the whole code into hex and drops the characters gathered so
      // far.
      return hex;
    }
    text += static_cast<char>(byte);
  }
  return text;
}

std::optional<SampleTiming> TrackVideoFrameGrid::lastSample(MediaTime before) {
  // Stepping back by the margin keeps a sample that starts exactly at `before` from being taken.
  const MediaTime probe = minTime(before, trackEnd_) - kLastFrameCutMargin;
  const TimeMapping* mapping = nullptr;
  for (const TimeMapping& candidate : mappings_) {
    if (candidate.target.containsTime(probe)) {
      mapping = &candidate;
      break;
    }
  }
  // None when the probe falls outside the track, as when `before` is at its start.
  if (mapping == nullptr) return std::nullopt;
  const MediaTime media = mapping->source.start + (probe - mapping->target.start);
  const auto sample = index_->sampleAtOrBefore(media);
  if (!sample) return std::nullopt;
  // A sample that began before the mapped range counts from the range's start; its duration is
  // left as it was.
  const MediaTime start = maxTime(sample->start, mapping->source.start);
  return SampleTiming{mapping->target.start + (start - mapping->source.start), sample->duration};
}

std::string TrackVideoFrameGrid::describe(const std::string& role, MediaTimeRange readRange) {
  const auto ms = [](MediaTime time) { return time.isNumeric() ? printf3("%.3f", msOf(time)) : std::string("?"); };
  std::string text = role + " codec=" + codec_;
  char rates[96];
  std::snprintf(rates, sizeof rates, " fps=%.3f frame=%.3fms", static_cast<double>(nominalFrameRate_),
                minFrameDuration_.isNumeric() ? msOf(minFrameDuration_) : std::nan(""));
  text += rates;
  text += " read=[" + ms(readRange.start) + "," + ms(readRange.end()) + ")ms";
  const auto last = lastSample(readRange.end());
  if (!last) return text + " lastSample=unknown";
  text += " lastSample=" + ms(last->start) + "+" + ms(last->duration) + "ms";
  // Positive when the last sample lasts past the read range: 40 ms from 980 ms with a read end of
  // 1000 ms gives +20.000ms. Negative means the samples end early.
  text += printf3(" overhang=%+.3fms", msOf(last->start + last->duration - readRange.end()));
  return text;
}

std::vector<std::string> capTracksAfterLastBackgroundFrame(MediaComposition& composition, std::int32_t backgroundTrackId,
                                                           TrackVideoFrameGrid* backgroundGrid,
                                                           MediaTimeRange backgroundSourceRange) {
  const MediaTime rangeDuration = backgroundSourceRange.duration;
  // Without a grid or a sample the cut stays here, so only what runs past the background's range
  // is removed.
  MediaTime cut = rangeDuration;
  std::optional<MediaTime> lastFrame;
  if (backgroundGrid != nullptr) {
    if (const auto last = backgroundGrid->lastSample(backgroundSourceRange.end())) {
      // Turns source time into composition time, taking the background to start at 0: in a range
      // from 5000 to 7000 ms, a last frame at 6970 ms gives 1970 ms. The clamp holds it inside the
      // range.
      const MediaTime at = minTime(maxTime(last->start - backgroundSourceRange.start, MediaTime::zero()), rangeDuration);
      lastFrame = at;
      cut = minTime(rangeDuration, at + kLastFrameCutMargin);
    }
  }
  const auto ms = [](MediaTime time) { return time.isNumeric() ? printf3("%.3f", msOf(time)) : std::string("?"); };
  std::vector<std::string> notes;
  for (const CompositionTrack* track : composition.tracksOf(MediaType::video)) {
    if (track->trackId == backgroundTrackId) continue;
    const MediaTime end = track->timeRange().end();
    if (!(cut < end)) continue;
    // The loop's tracks are const, so the one to change is looked up by id. The old end was read
    // before the removal because the note still needs it.
    composition.removeTimeRange(*composition.track(track->trackId), {cut, end - cut});
    notes.push_back("track#" + std::to_string(track->trackId) + " " + ms(end) + "\u2192" + ms(cut) + "ms");
  }
  std::string joined;
  for (const std::string& note : notes) joined += (joined.empty() ? "" : ", ") + note;
  TrackVideoExportDiagnostics::log("[Quorvane VideoExport] tracks cut after the background's last frame " +
                                       (lastFrame ? ms(*lastFrame) + "ms" : std::string("unknown")) + " (end " +
                                       ms(rangeDuration) + "ms): " + (notes.empty() ? std::string("none") : joined),
                                   "trace");
  return notes;
}

std::string describeChunkTracks(const MediaComposition& composition, std::int32_t backgroundTrackId,
                                TrackVideoFrameGrid* backgroundGrid) {
  std::map<std::filesystem::path, std::shared_ptr<TrackVideoFrameGrid>> grids;
  std::string text;
  for (const CompositionTrack* track : composition.tracksOf(MediaType::video)) {
    for (const CompositionSegment& segment : track->segments) {
      if (segment.isEmpty()) continue;
      TrackVideoFrameGrid* grid = nullptr;
      if (track->trackId == backgroundTrackId) {
        grid = backgroundGrid;
      } else {
        auto [entry, fresh] = grids.try_emplace(segment.asset->path());
        // A file that could not be loaded stays in the map as null, so a path is loaded here at
        // most once per call, however many segments use it.
        if (fresh) entry->second = TrackVideoFrameGrid::load(segment.asset->path());
        grid = entry->second.get();
      }
      const std::string role = "track#" + std::to_string(track->trackId);
      std::string part = grid == nullptr ? role + " timing=unknown"
                                         : grid->describe(role, segment.source) + " at=" +
                                               (segment.target.start.isNumeric() ? printf3("%.3f", msOf(segment.target.start)) : "?") + "ms";
      text += (text.empty() ? "" : " | ") + part;
    }
  }
  return text;
}

}  // namespace quorvane::exportkit
