#pragma once

// Draws the chase map of an export, one PNG per requested telemetry time, into a folder named by the
// request's fingerprint inside the session's claimed chase folder. A complete earlier rendering of the same
// request (its manifest) is reused without drawing. Otherwise: corner labels are baked, the camera bearings
// computed, tiles prefetched 30 frames ahead, each frame waits for its own tiles, up to 8 frames share one
// off-screen atlas, and each atlas is encoded to PNG files on a worker while painting goes on.

#include <QCoro/QCoroTask>
#include <memory>
#include <string>

#include "core/features/session_video/domain/chase_frame_prerenderer.h"
#include "core/platform/async/worker_pool.h"

namespace quorvane::desktop {

class ChaseMapTileCache;

inline constexpr int kChaseFramesPerAtlasMax = 8;
inline constexpr int kChaseAtlasMaxSide = 4096;
inline constexpr int kChasePrefetchFrames = 30;

struct ChaseAtlasLayout {
  int columns = 1;
  int rows = 1;
  int framesPerAtlas = 1;
  bool operator==(const ChaseAtlasLayout&) const = default;
};

ChaseAtlasLayout chaseAtlasLayout(int cellWidth, int cellHeight);

// Changes whenever the drawing style of the frames changes; part of every request's fingerprint.
const std::string& desktopChaseStyleSignature();

// "chase_" + the index zero-padded to six digits + ".png".
std::string chaseFrameFileName(std::int64_t index);
// Whether a manifest's file name is one this renderer writes.
bool isChaseFrameFileName(const std::string& name);

// max(2, min(8, processors − 2)).
int chaseEncodeQueueLimit();

class DesktopChaseFramePrerenderer final : public session_video::ChaseFramePrerenderer {
 public:
  explicit DesktopChaseFramePrerenderer(std::shared_ptr<ChaseMapTileCache> tileCache, int encodeLimit = chaseEncodeQueueLimit());

  QCoro::Task<session_video::MapboxChaseFramePrerenderResult> render(
      session_video::ChaseFramePrerenderRequest request) override;

  const std::shared_ptr<ChaseMapTileCache>& tileCache() const { return tileCache_; }

 private:
  std::shared_ptr<ChaseMapTileCache> tileCache_;
  int encodeLimit_;
  std::unique_ptr<WorkerPool> encoders_;
};

}  // namespace quorvane::desktop
