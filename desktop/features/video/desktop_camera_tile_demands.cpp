/*
 * Turns the camera tiles a layout wants into companion decoder demands. Slot lookups are reduced
 * to distinct recordings, a text key over their placement lets a caller compare one demand set
 * with the next, and desktopCameraTileDemands reads the files and builds one mapping plan per
 * recording. Reads are started together and awaited in order, so groups, results, clips and
 * identities are matched by index alone. Frame sizes come from DesktopCameraTileFrames, whose
 * state is shared with running reads so that they can finish after the object itself is gone.
 */
#include "desktop/features/video/desktop_camera_tile_demands.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <typeinfo>

#include "core/features/session_video/data/mp4_display_frame_probe.h"
#include "core/features/session_video/domain/session_video_mapping_plan.h"
#include "core/platform/async/worker_pool.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::desktop {

using playback::SessionVideoCompanionDemand;
using session_video::Mp4DisplayFrame;
using session_video::SessionVideoFileIdentity;
using session_video::SessionVideoSegment;

namespace {

constexpr const char* kTileLogScope = "desktop.video.camera_tiles";

std::optional<Mp4DisplayFrame> probeFrame(std::string path) {
  return session_video::Mp4DisplayFrameProbe{}.probe(std::filesystem::path(path));
}

// On a file-probe worker: a tile's clip may sit on a drive or share that hangs.
QCoro::Task<std::optional<Mp4DisplayFrame>> readFrameOnWorker(std::string path) {
  // The path travels by value into the worker's call, so nothing there refers to this coroutine's
  // frame.
  co_return co_await WorkerPool::fileProbes().runOrInline(&probeFrame, std::move(path));
}

// The sync offset a tile entry takes: the recording's tile offset when the map lists it, else the clip's own.
std::optional<std::int64_t> tileSyncOffset(const CameraTileSyncOffsets& offsets, const SessionVideoClip& clip) {
  // A listed recording returns here even when its value is absent: with the map holding b = none,
  // a clip of b at 250 ms gets none, while an unlisted clip at 250 ms keeps 250.
  if (auto it = offsets.find(clip.groupId); it != offsets.end()) return it->second;
  return clip.syncOffsetMs;
}

std::vector<SessionVideoClip> clipsOfGroup(const std::vector<SessionVideoClip>& clips, const std::string& groupId) {
  std::vector<SessionVideoClip> out;
  std::copy_if(clips.begin(), clips.end(), std::back_inserter(out),
               [&](const SessionVideoClip& clip) { return clip.groupId == groupId; });
  return out;
}

struct TileGroupRead {
  std::optional<Mp4DisplayFrame> frame;
  std::vector<SessionVideoFileIdentity> identities;
};

// Reads one recording's files: every chapter must yield an identity, otherwise the whole group is
// none, because a plan needs an identity for each entry. Expects at least one clip, since the
// frame comes from clips.front().
QCoro::Task<std::optional<TileGroupRead>> readTileGroup(std::vector<SessionVideoClip> clips,
                                                        std::shared_ptr<DesktopCameraTileFrames> frames,
                                                        SessionVideoIdentityResolver resolver) {
  std::vector<QCoro::Task<std::optional<SessionVideoFileIdentity>>> reads;
  reads.reserve(clips.size());
  // QCoro tasks start running when called, so this loop sets all identity reads going before the
  // first is awaited.
  for (const auto& clip : clips) reads.push_back(sessionVideoIdentityOf(resolver, clip.file.string()));
  TileGroupRead out;
  bool complete = true;
  for (auto& read : reads) {
    auto identity = co_await std::move(read);
    if (!identity) {
      complete = false;
      // The remaining reads are still awaited after a miss. The identities are then out of step
      // with the clips, but that list is dropped below.
      continue;
    }
    out.identities.push_back(std::move(*identity));
  }
  // Checked before the frame read, so an unreadable group costs no probe. Past this point
  // identities[i] belongs to clips[i].
  if (!complete) co_return std::nullopt;
  out.frame = co_await frames->frameOrNull(clips.front().file.string());
  co_return out;
}

}  // namespace

QCoro::Task<std::optional<SessionVideoFileIdentity>> sessionVideoIdentityOf(SessionVideoIdentityResolver resolver,
                                                                           std::string path) {
  co_return co_await resolver(std::move(path));
}

// The segment carries the clip's own sync offset; a tile override goes on the timeline entry
// instead, so the two can differ.
SessionVideoSegment sessionVideoSegmentForClip(const SessionVideoClip& clip) {
  SessionVideoSegment segment;
  segment.localPath = clip.file.string();
  segment.sourceFileName = clip.sourceFileName ? *clip.sourceFileName : clip.file.filename().string();
  segment.sourceId = clip.sourceId;
  segment.groupId = clip.groupId;
  segment.chapterIndex = clip.chapterIndex;
  segment.sessionStartMs = clip.sessionStartMs;
  segment.sessionEndMs = clip.sessionEndMs;
  segment.durationMs = clip.durationMs;
  segment.syncOffsetMs = clip.syncOffsetMs;
  return segment;
}

