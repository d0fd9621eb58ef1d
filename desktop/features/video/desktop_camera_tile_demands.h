#pragma once

// The camera tiles of an overlay layout as companion demands: which recordings the tile slots show, one
// demand per recording over its chapter files, priced by the first file's frame size, and a text key that
// says when the demand set must be rebuilt. DesktopCameraTileFrames reads and keeps the frame size of a
// recording's first file so the decoder budget can price a tile before its player exists.

#include <QCoro/QCoroTask>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/playback/presentation/session_video_companion_decoders.h"
#include "core/features/session_video/data/mp4_movie_header.h"
#include "core/features/session_video/domain/session_video_file_identity.h"
#include "core/features/session_video/domain/session_video_segment.h"
#include "core/platform/async/keyed_single_flight.h"
#include "desktop/features/video/session_video_clip_resolver.h"

namespace quorvane::desktop {

// A recording listed here takes the map's value as its sync offset, also when that value is absent; a
// recording not listed takes each clip's own offset.
using CameraTileSyncOffsets = std::map<std::string, std::optional<std::int64_t>>;
using SessionVideoIdentityResolver =
    std::function<QCoro::Task<std::optional<session_video::SessionVideoFileIdentity>>(std::string path)>;

// The placement values of the stage plan that the tiles share.
struct CameraTilePlacement {
  std::int64_t phoneClockLagMs = 0;
  std::optional<std::int64_t> referenceStartMs{};
  std::int64_t referenceOffsetMs = 0;
};

// Awaits the resolver for one path.
QCoro::Task<std::optional<session_video::SessionVideoFileIdentity>> sessionVideoIdentityOf(
    SessionVideoIdentityResolver resolver, std::string path);

// The segment the plans use for a clip: the clip's placement, plain framing.
session_video::SessionVideoSegment sessionVideoSegmentForClip(const SessionVideoClip& clip);

// The recordings of the camera slots, each once, in slot order: `groupForSlot` is asked for every widget index
// below `widgetCount` (the view model's cameraClipGroupIdForSlot).
std::vector<std::string> desktopCameraTileClipGroupIds(
    std::int64_t widgetCount, const std::function<std::optional<std::string>(std::int64_t)>& groupForSlot);

// Changes whenever the demands of the wanted recordings would change.
std::string desktopCameraTileDemandKey(const CameraTileSyncOffsets& tileSyncOffsets,
                                       const std::vector<SessionVideoClip>& clips, const CameraTilePlacement& placement,
                                       const std::optional<std::string>& stageGroupId,
                                       const std::vector<std::string>& wantedGroupIds);

// Reads and keeps the display frame of recordings' first files. Reads of one path share one read; a read that
// found no frame is tried again on the next request. The cache lives as long as the object.
class DesktopCameraTileFrames {
 public:
  using FrameReader = std::function<QCoro::Task<std::optional<session_video::Mp4DisplayFrame>>(std::string path)>;

  // Reads the movie box (at most 8 MiB) on a background worker.
  DesktopCameraTileFrames();
  explicit DesktopCameraTileFrames(FrameReader readFrame);

  QCoro::Task<std::optional<session_video::Mp4DisplayFrame>> frameFor(std::string path);
  // Starts reading the first file of every recording among the clips; returns at once.
  void prewarm(const std::vector<SessionVideoClip>& clips);
  // frameFor, with a failed read logged and given as none.
  QCoro::Task<std::optional<session_video::Mp4DisplayFrame>> frameOrNull(std::string path);

  std::size_t cachedCount() const { return state_->cached.size(); }

 private:
  struct State {
    FrameReader readFrame;
    std::map<std::string, session_video::Mp4DisplayFrame> cached;
    KeyedSingleFlight<std::string, std::optional<session_video::Mp4DisplayFrame>> pending;
  };
  static QCoro::Task<std::optional<session_video::Mp4DisplayFrame>> remember(std::shared_ptr<State> state,
                                                                             std::string path);
  static QCoro::Task<void> readAhead(std::shared_ptr<State> state, std::vector<std::string> paths);
  static QCoro::Task<std::optional<session_video::Mp4DisplayFrame>> frameOrNullOf(std::shared_ptr<State> state,
                                                                                  std::string path);
  static QCoro::Task<std::optional<session_video::Mp4DisplayFrame>> frameForOf(std::shared_ptr<State> state,
                                                                               std::string path);

  std::shared_ptr<State> state_;
};

struct CameraTileDemandRequest {
  CameraTileSyncOffsets tileSyncOffsets{};
  std::vector<SessionVideoClip> clips{};  // all clips of the session, timeline order
  CameraTilePlacement placement{};
  std::string sessionId{};
  std::optional<std::string> stageGroupId{};
  std::vector<std::string> wantedGroupIds{};  // slot order
  std::string logScope{};
};

// One demand per wanted recording other than the stage's; none when `stillCurrent` fails after the reads.
QCoro::Task<std::optional<std::vector<playback::SessionVideoCompanionDemand>>> desktopCameraTileDemands(
    CameraTileDemandRequest request, std::shared_ptr<DesktopCameraTileFrames> frames,
    SessionVideoIdentityResolver identityResolver, std::function<bool()> stillCurrent);

}  // namespace quorvane::desktop
