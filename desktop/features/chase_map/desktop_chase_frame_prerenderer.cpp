/*
 * Renders a list of telemetry times into numbered PNG files, or returns the files of an earlier
 * identical request. The render coroutine plans, waits for tiles and paints in frame order, then
 * passes filled atlases to a worker pool through detached encodeAndSettle coroutines. A shared
 * RenderState links the two sides: painting raises the in-flight count, and each finished atlas
 * records its results in it and wakes whoever waits in drain. Everything in flight is drained
 * before the slots are read or an error leaves render. The manifest that makes a folder reusable
 * is written last, and only for a run without gaps.
 */
#include "desktop/features/chase_map/desktop_chase_frame_prerenderer.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>
#include <span>

#include "core/features/session_video/data/chase_frame_cache.h"
#include "core/features/track_maps/data/chase_png_writer.h"
#include "core/platform/async/completer.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/paths/private_storage.h"
#include "desktop/features/chase_map/chase_map_log.h"
#include "desktop/features/chase_map/chase_map_scene.h"
#include "desktop/features/chase_map/chase_map_tile_cache.h"

namespace quorvane::desktop {
namespace fs = std::filesystem;
namespace tm = track_maps;
using video_overlay::SessionVideoMapboxChaseFrame;
using session_video::ChaseFramePrerenderRequest;
using session_video::MapboxChaseFramePrerenderResult;

namespace {

using CellResults = std::vector<std::optional<std::string>>;

// A planned frame whose tile wait is over, queued until an atlas is full. The index is its
// position in the requested times and decides both its file name and its result slot.
struct PendingCell {
  ChaseMapFrame frame;
  std::size_t index = 0;
  bool missingImagery = false;
  std::vector<tm::ChaseTileKey> tiles;
};

struct Plan {
  ChaseMapFrame frame;
  std::vector<tm::ChaseTileKey> tiles;
};

// Held through a shared_ptr by render and by every encodeAndSettle coroutine, so it outlives
// whichever finishes first. The rendered count means settled frames, failed ones included, which
// lets progress reach total even when files are missing.
struct RenderState {
  std::int64_t total = 0;
  std::vector<std::optional<SessionVideoMapboxChaseFrame>> frameSlots;
  std::vector<std::int64_t> times;
  std::int64_t rendered = 0;
  std::int64_t failures = 0;
  std::int64_t framesMissingImagery = 0;
  std::int64_t lastLogged = 0;
  bool loggedFailure = false;
  std::function<void(std::int64_t, std::int64_t)> progress;
  int inFlight = 0;
  Completer<void> freed;
  QElapsedTimer stopwatch;