// Repeats and empty slots are dropped and the first appearance sets the order: slots b, none, a, b
// give [b, a]. A count of zero or less gives an empty list.
std::vector<std::string> desktopCameraTileClipGroupIds(
    std::int64_t widgetCount, const std::function<std::optional<std::string>(std::int64_t)>& groupForSlot) {
  std::vector<std::string> out;
  for (std::int64_t i = 0; i < widgetCount; ++i) {
    auto group = groupForSlot(i);
    if (group && std::find(out.begin(), out.end(), *group) == out.end()) out.push_back(*group);
  }
  return out;
}

// Clips count in list order and only for wanted recordings. With reference offset 500, no
// reference start, lag 0, stage a and wanted b holding one clip /v/b.mp4 (chapter 0, no offset,
// anchor 1000, session start 1200), the key is "500||0|a|b:/v/b.mp4#0@/1000/1200;".
std::string desktopCameraTileDemandKey(const CameraTileSyncOffsets& tileSyncOffsets,
                                       const std::vector<SessionVideoClip>& clips, const CameraTilePlacement& placement,
                                       const std::optional<std::string>& stageGroupId,
                                       const std::vector<std::string>& wantedGroupIds) {
  std::string key = std::to_string(placement.referenceOffsetMs) + "|";
  if (placement.referenceStartMs) key += std::to_string(*placement.referenceStartMs);
  key += "|" + std::to_string(placement.phoneClockLagMs) + "|" + stageGroupId.value_or("") + "|";
  for (const auto& groupId : wantedGroupIds) {
    key += groupId;
    for (const auto& clip : clips) {
      if (clip.groupId != groupId) continue;
      const auto offset = tileSyncOffset(tileSyncOffsets, clip);
      // An absent offset is written as nothing after the @, which keeps it distinct from an offset
      // of 0.
      key += ":" + clip.file.string() + "#" + std::to_string(clip.chapterIndex) + "@" +
             (offset ? std::to_string(*offset) : std::string()) + "/" + std::to_string(clip.anchorStartMs) + "/" +
             std::to_string(clip.sessionStartMs);
    }
    key += ";";
  }
  return key;
}

DesktopCameraTileFrames::DesktopCameraTileFrames() : DesktopCameraTileFrames(&readFrameOnWorker) {}

DesktopCameraTileFrames::DesktopCameraTileFrames(FrameReader readFrame) : state_(std::make_shared<State>()) {
  state_->readFrame = std::move(readFrame);
}

QCoro::Task<std::optional<Mp4DisplayFrame>> DesktopCameraTileFrames::frameFor(std::string path) {
  return frameForOf(state_, std::move(path));
}

// Static and given the state by value, so a read in progress keeps the cache alive by itself. A
// cached path is answered without a read; otherwise the caller joins the pending read for that
// path or starts one.
QCoro::Task<std::optional<Mp4DisplayFrame>> DesktopCameraTileFrames::frameForOf(std::shared_ptr<State> state,
                                                                               std::string path) {
  if (auto it = state->cached.find(path); it != state->cached.end()) {
    std::optional<Mp4DisplayFrame> cached = it->second;
    co_return cached;
  }
  auto reading = state->pending.run(path, [state, path] { return remember(state, path); });
  co_return co_await std::move(reading);
}

QCoro::Task<std::optional<Mp4DisplayFrame>> DesktopCameraTileFrames::remember(std::shared_ptr<State> state,
                                                                             std::string path) {
  auto frame = co_await state->readFrame(path);
  // Only a found frame is stored. An empty result or an exception leaves the cache as it was, so
  // the next request reads the file again.
  if (frame) state->cached.insert_or_assign(path, *frame);
  co_return frame;
}

QCoro::Task<std::optional<Mp4DisplayFrame>> DesktopCameraTileFrames::frameOrNull(std::string path) {
  return frameOrNullOf(state_, std::move(path));
}

QCoro::Task<std::optional<Mp4DisplayFrame>> DesktopCameraTileFrames::frameOrNullOf(std::shared_ptr<State> state,
                                                                                  std::string path) {
  // settle turns an exception into an outcome, which lets the failure be logged here rather than
  // thrown at the awaiting caller.
  auto reading = settle(frameForOf(state, std::move(path)));
  auto outcome = co_await std::move(reading);
  if (outcome.failed()) {
    // Stays "unknown" for anything thrown that is not a std::exception.
    std::string type = "unknown";
    try {
      std::rethrow_exception(outcome.error);
    } catch (const std::exception& error) {
      type = typeid(error).name();
    } catch (...) {
    }
    AppLog::of(kTileLogScope).debug("Camera tile frame read failed.", {{"type", type}});
    co_return std::nullopt;
  }
  co_return std::move(outcome).get();
}

