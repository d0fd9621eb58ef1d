/*
 * Turns a map of arguments into a playable item: the stage windows share one video track and one
 * audio track, and each accepted tile gets a video track of its own. `make` parses the arguments,
 * fills the composition, checks its length, then builds the instruction and the compositor that
 * draw the frames. The stage and tile loops share one cache of source files. Unusable stage
 * footage ends the build with a Failure, while unusable tile footage costs just that window or
 * tile. Once built, the live state held by both the stage and its instruction carries new
 * placements to the frames.
 */
#include "exportkit/stage/track_composited_stage.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>

#include "exportkit/models/track_video_export_diagnostics.h"

namespace quorvane::exportkit {
namespace {

using Instruction = TrackCompositedStageInstruction;

// Each source file of one build, opened once: its asset, its first video track, its first audio track.
class AssetCache {
 public:
  // The file's first video track, none when it has none; throws when the file cannot be read.
  std::optional<std::pair<MediaAssetPtr, const AssetTrack*>> video(const std::string& path) {
    // A remembered entry can itself be empty, so a file known to have no video is answered without
    // listing its tracks again.
    if (auto known = videos_.find(path); known != videos_.end()) return known->second;
    const MediaAssetPtr opened = asset(path);
    const auto tracks = opened->tracksOf(MediaType::video);
    std::optional<std::pair<MediaAssetPtr, const AssetTrack*>> entry;
    // The raw track pointer travels with its asset's pointer, so whoever holds the pair holds the
    // asset too.
    if (!tracks.empty()) entry = std::pair{opened, tracks.front()};
    videos_.emplace(path, entry);
    return entry;
  }

  // The file's first audio track, none when it has none or cannot be read.
  std::optional<std::pair<MediaAssetPtr, const AssetTrack*>> audio(const std::string& path) {
    if (auto known = audios_.find(path); known != audios_.end()) return known->second;
    std::optional<std::pair<MediaAssetPtr, const AssetTrack*>> entry;
    try {
      const MediaAssetPtr opened = asset(path);
      const auto tracks = opened->tracksOf(MediaType::audio);
      if (!tracks.empty()) entry = std::pair{opened, tracks.front()};
    } catch (const std::exception&) {
      return std::nullopt;  // not remembered: listing failed
    }
    audios_.emplace(path, entry);
    return entry;
  }

  int opened() const { return static_cast<int>(assets_.size()); }

 private:
  MediaAssetPtr asset(const std::string& path) {
    if (auto known = assets_.find(path); known != assets_.end()) return known->second;
    // Stored only after the load succeeds: a load that throws leaves no entry, and the next
    // request tries again.
    MediaAssetPtr opened = MediaAsset::load(path);
    assets_.emplace(path, opened);
    return opened;
  }