  void report() const {
    if (progress) progress(rendered, total);
  }
  // Entry k of indexes, cells and results describes the same frame. An empty result means the file
  // was written; a string is the error text. Writing to the slot by frame index keeps the output
  // in time order although atlases may finish in any order.
  void settle(const std::vector<std::size_t>& indexes, const std::vector<tm::ChasePngCell>& cells,
              const CellResults& results) {
    for (std::size_t k = 0; k < indexes.size(); ++k) {
      // A result list shorter than the cells counts the remainder as failures instead of reading
      // past its end.
      const auto& result = k < results.size() ? results[k] : std::optional<std::string>("missing result");
      if (!result) {
        frameSlots[indexes[k]] = SessionVideoMapboxChaseFrame{times[indexes[k]], cells[k].path};
        continue;
      }
      ++failures;
      // Only the first failed write is logged, so a full disk does not produce one warning per
      // frame; the rest show up in the failure total.
      if (!loggedFailure) {
        loggedFailure = true;
        chaseMapLog().warning("Chase frame could not be written; dropping it.", {{"error", *result}});
      }
    }
    rendered += static_cast<std::int64_t>(indexes.size());
    report();
    // Atlases advance the count in steps, so this tests the distance since the last entry rather
    // than a multiple of 200. With 8 frames per atlas and no skipped frames, it logs at 200, 400
    // and so on.
    if (rendered - lastLogged >= 200) {
      chaseMapLog().trace("Chase pre-pass progress.",
                  {{"rendered", rendered}, {"total", total}, {"elapsedMs", static_cast<std::int64_t>(stopwatch.elapsed())}});
      lastLogged = rendered;
    }
  }
  // The count drops first and a fresh completer is installed before the old one completes, so a
  // waiter that resumes at once sees the new count and, if it must wait again, takes a completer
  // that is still open.
  void release() {
    --inFlight;
    auto done = std::exchange(freed, Completer<void>());
    done.complete();
  }
};

// Runs on a worker. RGBA8888 takes four bytes per pixel, so dividing the line length by 4 gives
// the row stride in pixels that the cell writer is handed. A null conversion fails every cell of
// the atlas.
CellResults encodeAtlas(const QImage& atlas, int cellWidth, int cellHeight, const std::vector<tm::ChasePngCell>& cells) {
  const QImage rgba = atlas.convertToFormat(QImage::Format_RGBA8888);
  if (rgba.isNull() || rgba.sizeInBytes() <= 0) return CellResults(cells.size(), "frame readback produced no pixels");
  const std::span<const std::uint8_t> bytes(rgba.constBits(), static_cast<std::size_t>(rgba.sizeInBytes()));
  return tm::writeOpaquePngCells(bytes, rgba.bytesPerLine() / 4, cellWidth, cellHeight, cells);
}

// All arguments are taken by value because render does not await this coroutine and its locals may
// be gone by the time it resumes. The cells are passed to the pool without a move, since settle
// still needs their paths.
QCoro::Task<void> encodeAndSettle(std::shared_ptr<RenderState> state, WorkerPool* pool, QImage atlas, int w, int h,
                                  std::vector<tm::ChasePngCell> cells, std::vector<std::size_t> indexes) {
  CellResults results;
  try {
    results = co_await pool->run(&encodeAtlas, std::move(atlas), w, h, cells);
  } catch (...) {
    // An exception from the worker becomes one error per cell, so these frames are still counted
    // and the atlas still reaches release; otherwise drain would wait for it forever.
    results = CellResults(cells.size(), db::errorTypeName(std::current_exception()));
  }
  state->settle(indexes, cells, results);
  // Release follows settle, so once drain sees zero in flight, all slots and counters are final.
  state->release();
}

// Returns once at most this many atlases are in flight. The completer is copied before the wait
// because release replaces the member, and the count is tested again after every wake-up.
QCoro::Task<void> drain(std::shared_ptr<RenderState> state, int below) {
  while (state->inFlight > below) {
    auto freed = state->freed;
    co_await freed.future().wait();
  }
}

std::string oneDecimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

std::string twoDecimals(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// Accepts exactly 16 lowercase hex digits, which rules out separators and dots, so the name cannot
// lead out of its parent folder.
bool isFingerprint(const std::string& text) {
  return text.size() == 16 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

MapboxChaseFramePrerenderResult emptyResult() { return {}; }

}  // namespace

// Fits as many cells as the side limit allows, capped at 8. For 1280 x 720: 4096 / 1280 gives 3
// columns, 8 frames need at most 3 rows, 4096 / 720 would allow 5, so the grid is 3 x 3 with 8
// cells used. A cell larger than the limit still gets one column or row, and the atlas then
// exceeds 4096.
ChaseAtlasLayout chaseAtlasLayout(int w, int h) {
  const int columns = std::clamp(kChaseAtlasMaxSide / std::max(w, 1), 1, kChaseFramesPerAtlasMax);
  const int maxRows = (kChaseFramesPerAtlasMax + columns - 1) / columns;
  const int rows = std::clamp(kChaseAtlasMaxSide / std::max(h, 1), 1, maxRows);
  return {columns, rows, std::min(columns * rows, kChaseFramesPerAtlasMax)};
}

std::string chaseFrameFileName(std::int64_t index) {
  char text[40];
  std::snprintf(text, sizeof text, "chase_%06lld.png", static_cast<long long>(index));
  return text;
}

bool isChaseFrameFileName(const std::string& name) {
  static const std::regex pattern(R"(^chase_\d{6,}\.png$)");
  return std::regex_match(name, pattern);
}

// Leaves two processors for painting and the rest of the application: 6 processors give 4, 4 or
// fewer give 2, 10 or more give 8. Computed once per process.
int chaseEncodeQueueLimit() {
  static const int limit = std::max(2, std::min(8, QThread::idealThreadCount() - 2));
  return limit;
}

// The digest goes into every request fingerprint, which names the cache folder, so editing an
// entry makes existing renderings unreachable and forces new ones. Named constants follow their
// definitions; the bare literals are tied to no drawing code, so a changed look must be entered
// here by hand or old frames keep matching.
const std::string& desktopChaseStyleSignature() {
  static const std::string signature = [] {
    session_video::ChaseFingerprintHash hash;
    const auto colour = [&](std::uint32_t argb) { hash.addInt(static_cast<std::int64_t>(argb)); };
    hash.addString("desktop-tile-renderer");
    colour(0xFF2DD4BF);
    hash.addDouble(3);
    hash.addDouble(0.95);
    colour(0xFF2DD4BF);
    colour(0xFFE8EDF2);
    hash.addDouble(9);
    hash.addDouble(2);
    colour(0xFFE5484D);
    colour(0xFF30D158);
    colour(0xFFE8EDF2);
    hash.addDouble(0.8);
    hash.addDouble(3);
    hash.addDouble(1.5);
    hash.addDouble(tm::kChaseLabelDistanceMetres);
    hash.addDouble(tm::kChaseLeaderGapMetres);
    hash.addDouble(tm::kChaseTickHalfLengthMetres);
    colour(tm::kChaseCornerLabelBackgroundColor);
    colour(0xFF232C34);
    colour(0xFF9AA7B2);
    colour(0xFFE8EDF2);
    colour(0xFFE8EDF2);
    colour(0xFF11161B);
    colour(0xFF2DD4BF);
    hash.addDouble(kChaseLabelPixelRatio);
    colour(0xFF0A0D10);
    hash.addInt(1);
    hash.addInt(3);
    hash.addDouble(tm::kChaseCameraPitchDegrees);
    hash.addDouble(0);
    hash.addDouble(tm::ChaseBearingSmoother::kFactor);
    hash.addDouble(3);
    hash.addDouble(tm::kChaseFollowZoomAtReference);
    hash.addDouble(tm::kChaseReferenceViewHeight);
    hash.addDouble(tm::kChaseKartZoomOffset);
    hash.addInt(3);
    hash.addDouble(tm::kChaseCameraDistanceInViewHeights);
    return hash.digest();
  }();
  return signature;
}

// The limit is at least 1 because submit drains to one below it; with 0 the target would be -1,
// which the in-flight count cannot reach. The pool is built from the member, so encodeLimit_ must
// stay declared before encoders_.
DesktopChaseFramePrerenderer::DesktopChaseFramePrerenderer(std::shared_ptr<ChaseMapTileCache> tileCache, int encodeLimit)
    : tileCache_(std::move(tileCache)),
      encodeLimit_(std::max(1, encodeLimit)),
      encoders_(std::make_unique<WorkerPool>("chase-png", encodeLimit_)) {}

// The request is taken by value because the coroutine suspends many times and reads it until the
// end. Missing frames or route give an empty result, not an error; a cancelled run throws.
QCoro::Task<MapboxChaseFramePrerenderResult> DesktopChaseFramePrerenderer::render(ChaseFramePrerenderRequest request) {
  const auto n = static_cast<std::int64_t>(request.frameTimesMs.size());
  const std::int64_t routeSamples = request.route ? static_cast<std::int64_t>(request.route->size()) : 0;
  const std::string source = tileCache_->imagery().sourceName;
  if (n == 0 || routeSamples == 0) {
    chaseMapLog().info("Chase pre-pass skipped: nothing to draw.",
               {{"reason", routeSamples == 0 ? "noRoute" : "noFrames"}, {"frames", n}, {"routeSamples", routeSamples}});
    co_return emptyResult();
  }
  auto state = std::make_shared<RenderState>();
  state->stopwatch.start();
  state->total = n;
  state->times = request.frameTimesMs;
  state->progress = request.onProgress;

  std::vector<session_video::ChaseRoutePoint> routePoints;
  routePoints.reserve(static_cast<std::size_t>(routeSamples));
  for (const auto& row : *request.route) routePoints.push_back({row.elapsedMs(), row.latitude(), row.longitude()});
  // Whatever affects the picture must be part of this hash, including the imagery source, or a
  // different request would find the wrong folder.
  const std::string fingerprint = session_video::chaseFrameRequestFingerprint(
      request.cornerMarkers, request.frameTimesMs, request.caption, routePoints, request.mapSize, request.speedUnit,
      request.labelScale, desktopChaseStyleSignature(), source, request.direction, request.vehicleType);
  const fs::path sequence = session_video::chaseFrameSequenceDirectory(request.sessionFolder, fingerprint);
  // Only a fingerprint folder directly inside the claimed folder is ever emptied.
  if (!isFingerprint(fingerprint) || sequence.parent_path() != request.sessionFolder) {
    throw std::invalid_argument("chase frame folder outside the claimed folder");
  }

  if (auto cached = co_await session_video::loadCachedChaseFrames(sequence, fingerprint)) {
    // One entry that lies outside this folder or has a foreign name rejects the whole cached list,
    // and the frames are rendered again.
    const bool plain = std::all_of(cached->begin(), cached->end(), [&](const SessionVideoMapboxChaseFrame& frame) {
      const fs::path path(frame.imagePath);
      return path.parent_path() == sequence && isChaseFrameFileName(path.filename().string());
    });
    if (plain) {
      const auto ms = static_cast<std::int64_t>(state->stopwatch.elapsed());
      chaseMapLog().info("Chase pre-pass reused cached frames.",
                 {{"frames", static_cast<std::int64_t>(cached->size())}, {"ms", ms}, {"source", source}});
      if (request.onProgress) request.onProgress(n, n);
      co_return MapboxChaseFramePrerenderResult{std::move(*cached), ms};
    }
  }

  chaseMapLog().debug("Chase pre-pass cache miss; rendering afresh.", {{"frames", n}, {"source", source}});
  // symlink_status looks at the entry itself, so even a dangling link is found, and remove_all
  // deletes a link without following it. Clearing the folder keeps stale frames from mixing with
  // new ones.
  if (fs::exists(fs::symlink_status(sequence))) fs::remove_all(sequence);
  createPrivateFolders(sequence);
  state->report();

  // Cells need whole pixels, so 853.33 becomes 853, while the scene below receives the unrounded
  // size.
  const auto w = static_cast<int>(std::round(request.mapSize.width));
  const auto h = static_cast<int>(std::round(request.mapSize.height));
  if (w < 1 || h < 1) co_return emptyResult();
  const ChaseAtlasLayout layout = chaseAtlasLayout(w, h);

  ChaseBakedLabels labels;
  try {
    labels = bakeChaseCornerLabels(request.cornerMarkers, QString::fromStdString(request.caption), request.speedUnit,
                                   request.direction == session_video::ChaseTextDirection::rtl ? Qt::RightToLeft
                                                                                                : Qt::LeftToRight,
                                   request.labelScale);
  } catch (...) {
    // Labels are optional: a failed bake costs the corner labels, not the export.
    chaseMapLog().warning("Chase corner labels failed to bake; rendering without them.",
                  {{"error", db::errorTypeName(std::current_exception())}});
    labels = {};
  }

  state->frameSlots.assign(static_cast<std::size_t>(n), std::nullopt);
  // The cache's counters run on across renders, so the starting values are kept and subtracted for
  // the final log entry.
  const std::int64_t fetchedBefore = tileCache_->networkFetches();
  const std::int64_t diskBefore = tileCache_->tilesFromDisk();
  const std::int64_t failuresBefore = tileCache_->fetchFailures();
  ChaseMapPaintStats stats;
  std::int64_t tileWaitMicros = 0;
  double sceneZoom = 0;

  // C++ forbids co_await inside a catch handler, so the exception is stored, the running encoders
  // are drained outside it, and only then is it thrown again.
  std::exception_ptr failure;
  try {
    const ChaseMapScene scene(request.cornerMarkers, labels.iconIds, request.route, request.vehicleType,
                              QSizeF(request.mapSize.width, request.mapSize.height));
    sceneZoom = scene.zoom();
    const auto bearings = chaseBearingsForFrames(request.route, request.frameTimesMs);
    const bool imagery = tileCache_->imagery().available();
    const int maxZoom = tileCache_->imagery().maxZoom;
    std::map<std::size_t, std::optional<Plan>> plans;
    // Plans each frame once, whether it is first reached by prefetching or by painting. A frame
    // without a position is remembered as an empty plan. The tiles are computed before the frame
    // is moved into the plan, because they come from its projection.
    const auto planOf = [&](std::size_t i) -> std::optional<Plan>& {
      auto found = plans.find(i);
      if (found != plans.end()) return found->second;
      std::optional<Plan> plan;
      if (auto frame = scene.frameAt(request.frameTimesMs[i], bearings[i])) {
        auto tiles = imagery ? frame->projection.coveringTiles(maxZoom) : std::vector<tm::ChaseTileKey>{};
        plan = Plan{std::move(*frame), std::move(tiles)};
      }
      return plans.emplace(i, std::move(plan)).first->second;
    };

    std::vector<PendingCell> pending;
    const auto submit = [&](std::vector<PendingCell> cells) -> QCoro::Task<void> {
      // Waiting here bounds the number of atlases held in memory: with a limit of 4, painting goes
      // on only when at most 3 are in flight.
      co_await drain(state, encodeLimit_ - 1);
      // Rounds up to whole rows so a last, partly filled atlas stays small: with 3 columns, 8
      // cells take 3 rows and 2 cells take 1.
      const int usedRows = (static_cast<int>(cells.size()) + layout.columns - 1) / layout.columns;
      QImage atlas(layout.columns * w, usedRows * h, QImage::Format_ARGB32_Premultiplied);
      // A new QImage has undefined contents; the opaque fill also shows wherever no tile gets
      // drawn.
      atlas.fill(Qt::black);
      std::vector<tm::ChasePngCell> outputs;
      std::vector<std::size_t> indexes;
      {
        // The painter lives in its own block because it must finish before the atlas is moved to
        // the encoder.
        QPainter painter(&atlas);
        for (std::size_t k = 0; k < cells.size(); ++k) {
          const int column = static_cast<int>(k) % layout.columns;
          const int row = static_cast<int>(k) / layout.columns;
          // The paint statistics accumulate over the whole run, so comparing before and after
          // tells whether this one cell lacked a tile or used a coarser one.
          const std::int64_t before = stats.tilesMissing + stats.tilesDrawnFromAncestor;
          painter.save();
          painter.translate(column * w, row * h);
          // Set after the translation, so the clip is the cell itself and drawing cannot spill
          // into its neighbours.
          painter.setClipRect(QRect(0, 0, w, h));
          paintChaseMapFrame(painter, cells[k].frame, cells[k].tiles, labels.images, false, *tileCache_, &stats);
          painter.restore();
          if (cells[k].missingImagery || stats.tilesMissing + stats.tilesDrawnFromAncestor > before) {
            ++state->framesMissingImagery;
          }
          outputs.push_back({(sequence / chaseFrameFileName(static_cast<std::int64_t>(cells[k].index))).string(),
                             column * w, row * h});
          indexes.push_back(cells[k].index);
        }
      }
      // Counted before the coroutine starts, since QCoro tasks begin at once and release may lower
      // the count before the call returns. The returned task is dropped on purpose; the coroutine
      // runs on without it.
      ++state->inFlight;
      encodeAndSettle(state, encoders_.get(), std::move(atlas), w, h, std::move(outputs), std::move(indexes));
    };

    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
      if (request.isCancelled && request.isCancelled()) {
        chaseMapLog().info("Chase pre-pass cancelled.", {{"rendered", state->rendered}, {"total", n}});
        // Leaves through the catch below: cells not yet submitted are dropped, and atlases already
        // in flight are drained first.
        throw session_video::MapboxChaseFramePrerenderCancelled();
      }
      std::optional<Plan> plan = std::move(planOf(i));
      // Erasing used plans limits the map to the prefetch window, however long the export is.
      plans.erase(i);
      // No position at this time means no file, but the frame still counts towards progress, and
      // the failure keeps the manifest from being written.
      if (!plan) {
        ++state->failures;
        ++state->rendered;
        state->report();
        continue;
      }
      // Looks ahead at frames i + 1 to i + 30, cut off at the last one: of 100 frames, frame 80
      // prefetches up to 99.
      for (std::size_t j = i + 1; j <= std::min<std::size_t>(static_cast<std::size_t>(n) - 1, i + kChasePrefetchFrames); ++j) {
        if (const auto& ahead = planOf(j)) tileCache_->prefetch(ahead->tiles, false);
      }
      QElapsedTimer wait;
      wait.start();
      const int missing = plan->tiles.empty() ? 0 : co_await tileCache_->ensure(plan->tiles, false);
      tileWaitMicros += wait.nsecsElapsed() / 1000;
      pending.push_back({std::move(plan->frame), i, missing > 0, std::move(plan->tiles)});
      if (static_cast<int>(pending.size()) >= layout.framesPerAtlas) co_await submit(std::exchange(pending, {}));
    }
    // Flushes the remainder: 20 frames at 8 per atlas leave 4 here.
    if (!pending.empty()) co_await submit(std::exchange(pending, {}));
  } catch (...) {
    failure = std::current_exception();
  }
  co_await drain(state, 0);
  if (failure) std::rethrow_exception(failure);

  MapboxChaseFramePrerenderResult result;
  // Empty slots are skipped, so the list may be shorter than the request but stays in time order.
  for (auto& slot : state->frameSlots) {
    if (slot) result.frames.push_back(std::move(*slot));
  }
  // Frames with gaps are still returned, but without a manifest the next identical request draws
  // them again, perhaps with tiles that were unavailable now.
  if (state->failures == 0 && state->framesMissingImagery == 0 && !result.frames.empty()) {
    co_await session_video::writeChaseFrameManifest(sequence, fingerprint, result.frames);
  }
  result.elapsedMs = static_cast<std::int64_t>(state->stopwatch.elapsed());
  const double msPerFrame =
      result.frames.empty() ? 0.0 : static_cast<double>(result.elapsedMs) / static_cast<double>(result.frames.size());
  const LogFields fields{{"frames", static_cast<std::int64_t>(result.frames.size())},
                         {"requested", n},
                         {"failures", state->failures},
                         {"msPerFrame", oneDecimal(msPerFrame)},
                         {"size", std::to_string(w) + "x" + std::to_string(h)},
                         {"framesPerAtlas", static_cast<std::int64_t>(layout.framesPerAtlas)},
                         {"zoom", twoDecimals(sceneZoom)},
                         {"vehicle", std::string(nameOf(request.vehicleType))},
                         {"source", source},
                         {"corners", static_cast<std::int64_t>(labels.iconIds.size())},
                         {"tileWaitMs", tileWaitMicros / 1000},
                         {"tilesFetched", tileCache_->networkFetches() - fetchedBefore},
                         {"tilesFromDisk", tileCache_->tilesFromDisk() - diskBefore},
                         {"tileFetchFailures", tileCache_->fetchFailures() - failuresBefore},
                         {"framesMissingImagery", state->framesMissingImagery},
                         {"tilesDrawnFromAncestor", stats.tilesDrawnFromAncestor}};
  if (state->failures > 0 || state->framesMissingImagery > 0) {
    chaseMapLog().warning("Chase pre-pass finished with gaps.", fields);
  } else {
    chaseMapLog().info("Chase pre-pass finished.", fields);
  }
  co_return result;
}

}  // namespace quorvane::desktop