void DesktopCameraTileFrames::prewarm(const std::vector<SessionVideoClip>& clips) {
  std::vector<std::string> paths;
  std::set<std::string> groups;
  for (const auto& clip : clips) {
    // insert reports true only for a recording's first clip, so clips a1, a2, b1 give the paths a1
    // and b1. This relies on the clips being in timeline order.
    if (groups.insert(clip.groupId).second) paths.push_back(clip.file.string());
  }
  if (paths.empty()) return;
  // Dropping the task does not cancel it: a QCoro coroutine runs on detached, and its own copies
  // of the state and paths keep it valid.
  auto reading = readAhead(state_, std::move(paths));
}

QCoro::Task<void> DesktopCameraTileFrames::readAhead(std::shared_ptr<State> state, std::vector<std::string> paths) {
  const auto started = std::chrono::steady_clock::now();
  std::vector<QCoro::Task<std::optional<Mp4DisplayFrame>>> reads;
  reads.reserve(paths.size());
  // Started together through the variant that gives none on failure, so one bad file does not end
  // the loop for the others.
  for (const auto& path : paths) reads.push_back(frameOrNullOf(state, path));
  std::int64_t unmeasured = 0;
  for (auto& read : reads) {
    auto frame = co_await std::move(read);
    if (!frame) ++unmeasured;
  }
  const auto readMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  AppLog::of(kTileLogScope)
      .debug("Camera tile frames read ahead.",
             {{"files", static_cast<std::int64_t>(paths.size())}, {"unmeasured", unmeasured}, {"readMs", readMs}});
}

// None means the request was overtaken during the reads, while an empty list means there is no
// tile to open. A caller must keep the two apart.
QCoro::Task<std::optional<std::vector<SessionVideoCompanionDemand>>> desktopCameraTileDemands(
    CameraTileDemandRequest request, std::shared_ptr<DesktopCameraTileFrames> frames,
    SessionVideoIdentityResolver identityResolver, std::function<bool()> stillCurrent) {
  std::vector<std::pair<std::string, std::vector<SessionVideoClip>>> groups;
  for (const auto& groupId : request.wantedGroupIds) {
    if (request.stageGroupId && groupId == *request.stageGroupId) continue;
    auto clips = clipsOfGroup(request.clips, groupId);
    // A recording without clips is left out here, which is what makes clips.front() valid in the
    // reads and in the demand below.
    if (!clips.empty()) groups.emplace_back(groupId, std::move(clips));
  }
  std::vector<QCoro::Task<std::optional<TileGroupRead>>> reads;
  reads.reserve(groups.size());
  for (const auto& group : groups) reads.push_back(readTileGroup(group.second, frames, identityResolver));
  std::vector<std::optional<TileGroupRead>> results;
  for (auto& read : reads) results.push_back(co_await std::move(read));
  // Asked once, after the last await: from here to the end nothing suspends, so the answer cannot
  // go stale while the demands are built.
  if (stillCurrent && !stillCurrent()) co_return std::nullopt;

  // Without a given start, the first clip of the whole session is the reference, not the first
  // clip of the tile's recording, so all tiles share one zero point.
  const std::int64_t referenceStart =
      request.placement.referenceStartMs.value_or(request.clips.empty() ? 0 : request.clips.front().sessionFootageStartMs);
  std::vector<SessionVideoCompanionDemand> demands;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const auto& [groupId, clips] = groups[i];
    if (!results[i]) {
      AppLog::of(request.logScope)
          .debug("Camera tile clip had no readable file identity; not opening it.",
                 {{"session", request.sessionId}, {"group", groupId}});
      // Only this recording is skipped; the others still get their demands.
      continue;
    }
    std::vector<session_video::SessionVideoTimelineEntry> entries;
    for (std::size_t c = 0; c < clips.size(); ++c) {
      session_video::SessionVideoTimelineEntry entry;
      entry.segment = sessionVideoSegmentForClip(clips[c]);
      entry.identity = results[i]->identities[c];
      entry.syncOffsetMs = tileSyncOffset(request.tileSyncOffsets, clips[c]);
      entry.anchorStartMs = clips[c].anchorStartMs;
      entries.push_back(std::move(entry));
    }
    // The plan is shared as const, with lag, reference start and reference offset the same for
    // every tile; only the entries differ.
    auto plan = std::make_shared<const session_video::SessionVideoTimelineMappingPlan>(
        std::move(entries), request.placement.phoneClockLagMs, referenceStart, request.placement.referenceOffsetMs);
    SessionVideoCompanionDemand demand;
    demand.key = groupId;
    demand.source = {"desktop-companion-" + request.sessionId + "-" + groupId, plan};
    demand.request.key = groupId;
    // Duration, like the frame size, is taken from the first chapter file, not summed over the
    // chapters.
    demand.request.durationMs = clips.front().durationMs;
    // Without a frame the request keeps its default width and height, and the demand is still
    // made.
    if (const auto& frame = results[i]->frame) {
      demand.request.width = frame->width;
      demand.request.height = frame->height;
    }
    demand.request.decodesVideo = true;
    demands.push_back(std::move(demand));
  }
  co_return demands;
}

}  // namespace quorvane::desktop