  std::map<std::string, MediaAssetPtr> assets_;
  std::map<std::string, std::optional<std::pair<MediaAssetPtr, const AssetTrack*>>> videos_;
  std::map<std::string, std::optional<std::pair<MediaAssetPtr, const AssetTrack*>>> audios_;
};

// The overlap of two ranges; none when it is empty or either is not numeric.
std::optional<MediaTimeRange> intersection(const MediaTimeRange& a, const MediaTimeRange& b) {
  if (!a.isNumeric() || !b.isNumeric()) return std::nullopt;
  const MediaTime start = maxTime(a.start, b.start);
  const MediaTime end = minTime(a.end(), b.end());
  // Ranges that merely touch have no overlap: 0–2 s and 2–5 s give start 2 and end 2, and the
  // strict comparison turns that down.
  if (!start.isNumeric() || !end.isNumeric() || !(start < end)) return std::nullopt;
  return MediaTimeRange{start, end - start};
}

std::int64_t roundedHalfAway(double value) { return static_cast<std::int64_t>(std::llround(value)); }

// How much of the timeline the ranges cover together: overlapping ranges count once.
MediaTime coveredLength(std::vector<MediaTimeRange> ranges) {
  // With the ranges in order of start, each one either extends the current run or begins a new
  // one. For 0–4 s, 2–6 s and 10–12 s the runs are 0–6 and 10–12, so 8 s are covered.
  std::sort(ranges.begin(), ranges.end(), [](const MediaTimeRange& a, const MediaTimeRange& b) { return a.start < b.start; });
  MediaTime covered = MediaTime::zero();
  std::optional<MediaTimeRange> run;  // the ranges merged so far, not yet counted
  for (const MediaTimeRange& range : ranges) {
    // A range that starts exactly at the run's end joins it. One lying wholly inside the run
    // leaves its duration as it is.
    if (run && !(run->end() < range.start)) {
      if (run->end() < range.end()) run->duration = range.end() - run->start;
      continue;
    }
    if (run) covered = covered + run->duration;
    run = range;
  }
  // The loop counts a run when the next one begins, so the last run is still open here.
  if (run) covered = covered + run->duration;
  return covered;
}

// Whole milliseconds of a positive time, rounded down, exactly.
std::int64_t floorMs(MediaTime time) {
  if (!time.isNumeric()) return 0;
  // The product is taken in 128 bits because a 64-bit time value multiplied by 1000 could
  // overflow.
  const __int128 scaled = static_cast<__int128>(time.value) * 1000;
  __int128 ms = scaled / time.timescale;
  // Integer division cuts toward zero, so a negative time with a remainder goes one lower: -1/3 s
  // gives -333, then -334.
  if (scaled % time.timescale != 0 && scaled < 0) --ms;
  return static_cast<std::int64_t>(ms);
}

}  // namespace

const char* TrackCompositedStage::Failure::category() const {
  switch (kind_) {
    case Kind::malformed: return "malformed";
    case Kind::stageFile: return "stage_file";
    case Kind::composition: return "composition";
    case Kind::tooLong: return "too_long";
  }
  // Reached only if `kind_` holds a value outside the enumeration.
  return "malformed";
}

std::vector<TrackCompositedStagePlacement> TrackCompositedStage::placements(const QVariant& value) {
  return parseStagePlacements(value);
}

std::pair<std::int64_t, std::int64_t> TrackCompositedStage::renderSize(double shownWidth, double shownHeight,
                                                                       double maxRenderEdge) {
  const double longEdge = std::max(shownWidth, shownHeight);
  const double area = shownWidth * shownHeight;
  // A limit of zero or below, or one no smaller than the long edge, leaves the scale at 1. For
  // 3840 × 2160 with a limit of 1280 the scale is 1/3 and the result 1280 × 720.
  double scale = maxRenderEdge > 0 && maxRenderEdge < longEdge ? maxRenderEdge / longEdge : 1.0;
  if (longEdge * scale > static_cast<double>(kMaxRenderEdge)) scale = static_cast<double>(kMaxRenderEdge) / longEdge;
  // The area shrinks with the square of the scale, hence the root. 8192 × 8192 has 67,108,864
  // pixels against 37,748,736 allowed, a ratio of 0.5625, so the scale is 0.75 and both sides
  // become 6144.
  if (area * scale * scale > static_cast<double>(kMaxRenderPixels)) scale = std::sqrt(static_cast<double>(kMaxRenderPixels) / area);
  // Even sides, stepped down where rounding passed a bound.
  const auto evenSide = [&](double side) {
    // Rounding the half side and doubling it keeps the result even; an odd side can gain a pixel,
    // as 405 gives 202.5, then 203, then 406.
    return std::max<std::int64_t>(2, 2 * roundedHalfAway(side * scale / 2.0));
  };
  // The width gives way first, for the pixel bound as well, so the height is lowered only when it
  // still passes the edge bound.
  std::int64_t width = evenSide(shownWidth);
  std::int64_t height = evenSide(shownHeight);
  while (width > kMaxRenderEdge || width * height > kMaxRenderPixels) width -= 2;
  while (height > kMaxRenderEdge || width * height > kMaxRenderPixels) height -= 2;
  return {width, height};
}

std::unique_ptr<TrackCompositedStage> TrackCompositedStage::make(const QVariantMap& arguments,
                                                                 StageRendererChoice renderer) {
  using Kind = Failure::Kind;
  const QVariant compositionValue = arguments.value("composition");
  // A missing key yields an invalid QVariant, so it fails the type check just as a value of the
  // wrong type does.
  if (arguments.isEmpty() || compositionValue.typeId() != QMetaType::QVariantMap || compositionValue.toMap().isEmpty()) {
    throw Failure(Kind::malformed);
  }
  const QVariantMap description = compositionValue.toMap();
  const auto stageMaps = stageMapList(description.value("stage"));
  if (!stageMaps || stageMaps->empty()) throw Failure(Kind::malformed);
  std::vector<TrackCompositedStageWindow> stageWindows;
  // All stage windows are parsed before any file is opened, and one bad window rejects the whole
  // build; a bad tile window is merely skipped further down.
  for (const QVariantMap& map : *stageMaps) {
    auto window = TrackCompositedStageWindow::parse(map);
    if (!window) throw Failure(Kind::malformed);
    stageWindows.push_back(std::move(*window));
  }
  const std::vector<QVariantMap> tiles = stageMapList(description.value("tiles")).value_or(std::vector<QVariantMap>{});
  const QVariant edgeValue = arguments.value("maxRenderEdge");
  // 0 tells `renderSize` that no limit was asked for.
  const double maxRenderEdge = isStageNumber(edgeValue) ? edgeValue.toDouble() : 0.0;

  auto composition = std::make_shared<MediaComposition>();
  // This pointer is read again when the instruction is filled, after other tracks were added and
  // removed, so the composition has to keep its tracks at fixed addresses.
  CompositionTrack* stageTrack = composition->addTrack(MediaType::video);
  if (stageTrack == nullptr) throw Failure(Kind::composition);
  // This may be null: the build then goes on without sound, which is why later uses check it.
  CompositionTrack* soundTrack = composition->addTrack(MediaType::audio);
  AssetCache cache;

  // The stage: every window must give footage.
  MediaTime stageEnd = MediaTime::zero();
  std::vector<MediaTimeRange> stageRanges;  // where each window lies on the timeline
  std::vector<Instruction::TimedTransform> stageTransforms;
  MediaSize referenceSize;
  AffineTransform referenceTransform;
  float referenceRate = 0;
  for (std::size_t i = 0; i < stageWindows.size(); ++i) {
    const TrackCompositedStageWindow& window = stageWindows[i];
    std::optional<std::pair<MediaAssetPtr, const AssetTrack*>> video;
    try {
      video = cache.video(window.path);
    } catch (const std::exception&) {
      throw Failure(Kind::stageFile);
    }
    if (!video) throw Failure(Kind::stageFile);
    const AssetTrack& track = *video->second;
    if (i == 0) {
      referenceSize = track.naturalSize();
      referenceTransform = track.preferredTransform;
      referenceRate = track.nominalFrameRate;
    }
    const MediaTimeRange wanted = MediaTimeRange::fromMilliseconds(window.readStartMs, window.readEndMs);
    // A window reaching past its footage is shortened, not refused: asking for 8–12 s of a track
    // that runs 0–10 s reads 8–10 s, and the window then lasts 2 s on the timeline.
    const auto read = intersection(wanted, track.timeRange);
    if (!read) throw Failure(Kind::stageFile);
    const MediaTime at = MediaTime::milliseconds(window.compositionStartMs);
    try {
      composition->insertTimeRange(*stageTrack, *read, video->first, track.trackId, at);
    } catch (const std::exception&) {
      throw Failure(Kind::stageFile);
    }
    stageTransforms.push_back({MediaTimeRange{at, read->duration}, track.preferredTransform});
    // The maximum is kept because windows need not be listed in timeline order.
    stageEnd = maxTime(stageEnd, at + read->duration);
    stageRanges.push_back({at, read->duration});
    if (const auto audio = cache.audio(window.path); audio && soundTrack != nullptr) {
      // Sound is cut to the audio track's own range, so it may end before or after the window's
      // picture; `stageEnd` follows the picture alone.
      if (const auto sound = intersection(wanted, audio->second->timeRange)) {
        try {
          composition->insertTimeRange(*soundTrack, *sound, audio->first, audio->second->trackId, at);
        } catch (const std::exception&) {
          // No sound for this window.
        }
      }
    }
  }
  if (soundTrack != nullptr && soundTrack->segments.empty()) composition->removeTrack(soundTrack->trackId);

  // The tiles: a tile without usable footage is left out.
  MediaTime footageEnd = stageEnd;
  std::map<std::string, Instruction::TileTrack> tileTracks;
  for (const QVariantMap& tile : tiles) {
    const QVariant keyValue = tile.value("key");
    if (tile.isEmpty() || keyValue.typeId() != QMetaType::QString || keyValue.toString().isEmpty()) continue;
    const std::string key = keyValue.toString().toStdString();
    // Only accepted tiles are in the map, so the first usable tile of a key wins and a later one
    // can still replace one that was left out.
    if (tileTracks.count(key) != 0) continue;
    const auto windowMaps = stageMapList(tile.value("windows"));
    if (!windowMaps) continue;
    CompositionTrack* tileTrack = composition->addTrack(MediaType::video);
    if (tileTrack == nullptr) throw Failure(Kind::composition);
    std::vector<Instruction::TimedTransform> transforms;
    for (const QVariantMap& map : *windowMaps) {
      const auto window = TrackCompositedStageWindow::parse(map);
      if (!window) continue;
      std::optional<std::pair<MediaAssetPtr, const AssetTrack*>> video;
      try {
        video = cache.video(window->path);
      } catch (const std::exception&) {
        continue;
      }
      if (!video) continue;
      const auto read = intersection(MediaTimeRange::fromMilliseconds(window->readStartMs, window->readEndMs),
                                     video->second->timeRange);
      if (!read) continue;
      const MediaTime at = MediaTime::milliseconds(window->compositionStartMs);
      try {
        composition->insertTimeRange(*tileTrack, *read, video->first, video->second->trackId, at);
      } catch (const std::exception&) {
        continue;
      }
      // Recorded only after the insertion succeeded, so each transform belongs to footage that is
      // on the track.
      transforms.push_back({MediaTimeRange{at, read->duration}, video->second->preferredTransform});
      // A tile may outlast the stage. That lengthens the instruction, but not the reported
      // duration.
      footageEnd = maxTime(footageEnd, at + read->duration);
    }
    // The track was added before its windows were known to be usable, so an empty one is taken out
    // again.
    if (transforms.empty() || tileTrack->segments.empty()) {
      composition->removeTrack(tileTrack->trackId);
      continue;
    }
    MediaTime end = MediaTime::zero();
    for (const auto& timed : transforms) end = maxTime(end, timed.range.end());
    tileTracks.emplace(key, Instruction::TileTrack{tileTrack->trackId, std::move(transforms), end});
  }

  // Stage footage shorter than one millisecond rounds down to 0 and is refused.
  const std::int64_t durationMs = floorMs(stageEnd);
  if (durationMs <= 0) throw Failure(Kind::stageFile);
  // Blank time between the windows is drawn frame by frame: a window placed far beyond the others would make
  // a stage of blank frames without end. Windows laid over one another cover their time once.
  const MediaTime stageFootage = coveredLength(std::move(stageRanges));
  if ((stageEnd - stageFootage).seconds() * 1000.0 > static_cast<double>(kMaxBlankMs)) throw Failure(Kind::tooLong);

  // The render size and frame rate come from the first stage window's footage, shown as displayed.
  const AffineTransform& t = referenceTransform;
  // The transform is applied to the size without its translation, and the sign is dropped. A
  // quarter turn with a = 0, b = 1, c = -1, d = 0 shows 1920 × 1080 as 1080 × 1920.
  const auto [W, H] = renderSize(std::fabs(t.a * referenceSize.width + t.c * referenceSize.height),
                                 std::fabs(t.b * referenceSize.width + t.d * referenceSize.height), maxRenderEdge);
  // This value stays when the footage's rate is not a number.
  std::int32_t fps = 240;
  if (!std::isnan(referenceRate)) {
    const double r = std::round(static_cast<double>(referenceRate));
    // The rate is bounded before the cast, since converting a double that does not fit the integer
    // is undefined. 29.97 becomes 30, and a rate of 0 becomes 1.
    fps = r < 1 ? 1 : (r >= 240 ? 240 : static_cast<std::int32_t>(r));
  }
  // Every frame of the stage is composed, footage or not: windows repeating a long file fill a stage too.
  if (static_cast<double>(durationMs) / 1000.0 * fps > static_cast<double>(kMaxFrames)) throw Failure(Kind::tooLong);

  auto live = std::make_shared<TrackCompositedStageLiveState>();
  live->setPlacements(placements(arguments.value("placements")));

  // Sound can run past the last picture, so the single instruction is stretched to the
  // composition's end as well.
  const MediaTime instructionEnd = maxTime(footageEnd, composition->duration());
  auto instruction = std::make_shared<Instruction>();
  instruction->timeRange = {MediaTime::zero(), instructionEnd};
  instruction->stageTrackID = stageTrack->trackId;
  instruction->stageTransforms = std::move(stageTransforms);
  instruction->renderSize = QSizeF(static_cast<double>(W), static_cast<double>(H));
  instruction->tileTracks = std::move(tileTracks);
  instruction->live = live;

  VideoComposition video;
  video.renderWidth = static_cast<int>(W);
  video.renderHeight = static_cast<int>(H);
  video.frameDuration = MediaTime{1, fps};
  // Asked for only now that the stage and tile tracks are set in the instruction.
  video.requiredSourceTrackIds = instruction->requiredSourceTrackIDs();
  video.compositor = std::make_shared<TrackCompositedStageCompositor>(instruction, renderer);
  auto item = std::make_shared<PlayerItem>(composition);
  item->setVideoComposition(std::move(video));

  // Never negative, as `instructionEnd` is at least `footageEnd`; it serves the log line only.
  const std::int64_t soundTailMs = roundedHalfAway((instructionEnd - footageEnd).seconds() * 1000.0);
  // Counted in the instruction because `tileTracks` was moved into it above.
  const std::size_t accepted = instruction->tileTracks.size();
  TrackVideoExportDiagnostics::log("[CompositedStage] built: chapters=" + std::to_string(stageWindows.size()) +
                                       " tiles=" + std::to_string(accepted) + "/" + std::to_string(tiles.size()) +
                                       " render=" + std::to_string(W) + "x" + std::to_string(H) +
                                       " fps=" + std::to_string(fps) + " durationMs=" + std::to_string(durationMs) +
                                       " soundTailMs=" + std::to_string(soundTailMs),
                                   "debug");

  // The constructor is private, so `std::make_unique` could not call it. The object is made last,
  // after every check, so a Failure leaves no half-built stage behind.
  std::unique_ptr<TrackCompositedStage> stage(new TrackCompositedStage());
  stage->item_ = std::move(item);
  stage->instruction_ = std::move(instruction);
  stage->live_ = std::move(live);
  stage->renderWidth_ = W;
  stage->renderHeight_ = H;
  stage->durationMs_ = durationMs;
  stage->tileCount_ = static_cast<std::int64_t>(accepted);
  stage->chapterCount_ = static_cast<std::int64_t>(stageWindows.size());
  return stage;
}

void TrackCompositedStage::setTilePlacements(const QVariant& list, bool recompose) {
  live_->setPlacements(placements(list));
  if (!recompose) return;
  // The item is handed its own video composition again, and this assignment is what prompts the
  // redraw. Without it a paused picture keeps the old placements until another frame is composed.
  if (auto video = item_->videoComposition()) item_->setVideoComposition(std::move(video));
}

QVariantMap TrackCompositedStage::summary() const {
  QVariantMap summary = live_->summary();
  // `insert` replaces an existing key, so these four entries would win over live state entries of
  // the same name.
  summary.insert("tiles", static_cast<qint64>(tileCount_));
  summary.insert("chapters", static_cast<qint64>(chapterCount_));
  summary.insert("renderWidth", static_cast<qint64>(renderWidth_));
  summary.insert("renderHeight", static_cast<qint64>(renderHeight_));
  return summary;
}

}  // namespace quorvane::exportkit
