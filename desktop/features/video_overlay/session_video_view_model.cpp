/*
 * Holds the state of a session's video workspace: the recorded streams, the linked clips, their
 * composition and file paths, and each clip's time offset. load() fills it; later changes publish
 * new const objects instead of altering the shared ones. The playable clip chosen as background is
 * the reference: videoSyncController_ holds its offset, selection_ those of other clips, and both
 * are saved through one leased manifest edit. Much of the work crosses awaits, so continuations
 * check that the model still lives, and reads also check that their generation is current.
 */
#include "desktop/features/video_overlay/session_video_view_model.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "core/features/cloud/data/cloud_failure_classification.h"
#include "core/features/overlay_layouts/domain/default_video_overlay_layouts.h"
#include "core/features/session/data/gps_stream_load.h"
#include "core/features/session/data/obd_time_corrector.h"
#include "core/features/session/data/session_telemetry_load.h"
#include "core/features/session_video/domain/session_video_composition.h"
#include "core/features/session_video/domain/session_video_footage.h"
#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/logging/stack_trace.h"
#include "core/platform/observability/app_observability.h"

namespace quorvane::desktop {

using session::SessionVideoSyncSelectionResult;
using session_video::SessionVideoAlignment;
using session_video::SessionVideoComposition;
using session_video::SessionVideoMutationToken;
using session_video::SessionVideoSegment;
using session_video::SessionVideoSegmentUpdate;
using std::chrono::duration_cast;
using std::chrono::microseconds;
using std::chrono::milliseconds;

namespace {

constexpr const char* kScope = "desktop_session_video";

const AppLogger& videoLog() { return AppLog::of(kScope); }

// Whole milliseconds, cut toward zero.
std::int64_t wholeMs(microseconds offset) { return duration_cast<milliseconds>(offset).count(); }
microseconds fromMs(std::int64_t ms) { return duration_cast<microseconds>(milliseconds(ms)); }

// A recording split into chapters has several segments under one group id: segments in groups A, A
// and B count as 2.
std::size_t distinctGroups(const std::vector<SessionVideoSegment>& segments) {
  std::set<std::string> groups;
  for (const auto& segment : segments) groups.insert(segment.groupId);
  return groups.size();
}

std::optional<std::string> groupOf(const std::optional<SessionVideoSegment>& segment) {
  if (!segment) return std::nullopt;
  return segment->groupId;
}

// A null list counts as 0, so a stream that is not there can be logged like the others.
std::size_t rowCount(const auto& list) { return list ? list->size() : 0; }

// The clip groups the composition names (background, camera slots, switched off, clip order) that no
// segment has.
std::set<std::string> compositionGroupsMissingFrom(const SessionVideoComposition& composition,
                                                   const std::vector<SessionVideoSegment>& segments) {
  // Both results are sets, so a group named as background and again in the clip order is reported
  // once. A background or slot without a group names nothing and is passed over.
  std::set<std::string> present;
  for (const auto& segment : segments) present.insert(segment.groupId);
  std::set<std::string> missing;
  const auto check = [&](const std::string& group) {
    if (!present.contains(group)) missing.insert(group);
  };
  if (composition.backgroundClipGroupId) check(*composition.backgroundClipGroupId);
  for (const auto& row : composition.slotAssignments) {
    if (row.clipGroupId) check(*row.clipGroupId);
  }
  for (const auto& group : composition.offClipGroupIds) check(group);
  for (const auto& group : composition.clipOrder) check(group);
  return missing;
}

// The manifest's segments, files that are missing included; an unreadable manifest is an empty list.
QCoro::Task<std::vector<SessionVideoSegment>> loadVideoSegmentsForSync(
    std::shared_ptr<session_video::SessionVideoLinkStore> linkStore, SessionRecordingSummary session) {
  // The failure is settled here and turned into an empty list, which lets load() await this task
  // without settling it again. The parameters are taken by value because the coroutine's frame
  // must own them across the await.
  auto loading = linkStore->loadManifestSegments(session);
  auto loaded = co_await settle(std::move(loading));
  if (loaded.failed()) {
    videoLog().warning("Video sync metadata could not be loaded.",
                       {{"session", session.id}, {"type", db::errorTypeName(loaded.error)}});
    co_return std::vector<SessionVideoSegment>{};
  }
  co_return std::move(*loaded.value);
}

// The session's playback data from its loaded streams, the OBD rows corrected in slices first.
QCoro::Task<session::SessionPlaybackData::Ptr> buildPlaybackData(session::LoadedSessionTelemetry telemetry,
                                                                 SessionRecordingSummary session) {
  // The corrected rows take the place of telemetry.obd; the other streams go in as they were
  // loaded. An error in the correction is thrown to load(), which treats it like a failed
  // telemetry load.
  auto correcting = session::processRecordedObdSamplesInSlices(telemetry.obd, session, std::string(kScope));
  auto obd = co_await std::move(correcting);
  session::SessionPlaybackData::Inputs inputs;
  inputs.gpsSamples = telemetry.gps;
  inputs.obdSamples = std::move(obd);
  inputs.heartRateSamples = telemetry.heartRate;
  inputs.canBusChannels = std::move(telemetry.canBus);
  inputs.speedUnit = telemetry.speedUnit;
  inputs.displayUnits = DisplayUnitPreferences{telemetry.speedUnit, telemetry.temperatureUnit, telemetry.pressureUnit};
  co_return session::SessionPlaybackData::ofRecording(std::move(inputs), session);
}

// The edit of one manifest: its raw read under the lease's token, the edit, and the save it may call.
QCoro::Task<std::vector<SessionVideoSegment>> editManifest(
    std::shared_ptr<session_video::SessionVideoLinkStore> linkStore, SessionRecordingSummary session,
    SessionVideoMutationToken token,
    std::function<QCoro::Task<std::vector<SessionVideoSegment>>(
        std::vector<SessionVideoSegment>, std::function<QCoro::Task<void>(std::vector<SessionVideoSegment>)>,
        SessionVideoMutationToken)>
        edit) {
  // The read and the save use the same lease token. The save callback owns copies of the store,
  // session and token, so it stays usable while the edit is suspended. Callers publish the list
  // the edit returns as the current one, so an edit must return what it wrote.
  auto reading = linkStore->loadManifestSegmentsWithToken(session, token);
  auto raw = co_await std::move(reading);
  std::function<QCoro::Task<void>(std::vector<SessionVideoSegment>)> save =
      [linkStore, session, token](std::vector<SessionVideoSegment> segments) {
        return linkStore->saveSegmentsWithToken(session, std::move(segments), token);
      };
  auto editing = edit(std::move(raw), std::move(save), token);
  co_return co_await std::move(editing);
}

}  // namespace

// The composition, segments and paths start as empty objects rather than null, so the getters can
// dereference them before load() has run.
SessionVideoViewModel::SessionVideoViewModel(SessionRecordingSummary session, SessionVideoViewModelServices services,
                                             QObject* parent)
    : DesktopSessionVideoViewModel(parent),
      session_(std::move(session)),
      services_(std::move(services)),
      composition_(std::make_shared<const SessionVideoComposition>()),
      segments_(std::make_shared<const Segments>()),
      resolvedClipPaths_(std::make_shared<const ResolvedPaths>()),
      layout_(overlay_layouts::defaultVideoOverlayLayoutFor(overlay_layouts::VideoOverlayLayoutOrientation::landscape)) {
  // The controllers are children of the model, and QObject deletes children only after the model's
  // own members are gone. dispose() therefore disconnects them while the members still exist.
  videoSyncController_ = new session::SessionVideoSyncController(fromMs(session_.videoTelemetryOffsetMs), this);
  autoSync_ = new session::SessionVideoAutoSyncController(
      [this](std::string groupId, auto, auto, auto, auto) { return detectVideoAutoSync(std::move(groupId)); },
      [this](std::string groupId, std::int64_t offsetMs, std::string source) {
        return applyVideoAutoSync(std::move(groupId), offsetMs, std::move(source));
      },
      this);
  selection_ = new session::SessionVideoSyncSelectionController(
      [this](std::string groupId, std::int64_t offsetMs) {
        return saveSecondaryVideoSyncOffset(std::move(groupId), offsetMs);
      },
      this);
  connect(videoSyncController_, &session::SessionVideoSyncController::changed, this, [this] { notify(); });
  connect(selection_, &session::SessionVideoSyncSelectionController::changed, this, [this] { notify(); });
  connect(autoSync_, &session::SessionVideoAutoSyncController::changed, this, [this] { notify(); });
}

SessionVideoViewModel::~SessionVideoViewModel() { dispose(); }

void SessionVideoViewModel::notify() {
  // Silent once disposed, so work that finishes after dispose() tells no listener.
  if (!disposed_) emit changed();
}

void SessionVideoViewModel::reportNonFatal(std::exception_ptr error, const char* key, LogFields parameters) {
  // Reporting never fails the caller and is not waited for.
  AppObservability::recordNonFatal(std::move(error), StackTrace{std::string("SessionVideoViewModel.") + key}, key,
                                   kScope, std::nullopt, std::move(parameters));
}

// ---- Load

QCoro::Task<void> SessionVideoViewModel::load() {
  if (disposed_) {
    videoLog().debug("Ignored a load on a disposed model.");
    co_return;
  }
  QPointer<SessionVideoViewModel> self(this);
  // Both counters are taken before the first await. A later load() or dispose() raises the first,
  // a refresh or a written manifest the second, so each result can be judged on its own. If this
  // load is number 3 and another makes it 4, this one finds 3 != 4 and publishes nothing.
  const std::int64_t generation = ++loadGeneration_;
  const std::int64_t segmentsGeneration = ++segmentsGeneration_;
  isLoading_ = true;
  // While this is false recordVideoArrivals() does nothing, so no arrival order is saved before
  // the stored composition has been read.
  compositionLoaded_ = false;
  loadError_.reset();
  notify();

  const SessionRecordingSummary session = session_;
  // The loads are started before the first is awaited, so they overlap: a QCoro task begins to run
  // when it is called. They use the local copy of the session, as updateSession() may replace
  // session_ in the meantime.
  auto telemetryLoad = session::loadSessionTelemetry(services_.playbackDataSource, session, services_.unitPreferences);
  auto compositionLoad = services_.compositionStore->load(session);
  auto segmentsLoad = loadVideoSegmentsForSync(services_.linkStore, session);
  auto telemetry = co_await settle(std::move(telemetryLoad));
  auto composition = co_await settle(std::move(compositionLoad));
  auto segments = co_await std::move(segmentsLoad);
  // Both results were settled, so a failed telemetry load still lets the others finish. If
  // telemetry and composition both failed, the telemetry error is the one kept. A failed segment
  // read has already become an empty list.
  std::exception_ptr failure = telemetry.failed() ? telemetry.error : composition.error;
  session::SessionPlaybackData::Ptr playback;
  if (!failure) {
    auto building = settle(buildPlaybackData(std::move(*telemetry.value), session));
    auto built = co_await std::move(building);
    if (built.failed()) failure = built.error;
    else playback = std::move(*built.value);
  }
  // Tested before loadGeneration_ is read, since that read goes through the model. dispose()
  // raises the generation too, so the one comparison below covers a disposed model as well as a
  // newer load.
  if (!self) co_return;
  if (generation != loadGeneration_) {
    videoLog().debug("Dropped a telemetry load that no longer applies.",
                     {{"session", session.id}, {"reason", disposed_ ? "disposed" : "superseded"}});
    co_return;
  }
  if (failure) {
    // After a failure the data of an earlier load stays in place; what changes is the error code,
    // with "unknown" for an error that has none, and the loading flag.
    loadError_ = cloud::cloudFailureCode(failure).value_or("unknown");
    cloud::recordCloudSyncFailure(failure, StackTrace{"SessionVideoViewModel.load"}, LogFields{{"session", session.id}},
                                  "session_telemetry_load_failed", kScope);
    isLoading_ = false;
    notify();
    co_return;
  }

  composition_ = std::make_shared<const SessionVideoComposition>(std::move(*composition.value));
  // Segments published while the telemetry was loading, by a refresh or a saved offset, are newer
  // than those read at the start and are kept.
  if (segmentsGeneration == segmentsGeneration_) {
    segments_ = std::make_shared<const Segments>(std::move(segments));
  } else {
    videoLog().debug("Dropped stale initial video metadata after a newer publication.", {{"session", session.id}});
  }
  playbackData_ = playback;
  reviewData_ = std::make_shared<const SessionReviewPlaybackData>(SessionReviewPlaybackData{
      playback->gpsSamples(), playback->obdSamples(), playback->heartRateSamples(), playback->speedUnit()});

  // The reference has to be chosen first, because reconcileReferenceCopy() works on
  // referenceSegment_. That call may suspend for a manifest write, hence the new check after it.
  configureVideoSyncReference(true);
  auto reconciling = reconcileReferenceCopy(false);
  co_await std::move(reconciling);
  if (!self || disposed_) co_return;

  compositionLoaded_ = true;
  // A load writes nothing over what it could not make sense of: a missing or unreadable composition, or one
  // naming clip groups the video links lack, stays as stored until the next edit.
  if (const auto unknown = compositionGroupsMissingFrom(*composition_, *segments_); !unknown.empty()) {
    videoLog().info("Video composition names clip groups the video links lack; left as stored.",
                    {{"session", session_.id}, {"groups", unknown.size()}});
  } else if (!composition_->isEmpty()) {
    // Started but not awaited: the save queues behind other video operations, and the load can
    // finish without it.
    recordVideoArrivals();
  }
  videoLog().info("Session telemetry loaded.", {{"session", session_.id},
                                                {"gps", rowCount(playback->gpsSamples())},
                                                {"obd", rowCount(playback->obdSamples())},
                                                {"gearSource", session::sessionObdGearSourceName(session_)},
                                                {"heartRate", rowCount(playback->heartRateSamples())},
                                                {"layoutTier", layout_ ? layout_->id : std::string()}});
  session::logGpsSpeedAlignmentForOpenedSession(playback->gpsSpeedAlignment(), session_.id);
  session::logGpsDeliveryLagForOpenedSession(playback->gpsDeliveryLag(), session_.id);
  // An older load that got past its first check may end up here after a newer one has begun; it
  // must not switch off the loading state of its successor.
  if (generation == loadGeneration_) {
    isLoading_ = false;
    notify();
  }
}

QCoro::Task<void> SessionVideoViewModel::updateSession(SessionRecordingSummary summary) {
  if (disposed_ || summary.id != session_.id) co_return;
  // Compared before session_ is replaced. A new alignment id or other footage with the same offset
  // counts as a change too, since savedVideoAlignment() resolves from all three values.
  const bool alignmentChanged = summary.videoTelemetryOffsetMs != session_.videoTelemetryOffsetMs ||
                                summary.videoAlignmentId != session_.videoAlignmentId ||
                                summary.videoAlignmentFootageId != session_.videoAlignmentFootageId;
  session_ = std::move(summary);
  if (alignmentChanged) {
    videoLog().info("Desktop session summary refreshed with a new video alignment.",
                    {{"session", session_.id},
                     {"offsetMs", session_.videoTelemetryOffsetMs},
                     {"footage", session_.videoAlignmentFootageId ? LogValue(*session_.videoAlignmentFootageId)
                                                                  : LogValue(nullptr)},
                     {"unsavedEdit", hasUnsavedVideoSyncOffset()}});
    // This takes up the new summary. The forced reconcile then rewrites the copy stored on the
    // reference clip, and the second call reads the offset again from the manifest that came out
    // of it. While an edit is unsaved the stored copy is left alone.
    configureVideoSyncReference(true);
    if (!hasUnsavedVideoSyncOffset()) {
      QPointer<SessionVideoViewModel> self(this);
      auto reconciling = reconcileReferenceCopy(true);
      co_await std::move(reconciling);
      if (!self || disposed_) co_return;
      configureVideoSyncReference(true);
    }
  }
  notify();
}

void SessionVideoViewModel::dispose() {
  if (disposed_) return;
  // Set first, so that nothing below can emit changed(). Raising both generations makes reads
  // still under way drop their results. The destructor calls this again after an explicit
  // dispose(), and the check above makes that second call harmless.
  disposed_ = true;
  ++loadGeneration_;
  ++segmentsGeneration_;
  for (QObject* controller : {static_cast<QObject*>(videoSyncController_.data()),
                              static_cast<QObject*>(autoSync_.data()), static_cast<QObject*>(selection_.data())}) {
    if (controller) disconnect(controller, nullptr, this, nullptr);
  }
  if (autoSync_) autoSync_->dispose();
  if (selection_) selection_->dispose();
}

// ---- Segments, resolved paths and placement

std::vector<SessionVideoSegment> SessionVideoViewModel::playableVideoSegments() const {
  // A segment plays when its own chapter and group have a resolved path. With chapters 0 and 1 of
  // a group linked and a path for chapter 0 alone, the result holds just that chapter.
  std::vector<SessionVideoSegment> playable;
  for (const auto& segment : *segments_) {
    if (resolvedClipPaths_->contains({segment.chapterIndex, segment.groupId})) playable.push_back(segment);
  }
  return playable;
}

std::vector<SessionVideoSegment> SessionVideoViewModel::placementSegments() const {
  // Until a path is resolved, all linked clips count, so a placement can be worked out before
  // files are found. From the first path on, only clips with a path take part.
  return resolvedClipPaths_->empty() ? *segments_ : playableVideoSegments();
}

std::vector<session_video::SessionVideoCameraSlot> SessionVideoViewModel::cameraSlots() const {
  std::vector<session_video::SessionVideoCameraSlot> cameraSlotList;
  if (!layout_) return cameraSlotList;
  // A slot is known by its index in the layout's full widget list, not by its place among the
  // cameras. With a label, a hidden camera and a visible camera, the one slot returned has index
  // 2, and cameraClipGroupIdForSlot() expects that same index.
  for (std::size_t i = 0; i < layout_->widgets.size(); ++i) {
    const auto& widget = layout_->widgets[i];
    if (widget.type == overlay_layouts::OverlayWidgetType::camera && widget.visible) {
      cameraSlotList.push_back({widget.cameraConfig.sourceId, static_cast<std::int64_t>(i)});
    }
  }
  return cameraSlotList;
}

std::vector<std::int64_t> SessionVideoViewModel::cameraSlotWidgetIndexes() const {
  std::vector<std::int64_t> indexes;
  for (const auto& slot : cameraSlots()) indexes.push_back(slot.widgetIndex);
  return indexes;
}

const SessionVideoViewModel::Placement& SessionVideoViewModel::placement() const {
  // The composition, segments and paths are compared by pointer, which is enough because a change
  // publishes a new object. The cache keeps the old objects alive, so a reused address cannot
  // match by chance. The returned reference lies in the cache, and the next call after a change
  // overwrites what it refers to.
  if (placementCache_ && placementCache_->composition == composition_ && placementCache_->layout == layout_ &&
      placementCache_->resolvedClipPaths == resolvedClipPaths_ && placementCache_->segments == segments_) {
    return placementCache_->placement;
  }
  const auto cameraSlotList = cameraSlots();
  Placement placement;
  placement.background = session_video::resolveCompositionBackgroundSegment(*composition_, placementSegments(), cameraSlotList);
  // Slots are matched against all linked segments, including those without a path, while the
  // background comes from placementSegments(). That is why cameraClipGroupIdForSlot() checks for
  // itself that a slot's clip can play.
  placement.slotClips = session_video::resolveCameraSlotClips(placement.background, cameraSlotList, *composition_, *segments_);
  placementCache_ = PlacementCache{composition_, layout_, resolvedClipPaths_, segments_, std::move(placement)};
  return placementCache_->placement;
}

std::optional<std::string> SessionVideoViewModel::backgroundVideoClipGroupId() const {
  return groupOf(placement().background);
}

std::optional<std::string> SessionVideoViewModel::cameraClipGroupIdForSlot(std::int64_t widgetIndex) const {
  // The negative test has to come before the cast to size_t, which would turn -1 into a huge
  // index.
  if (!layout_ || widgetIndex < 0 || widgetIndex >= static_cast<std::int64_t>(layout_->widgets.size())) {
    return std::nullopt;
  }
  const auto& widget = layout_->widgets[static_cast<std::size_t>(widgetIndex)];
  if (widget.type != overlay_layouts::OverlayWidgetType::camera || !widget.visible) return std::nullopt;
  const auto& slotClips = placement().slotClips;
  const auto found = slotClips.find(widgetIndex);
  if (found == slotClips.end()) return std::nullopt;
  const auto playable = playableVideoSegments();
  const bool plays = std::any_of(playable.begin(), playable.end(),
                                 [&](const SessionVideoSegment& segment) { return segment.groupId == found->second; });
  if (!plays) return std::nullopt;
  return found->second;
}

std::optional<std::string> SessionVideoViewModel::resolvedVideoPathFor(const SessionVideoSegment& segment) const {
  const auto found = resolvedClipPaths_->find({segment.chapterIndex, segment.groupId});
  if (found == resolvedClipPaths_->end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> SessionVideoViewModel::videoFilePathForSource(const std::string& id) const {
  for (const auto& segment : *segments_) {
    // The id may name a group or a source. A match without a resolved path is passed over, so the
    // answer is the first match in manifest order that has one; for a split recording that may be
    // a later chapter.
    if (segment.groupId != id && segment.sourceId != id) continue;
    if (auto path = resolvedVideoPathFor(segment)) return path;
  }
  return std::nullopt;
}

std::optional<std::string> SessionVideoViewModel::selectedVideoPath() const {
  if (!selection_) return std::nullopt;
  const auto* selected = selection_->selectedSegment();
  if (!selected) return std::nullopt;
  return resolvedVideoPathFor(*selected);
}

bool SessionVideoViewModel::isSelectedVideoAvailable() const {
  const auto path = selectedVideoPath();
  // With an error_code, exists() reports a failed lookup as false instead of throwing. The disk is
  // asked on each call, as a file may have gone since its path was resolved.
  std::error_code error;
  return path && std::filesystem::exists(*path, error);
}

void SessionVideoViewModel::updateResolvedVideoClips(const std::vector<SessionVideoResolvedClip>& clips,
                                                     bool resolved) {
  if (disposed_) return;
  (void)resolved;  // a finished resolution would reorient the layouts, which stay the default ones here
  // The map is built anew, so a clip absent from the list loses its path. Of two entries for the
  // same chapter and group, the later path stays.
  ResolvedPaths paths;
  std::set<std::string> groups;
  for (const auto& clip : clips) {
    paths.insert_or_assign({clip.chapterIndex, clip.groupId}, clip.path);
    groups.insert(clip.groupId);
  }
  resolvedClipPaths_ = std::make_shared<const ResolvedPaths>(std::move(paths));
  // The paths decide which clips are playable and so which one can be the reference. The sync
  // state therefore follows them before the listeners are told.
  configureVideoSyncReference();
  notify();
  videoLog().debug("Desktop resolved video paths updated.",
                   {{"session", session_.id}, {"clips", clips.size()}, {"groups", groups.size()}});
}

QCoro::Task<void> SessionVideoViewModel::resolveClipsOnDisk() {
  if (disposed_) co_return;
  QPointer<SessionVideoViewModel> self(this);
  const std::string sessionId = session_.id;
  auto loading = settle(services_.linkStore->loadSegments(session_));
  auto loaded = co_await std::move(loading);
  if (!self || disposed_) co_return;
  std::vector<SessionVideoResolvedClip> clips;
  // After a failed load the empty list is still passed on. It clears the paths held so far, and
  // placementSegments() falls back to all linked clips. A segment with an empty localPath gets no
  // entry.
  if (loaded.failed()) {
    videoLog().warning("Video clips could not be resolved.",
                       {{"session", sessionId}, {"type", db::errorTypeName(loaded.error)}});
  } else {
    for (const auto& segment : *loaded.value) {
      if (!segment.localPath.empty()) clips.push_back({segment.chapterIndex, segment.groupId, segment.localPath});
    }
  }
  updateResolvedVideoClips(clips);
}

QCoro::Task<void> SessionVideoViewModel::refreshVideoSegments() {
  if (disposed_) co_return;
  QPointer<SessionVideoViewModel> self(this);
  // Only the newest read may publish. If reads 5 and 6 overlap, read 5 finds the counter at 6 and
  // stops, whichever ends first. A manifest adopted after a write meanwhile raises the counter
  // again and stops both.
  const std::int64_t generation = ++segmentsGeneration_;
  auto loading = loadVideoSegmentsForSync(services_.linkStore, session_);
  auto segments = co_await std::move(loading);
  if (!self || disposed_ || generation != segmentsGeneration_) co_return;
  auto list = std::make_shared<const Segments>(std::move(segments));
  auto adopting = adoptVideoSegments(list);
  co_await std::move(adopting);
  if (!self || disposed_) co_return;
  videoLog().debug("Desktop video metadata refreshed.",
                   {{"session", session_.id}, {"segments", list->size()}, {"groups", distinctGroups(*list)}});
}

QCoro::Task<void> SessionVideoViewModel::adoptVideoSegments(SegmentsPtr segments) {
  QPointer<SessionVideoViewModel> self(this);
  segments_ = std::move(segments);
  // referenceSegment_ still names the reference chosen under the old list. If the background now
  // falls on another group while the old one is still playable, the old clip's alignment is stored
  // first. configureVideoSyncReference() below replaces the saved reference offset that the
  // migration reads.
  const auto outgoing = referenceSegment_;
  const auto playable = playableVideoSegments();
  const auto background = session_video::resolveCompositionBackgroundSegment(*composition_, playable, cameraSlots());
  if (outgoing && background && outgoing->groupId != background->groupId &&
      std::any_of(playable.begin(), playable.end(),
                  [&](const SessionVideoSegment& segment) { return segment.groupId == outgoing->groupId; })) {
    auto migrating = migrateReferenceAlignment(*background, *outgoing);
    co_await std::move(migrating);
    if (!self || disposed_) co_return;
  }
  configureVideoSyncReference();
  notify();
  recordVideoArrivals();
}

void SessionVideoViewModel::adoptWrittenManifest(Segments written) {
  // Raised so that a manifest read begun before this write cannot put the older list back.
  // referenceSegment_ is a copy of a list entry and is taken anew so that it carries the offset
  // just written. Bringing the controllers up to date is left to the caller.
  ++segmentsGeneration_;
  segments_ = std::make_shared<const Segments>(std::move(written));
  referenceSegment_ = resolveReferenceSegment();
}

// Takes only playable clips, unlike placement(), which uses all linked clips while no path is
// resolved. In that state there can be a background to show and still no reference to align.
std::optional<SessionVideoSegment> SessionVideoViewModel::resolveReferenceSegment() const {
  return session_video::resolveCompositionBackgroundSegment(*composition_, playableVideoSegments(), cameraSlots());
}

SessionVideoViewModel::CompositionPtr SessionVideoViewModel::settledComposition(const CompositionPtr& composition) const {
  // The arrivals go in first, and the second step works on that result. If neither changes
  // anything the same pointer comes back, and callers compare pointers to learn whether there is
  // something to save.
  const auto arrived = session_video::sessionVideoCompositionWithArrivals(*composition, *segments_);
  const auto settled = session_video::sessionVideoCompositionWithLegacyOffRows(cameraSlots(), arrived, *segments_);
  if (settled == *composition) return composition;
  return std::make_shared<const SessionVideoComposition>(settled);
}

QCoro::Task<void> SessionVideoViewModel::recordVideoArrivals() {
  // Nothing is queued when the composition is already settled. The operation is quiet, so it does
  // not count as a running mutation, and it holds a guarded pointer because the model may be gone
  // when its turn comes.
  if (disposed_ || !compositionLoaded_ || settledComposition(composition_) == composition_) co_return;
  QPointer<SessionVideoViewModel> self(this);
  auto recording = runManageVideoMutation([self] { return saveArrivalOrder(self); }, true);
  co_await std::move(recording);
}

QCoro::Task<void> SessionVideoViewModel::saveArrivalOrder(QPointer<SessionVideoViewModel> self) {
  if (!self || self->disposed_) co_return;
  // The composition may have changed while the operation waited for its turn.
  const auto settled = self->settledComposition(self->composition_);
  if (settled == self->composition_) co_return;
  // composition_ is replaced only after the save has succeeded. After a failure it still differs
  // from its settled form, so the next recordVideoArrivals() tries again.
  auto saving = settle(self->services_.compositionStore->save(self->session_, *settled));
  auto saved = co_await std::move(saving);
  if (!self || self->disposed_) co_return;
  if (saved.failed()) {
    videoLog().warning("Could not record the order clips arrived in", {{"type", db::errorTypeName(saved.error)}});
    co_return;
  }
  self->composition_ = settled;
  videoLog().debug("Recorded the order clips arrived in",
                   {{"session", self->session_.id}, {"clips", settled->clipOrder.size()}});
  self->notify();
}

QCoro::Task<void> SessionVideoViewModel::runManageVideoMutation(std::function<QCoro::Task<void>()> action, bool quiet) {
  QPointer<SessionVideoViewModel> self(this);
  if (!quiet) {
    ++manageMutationsRunning_;
    notify();
  }
  // Operations form a chain: each puts its own future at the tail before it first suspends, then
  // waits for the one it displaced. With A running, B waits for A and C for B, in the order of the
  // calls.
  Completer<void> finished;
  SharedFuture<void> previous = std::exchange(manageMutationTail_, finished.future());
  co_await previous.wait();
  // The outcome is held back until the turn has been passed on. finished is completed even if the
  // action failed or the model is gone, as the next operation would otherwise wait for ever. The
  // error then goes to this caller and does not reach the next one.
  auto running = settleAction(std::move(action));
  auto outcome = co_await std::move(running);
  finished.complete();
  if (!quiet && self) {
    --manageMutationsRunning_;
    notify();
  }
  std::move(outcome).get();
}

// ---- Manifest edits

QCoro::Task<SessionVideoViewModel::Segments> SessionVideoViewModel::withRawVideoManifestMutation(ManifestEdit edit) {
  // The model may be destroyed while this waits, so the key and the store are copied into locals,
  // and the queued edit carries a copy of the session to fall back on.
  QPointer<SessionVideoViewModel> self(this);
  const std::string key = session_.storageKey();
  const auto linkStore = services_.linkStore;
  auto leasing = linkStore->beginMutationLease(key);
  const auto lease = co_await std::move(leasing);
  // The session the edit reads and writes is the one the model holds when the edit's turn comes.
  auto editing = linkStore->manifestEdits().run(key, [self, linkStore, session = session_, lease, edit]() {
    return editManifest(linkStore, self ? self->session_ : session, lease.token, edit);
  });
  // Settled so that the lease is given back whether the edit succeeded or failed; get() then
  // returns the list or throws the edit's error. If taking the lease fails, there is nothing to
  // release and the error leaves at once.
  auto edited = co_await settle(std::move(editing));
  auto releasing = linkStore->releaseMutationLease(lease);
  co_await std::move(releasing);
  co_return std::move(edited).get();
}

// ---- Offsets

std::chrono::milliseconds SessionVideoViewModel::videoSyncOffset() const {
  // The reference's working offset is held in microseconds and cut to whole milliseconds here:
  // 1,234,567 µs reads as 1234 ms. The other clips' offsets are held in milliseconds by
  // selection_.
  if (isReferenceVideoSelected()) return milliseconds(wholeMs(videoSyncController_->state().referenceOffset));
  return milliseconds(selection_ ? selection_->selectedOffsetMs() : 0);
}

microseconds SessionVideoViewModel::referenceVideoSyncOffset() const {
  return videoSyncController_->state().referenceOffset;
}

microseconds SessionVideoViewModel::savedReferenceVideoSyncOffset() const {
  return videoSyncController_->state().savedReferenceOffset;
}

bool SessionVideoViewModel::hasUnsavedVideoSyncOffset() const {
  // The answer concerns the selected clip: while another clip is selected, an edit of the
  // reference does not show here.
  if (isReferenceVideoSelected()) return videoSyncController_->hasUnsavedReferenceOffset();
  return selection_ && selection_->hasUnsavedSecondaryOffset();
}

bool SessionVideoViewModel::isSavingVideoSyncOffset() const {
  if (isReferenceVideoSelected()) return videoSyncController_->state().isSavingReferenceOffset;
  return selection_ && selection_->hasPendingSave();
}

std::optional<SessionVideoSegment> SessionVideoViewModel::selectedVideoSegment() const {
  const auto* selected = selection_ ? selection_->selectedSegment() : nullptr;
  if (!selected) return std::nullopt;
  return *selected;
}

std::optional<std::string> SessionVideoViewModel::selectedVideoGroupId() const {
  return selection_ ? selection_->selectedGroupId() : std::nullopt;
}

bool SessionVideoViewModel::isReferenceVideoSelected() const { return selection_ && selection_->isReferenceSelected(); }

std::vector<SessionVideoSegment> SessionVideoViewModel::videoSyncClips() const {
  return selection_ ? selection_->representativeClips() : std::vector<SessionVideoSegment>{};
}

SessionVideoAlignment SessionVideoViewModel::savedVideoAlignment() const {
  // Combines the offsets stored on the clips with the one in the session summary. It reads
  // referenceSegment_, segments_ and session_ as they are now, so after any of them changes the
  // alignment has to be resolved again.
  return SessionVideoAlignment::resolve(referenceSegment_ ? &*referenceSegment_ : nullptr, *segments_,
                                        session_.videoAlignmentFootageId, session_.videoAlignmentId,
                                        session_.videoTelemetryOffsetMs);
}

SessionVideoAlignment SessionVideoViewModel::videoAlignment() const {
  // Puts the reference's working offset in place of the saved one, so cameraTileSyncOffsets()
  // follows an edit before it is saved.
  return savedVideoAlignment().withReferenceOffset(wholeMs(referenceVideoSyncOffset()));
}

std::map<std::string, std::int64_t> SessionVideoViewModel::cameraTileSyncOffsets() const {
  const auto alignment = videoAlignment();
  std::map<std::string, std::int64_t> offsets;
  // Chapters of one group share an entry; the last one in the list sets it.
  for (const auto& clip : *segments_) offsets.insert_or_assign(clip.groupId, alignment.clipOffsetMs(clip));
  return offsets;
}

void SessionVideoViewModel::configureVideoSyncReference(bool reloadPersistedOffset) {
  if (disposed_) return;
  const auto reference = resolveReferenceSegment();
  const auto fromGroup = groupOf(referenceSegment_);
  // Compared by group, so another chapter of the same group does not count as a change of
  // reference.
  const bool changed = groupOf(reference) != fromGroup;
  referenceSegment_ = reference;
  const auto clips = playableVideoSegments();
  // Without a reference the offset in videoSyncController_ stays as it is, and selection_ is told
  // that there is no reference group.
  if (!reference) {
    selection_->configure(savedVideoAlignment(), std::nullopt, wholeMs(referenceVideoSyncOffset()), clips,
                          {.resetToReference = changed});
  } else {
    // A new reference takes its stored offset even over an unsaved edit, which belonged to the old
    // one. For an unchanged reference the stored offset is taken when asked for, provided the
    // selected clip has no unsaved edit. This must come before configure() below, which is handed
    // the working offset set here.
    if (changed || (reloadPersistedOffset && !hasUnsavedVideoSyncOffset())) {
      videoSyncSaveFailed_ = false;
      const auto alignment = savedVideoAlignment();
      videoSyncController_->setPersistedReferenceOffset(fromMs(alignment.referenceOffsetMs()));
      const auto& calibrated = alignment.fields().calibratedSourceId;
      videoLog().debug("Desktop video sync reference offset resolved.",
                       {{"session", session_.id},
                        {"group", reference->groupId},
                        {"referenceOffsetMs", alignment.referenceOffsetMs()},
                        {"placement", alignment.placement()},
                        {"calibratedSourceId", calibrated ? LogValue(*calibrated) : LogValue(nullptr)}});
    }
    selection_->configure(savedVideoAlignment(), reference->groupId, wholeMs(referenceVideoSyncOffset()), clips,
                          {.resetToReference = changed});
    if (changed) {
      videoLog().info("Desktop video sync reference changed.",
                      {{"session", session_.id},
                       {"fromGroup", fromGroup ? LogValue(*fromGroup) : LogValue(nullptr)},
                       {"toGroup", reference->groupId}});
    }
  }
  configureVideoAutoSyncSelection();
}

void SessionVideoViewModel::configureVideoAutoSyncSelection() {
  if (disposed_) return;
  session::SessionVideoAutoSyncController::Selection selection;
  if (const auto* selected = selection_->selectedSegment()) {
    std::vector<SessionVideoSegment> groupClips;
    // The provenance is judged on all chapters linked under the group, whether or not their files
    // were found. With no clip selected, the empty selection is passed on as it is.
    for (const auto& clip : *segments_) {
      if (clip.groupId == selected->groupId) groupClips.push_back(clip);
    }
    const auto provenance = session_video::resolveSessionVideoGroupSyncProvenance(groupClips);
    selection.targetId = selected->groupId;
    selection.workingOffsetMs = videoSyncOffset().count();
    selection.workingSource = provenance.syncSource;
    // No detection runs in this workspace yet, so no method is available; a stored result still shows.
    if (session::sessionVideoAutoSyncResultOffered(provenance.restorableSource, selection.availableMethods)) {
      selection.autoOffsetMs = provenance.restorableOffsetMs;
      selection.autoSource = provenance.restorableSource;
    }
  }
  autoSync_->configureSelection(std::move(selection));
}

void SessionVideoViewModel::setVideoSyncOffset(microseconds offset) {
  // An edit needs a selected clip with a resolved path, and it clears the mark of an earlier
  // failed save. A reference edit goes to two controllers: videoSyncController_ keeps the exact
  // value, and selection_ holds a copy in milliseconds that has to follow it.
  if (disposed_ || !selectedVideoPath()) return;
  ++offsetEditGeneration_;
  videoSyncSaveFailed_ = false;
  if (isReferenceVideoSelected()) {
    videoSyncController_->setReferenceOffset(offset);
    selection_->setReferenceOffsetMs(wholeMs(offset));
  } else {
    selection_->setSelectedOffsetMs(wholeMs(offset));
  }
  autoSync_->updateWorkingOffset(wholeMs(offset));
}

// Earlier means a larger offset: from 1000 ms this goes to 1000 + kNudgeMs, and nudgeVideoLater()
// subtracts the same step. As videoSyncOffset() gives whole milliseconds, a nudge also drops any
// finer part of the reference's offset.
void SessionVideoViewModel::nudgeVideoEarlier() { setVideoSyncOffset(videoSyncOffset() + milliseconds(kNudgeMs)); }

void SessionVideoViewModel::nudgeVideoLater() { setVideoSyncOffset(videoSyncOffset() - milliseconds(kNudgeMs)); }

void SessionVideoViewModel::beginManualAlignment() {
  if (!disposed_) manualAlignmentActive_ = true;
}

void SessionVideoViewModel::endManualAlignment() { manualAlignmentActive_ = false; }

QCoro::Task<SessionVideoSyncSelectionResult> SessionVideoViewModel::selectVideoSyncGroup(std::string groupId) {
  return selectVideoSyncGroupNow(std::move(groupId));
}

QCoro::Task<SessionVideoSyncSelectionResult> SessionVideoViewModel::selectVideoSyncGroupNow(std::string groupId) {
  if (disposed_) co_return SessionVideoSyncSelectionResult::superseded;
  QPointer<SessionVideoViewModel> self(this);
  videoSyncSaveFailed_ = false;
  auto selecting = selection_->selectGroup(groupId);
  const auto result = co_await std::move(selecting);
  if (!self || disposed_) co_return SessionVideoSyncSelectionResult::superseded;
  // Only a completed change configures selection_ for the new group and loads its auto-sync data.
  // After saveFailed the failure mark is set and listeners are told. Any other result leaves the
  // rest of the model as it is.
  if (result == SessionVideoSyncSelectionResult::selected) {
    selection_->configure(savedVideoAlignment(), groupOf(referenceSegment_), wholeMs(referenceVideoSyncOffset()),
                          playableVideoSegments(), {.selectedGroupId = groupId});
    configureVideoAutoSyncSelection();
  } else if (result == SessionVideoSyncSelectionResult::saveFailed) {
    videoSyncSaveFailed_ = true;
    notify();
  }
  co_return result;
}

QCoro::Task<bool> SessionVideoViewModel::saveVideoSyncOffset() {
  if (disposed_) co_return false;
  QPointer<SessionVideoViewModel> self(this);
  // Clips other than the reference are saved by selection_, whose save callback leads to
  // saveSecondaryVideoSyncOffset(). The reference is written from here, since its offset may also
  // have to go into the session summary.
  if (!isReferenceVideoSelected()) {
    videoSyncSaveFailed_ = false;
    auto saving = selection_->saveSelectedSecondaryOffset();
    const bool saved = co_await std::move(saving);
    if (saved && self && !disposed_) configureVideoAutoSyncSelection();
    co_return saved;
  }
  if (!referenceSegment_) co_return false;
  videoSyncSaveFailed_ = false;
  auto* controller = videoSyncController_.data();
  if (!controller->beginReferenceOffsetSave()) co_return false;
  // Both values are read before the write is awaited, so an edit made during the save does not
  // alter what is written.
  const std::int64_t target = wholeMs(controller->referenceSaveTarget());
  const std::int64_t previous = wholeMs(controller->referenceSavePreviousOffset());
  auto writing = saveVideoGroupSyncOffsetRaw(
      {.groupId = referenceSegment_->groupId, .offsetMs = target, .alignsReference = true,
       .previousSyncOffsetMs = previous});
  auto written = co_await settle(std::move(writing));
  // The write may have gone through although the model is gone. The caller still learns the real
  // outcome, but no member is touched.
  if (!self || disposed_) co_return !written.failed();
  bool result = false;
  if (!written.failed()) {
    // The new list has to be in place before configure() is called, because savedVideoAlignment()
    // resolves the alignment from it.
    adoptWrittenManifest(std::move(*written.value));
    videoSyncController_->completeReferenceOffsetSave(true);
    selection_->configure(savedVideoAlignment(), groupOf(referenceSegment_), target, playableVideoSegments());
    configureVideoAutoSyncSelection();
    result = true;
  } else {
    videoSyncSaveFailed_ = true;
    reportNonFatal(written.error, "session_video_sync_save_failed", {{"session", session_.id}});
  }
  // A failed write arrives here with the save still open. isSavingVideoSyncOffset() reads this
  // state and would otherwise go on reporting a running save.
  if (videoSyncController_->state().isSavingReferenceOffset) videoSyncController_->completeReferenceOffsetSave(false);
  notify();
  co_return result;
}

QCoro::Task<bool> SessionVideoViewModel::saveSecondaryVideoSyncOffset(std::string groupId, std::int64_t syncOffsetMs) {
  if (disposed_) co_return false;
  QPointer<SessionVideoViewModel> self(this);
  const std::string sessionId = session_.id;
  auto writing = saveVideoGroupSyncOffsetRaw({.groupId = groupId, .offsetMs = syncOffsetMs});
  auto written = co_await settle(std::move(writing));
  // A write that went through counts as saved even if the model was disposed meanwhile; the new
  // list is then simply not adopted. The report below can run without the model, which is why
  // sessionId was copied before the await.
  if (!written.failed()) {
    if (!self || disposed_) co_return true;
    adoptWrittenManifest(std::move(*written.value));
    videoSyncSaveFailed_ = false;
    co_return true;
  }
  if (self && !disposed_) videoSyncSaveFailed_ = true;
  reportNonFatal(written.error, "session_secondary_video_sync_save_failed",
                 {{"session", sessionId}, {"group", groupId}});
  co_return false;
}

void SessionVideoViewModel::discardVideoSyncOffset() {
  if (disposed_) return;
  videoSyncSaveFailed_ = false;
  if (isReferenceVideoSelected()) {
    // The controller goes back first; selection_ and autoSync_ then take the value it holds.
    videoSyncController_->discardReferenceOffset();
    selection_->setReferenceOffsetMs(wholeMs(referenceVideoSyncOffset()));
  } else {
    selection_->discardSelectedOffset();
  }
  autoSync_->updateWorkingOffset(videoSyncOffset().count());
}

bool SessionVideoViewModel::summaryIsClaimableBy(const SessionVideoSegment& clip) const {
  // A summary that names its footage can be claimed only by a clip of that footage. One that names
  // none can be claimed while its offset is 0. With 1500 ms and no footage named, nothing tells
  // whose offset that is, so the summary is left alone.
  if (session_.videoAlignmentFootageId) {
    return session_video::sessionVideoFootageIdNames(clip, *session_.videoAlignmentFootageId);
  }
  return session_.videoTelemetryOffsetMs == 0;
}

QCoro::Task<SessionVideoViewModel::Segments> SessionVideoViewModel::saveVideoGroupSyncOffsetRaw(GroupOffsetWrite write) {
  QPointer<SessionVideoViewModel> self(this);
  auto editing = withRawVideoManifestMutation(
      [self, write](Segments raw, std::function<QCoro::Task<void>(Segments)> save,
                    SessionVideoMutationToken token) -> QCoro::Task<Segments> {
        return writeGroupOffset(self, write, std::move(raw), std::move(save), std::move(token));
      });
  co_return co_await std::move(editing);
}

QCoro::Task<SessionVideoViewModel::Segments> SessionVideoViewModel::writeGroupOffset(
    QPointer<SessionVideoViewModel> self, GroupOffsetWrite write, Segments raw,
    std::function<QCoro::Task<void>(Segments)> save, SessionVideoMutationToken token) {
  // The group is then looked up in the list just read under the lease, as segments_ may be older
  // and the group may have gone since. Throwing at either check ends the edit before anything is
  // written, and withRawVideoManifestMutation() still gives the lease back.
  if (!self) throw std::logic_error("The session video view model is gone.");
  Segments groupClips;
  for (const auto& clip : raw) {
    if (clip.groupId == write.groupId) groupClips.push_back(clip);
  }
  if (groupClips.empty()) throw std::logic_error("The session video reference is no longer available.");
  SessionRecordingSummary summary = self->session_;
  const auto services = self->services_;
  const auto footage = session_video::sessionVideoFootageId(groupClips.front());
  // The reference's offset goes into the summary if this footage may claim it. Otherwise it is
  // stored on the clips alone, and the summary keeps the value it has for other footage.
  const bool summaryCarries = write.alignsReference && self->summaryIsClaimableBy(groupClips.front());
  if (write.alignsReference && !summaryCarries) {
    videoLog().info("Reference alignment kept on the sidecar: the summary calibrates other footage.",
                    {{"session", summary.id},
                     {"group", write.groupId},
                     {"summaryFootage", summary.videoAlignmentFootageId ? LogValue(*summary.videoAlignmentFootageId)
                                                                        : LogValue(nullptr)},
                     {"footage", footage ? LogValue(*footage) : LogValue(nullptr)}});
  }
  std::optional<std::string> copyId;
  if (summaryCarries) {
    SessionRecordingSummary saved = summary;
    saved.videoTelemetryOffsetMs = write.offsetMs;
    saved.videoAlignmentFootageId = footage;
    auto storing = services.saveVideoSyncOffset(saved, token);
    co_await std::move(storing);
    // Read back after the store, because the clips are stamped with the summary's
    // videoAlignmentId. The offset and footage are set again on the copy, so session_ ends up with
    // the values just written whatever the reload returned. If no copy comes back, the summary
    // that was saved serves instead.
    auto reloading = services.loadSessionCopy(saved);
    auto copy = co_await std::move(reloading);
    SessionRecordingSummary updated = copy ? *copy : saved;
    updated.videoTelemetryOffsetMs = write.offsetMs;
    updated.videoAlignmentFootageId = footage;
    copyId = updated.videoAlignmentId.value_or("");
    if (self && !self->disposed_) self->session_ = std::move(updated);
  }

  const auto provenance = session_video::resolveSessionVideoGroupSyncProvenance(groupClips, write.previousSyncOffsetMs);
  const auto autoOffset = write.autoSyncOffsetMs ? write.autoSyncOffsetMs : provenance.restorableOffsetMs;
  const auto autoSource = write.autoSyncSource ? write.autoSyncSource : provenance.restorableSource;
  // A source given by the caller wins. Otherwise an offset equal to the automatic result keeps
  // that result's source if it is a measured one. With a result of 1200 ms, saving 1200 keeps its
  // source, while saving 1250 is marked as manual.
  std::string source = "manual";
  if (write.syncSource) {
    source = *write.syncSource;
  } else if (autoOffset && *autoOffset == write.offsetMs && autoSource &&
             session_video::SessionVideoSyncSources::isMeasured(*autoSource)) {
    source = *autoSource;
  }

  Segments written;
  written.reserve(raw.size());
  // The list is written back whole and in order, with other groups as they were, since the save
  // receives the full set of segments. Each chapter of the group gets the same offset. Without a
  // copyId the link to the summary is cleared, so the offset stands as the clip's own.
  for (const auto& clip : raw) {
    if (clip.groupId != write.groupId) {
      written.push_back(clip);
      continue;
    }
    SessionVideoSegmentUpdate update{.syncOffsetMs = write.offsetMs,
                                     .syncSource = source,
                                     .autoSyncOffsetMs = autoOffset,
                                     .autoSyncSource = autoSource,
                                     .summaryAlignmentId = copyId,
                                     .clearSummaryAlignmentId = !copyId};
    written.push_back(clip.copyWith(update));
  }
  // Settled so that the state can be logged before the error goes on to the caller. If the summary
  // carries the offset, it was stored earlier and is not rolled back here.
  auto writing = settle(save(written));
  auto stored = co_await std::move(writing);
  if (stored.failed()) {
    if (summaryCarries) {
      videoLog().warning(
          "Reference alignment saved to the summary but the sidecar write failed; the sidecar keeps its old "
          "override until the next save.",
          {{"session", summary.id}, {"group", write.groupId}, {"type", db::errorTypeName(stored.error)}});
    }
    std::rethrow_exception(stored.error);
  }
  videoLog().info("Desktop video group sync offset saved.", {{"session", summary.id},
                                                             {"group", write.groupId},
                                                             {"offsetMs", write.offsetMs},
                                                             {"source", source},
                                                             {"rawManifestPreserved", true},
                                                             {"carriedBy", summaryCarries ? "summary" : "sidecar"}});
  co_return written;
}

// ---- Reference changes and the summary's copy

QCoro::Task<void> SessionVideoViewModel::migrateReferenceAlignment(SessionVideoSegment newReference,
                                                                   SessionVideoSegment outgoing) {
  QPointer<SessionVideoViewModel> self(this);
  const std::int64_t offset = wholeMs(savedReferenceVideoSyncOffset());
  // The outgoing clip needs an offset written only if the summary calibrates it, it was aligned,
  // and it has none of its own. A recorded source makes even an offset of 0 count as aligned. So
  // 800 ms held by the summary alone is copied to the clip, while a clip with its own 750 ms keeps
  // that.
  const bool calibrates = session_video::sessionVideoSummaryCalibrates(outgoing, session_.videoAlignmentFootageId);
  const bool wasAligned = offset != 0 || outgoing.syncSource.has_value();
  if (!calibrates || !wasAligned || outgoing.syncOffsetMs) {
    videoLog().debug("Desktop video reference changed; the outgoing clip keeps what it already carries.",
                     {{"session", session_.id},
                      {"from", outgoing.groupId},
                      {"to", newReference.groupId},
                      {"summaryCalibratedOutgoing", calibrates},
                      {"outgoingWasAligned", wasAligned}});
    co_return;
  }
  const std::string copyId = session_.videoAlignmentId.value_or("");
  const std::string sessionId = session_.id;
  auto editing = withRawVideoManifestMutation(
      [outgoing, newReference, offset, copyId, sessionId](Segments raw,
                                                          std::function<QCoro::Task<void>(Segments)> save,
                                                          SessionVideoMutationToken) {
        return writeOutgoingAlignment(std::move(raw), std::move(save), outgoing.groupId, newReference.groupId, offset,
                                      copyId, sessionId);
      });
  auto edited = co_await settle(std::move(editing));
  if (!self || disposed_) co_return;
  if (edited.failed()) {
    reportNonFatal(edited.error, "desktop_video_reference_migration_failed", {{"session", session_.id}});
    co_return;
  }
  // adoptWrittenManifest() would already move referenceSegment_ to the new clip, and
  // configureVideoSyncReference(), which adoptVideoSegments() calls next, would then see no change
  // of group. After a failed write that call still follows, so the reference changes all the same.
  ++segmentsGeneration_;
  segments_ = std::make_shared<const Segments>(std::move(*edited.value));
}

QCoro::Task<SessionVideoViewModel::Segments> SessionVideoViewModel::writeOutgoingAlignment(
    Segments raw, std::function<QCoro::Task<void>(Segments)> save, std::string from, std::string to,
    std::int64_t offsetMs, std::string copyId, std::string sessionId) {
  Segments written;
  written.reserve(raw.size());
  for (const auto& clip : raw) {
    // Tested again on the list read under the lease: a chapter that has an offset of its own by
    // now keeps it.
    if (clip.groupId != from || clip.syncOffsetMs) {
      written.push_back(clip);
      continue;
    }
    written.push_back(clip.copyWith({.syncOffsetMs = offsetMs,
                                     .syncSource = clip.syncSource.value_or("manual"),
                                     .summaryAlignmentId = copyId}));
  }
  auto saving = save(written);
  co_await std::move(saving);
  videoLog().info("Desktop video reference changed; the outgoing clip keeps its alignment.",
                  {{"session", sessionId}, {"from", from}, {"to", to}, {"offsetMs", offsetMs}});
  co_return written;
}

// Brings the offset stored on the reference clip in line with the summary, provided the summary
// calibrates that clip. load() calls this unforced. updateSession() forces it after a changed
// summary, which then wins even over an offset the clip holds without a copy id.
QCoro::Task<void> SessionVideoViewModel::reconcileReferenceCopy(bool force) {
  if (disposed_ || !referenceSegment_) co_return;
  const auto reference = *referenceSegment_;
  if (!session_video::sessionVideoSummaryCalibrates(reference, session_.videoAlignmentFootageId)) co_return;
  const auto own = reference.syncOffsetMs;
  const auto copy = reference.summaryAlignmentId;
  // A clip with an offset of its own and no copy keeps it unless forced.
  if (own && !copy && !force) co_return;
  const std::int64_t summaryOffset = session_.videoTelemetryOffsetMs;
  const std::string copyId = session_.videoAlignmentId.value_or("");
  const bool clearing = summaryOffset == 0;
  // A copy left behind by a summary that no longer holds an offset is stale and goes too; it would
  // otherwise keep overriding the summary for the clip.
  const bool mayWrite = summaryOffset != 0 || copy.has_value() || (own && force);
  // With a summary of 1500 ms under id B, a clip holding 1200 ms under id A is rewritten to 1500
  // and B, and one already at 1500 and B is left alone. With a summary offset of 0, any offset or
  // id still on the clip counts as a difference.
  const bool differs = clearing ? (own.has_value() || copy.has_value()) : (own != summaryOffset || copy != copyId);
  // Without this stop, each load would take a lease and rewrite a manifest that is already right.
  if (!mayWrite || !differs) co_return;

  QPointer<SessionVideoViewModel> self(this);
  const std::string group = reference.groupId;
  auto editing = withRawVideoManifestMutation(
      [group, clearing, summaryOffset, copyId](Segments raw, std::function<QCoro::Task<void>(Segments)> save,
                                               SessionVideoMutationToken) {
        return writeReferenceCopy(std::move(raw), std::move(save), group, clearing, summaryOffset, copyId);
      });
  auto edited = co_await settle(std::move(editing));
  if (!self || disposed_) co_return;
  if (edited.failed()) {
    reportNonFatal(edited.error, "desktop_video_reference_copy_refresh_failed", {{"session", session_.id}});
    co_return;
  }
  adoptWrittenManifest(std::move(*edited.value));
  videoLog().info("Refreshed the reference clip's copy of the summary alignment.",
                  {{"session", session_.id},
                   {"group", group},
                   {"offsetMs", summaryOffset},
                   {"cleared", clearing},
                   {"replacedOwnValue", own.has_value() && !copy.has_value()}});
}

QCoro::Task<SessionVideoViewModel::Segments> SessionVideoViewModel::writeReferenceCopy(
    Segments raw, std::function<QCoro::Task<void>(Segments)> save, std::string group, bool clearing,
    std::int64_t summaryOffsetMs, std::string copyId) {
  Segments written;
  written.reserve(raw.size());
  for (const auto& clip : raw) {
    if (clip.groupId != group) {
      written.push_back(clip);
    } else if (clearing) {
      // The offset and its id go together: an offset left without an id would pass for the clip's
      // own the next time reconcileReferenceCopy() looks at it.
      written.push_back(clip.copyWith({.clearSyncOffset = true, .clearSummaryAlignmentId = true}));
    } else {
      written.push_back(clip.copyWith({.syncOffsetMs = summaryOffsetMs, .summaryAlignmentId = copyId}));
    }
  }
  auto saving = save(written);
  co_await std::move(saving);
  co_return written;
}

// ---- Automatic sync

QCoro::Task<std::optional<session::VideoAutoSyncBreakdown>> SessionVideoViewModel::detectVideoAutoSync(
    std::string groupId) {
  // No detector is attached to this workspace yet: the run did not happen.
  videoLog().debug("Video auto-sync detection is not available here.", {{"session", session_.id}, {"group", groupId}});
  co_return std::nullopt;
}

QCoro::Task<bool> SessionVideoViewModel::applyVideoAutoSync(std::string groupId, std::int64_t offsetMs,
                                                            std::string source) {
  if (disposed_) co_return false;
  QPointer<SessionVideoViewModel> self(this);
  // Settled before the write is awaited, so the write and the updates after it treat the clip the
  // same way even if the reference changes in between.
  const bool reference = referenceSegment_ && referenceSegment_->groupId == groupId;
  GroupOffsetWrite write{.groupId = groupId, .offsetMs = offsetMs, .alignsReference = reference, .syncSource = source};
  // An offset taken from the phone clock is not recorded as an automatic result.
  // writeGroupOffset() then keeps the restorable result the clips already have, if there is one.
  if (source != session_video::SessionVideoSyncSources::phoneClock) {
    write.autoSyncOffsetMs = offsetMs;
    write.autoSyncSource = source;
  }
  // The reference's earlier offset may be held by the summary alone, so it is handed along for the
  // provenance lookup on the clips.
  if (reference) write.previousSyncOffsetMs = wholeMs(savedReferenceVideoSyncOffset());
  auto writing = saveVideoGroupSyncOffsetRaw(std::move(write));
  auto written = co_await settle(std::move(writing));
  if (written.failed()) {
    if (self && !disposed_) reportNonFatal(written.error, "desktop_video_auto_sync_apply_failed", {{"session", session_.id}});
    co_return false;
  }
  if (!self || disposed_) co_return true;
  adoptWrittenManifest(std::move(*written.value));
  // For the reference, the controller takes the stored value first, and selection_ then gets the
  // working offset read back from it rather than offsetMs itself. Another clip needs an update in
  // selection_ only while it is the selected one; otherwise the adopted list is enough.
  if (reference) {
    videoSyncController_->refreshPersistedReferenceOffset(fromMs(offsetMs));
    selection_->setReferenceOffsetMs(wholeMs(referenceVideoSyncOffset()));
  } else if (selection_->selectedGroupId() == groupId) {
    selection_->setPersistedSelectedOffset(offsetMs);
  }
  co_return true;
}

}  // namespace quorvane::desktop
