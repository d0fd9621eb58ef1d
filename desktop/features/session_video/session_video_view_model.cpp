#include "desktop/features/session_video/session_video_view_model.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "core/features/cloud/data/cloud_failure_classification.h"
#include "core/features/overlay_layouts/domain/default_video_overlay_layouts.h"
#include "core/features/video_sync/data/video_auto_sync_rules.h"
#include "core/features/session/data/gps_stream_load.h"
#include "core/features/session/data/obd_time_corrector.h"
#include "core/features/session/data/session_telemetry_load.h"
#include "core/features/session_video/domain/camera_source_id.h"
#include "core/features/video_sync/presentation/camera_clock_notice_controller.h"
#include "core/features/video_overlay/presentation/session_overlay_channel_reader.h"
#include "l10n/labels/video_overlay_labels.h"
#include "l10n/localization_scope.h"
#include "core/features/video_sync/presentation/session_video_capture_window_tier.h"
#include "core/features/session_video/domain/gopro_header_clock.h"
#include "core/features/session_video/domain/session_video_composition.h"
#include "core/features/session_video/domain/session_video_footage.h"
#include "core/platform/async/async_context.h"
#include "core/platform/async/next_turn.h"
#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/logging/stack_trace.h"
#include "core/platform/observability/app_observability.h"
#include "desktop/features/overlay_layouts/desktop_video_layout_choices.h"

namespace quorvane::desktop {

using video_sync::SessionVideoSyncSelectionResult;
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

std::size_t distinctGroups(const std::vector<SessionVideoSegment>& segments) {
  std::set<std::string> groups;
  for (const auto& segment : segments) groups.insert(segment.groupId);
  return groups.size();
}

std::optional<std::string> groupOf(const std::optional<SessionVideoSegment>& segment) {
  if (!segment) return std::nullopt;
  return segment->groupId;
}

std::size_t rowCount(const auto& list) { return list ? list->size() : 0; }

// The clip groups the composition names (background, camera slots, switched off, clip order) that no
// segment has.
std::set<std::string> compositionGroupsMissingFrom(const SessionVideoComposition& composition,
                                                   const std::vector<SessionVideoSegment>& segments) {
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
  auto loading = linkStore->loadManifestSegments(session);
  auto loaded = co_await settle(std::move(loading));
  if (loaded.failed()) {
    videoLog().warning("Video sync metadata could not be loaded.",
                       {{"session", session.id}, {"type", db::errorTypeName(loaded.error)}});
    co_return std::vector<SessionVideoSegment>{};
  }
  co_return std::move(*loaded.value);
}

// The session's playback data from its loaded streams, the OBD rows corrected in slices.
QCoro::Task<playback::SessionPlaybackData::Ptr> buildPlaybackData(session::LoadedSessionTelemetry telemetry,
                                                                 SessionRecordingSummary session) {
  playback::SessionPlaybackData::Inputs inputs;
  inputs.gpsSamples = telemetry.gps;
  inputs.obdSamples = telemetry.obd;
  inputs.heartRateSamples = telemetry.heartRate;
  inputs.canBusChannels = std::move(telemetry.canBus);
  inputs.speedUnit = telemetry.speedUnit;
  inputs.displayUnits = DisplayUnitPreferences{telemetry.speedUnit, telemetry.temperatureUnit, telemetry.pressureUnit};
  auto building = playback::SessionPlaybackData::fromRecordingInSlices(std::move(inputs), std::move(session));
  co_return co_await std::move(building);
}

// One save of an edit: refused when the links are no longer what the edit last read or wrote.
QCoro::Task<void> saveEditedManifest(std::shared_ptr<session_video::SessionVideoLinkStore> linkStore,
                                     SessionRecordingSummary session, SessionVideoMutationToken token,
                                     std::shared_ptr<std::vector<SessionVideoSegment>> expected,
                                     std::vector<SessionVideoSegment> segments) {
  auto saving = linkStore->saveSegmentsIfUnchanged(session, *expected, std::move(segments), token);
  *expected = co_await std::move(saving);
}

// The edit of one manifest: its raw read under the lease's token, the edit, and the save it may call. The
// save is refused (SessionVideoManifestChanged) when another writer, an import or a relink, replaced the
// links after the read: the edit's result would otherwise put back what that writer had replaced.
QCoro::Task<std::vector<SessionVideoSegment>> editManifest(
    std::shared_ptr<session_video::SessionVideoLinkStore> linkStore, SessionRecordingSummary session,
    SessionVideoMutationToken token,
    std::function<QCoro::Task<std::vector<SessionVideoSegment>>(
        std::vector<SessionVideoSegment>, std::function<QCoro::Task<void>(std::vector<SessionVideoSegment>)>,
        SessionVideoMutationToken)>
        edit) {
  auto reading = linkStore->loadManifestSegmentsWithToken(session, token);
  auto raw = co_await std::move(reading);
  std::function<QCoro::Task<void>(std::vector<SessionVideoSegment>)> save =
      [linkStore, session, token, expected = std::make_shared<std::vector<SessionVideoSegment>>(raw)](
          std::vector<SessionVideoSegment> segments) {
        return saveEditedManifest(linkStore, session, token, expected, std::move(segments));
      };
  auto editing = edit(std::move(raw), std::move(save), token);
  co_return co_await std::move(editing);
}

}  // namespace

SessionVideoViewModel::SessionVideoViewModel(SessionRecordingSummary session, SessionVideoViewModelServices services,
                                             QObject* parent)
    : DesktopSessionVideoViewModel(parent),
      session_(std::move(session)),
      services_(std::move(services)),
      composition_(std::make_shared<const SessionVideoComposition>()),
      segments_(std::make_shared<const Segments>()),
      resolvedClipPaths_(std::make_shared<const ResolvedPaths>()),
      layout_(overlay_layouts::defaultVideoOverlayLayoutFor(overlay_layouts::VideoOverlayLayoutOrientation::landscape)) {
  // The system's words until the page hands over its own.
  overlayLabels_ = std::make_shared<const video_overlay::SessionVideoOverlayLabels>(l10n::buildVideoOverlayLabels(
      *l10n::appLocalizationsOrSystem(nullptr), l10n::VideoOverlayLabelContext::ofSystem()));
  videoSyncController_ = new video_sync::SessionVideoSyncController(fromMs(session_.videoTelemetryOffsetMs), this);
  autoSync_ = new video_sync::SessionVideoAutoSyncController(
      [this](std::string groupId, video_sync::SessionVideoAutoSyncController::ReportFunction report,
             video_sync::VideoAutoSyncMode mode, std::optional<video_sync::VideoAutoSyncMethod> only,
             std::optional<std::int64_t> importRun) {
        return detectVideoAutoSync(std::move(groupId), std::move(report), mode, only, importRun);
      },
      [this](std::string groupId, std::int64_t offsetMs, std::string source) {
        return applyVideoAutoSync(std::move(groupId), offsetMs, std::move(source));
      },
      this);
  selection_ = new video_sync::SessionVideoSyncSelectionController(
      [this](std::string groupId, std::int64_t offsetMs) {
        return saveSecondaryVideoSyncOffset(std::move(groupId), offsetMs);
      },
      this);
  connect(videoSyncController_, &video_sync::SessionVideoSyncController::changed, this, [this] {
    notify();
    releaseHeldLayoutLibrary();
  });
  connect(selection_, &video_sync::SessionVideoSyncSelectionController::changed, this, [this] {
    notify();
    releaseHeldLayoutLibrary();
  });
  defaultLayout_ = layout_;
  if (services_.overlayLayouts) {
    layoutResolver_ = services_.overlayLayouts->makeResolver();
    if (services_.overlayLayouts->repository) {
      QPointer<SessionVideoViewModel> self(this);
      layoutLibrarySubscription_ = services_.overlayLayouts->repository->watchLibrary(
          [self](const overlay_layouts::SessionVideoLayoutLibraryPtr& library) {
            if (self) self->handleLayoutLibraryChanged(library);
          });
    }
  }
  connect(autoSync_, &video_sync::SessionVideoAutoSyncController::changed, this, [this] { notify(); });
}

SessionVideoViewModel::~SessionVideoViewModel() { dispose(); }

void SessionVideoViewModel::notify() {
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
  const std::int64_t generation = ++loadGeneration_;
  const std::int64_t segmentsGeneration = ++segmentsGeneration_;
  loadAsked_ = true;
  isLoading_ = true;
  compositionLoaded_ = false;
  sectorTimingStarted_ = false;
  sectorTimingAnswered_ = false;
  loadError_.reset();
  notify();

  const SessionRecordingSummary session = session_;
  auto telemetryLoad = session::loadSessionTelemetry(services_.playbackDataSource, session, services_.unitPreferences);
  auto compositionLoad = services_.compositionStore->load(session);
  auto segmentsLoad = loadVideoSegmentsForSync(services_.linkStore, session);
  auto telemetry = co_await settle(std::move(telemetryLoad));
  auto composition = co_await settle(std::move(compositionLoad));
  auto segments = co_await std::move(segmentsLoad);
  std::exception_ptr failure = telemetry.failed() ? telemetry.error : composition.error;
  playback::SessionPlaybackData::Ptr playback;
  if (!failure) {
    auto building = settle(buildPlaybackData(std::move(*telemetry.value), session));
    auto built = co_await std::move(building);
    if (built.failed()) failure = built.error;
    else playback = std::move(*built.value);
  }
  if (!self) co_return;
  if (generation != loadGeneration_) {
    videoLog().debug("Dropped a telemetry load that no longer applies.",
                     {{"session", session.id}, {"reason", disposed_ ? "disposed" : "superseded"}});
    co_return;
  }
  if (failure) {
    loadError_ = cloud::cloudFailureCode(failure).value_or("unknown");
    cloud::recordCloudSyncFailure(failure, StackTrace{"SessionVideoViewModel.load"}, LogFields{{"session", session.id}},
                                  "session_telemetry_load_failed", kScope);
    isLoading_ = false;
    notify();
    co_return;
  }

  composition_ = std::make_shared<const SessionVideoComposition>(std::move(*composition.value));
  heldLayoutLibrary_.reset();
  std::optional<ResolvedLayouts> loadedLayouts;
  if (layoutResolver_) {
    // The layouts follow the library as it is now; changes heard from here on wait for the load's end.
    auto resolving = settle([](QPointer<SessionVideoViewModel> model) -> QCoro::Task<ResolvedLayouts> {
      auto repository = model->services_.overlayLayouts->repository;
      overlay_layouts::SessionVideoLayoutLibraryPtr library = overlay_layouts::SessionVideoLayoutLibrary::empty();
      if (repository) {
        auto loading = repository->loadLibrary();
        library = co_await std::move(loading);
      }
      if (!model) throw std::logic_error("The session video view model is gone.");
      auto resolving = model->resolveLayoutsFrom(library);
      co_return co_await std::move(resolving);
    }(self));
    auto resolved = co_await std::move(resolving);
    if (!self || generation != loadGeneration_) co_return;
    if (resolved.failed()) {
      videoLog().warning("Session layouts could not be resolved; the defaults stay.",
                         {{"session", session.id}, {"type", db::errorTypeName(resolved.error)}});
    } else {
      loadedLayouts = std::move(*resolved.value);
    }
  }
  if (segmentsGeneration == segmentsGeneration_) {
    segments_ = std::make_shared<const Segments>(std::move(segments));
  } else {
    videoLog().debug("Dropped stale initial video metadata after a newer publication.", {{"session", session.id}});
  }
  if (loadedLayouts) adoptLayouts(*loadedLayouts);
  playbackData_ = playback;
  reviewData_ = std::make_shared<const SessionReviewPlaybackData>(SessionReviewPlaybackData{
      playback->gpsSamples(), playback->obdSamples(), playback->heartRateSamples(), playback->speedUnit()});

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
    recordVideoArrivals();
  } else {
    // Without a stored composition the clips already linked arrived first. Held in memory, unwritten, so that a
    // clip added later (placed at the session start when its clock is off) queues behind them instead of
    // sorting ahead by its start and taking the background from a synced recording.
    composition_ = settledComposition(composition_);
  }
  videoLog().info("Session telemetry loaded.", {{"session", session_.id},
                                                {"gps", rowCount(playback->gpsSamples())},
                                                {"obd", rowCount(playback->obdSamples())},
                                                {"gearSource", session::sessionObdGearSourceName(session_)},
                                                {"heartRate", rowCount(playback->heartRateSamples())},
                                                {"layoutTier", layout_ ? layout_->id : std::string()}});
  if (generation == loadGeneration_) {
    isLoading_ = false;
    notify();
  }
  // After the listeners have the data: what the logs below work out (the overlay's channel readers among
  // it) is no part of what the page shows first.
  logUnrecordedChannels("loaded");
  session::logGpsSpeedAlignmentForOpenedSession(playback->gpsSpeedAlignment(), session_.id);
  session::logGpsDeliveryLagForOpenedSession(playback->gpsDeliveryLag(), session_.id);
  if (auto heard = std::exchange(libraryHeardDuringLoad_, nullptr)) adoptHeardLayoutLibrary(self, std::move(heard));
  ensureSectorTiming();
  prewarmEmbeddedGpsProbes();
  // A load reads the manifest afresh: that counts as the segment list adopted.
  importSegmentsAdopted_ = true;
  maybeStartImportAutoSync();
}

QCoro::Task<void> SessionVideoViewModel::updateSession(SessionRecordingSummary summary) {
  if (disposed_ || summary.id != session_.id) co_return;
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
  disposed_ = true;
  ++loadGeneration_;
  ++segmentsGeneration_;
  for (QObject* controller : {static_cast<QObject*>(videoSyncController_.data()),
                              static_cast<QObject*>(autoSync_.data()), static_cast<QObject*>(selection_.data())}) {
    if (controller) disconnect(controller, nullptr, this, nullptr);
  }
  groupsBeforeImport_.reset();
  importGroupFilter_.reset();
  importAutoSyncRun_.reset();
  importRunGroupsBefore_.reset();
  ++importAutoSyncGeneration_;
  layoutLibrarySubscription_.reset();
  libraryHeardDuringLoad_.reset();
  heldLayoutLibrary_.reset();
  if (autoSync_) autoSync_->dispose();
  if (selection_) selection_->dispose();
}

// ---- Segments, resolved paths and placement

std::vector<SessionVideoSegment> SessionVideoViewModel::playableVideoSegments() const {
  std::vector<SessionVideoSegment> playable;
  for (const auto& segment : *segments_) {
    if (resolvedClipPaths_->contains({segment.chapterIndex, segment.groupId})) playable.push_back(segment);
  }
  return playable;
}

std::vector<SessionVideoSegment> SessionVideoViewModel::telemetryVideoSegments() const {
  std::map<std::string, std::int64_t> working;
  if (selection_ && selection_->hasUnsavedSecondaryOffset()) {
    if (const auto* selected = selection_->selectedSegment()) {
      working[session_video::sessionVideoRecordingKey(*selected)] = selection_->workingOffsetMs();
    }
  }
  const std::int64_t lagMs = playbackData_ ? playbackData_->phoneClockLagMs() : 0;
  return session_video::sessionVideoSegmentsOnTelemetry(videoAlignment(), playableVideoSegments(), lagMs, working);
}

std::vector<SessionVideoSegment> SessionVideoViewModel::placementSegments() const {
  return resolvedClipPaths_->empty() ? *segments_ : playableVideoSegments();
}

namespace {
// The visible camera widgets of a layout, each with the camera it names and its index among the widgets.
std::vector<session_video::SessionVideoCameraSlot> cameraSlotsOf(
    const overlay_layouts::SessionVideoLayoutDocumentPtr& layout) {
  std::vector<session_video::SessionVideoCameraSlot> cameraSlotList;
  if (!layout) return cameraSlotList;
  for (std::size_t i = 0; i < layout->widgets.size(); ++i) {
    const auto& widget = layout->widgets[i];
    if (widget.type == overlay_layouts::OverlayWidgetType::camera && widget.visible) {
      cameraSlotList.push_back({widget.cameraConfig.sourceId, static_cast<std::int64_t>(i)});
    }
  }
  return cameraSlotList;
}
}  // namespace

std::vector<session_video::SessionVideoCameraSlot> SessionVideoViewModel::cameraSlots() const {
  return cameraSlotsOf(layout_);
}

std::vector<std::int64_t> SessionVideoViewModel::cameraSlotWidgetIndexes() const {
  std::vector<std::int64_t> indexes;
  for (const auto& slot : cameraSlots()) indexes.push_back(slot.widgetIndex);
  return indexes;
}

const std::vector<std::string>& SessionVideoViewModel::unrecordedOverlayChannelIds() {
  auto& cache = unrecordedChannels_;
  // What the frame source would answer, read from the channels alone: the frame source is made only once the
  // overlay draws from it.
  const auto data = makesFrameSource() && layout_ ? playbackData_ : nullptr;
  if (cache.layout == layout_ && cache.data == data) return cache.ids;
  cache.layout = layout_;
  cache.data = data;
  cache.ids.clear();
  if (data) {
    video_overlay::SessionOverlayChannelReader reader(data);
    cache.ids = video_overlay::unrecordedOverlayChannelIdsOf(*data, reader,
                                                             overlay_layouts::overlayShownChannelIds(*layout_));
  }
  return cache.ids;
}

void SessionVideoViewModel::setOverlayLabels(std::shared_ptr<const video_overlay::SessionVideoOverlayLabels> labels) {
  if (disposed_ || labels == overlayLabels_) return;
  overlayLabels_ = std::move(labels);
  notify();
}

SessionVideoViewModel::FrameSourceInputs SessionVideoViewModel::frameSourceInputs() const {
  return {overlayLabels_,           playbackData_,           layout_, sectorTimingSnapshot_, session_.videoTelemetryOffsetMs,
          session_.videoAlignmentId, session_.videoAlignmentFootageId};
}

const std::shared_ptr<video_overlay::SessionVideoOverlayFrameSource>& SessionVideoViewModel::frameSource() {
  if (!frameSourceBuiltWith_ || *frameSourceBuiltWith_ != frameSourceInputs()) rebuildFrameSource();
  return frameSource_;
}

bool SessionVideoViewModel::makesFrameSource() const {
  const bool hasGps = playbackData_ && playbackData_->gpsSamples() && !playbackData_->gpsSamples()->empty();
  return !disposed_ && !unattended_ && hasGps && overlayLabels_;
}

void SessionVideoViewModel::rebuildFrameSource() {
  auto inputs = frameSourceInputs();
  frameSource_.reset();
  if (makesFrameSource()) {
    video_overlay::SessionVideoOverlayFrameSourceOptions options;
    if (sectorTimingSnapshot_) options.sectorTimingSnapshot = *sectorTimingSnapshot_;
    if (layout_) options.overlayChannelIds = overlay_layouts::overlayChannelIds(*layout_);
    frameSource_ = std::make_shared<video_overlay::SessionVideoOverlayFrameSource>(
        *overlayLabels_, playbackData_, session_, video_overlay::SessionVideoOverlayTarget{}, std::move(options));
  }
  frameSourceBuiltWith_ = std::move(inputs);
}

void SessionVideoViewModel::logUnrecordedChannels(const char* reason) {
  const auto& ids = unrecordedOverlayChannelIds();
  if (ids.empty()) return;
  std::string joined;
  for (const auto& id : ids) joined += (joined.empty() ? "" : ",") + id;
  videoLog().info("Layout shows channels this session did not record.",
                  {{"session", session_.id}, {"layout", layout_ ? layout_->id : std::string()}, {"channels", joined},
                   {"reason", std::string(reason)}});
}

const SessionVideoViewModel::Placement& SessionVideoViewModel::placement() const {
  if (placementCache_ && placementCache_->composition == composition_ && placementCache_->layout == layout_ &&
      placementCache_->resolvedClipPaths == resolvedClipPaths_ && placementCache_->segments == segments_) {
    return placementCache_->placement;
  }
  const auto cameraSlotList = cameraSlots();
  Placement placement;
  placement.background = session_video::resolveCompositionBackgroundSegment(*composition_, placementSegments(), cameraSlotList);
  placement.slotClips = session_video::resolveCameraSlotClips(placement.background, cameraSlotList, *composition_, *segments_);
  placementCache_ = PlacementCache{composition_, layout_, resolvedClipPaths_, segments_, std::move(placement)};
  return placementCache_->placement;
}

std::optional<std::string> SessionVideoViewModel::backgroundVideoClipGroupId() const {
  return groupOf(placement().background);
}

std::optional<std::string> SessionVideoViewModel::cameraClipGroupIdForSlot(std::int64_t widgetIndex) const {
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
  std::error_code error;
  return path && std::filesystem::exists(*path, error);
}

void SessionVideoViewModel::updateResolvedVideoClips(const std::vector<SessionVideoResolvedClip>& clips,
                                                     bool resolved) {
  if (disposed_) return;
  (void)resolved;  // a finished resolution would reorient the layouts, which stay the default ones here
  ResolvedPaths paths;
  std::set<std::string> groups;
  for (const auto& clip : clips) {
    paths.insert_or_assign({clip.chapterIndex, clip.groupId}, clip.path);
    groups.insert(clip.groupId);
  }
  resolvedClipPaths_ = std::make_shared<const ResolvedPaths>(std::move(paths));
  configureVideoSyncReference();
  notify();
  videoLog().debug("Desktop resolved video paths updated.",
                   {{"session", session_.id}, {"clips", clips.size()}, {"groups", groups.size()}});
  if (reorientLayouts()) ensureSectorTiming();
  prewarmEmbeddedGpsProbes();
  if (resolved) importClipsResolved_ = true;
  maybeStartImportAutoSync();
}

QCoro::Task<void> SessionVideoViewModel::resolveClipsOnDisk() {
  if (disposed_) co_return;
  QPointer<SessionVideoViewModel> self(this);
  const std::string sessionId = session_.id;
  auto loading = settle(services_.linkStore->loadSegments(session_));
  auto loaded = co_await std::move(loading);
  if (!self || disposed_) co_return;
  std::vector<SessionVideoResolvedClip> clips;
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
  if (reorientLayouts()) ensureSectorTiming();
  prewarmEmbeddedGpsProbes();
  importSegmentsAdopted_ = true;
  maybeStartImportAutoSync();
}

void SessionVideoViewModel::adoptWrittenManifest(Segments written) {
  ++segmentsGeneration_;
  segments_ = std::make_shared<const Segments>(std::move(written));
  referenceSegment_ = resolveReferenceSegment();
}

std::optional<SessionVideoSegment> SessionVideoViewModel::resolveReferenceSegment() const {
  return session_video::resolveCompositionBackgroundSegment(*composition_, playableVideoSegments(), cameraSlots());
}

SessionVideoViewModel::CompositionPtr SessionVideoViewModel::settledComposition(const CompositionPtr& composition) const {
  const auto arrived = session_video::sessionVideoCompositionWithArrivals(*composition, *segments_);
  const auto settled = session_video::sessionVideoCompositionWithLegacyOffRows(cameraSlots(), arrived, *segments_);
  if (settled == *composition) return composition;
  return std::make_shared<const SessionVideoComposition>(settled);
}

QCoro::Task<void> SessionVideoViewModel::recordVideoArrivals() {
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
  Completer<void> finished;
  SharedFuture<void> previous = std::exchange(manageMutationTail_, finished.future());
  co_await previous.wait();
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
  QPointer<SessionVideoViewModel> self(this);
  const std::string key = session_.storageKey();
  const auto linkStore = services_.linkStore;
  auto leasing = linkStore->beginMutationLease(key);
  const auto lease = co_await std::move(leasing);
  // The session the edit reads and writes is the one the model holds when the edit's turn comes.
  auto editing = linkStore->manifestEdits().run(key, [self, linkStore, session = session_, lease, edit]() {
    return editManifest(linkStore, self ? self->session_ : session, lease.token, edit);
  });
  auto edited = co_await settle(std::move(editing));
  auto releasing = linkStore->releaseMutationLease(lease);
  co_await std::move(releasing);
  co_return std::move(edited).get();
}

// ---- Offsets

std::chrono::milliseconds SessionVideoViewModel::videoSyncOffset() const {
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
  return SessionVideoAlignment::resolve(referenceSegment_ ? &*referenceSegment_ : nullptr, *segments_,
                                        session_.videoAlignmentFootageId, session_.videoAlignmentId,
                                        session_.videoTelemetryOffsetMs);
}

SessionVideoAlignment SessionVideoViewModel::videoAlignment() const {
  return savedVideoAlignment().withReferenceOffset(wholeMs(referenceVideoSyncOffset()));
}

std::map<std::string, std::int64_t> SessionVideoViewModel::cameraTileSyncOffsets() const {
  const auto alignment = videoAlignment();
  std::map<std::string, std::int64_t> offsets;
  for (const auto& clip : *segments_) offsets.insert_or_assign(clip.groupId, alignment.clipOffsetMs(clip));
  return offsets;
}

void SessionVideoViewModel::configureVideoSyncReference(bool reloadPersistedOffset) {
  if (disposed_) return;
  const auto reference = resolveReferenceSegment();
  const auto fromGroup = groupOf(referenceSegment_);
  const bool changed = groupOf(reference) != fromGroup;
  referenceSegment_ = reference;
  const auto clips = playableVideoSegments();
  if (!reference) {
    selection_->configure(savedVideoAlignment(), std::nullopt, wholeMs(referenceVideoSyncOffset()), clips,
                          {.resetToReference = changed});
  } else {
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
  video_sync::SessionVideoAutoSyncController::Selection selection;
  if (const auto* selected = selection_->selectedSegment()) {
    std::vector<SessionVideoSegment> groupClips;
    for (const auto& clip : *segments_) {
      if (clip.groupId == selected->groupId) groupClips.push_back(clip);
    }
    const std::int64_t offsetMs = videoSyncOffset().count();
    const auto provenance = session_video::resolveSessionVideoGroupSyncProvenance(groupClips, offsetMs);
    selection.targetId = selected->groupId;
    selection.workingOffsetMs = offsetMs;
    selection.workingSource = provenance.syncSource;
    auto offered = offeredVideoAutoSyncMethods(*selected);
    selection.availableMethods = std::move(offered.methods);
    selection.unavailableReasons = std::move(offered.reasons);
    if (video_sync::sessionVideoAutoSyncResultOffered(provenance.restorableSource, selection.availableMethods)) {
      selection.autoOffsetMs = provenance.restorableOffsetMs;
      selection.autoSource = provenance.restorableSource;
    }
  }
  autoSync_->configureSelection(std::move(selection));
}

void SessionVideoViewModel::setVideoSyncOffset(microseconds offset) {
  if (disposed_ || !selectedVideoPath()) return;
  supersedeImportAutoSync("manualEdit");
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

void SessionVideoViewModel::nudgeVideoEarlier() { setVideoSyncOffset(videoSyncOffset() + milliseconds(kNudgeMs)); }

void SessionVideoViewModel::nudgeVideoLater() { setVideoSyncOffset(videoSyncOffset() - milliseconds(kNudgeMs)); }

void SessionVideoViewModel::beginManualAlignment() {
  if (disposed_) return;
  supersedeImportAutoSync("alignmentDrag");
  manualAlignmentActive_ = true;
}

void SessionVideoViewModel::endManualAlignment() {
  manualAlignmentActive_ = false;
  releaseHeldLayoutLibrary();
}

QCoro::Task<SessionVideoSyncSelectionResult> SessionVideoViewModel::selectVideoSyncGroup(std::string groupId) {
  if (!disposed_ && groupId != selectedVideoGroupId()) supersedeImportAutoSync("clipSelected");
  return selectVideoSyncGroupNow(std::move(groupId));
}

QCoro::Task<SessionVideoSyncSelectionResult> SessionVideoViewModel::selectVideoSyncGroupNow(std::string groupId) {
  if (disposed_) co_return SessionVideoSyncSelectionResult::superseded;
  QPointer<SessionVideoViewModel> self(this);
  videoSyncSaveFailed_ = false;
  auto selecting = selection_->selectGroup(groupId);
  const auto result = co_await std::move(selecting);
  if (!self || disposed_) co_return SessionVideoSyncSelectionResult::superseded;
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
  if (!isReferenceVideoSelected()) {
    videoSyncSaveFailed_ = false;
    auto saving = selection_->saveSelectedSecondaryOffset();
    const bool saved = co_await std::move(saving);
    if (saved && self && !disposed_) {
      configureVideoAutoSyncSelection();
      logCameraClockError(selectedVideoGroupId(), "manual_save");
    }
    co_return saved;
  }
  if (!referenceSegment_) co_return false;
  videoSyncSaveFailed_ = false;
  auto* controller = videoSyncController_.data();
  if (!controller->beginReferenceOffsetSave()) co_return false;
  const std::int64_t target = wholeMs(controller->referenceSaveTarget());
  const std::int64_t previous = wholeMs(controller->referenceSavePreviousOffset());
  auto writing = saveVideoGroupSyncOffsetRaw(
      {.groupId = referenceSegment_->groupId, .offsetMs = target, .alignsReference = true,
       .previousSyncOffsetMs = previous});
  auto written = co_await settle(std::move(writing));
  if (!self || disposed_) co_return !written.failed();
  bool result = false;
  if (!written.failed()) {
    adoptWrittenManifest(std::move(*written.value));
    videoSyncController_->completeReferenceOffsetSave(true);
    selection_->configure(savedVideoAlignment(), groupOf(referenceSegment_), target, playableVideoSegments());
    configureVideoAutoSyncSelection();
    logCameraClockError(groupOf(referenceSegment_), "manual_save");
    result = true;
  } else {
    videoSyncSaveFailed_ = true;
    reportNonFatal(written.error, "session_video_sync_save_failed", {{"session", session_.id}});
  }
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
    videoSyncController_->discardReferenceOffset();
    selection_->setReferenceOffsetMs(wholeMs(referenceVideoSyncOffset()));
  } else {
    selection_->discardSelectedOffset();
  }
  autoSync_->updateWorkingOffset(videoSyncOffset().count());
}

bool SessionVideoViewModel::summaryIsClaimableBy(const SessionVideoSegment& clip) const {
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
  if (!self) throw std::logic_error("The session video view model is gone.");
  Segments groupClips;
  for (const auto& clip : raw) {
    if (clip.groupId == write.groupId) groupClips.push_back(clip);
  }
  if (groupClips.empty()) throw std::logic_error("The session video reference is no longer available.");
  if (write.stillApplies) {
    // Checked against the stored manifest inside the edit, so nothing is written for a stale result.
    auto checking = write.stillApplies(raw);
    const bool applies = co_await std::move(checking);
    if (!applies) throw AutomaticSyncWithdrawn();
    if (!self) throw std::logic_error("The session video view model is gone.");
  }
  SessionRecordingSummary summary = self->session_;
  const auto services = self->services_;
  const auto footage = session_video::sessionVideoFootageId(groupClips.front());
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
  std::string source = "manual";
  if (write.syncSource) {
    source = *write.syncSource;
  } else if (autoOffset && *autoOffset == write.offsetMs && autoSource &&
             session_video::SessionVideoSyncSources::isMeasured(*autoSource)) {
    source = *autoSource;
  }

  Segments written;
  written.reserve(raw.size());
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
  ++segmentsGeneration_;
  segments_ = std::make_shared<const Segments>(std::move(*edited.value));
}

QCoro::Task<SessionVideoViewModel::Segments> SessionVideoViewModel::writeOutgoingAlignment(
    Segments raw, std::function<QCoro::Task<void>(Segments)> save, std::string from, std::string to,
    std::int64_t offsetMs, std::string copyId, std::string sessionId) {
  Segments written;
  written.reserve(raw.size());
  for (const auto& clip : raw) {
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
  const bool differs = clearing ? (own.has_value() || copy.has_value()) : (own != summaryOffset || copy != copyId);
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

}  // namespace quorvane::desktop

namespace quorvane::desktop {

namespace {

// Applies a clip transform to the manifest as read under the lease and saves the result before the edit
// ends; a group that is not there any more writes nothing.
QCoro::Task<std::vector<SessionVideoSegment>> applyClipTransform(
    std::vector<SessionVideoSegment> raw, std::function<QCoro::Task<void>(std::vector<SessionVideoSegment>)> save,
    std::function<std::optional<std::pair<std::vector<SessionVideoSegment>, LogValue>>(
        const std::vector<SessionVideoSegment>&)>
        transform,
    std::shared_ptr<std::optional<LogValue>> value) {
  auto changed = transform(raw);
  if (!changed) co_return raw;
  *value = std::move(changed->second);
  auto saving = save(changed->first);
  co_await std::move(saving);
  co_return std::move(changed->first);
}

}  // namespace

// ---- Clip framing, mirror and rotation

SessionVideoViewModel::ClipFraming SessionVideoViewModel::videoClipFraming(const std::string& groupId) const {
  return session_video::sessionVideoClipFramingOf(groupId, *segments_).value_or(ClipFraming{});
}

SessionVideoViewModel::ClipFraming SessionVideoViewModel::stageClipFraming(bool syncView) const {
  const auto& background = placement().background;
  if (syncView || !background) return ClipFraming{};
  return videoClipFraming(background->groupId);
}

bool SessionVideoViewModel::videoClipMirror(const std::string& groupId) const {
  const auto found = std::find_if(segments_->begin(), segments_->end(),
                                  [&](const SessionVideoSegment& segment) { return segment.groupId == groupId; });
  return found != segments_->end() && found->mirrorImage;
}

std::int64_t SessionVideoViewModel::videoClipRotationQuarterTurns(const std::string& groupId) const {
  const auto found = std::find_if(segments_->begin(), segments_->end(),
                                  [&](const SessionVideoSegment& segment) { return segment.groupId == groupId; });
  return found == segments_->end() ? 0 : (found->rotationQuarterTurns & 3);
}

SessionVideoViewModel::StageClipTransform SessionVideoViewModel::stageClipTransform(const std::string& groupId,
                                                                                     bool syncView) const {
  bool mirror = videoClipMirror(groupId);
  const auto& background = placement().background;
  // Only the layout's mirror is combined; its main-camera rotation is not.
  if (!syncView && layout_ && background && background->groupId == groupId) mirror = mirror != layout_->mainCameraMirrorImage;
  return {mirror, videoClipRotationQuarterTurns(groupId)};
}

bool SessionVideoViewModel::frameIsMeasured() const {
  const auto& background = placement().background;
  return background && background->frameAspect().has_value();
}

double SessionVideoViewModel::frameAspectRatio() const {
  return session_video::sessionVideoFrameAspect(
      placement().background,
      layout_ ? layout_->orientation : overlay_layouts::VideoOverlayLayoutOrientation::landscape);
}

QCoro::Task<bool> SessionVideoViewModel::updateVideoClipFraming(std::string groupId,
                                                               std::function<ClipFraming(ClipFraming)> change) {
  ClipTransform transform = [groupId, change](const Segments& raw) -> std::optional<std::pair<Segments, LogValue>> {
    const auto current = session_video::sessionVideoClipFramingOf(groupId, raw);
    if (!current) return std::nullopt;
    auto framed = session_video::frameSessionVideoClip(change(*current), groupId, raw);
    if (!framed) return std::nullopt;
    return std::pair<Segments, LogValue>{std::move(framed->second),
                                         session_video::describeSessionVideoClipFraming(framed->first)};
  };
  return saveVideoClipTransform(std::move(transform), std::move(groupId), "framing");
}

QCoro::Task<bool> SessionVideoViewModel::saveVideoClipFraming(std::string groupId, ClipFraming framing) {
  return updateVideoClipFraming(std::move(groupId), [framing](ClipFraming) { return framing; });
}

QCoro::Task<bool> SessionVideoViewModel::toggleVideoClipMirror(std::string groupId) {
  ClipTransform transform = [groupId](const Segments& raw) -> std::optional<std::pair<Segments, LogValue>> {
    auto toggled = session_video::toggleSessionVideoClipMirror(groupId, raw);
    if (!toggled) return std::nullopt;
    return std::pair<Segments, LogValue>{std::move(toggled->second), toggled->first};
  };
  return saveVideoClipTransform(std::move(transform), std::move(groupId), "mirror");
}

QCoro::Task<bool> SessionVideoViewModel::rotateVideoClip(std::string groupId) {
  ClipTransform transform = [groupId](const Segments& raw) -> std::optional<std::pair<Segments, LogValue>> {
    auto rotated = session_video::rotateSessionVideoClip(groupId, raw);
    if (!rotated) return std::nullopt;
    return std::pair<Segments, LogValue>{std::move(rotated->second), rotated->first};
  };
  return saveVideoClipTransform(std::move(transform), std::move(groupId), "rotation");
}

QCoro::Task<bool> SessionVideoViewModel::saveVideoClipTransform(ClipTransform transform, std::string groupId,
                                                               std::string name) {
  if (disposed_) co_return false;
  QPointer<SessionVideoViewModel> self(this);
  auto stored = std::make_shared<bool>(false);
  auto running = runManageVideoMutation(
      [self, transform = std::move(transform), groupId = std::move(groupId), name = std::move(name), stored] {
        return runVideoClipTransform(self, transform, groupId, name, stored);
      },
      false);
  co_await std::move(running);
  co_return *stored;
}

QCoro::Task<void> SessionVideoViewModel::runVideoClipTransform(QPointer<SessionVideoViewModel> self,
                                                               ClipTransform transform, std::string groupId,
                                                               std::string name, std::shared_ptr<bool> stored) {
  if (!self || self->disposed_) co_return;
  const std::string sessionId = self->session_.id;
  auto value = std::make_shared<std::optional<LogValue>>();
  auto editing = self->withRawVideoManifestMutation(
      [transform, value](Segments raw, std::function<QCoro::Task<void>(Segments)> save,
                         SessionVideoMutationToken) { return applyClipTransform(std::move(raw), save, transform, value); });
  auto written = co_await settle(std::move(editing));
  if (written.failed()) {
    reportNonFatal(written.error, "desktop_video_clip_transform_failed", {{"session", sessionId}, {"transform", name}});
    co_return;
  }
  if (!*value) {
    videoLog().warning("Desktop video clip transform skipped: the clip is no longer in the manifest.",
                       {{"session", sessionId}, {"group", groupId}, {"transform", name}});
    co_return;
  }
  *stored = true;
  if (!self || self->disposed_) co_return;
  ++self->segmentsGeneration_;
  auto adopting = self->adoptVideoSegments(std::make_shared<const Segments>(std::move(*written.value)));
  co_await std::move(adopting);
  if (!self || self->disposed_) co_return;
  videoLog().info("Desktop video clip transform changed.",
                  {{"session", sessionId}, {"group", groupId}, {"transform", name}, {"value", **value}});
}

// ---- Clip placement and removal

bool SessionVideoViewModel::hasExternalVideoSegmentInGroup(const std::string& groupId) const {
  const auto key = session_.storageKey();
  return std::any_of(segments_->begin(), segments_->end(), [&](const SessionVideoSegment& segment) {
    return segment.groupId == groupId && !services_.linkStore->isManagedVideoPath(key, segment.localPath);
  });
}

bool SessionVideoViewModel::isEntirelyExternalVideoGroup(const std::string& groupId) const {
  const auto key = session_.storageKey();
  bool any = false;
  for (const auto& segment : *segments_) {
    if (segment.groupId != groupId) continue;
    if (services_.linkStore->isManagedVideoPath(key, segment.localPath)) return false;
    any = true;
  }
  return any;
}

std::optional<std::int64_t> SessionVideoViewModel::videoSlotForClip(const std::string& groupId) const {
  return session_video::resolveSlotForCameraClip(cameraSlots(), groupId, *composition_, placement().slotClips);
}

bool SessionVideoViewModel::isBackgroundVideoClip(const std::string& groupId) const {
  return composition_->backgroundClipGroupId == groupId;
}

bool SessionVideoViewModel::isEffectiveBackgroundVideoClip(const std::string& groupId) const {
  return groupOf(placement().background) == groupId;
}

void SessionVideoViewModel::adoptManagedChange(CompositionPtr composition) {
  composition_ = std::move(composition);
  if (reorientLayouts()) ensureSectorTiming();
}

QCoro::Task<bool> SessionVideoViewModel::assignVideoClip(bool toBackground, std::string groupId,
                                                         std::optional<std::int64_t> widgetIndex) {
  if (disposed_) co_return false;
  auto stored = std::make_shared<bool>(false);
  QPointer<SessionVideoViewModel> self(this);
  auto running = runManageVideoMutation(
      [self, toBackground, groupId = std::move(groupId), widgetIndex, stored] {
        return runAssignVideoClip(self, toBackground, groupId, widgetIndex, stored);
      },
      false);
  co_await std::move(running);
  co_return *stored;
}

QCoro::Task<void> SessionVideoViewModel::runAssignVideoClip(QPointer<SessionVideoViewModel> self, bool toBackground,
                                                            std::string groupId,
                                                            std::optional<std::int64_t> widgetIndex,
                                                            std::shared_ptr<bool> stored) {
  if (!self || self->disposed_) co_return;
  if (self->hasUnsavedVideoSyncOffset()) {
    auto saving = self->saveVideoSyncOffset();
    const bool saved = co_await std::move(saving);
    if (!saved || !self) co_return;
  }
  if (self->disposed_) co_return;
  const auto current = self->settledComposition(self->composition_);
  auto next = std::make_shared<const SessionVideoComposition>(
      session_video::assignSessionVideoClip(toBackground, groupId, *current, widgetIndex));
  if (*next == *self->composition_) {
    *stored = true;
    co_return;
  }
  self->layoutChoiceSaveFailed_ = false;
  const SessionRecordingSummary session = self->session_;
  auto steps = [](QPointer<SessionVideoViewModel> self, SessionRecordingSummary session,
                  CompositionPtr next) -> QCoro::Task<void> {
    auto saving = self->services_.compositionStore->save(session, *next);
    co_await std::move(saving);
    if (!self || self->disposed_) co_return;
    const auto outgoing = self->referenceSegment_;
    self->adoptManagedChange(next);
    const auto background = session_video::resolveCompositionBackgroundSegment(
        *self->composition_, self->playableVideoSegments(), self->cameraSlots());
    if (outgoing && background && outgoing->groupId != background->groupId) {
      auto migrating = self->migrateReferenceAlignment(*background, *outgoing);
      co_await std::move(migrating);
      if (!self || self->disposed_) co_return;
    }
    self->configureVideoSyncReference();
    self->notify();
  };
  auto running = settleAction([&] { return steps(self, session, next); });
  auto outcome = co_await std::move(running);
  if (outcome.failed()) {
    reportNonFatal(outcome.error, "desktop_video_clip_assignment_failed", {{"session", session.id}});
    if (!self || self->disposed_) co_return;
    self->layoutChoiceSaveFailed_ = true;
    self->notify();
    co_return;
  }
  *stored = true;
  if (!self || self->disposed_) co_return;
  videoLog().info("Desktop video clip placement changed.",
                  {{"session", session.id},
                   {"group", groupId},
                   {"placement", toBackground ? "background" : widgetIndex ? "camera" : "off"},
                   {"widgetIndex", widgetIndex ? LogValue(*widgetIndex) : LogValue(nullptr)}});
}

QCoro::Task<bool> SessionVideoViewModel::removeVideoClipGroup(std::string groupId) {
  if (disposed_) co_return false;
  auto removed = std::make_shared<bool>(false);
  QPointer<SessionVideoViewModel> self(this);
  auto running = runManageVideoMutation(
      [self, groupId = std::move(groupId), removed] { return runRemoveVideoClipGroup(self, groupId, removed); }, false);
  co_await std::move(running);
  co_return *removed;
}

namespace {

struct GroupRemoval {
  std::shared_ptr<const SessionVideoComposition> composition;
  std::vector<std::string> managedPaths;
  std::vector<SessionVideoSegment> remaining;
  std::vector<SessionVideoSegment> removed;
};

// The manifest edit of a group removal: none in `result` when the group is not stored or is the only one.
// A failed composition save puts the clip list back as it was read (`rollbackError` when that fails too).
QCoro::Task<std::vector<SessionVideoSegment>> removeGroupEdit(
    std::vector<SessionVideoSegment> raw, std::function<QCoro::Task<void>(std::vector<SessionVideoSegment>)> save,
    std::string groupId, std::shared_ptr<const SessionVideoComposition> current,
    std::shared_ptr<session_video::SessionVideoLinkStore> linkStore,
    std::shared_ptr<session_video::SessionVideoCompositionStore> compositionStore, SessionRecordingSummary session,
    std::shared_ptr<std::optional<GroupRemoval>> result, std::shared_ptr<std::exception_ptr> rollbackError) {
  GroupRemoval removal;
  for (const auto& segment : raw) (segment.groupId == groupId ? removal.removed : removal.remaining).push_back(segment);
  if (removal.removed.empty() || removal.remaining.empty()) co_return raw;
  std::vector<session_video::SessionVideoSlotAssignment> rows;
  for (const auto& row : current->slotAssignments) {
    if (row.clipGroupId != groupId) rows.push_back(row);
  }
  removal.composition = std::make_shared<const SessionVideoComposition>(current->copyWith(
      {.clearBackgroundClip = current->backgroundClipGroupId == groupId, .slotAssignments = rows}));
  const std::string key = session.storageKey();
  for (const auto& segment : removal.removed) {
    if (linkStore->isManagedVideoPath(key, segment.localPath)) removal.managedPaths.push_back(segment.localPath);
  }
  auto saving = save(removal.remaining);
  co_await std::move(saving);
  auto storing = settleAction([&] { return compositionStore->save(session, *removal.composition); });
  auto stored = co_await std::move(storing);
  if (stored.failed()) {
    auto restoring = settleAction([&] { return save(raw); });
    auto restored = co_await std::move(restoring);
    if (restored.failed()) *rollbackError = restored.error;
    std::rethrow_exception(stored.error);
  }
  std::vector<SessionVideoSegment> written = removal.remaining;
  *result = std::move(removal);
  co_return written;
}

}  // namespace

QCoro::Task<void> SessionVideoViewModel::runRemoveVideoClipGroup(QPointer<SessionVideoViewModel> self,
                                                                 std::string groupId,
                                                                 std::shared_ptr<bool> removedFlag) {
  if (!self || self->disposed_) co_return;
  if (self->hasUnsavedVideoSyncOffset()) {
    auto saving = self->saveVideoSyncOffset();
    const bool saved = co_await std::move(saving);
    if (!saved || !self || self->disposed_) co_return;
  }
  const SessionRecordingSummary session = self->session_;
  const std::string key = session.storageKey();
  const auto linkStore = self->services_.linkStore;
  auto result = std::make_shared<std::optional<GroupRemoval>>();
  auto rollbackError = std::make_shared<std::exception_ptr>();
  auto editing = self->withRawVideoManifestMutation(
      [groupId, current = self->composition_, linkStore, compositionStore = self->services_.compositionStore, session,
       result, rollbackError](Segments raw, std::function<QCoro::Task<void>(Segments)> save, SessionVideoMutationToken) {
        return removeGroupEdit(std::move(raw), std::move(save), groupId, current, linkStore, compositionStore, session,
                               result, rollbackError);
      });
  auto edited = co_await settle(std::move(editing));
  if (*rollbackError) {
    reportNonFatal(*rollbackError, "desktop_video_clip_group_remove_rollback_failed", {{"session", session.id}});
  }
  if (edited.failed()) {
    reportNonFatal(edited.error, "desktop_video_clip_group_remove_failed", {{"session", session.id}});
    co_return;
  }
  if (!*result) co_return;
  auto& removal = **result;
  int failures = 0;
  for (const auto& path : removal.managedPaths) {
    try {
      linkStore->deleteManagedVideoFile(key, path);
    } catch (const session_video::ManagedVideoPathRefused&) {
      ++failures;
      videoLog().warning("Refused to delete a linked video file outside the session's managed folder.",
                         {{"session", session.id}, {"group", groupId}});
    } catch (...) {
      ++failures;
      videoLog().warning("Managed video file could not be removed after unlink.",
                         {{"type", db::errorTypeName(std::current_exception())}});
    }
  }
  *removedFlag = true;
  if (!self || self->disposed_) co_return;
  self->adoptWrittenManifest(removal.remaining);
  if (self->resolvedClipPaths_) {
    auto paths = *self->resolvedClipPaths_;
    std::erase_if(paths, [&](const auto& entry) { return entry.first.second == groupId; });
    self->resolvedClipPaths_ = std::make_shared<const ResolvedPaths>(std::move(paths));
  }
  self->adoptManagedChange(removal.composition);
  self->referenceSegment_ = self->resolveReferenceSegment();
  self->configureVideoSyncReference();
  self->notify();
  std::set<std::string> groups;
  for (const auto& segment : removal.remaining) groups.insert(segment.groupId);
  videoLog().info("Desktop video clip group removed.",
                  {{"session", session.id},
                   {"group", groupId},
                   {"segments", static_cast<std::int64_t>(removal.removed.size())},
                   {"managedFiles", static_cast<std::int64_t>(removal.managedPaths.size())},
                   {"fileDeleteFailures", failures},
                   {"remainingGroups", static_cast<std::int64_t>(groups.size())}});
}

// ---- Layout choice

QCoro::Task<void> SessionVideoViewModel::chooseLayout(overlay_layouts::SessionVideoLayoutDocumentPtr layout) {
  if (disposed_ || !layout) co_return;
  QPointer<SessionVideoViewModel> self(this);
  if (!compositionLoaded_) {
    videoLog().warning("Layout change ignored before the composition loaded.",
                       {{"session", session_.id}, {"layout", layout->id}});
    co_return;
  }
  layoutChoiceSaveFailed_ = false;
  if (hasUnsavedVideoSyncOffset()) {
    auto saving = saveVideoSyncOffset();
    const bool saved = co_await std::move(saving);
    if (!self || disposed_ || !saved) {
      videoLog().warning("Layout change stopped because video sync could not be saved.", {{"session", session_.id}});
      co_return;
    }
  }
  const std::optional<std::string> layoutId =
      layout->id == "default" ? std::nullopt : std::optional<std::string>(layout->id);
  composition_ = std::make_shared<const SessionVideoComposition>(
      composition_->copyWith({.clearLayoutId = !layoutId.has_value(), .layoutId = layoutId}));
  const auto outgoing = referenceSegment_;
  layout_ = std::move(layout);
  const auto background =
      session_video::resolveCompositionBackgroundSegment(*composition_, playableVideoSegments(), cameraSlots());
  if (outgoing && background && outgoing->groupId != background->groupId) {
    auto migrating = migrateReferenceAlignment(*background, *outgoing);
    co_await std::move(migrating);
    if (!self || disposed_) co_return;
  }
  configureVideoSyncReference();
  ensureSectorTiming();
  notify();
  logUnrecordedChannels("chosen");

  // The save writes the composition current at its turn, so a clip placement queued before it is kept.
  auto saving = runManageVideoMutation([self, id = layoutId.value_or("default")] { return saveChosenComposition(self, id); },
                                       true);
  co_await std::move(saving);
}

QCoro::Task<void> SessionVideoViewModel::saveChosenComposition(QPointer<SessionVideoViewModel> self,
                                                               std::string layoutId) {
  if (!self || self->disposed_) co_return;
  const SessionRecordingSummary session = self->session_;
  auto saving = settleAction([store = self->services_.compositionStore, session, composition = *self->composition_] {
    return store->save(session, composition);
  });
  auto saved = co_await std::move(saving);
  if (!saved.failed()) {
    videoLog().info("Session layout chosen.", {{"session", session.id}, {"layout", layoutId}});
    co_return;
  }
  reportNonFatal(saved.error, "session_layout_choice_save_failed", {{"session", session.id}, {"layout", layoutId}});
  if (!self || self->disposed_) co_return;
  self->layoutChoiceSaveFailed_ = true;
  self->notify();
}

}  // namespace quorvane::desktop

namespace quorvane::desktop {

using video_sync::SessionVideoAutoSyncRunResult;
using video_sync::VideoAutoSyncMethod;
using video_sync::VideoAutoSyncMode;

namespace {

bool isPhoneClip(const SessionVideoSegment& clip) { return session_video::CameraSourceIds::isPhone(clip.sourceId); }

// The measured offset a group's provenance carries, for corroborating another recording's capture.
std::optional<std::int64_t> measuredAutoOffset(const session_video::SessionVideoGroupSyncProvenance& provenance) {
  const auto& source = provenance.restorableSource;
  if (source == "chirp" || source == "goproGps" || source == "rpm") return provenance.restorableOffsetMs;
  return std::nullopt;
}

std::vector<SessionVideoSegment> clipsOfGroup(const std::vector<SessionVideoSegment>& clips, const std::string& groupId) {
  std::vector<SessionVideoSegment> group;
  for (const auto& clip : clips) {
    if (clip.groupId == groupId) group.push_back(clip);
  }
  return group;
}

// The recording key an alignment calibrates: the group id, or the path of a clip without one.
std::string recordingKeyOf(const SessionVideoSegment& clip) { return clip.groupId.empty() ? clip.localPath : clip.groupId; }

QCoro::Task<std::vector<samples::SessionTelemetrySample>> obdSamplesOf(samples::TelemetrySampleListPtr list) {
  std::vector<samples::SessionTelemetrySample> rows;
  if (list) rows.assign(list->begin(), list->end());
  co_return rows;
}

QCoro::Task<samples::GpsSampleListPtr> gpsSamplesOf(samples::GpsSampleListPtr list) { co_return list; }

LogValue optionalText(const std::optional<std::string>& text) { return text ? LogValue(*text) : LogValue(nullptr); }

}  // namespace

// ---- Offered methods and embedded-GPS probes

std::optional<std::int64_t> SessionVideoViewModel::recordingDurationMs(const SessionVideoSegment& clip) const {
  return session_video::sessionVideoRecordingDurationMs(clip, *segments_);
}

std::optional<std::int64_t> SessionVideoViewModel::captureWindowSeedOffsetMs() const {
  // The acknowledged start comes from the camera exchange and is not trusted: a start outside the session
  // would place the clip outside it, so it seeds nothing.
  const auto seed = session_video::goProCaptureWindowSeedOffsetMs(session_);
  if (!seed) return std::nullopt;
  const std::int64_t lengthMs = session_.stoppedAtUtc().microsecondsSinceEpoch() / 1000 -
                                session_.startedAtUtc().microsecondsSinceEpoch() / 1000;
  if (*seed > 0 || (lengthMs > 0 && -*seed > lengthMs)) return std::nullopt;
  return seed;
}

std::optional<std::int64_t> SessionVideoViewModel::ownClockOffsetMs(const SessionVideoSegment& clip) const {
  if (isPhoneClip(clip)) return std::nullopt;
  const auto anchor = session_video::clipStartAnchor(clip.captureStartedAt, session_.videoCaptureWindowUtc(),
                                                     recordingDurationMs(clip));
  return session_video::ownClockPlacementOffsetMs(anchor, recordingDurationMs(clip), session_.startedAtUtc(),
                                                  session_.stoppedAtUtc());
}

bool SessionVideoViewModel::takesCaptureWindowSeed(const SessionVideoSegment& clip, bool logWithheld) const {
  return video_sync::sessionVideoRecordingTakesCaptureWindowSeed(clipsOfGroup(*segments_, clip.groupId), logWithheld,
                                                              session_);
}

std::optional<session_video::CaptureWindowCorroboration> SessionVideoViewModel::captureWindowCorroborationFor(
    const SessionVideoSegment& clip) const {
  if (isPhoneClip(clip)) return std::nullopt;
  std::vector<session_video::OtherSessionRecording> others;
  std::set<std::string> seen{clip.groupId};
  for (const auto& representative : selection_->representativeClips()) {
    if (!seen.insert(representative.groupId).second || isPhoneClip(representative)) continue;
    const auto provenance =
        session_video::resolveSessionVideoGroupSyncProvenance(clipsOfGroup(*segments_, representative.groupId));
    others.push_back({session_video::sessionVideoRecordingDurationMs(representative, *segments_),
                      measuredAutoOffset(provenance)});
  }
  return session_video::corroborateCaptureWindowAnchor(session_.videoCaptureWindowUtc(), recordingDurationMs(clip),
                                                       session_.startedAtUtc(), others);
}

std::set<VideoAutoSyncMethod> SessionVideoViewModel::availableVideoAutoSyncMethods(const SessionVideoSegment& clip) {
  return offeredVideoAutoSyncMethods(clip).methods;
}

SessionVideoViewModel::OfferedAutoSyncMethods SessionVideoViewModel::offeredVideoAutoSyncMethods(
    const SessionVideoSegment& clip) {
  using Reason = video_sync::VideoAutoSyncUnavailableReason;
  OfferedAutoSyncMethods offered;
  auto& methods = offered.methods;
  const auto path = resolvedVideoPathFor(clip);
  if (!playbackData_ || !path) return offered;
  const auto& resolver = services_.autoSyncResolver;
  const auto anchor = session_video::clipStartAnchor(clip.captureStartedAt, session_.videoCaptureWindowUtc(),
                                                     recordingDurationMs(clip));
  const bool hasAnchor = anchor.anchor.has_value();
  const bool placeable = hasAnchor || clip.durationMs.value_or(0) > 0;
  if (!resolver || !resolver->slateSyncDetector()) {
    offered.reasons[VideoAutoSyncMethod::chirp] = Reason::unsupported;
  } else if (session_.audioSlates.empty()) {
    offered.reasons[VideoAutoSyncMethod::chirp] = Reason::noSlates;
  } else if (!placeable) {
    offered.reasons[VideoAutoSyncMethod::chirp] = Reason::noAnchor;
  } else {
    methods.insert(VideoAutoSyncMethod::chirp);
  }
  const auto& gps = playbackData_->gpsSamples();
  if (!gps || gps->empty()) {
    offered.reasons[VideoAutoSyncMethod::goproGps] = Reason::noSessionGps;
  } else if (resolver && !isPhoneClip(clip)) {
    if (clipLikelyHasEmbeddedGps(*path)) {
      methods.insert(VideoAutoSyncMethod::goproGps);
    } else if (embeddedGpsProbeResults_.contains(*path)) {
      offered.reasons[VideoAutoSyncMethod::goproGps] = Reason::noEmbeddedGps;
    }
  }
  const auto& obd = playbackData_->obdSamples();
  const bool revs =
      obd && std::any_of(obd->begin(), obd->end(), [](const auto& sample) { return sample.rpm().value_or(0) >= 1; });
  if (!resolver || !resolver->hasRpmDetector()) {
    offered.reasons[VideoAutoSyncMethod::rpm] = Reason::unsupported;
  } else if (!revs) {
    offered.reasons[VideoAutoSyncMethod::rpm] = Reason::noEngineRevs;
  } else if (!hasAnchor && clip.durationMs.value_or(0) < 1) {
    offered.reasons[VideoAutoSyncMethod::rpm] = Reason::noAnchor;
  } else {
    methods.insert(VideoAutoSyncMethod::rpm);
  }
  const bool reference = referenceSegment_ && referenceSegment_->groupId == clip.groupId;
  const bool seeded = reference && captureWindowSeedOffsetMs().has_value() &&
                      takesCaptureWindowSeed(clip, false);
  const auto corroboration = seeded ? std::nullopt : captureWindowCorroborationFor(clip);
  if (seeded || (corroboration && corroboration->estimatedOffsetMs) || ownClockOffsetMs(clip)) {
    methods.insert(VideoAutoSyncMethod::captureWindow);
  } else if (!isPhoneClip(clip) &&
             session_video::ownClockPlacementWantsLength(anchor, recordingDurationMs(clip), session_.startedAtUtc())) {
    offered.reasons[VideoAutoSyncMethod::captureWindow] = Reason::unknownLength;
  }
  if (isPhoneClip(clip)) {
    methods.erase(VideoAutoSyncMethod::goproGps);
    methods.erase(VideoAutoSyncMethod::captureWindow);
  }
  return offered;
}

bool SessionVideoViewModel::clipLikelyHasEmbeddedGps(const std::string& path) {
  if (const auto found = embeddedGpsProbeResults_.find(path); found != embeddedGpsProbeResults_.end()) {
    return found->second;
  }
  if (!services_.autoSyncResolver || embeddedGpsProbes_.contains(path)) return false;
  Completer<void> done;
  embeddedGpsProbes_.emplace(path, done.future());
  probeClipForEmbeddedGps(QPointer<SessionVideoViewModel>(this), path, done);
  return false;
}

QCoro::Task<void> SessionVideoViewModel::probeClipForEmbeddedGps(QPointer<SessionVideoViewModel> self,
                                                                 std::string path, Completer<void> done) {
  auto resolver = self->services_.autoSyncResolver;
  auto probing = settle(resolver->clipHasEmbeddedGps(path));
  auto probed = co_await std::move(probing);
  if (self) {
    self->embeddedGpsProbes_.erase(path);
    if (probed.failed()) {
      videoLog().debug("Desktop video embedded GPS probe failed; it will be retried.",
                       {{"type", db::errorTypeName(probed.error)}});
    } else {
      self->embeddedGpsProbeResults_[path] = *probed.value;
      videoLog().debug("Desktop video embedded GPS probe resolved.", {{"hasEmbeddedGps", *probed.value}});
      if (!self->disposed_ && self->selectedVideoPath() == path) self->configureVideoAutoSyncSelection();
    }
  }
  done.complete();
}

void SessionVideoViewModel::prewarmEmbeddedGpsProbes() {
  if (disposed_ || unattended_ || !playbackData_) return;
  const auto& gps = playbackData_->gpsSamples();
  if (!gps || gps->empty()) return;
  for (const auto& clip : *segments_) {
    if (isPhoneClip(clip)) continue;
    if (const auto path = resolvedVideoPathFor(clip)) clipLikelyHasEmbeddedGps(*path);
  }
}

QCoro::Task<void> SessionVideoViewModel::embeddedGpsProbeSettled(std::string path) {
  if (!playbackData_ || !playbackData_->gpsSamples() || playbackData_->gpsSamples()->empty()) co_return;
  clipLikelyHasEmbeddedGps(path);
  if (const auto probe = embeddedGpsProbes_.find(path); probe != embeddedGpsProbes_.end()) {
    const auto waiting = probe->second;
    co_await waiting.wait();
  }
}

std::optional<std::vector<std::int64_t>> SessionVideoViewModel::appStartedCaptureLengthsMs() const {
  const auto window = session_.videoCaptureWindowUtc();
  std::vector<const VideoCaptureWindow*> windows{&window};
  for (const auto& other : window.otherCameras) windows.push_back(&other.window);
  std::vector<std::int64_t> lengths;
  for (const auto* each : windows) {
    if (!each->startAcknowledgedAt) continue;
    const auto& end = each->stopAcknowledgedAt ? each->stopAcknowledgedAt : each->stopCommandAt;
    if (!end) return std::nullopt;
    lengths.push_back(end->microsecondsSinceEpoch() / 1000 - each->startAcknowledgedAt->microsecondsSinceEpoch() / 1000);
  }
  return lengths;
}

// ---- Detect and apply

QCoro::Task<std::optional<video_sync::VideoAutoSyncBreakdown>> SessionVideoViewModel::detectVideoAutoSync(
    std::string groupId, video_sync::SessionVideoAutoSyncController::ReportFunction report, VideoAutoSyncMode mode,
    std::optional<VideoAutoSyncMethod> only, std::optional<std::int64_t> importRun) {
  QPointer<SessionVideoViewModel> self(this);
  const auto playback = playbackData_;
  const auto clip = selectedVideoSegment();
  const auto path = clip ? resolvedVideoPathFor(*clip) : std::nullopt;
  const auto resolver = services_.autoSyncResolver;
  if (disposed_ || !playback || !clip || !path || !resolver || clip->groupId != groupId) co_return std::nullopt;

  const bool phone = isPhoneClip(*clip);
  const auto skipped = video_sync::videoAutoSyncMethodsSkippedForClip(only, phone);
  const auto window = session_.videoCaptureWindowUtc();
  const auto recordingMs = recordingDurationMs(*clip);
  const auto start = session_video::clipStartAnchor(clip->captureStartedAt, window, recordingMs);
  const auto corroboration = captureWindowCorroborationFor(*clip);
  const std::optional<DateTime> anchor = corroboration ? std::optional<DateTime>(corroboration->anchor) : start.anchor;
  // The clip's creation time, when the anchor is not that creation time itself.
  const std::optional<DateTime> creationTime =
      start.anchor && clip->captureStartedAt && start.anchor != clip->captureStartedAt ? clip->captureStartedAt
                                                                                      : std::nullopt;
  const char* anchorKind = corroboration              ? "corroboratedCaptureWindow"
                           : start.fromCaptureWindow  ? "captureWindow"
                           : !start.anchor            ? "none"
                           : creationTime             ? "creationTimeLessClockError"
                                                      : "creationTime";
  LogFields anchorFields{{"sessionId", session_.id},
                         {"anchor", anchorKind},
                         {"recordingMs", recordingMs ? LogValue(*recordingMs) : LogValue(nullptr)}};
  if (const auto lengths = appStartedCaptureLengthsMs()) {
    anchorFields.set("captureMs", LogList(lengths->begin(), lengths->end()));
  } else {
    anchorFields.set("captureMs", nullptr);
  }
  if (corroboration) {
    anchorFields.set("candidateCaptures", corroboration->candidateCaptures);
    anchorFields.set("openCapture", corroboration->openCapture);
    anchorFields.set("searchToleranceMs", corroboration->searchToleranceMs);
    anchorFields.set("estimate", corroboration->estimatedOffsetMs.has_value());
  }
  videoLog().debug("Auto-sync anchor chosen", std::move(anchorFields));

  video_sync::VideoAutoSyncRequest request;
  request.anchorIsApproximate = !anchor.has_value();
  request.clipDurationMs = clip->durationMs;
  request.clipPath = *path;
  request.anchor = anchor;
  request.loadObdSamples = [obd = playback->obdSamples()] { return obdSamplesOf(obd); };
  request.mode = mode;
  request.onMethod = [report](VideoAutoSyncMethod method, const std::optional<video_sync::VideoAutoSyncMethodOutcome>& outcome) {
    report(method, outcome);
  };
  request.session = session_;
  request.skippedMethods = skipped;
  request.chapters = video_sync::slateSearchChaptersFor(
      *clip, *path, [this](const SessionVideoSegment& segment) { return resolvedVideoPathFor(segment); }, *segments_);
  if (corroboration) request.corroboratedSearchTolerance = milliseconds(corroboration->searchToleranceMs);
  request.diagnosticOffsetMs = videoSyncOffset().count();
  request.fallbackClipStartWallClock = creationTime;
  request.loadGpsSamples = [gps = playback->gpsSamples()] { return gpsSamplesOf(gps); };

  auto resolving = resolver->resolveDetailed(AsyncContext{}, std::move(request));
  auto breakdown = co_await std::move(resolving);
  if (!self || disposed_ || selectedVideoGroupId() != groupId) co_return std::nullopt;

  const bool referenceSelected = isReferenceVideoSelected();
  const bool takesSeed = referenceSelected && takesCaptureWindowSeed(*clip, false);
  const auto seedOffset = takesSeed ? captureWindowSeedOffsetMs() : std::nullopt;
  const auto corroborated = corroboration ? corroboration->estimatedOffsetMs : std::nullopt;
  // Without a capture window that speaks for the recording, the camera's own clock places it: the first
  // placement of a clip, which a measurement replaces.
  const auto ownClock = takesSeed || corroborated ? std::nullopt : ownClockOffsetMs(*clip);
  const bool canEstimate = takesSeed || corroborated || ownClock;
  std::function<QCoro::Task<std::optional<std::int64_t>>()> estimate =
      [self, clip = *clip, takesSeed, referenceSelected, seedOffset, corroborated, ownClock]()
      -> QCoro::Task<std::optional<std::int64_t>> {
    if (takesSeed) co_return seedOffset;
    if (ownClock) co_return ownClock;
    // Asked only so that the reason the seed was withheld is logged.
    if (referenceSelected && self) self->takesCaptureWindowSeed(clip, true);
    co_return corroborated;
  };
  const bool appliesEstimate = takesSeed || ownClock.has_value();
  auto appending = video_sync::appendSessionVideoCaptureWindowTier(std::move(breakdown), appliesEstimate, canEstimate,
                                                                 std::move(estimate), mode, report, skipped);
  auto tiered = co_await std::move(appending);
  if (!self || disposed_) co_return std::nullopt;
  if (!tiered.applied || only) co_return tiered;

  const bool ownRun = importRun && (*importRun == importAutoSyncGeneration_ || importRun == supersededImportRun_);
  if (!importRun || (ownRun && isVideoGroupUnaligned(groupId))) {
    auto applying = applyVideoAutoSync(groupId, tiered.applied->offsetMs, tiered.applied->source, importRun);
    const bool stored = co_await std::move(applying);
    if (stored) co_return tiered;
    co_return std::nullopt;
  }
  videoLog().debug("Automatic sync result for imported video dropped.",
                   {{"session", session_.id}, {"reason", ownRun ? "alreadyAligned" : "superseded"}});
  co_return std::nullopt;
}

QCoro::Task<bool> SessionVideoViewModel::applyVideoAutoSync(std::string groupId, std::int64_t offsetMs,
                                                            std::string source, std::optional<std::int64_t> importRun) {
  if (disposed_ || !selectedVideoSegment() || selectedVideoGroupId() != groupId) co_return false;
  QPointer<SessionVideoViewModel> self(this);
  const std::string sessionId = session_.id;
  const std::int64_t editGeneration = offsetEditGeneration_;
  const bool referenceSelected = isReferenceVideoSelected();
  const bool reference = referenceSelected && referenceSegment_ && referenceSegment_->groupId == groupId;
  GroupOffsetWrite write{.groupId = groupId,
                         .offsetMs = offsetMs,
                         .alignsReference = reference,
                         .autoSyncOffsetMs = offsetMs,
                         .autoSyncSource = source,
                         .syncSource = source};
  if (reference) write.previousSyncOffsetMs = wholeMs(savedReferenceVideoSyncOffset());
  if (importRun) {
    write.stillApplies = [self, run = *importRun, groupId](Segments raw) -> QCoro::Task<bool> {
      if (!self) co_return false;
      auto checking = self->importAutoSyncMayWrite(run, groupId, std::move(raw));
      co_return co_await std::move(checking);
    };
  }
  auto writing = saveVideoGroupSyncOffsetRaw(std::move(write));
  auto written = co_await settle(std::move(writing));
  if (written.failed()) {
    try {
      std::rethrow_exception(written.error);
    } catch (const AutomaticSyncWithdrawn&) {
      videoLog().debug("Automatic sync result for imported video dropped.",
                       {{"session", sessionId}, {"reason", "alignedWhileSaving"}});
      co_return false;
    } catch (const session_video::SessionVideoManifestChanged&) {
      videoLog().info("Automatic sync result dropped: the session's footage changed while it was saved.",
                      {{"session", sessionId}, {"group", groupId}, {"source", source}});
      co_return false;
    } catch (...) {
    }
    reportNonFatal(written.error, "desktop_video_auto_sync_apply_failed", {{"session", sessionId}, {"source", source}});
    co_return false;
  }
  if (!self || disposed_ || selectedVideoGroupId() != groupId) co_return false;
  adoptWrittenManifest(std::move(*written.value));
  const bool editedMeanwhile = offsetEditGeneration_ != editGeneration;
  if (referenceSelected) {
    if (editedMeanwhile) {
      videoSyncController_->refreshPersistedReferenceOffset(fromMs(offsetMs));
    } else {
      videoSyncController_->setPersistedReferenceOffset(fromMs(offsetMs));
      selection_->setReferenceOffsetMs(offsetMs);
    }
  } else if (!editedMeanwhile) {
    selection_->setPersistedSelectedOffset(offsetMs);
  }
  selection_->configure(savedVideoAlignment(), groupOf(referenceSegment_), wholeMs(referenceVideoSyncOffset()),
                        playableVideoSegments(), {.selectedGroupId = groupId});
  configureVideoAutoSyncSelection();
  videoLog().info("Desktop video automatic sync applied.",
                  {{"session", sessionId}, {"group", groupId}, {"source", source}, {"offsetMs", offsetMs}});
  logCameraClockError(groupId, "auto_sync");
  notify();
  co_return true;
}

// ---- User actions, status and clock errors

QCoro::Task<SessionVideoAutoSyncRunResult> SessionVideoViewModel::runVideoAutoSync(
    std::optional<VideoAutoSyncMethod> method) {
  supersedeImportAutoSync(method ? "methodRun" : "autoPressed");
  return runSelectedVideoAutoSync(VideoAutoSyncMode::onDemand, method);
}

QCoro::Task<SessionVideoAutoSyncRunResult> SessionVideoViewModel::runSelectedVideoAutoSync(
    VideoAutoSyncMode mode, std::optional<VideoAutoSyncMethod> only, std::optional<std::int64_t> importRun) {
  QPointer<SessionVideoViewModel> self(this);
  auto running = autoSync_->run(only, mode, importRun);
  const auto result = co_await std::move(running);
  if (result == SessionVideoAutoSyncRunResult::applied && self && !disposed_) {
    keepWorkingOffsetInAutoSync();
    notify();
  }
  co_return result;
}

QCoro::Task<bool> SessionVideoViewModel::useVideoAutoSyncMethod(video_sync::VideoAutoSyncMethodOutcome outcome) {
  supersedeImportAutoSync("methodChosen");
  QPointer<SessionVideoViewModel> self(this);
  auto applying = autoSync_->applyMethod(outcome);
  const bool applied = co_await std::move(applying);
  if (applied && self && !disposed_) {
    keepWorkingOffsetInAutoSync();
    notify();
  }
  co_return applied;
}

void SessionVideoViewModel::restoreVideoAutoSyncOffset() {
  if (disposed_) return;
  if (const auto offset = autoSync_->restoreAutoOffset()) setVideoSyncOffset(fromMs(*offset));
}

void SessionVideoViewModel::keepWorkingOffsetInAutoSync() {
  const std::int64_t offset = videoSyncOffset().count();
  if (offset != autoSync_->workingOffsetMs()) autoSync_->updateWorkingOffset(offset);
}

session_video::SessionVideoClipSyncStatus SessionVideoViewModel::videoSyncClipStatusFor(const SessionVideoSegment& clip) const {
  using Status = session_video::SessionVideoClipSyncStatus;
  const bool reference = referenceSegment_ && referenceSegment_->groupId == clip.groupId;
  const std::optional<std::int64_t> saved =
      reference ? std::optional<std::int64_t>(wholeMs(referenceVideoSyncOffset())) : clip.syncOffsetMs;
  if (selectedVideoGroupId() == clip.groupId) {
    const auto& source = autoSync_->workingSource();
    if (source == "chirp" || source == "goproGps" || source == "rpm") return Status::autoMeasured;
    if (source == "captureWindow") return Status::estimated;
    if (source == "manual") return Status::manual;
    if (source == "phoneClock") return Status::nativelyAligned;
  }
  return session_video::resolveSessionVideoGroupSyncProvenance(clipsOfGroup(*segments_, clip.groupId), saved)
      .clipSyncStatusForSource(clip.sourceId);
}

std::optional<session_video::SessionVideoClockError> SessionVideoViewModel::cameraClockErrorForClip(
    const std::string& groupId) const {
  auto error = session_video::SessionVideoClockError::measure(savedVideoAlignment(), groupId, *segments_, session_);
  if (!error || error->isKeptBy(session_)) return std::nullopt;
  return error;
}

void SessionVideoViewModel::logCameraClockError(const std::optional<std::string>& groupId, const std::string& trigger) {
  if (!groupId || disposed_) return;
  video_sync::logSessionVideoClockError(savedVideoAlignment(), *groupId, *segments_, session_, trigger);
}

bool SessionVideoViewModel::isAutoSyncInProgress() const {
  return importAutoSyncRun_.has_value() || (autoSync_ && autoSync_->isRunning()) || unattendedAutoSyncRunning_;
}

bool SessionVideoViewModel::isVideoGroupUnaligned(const std::string& groupId) const {
  return groupIsUnalignedIn(groupId, *segments_, session_);
}

bool SessionVideoViewModel::groupIsUnalignedIn(const std::string& groupId, const Segments& clips,
                                               const SessionRecordingSummary& summary) const {
  const auto group = clipsOfGroup(clips, groupId);
  if (group.empty()) return false;
  if (std::any_of(group.begin(), group.end(), [](const auto& clip) { return clip.syncOffsetMs.has_value(); })) {
    return false;
  }
  if (session_video::resolveSessionVideoGroupSyncProvenance(group).clipSyncStatusForSource(group.front().sourceId) !=
      session_video::SessionVideoClipSyncStatus::unsynced) {
    return false;
  }
  std::optional<SessionVideoSegment> anchor;
  if (referenceSegment_) {
    const auto inClips = std::find_if(clips.begin(), clips.end(),
                                      [&](const auto& clip) { return clip.groupId == referenceSegment_->groupId; });
    anchor = inClips != clips.end() ? *inClips : *referenceSegment_;
  }
  const auto alignment = SessionVideoAlignment::resolve(anchor ? &*anchor : nullptr, clips, summary.videoAlignmentFootageId,
                                                        summary.videoAlignmentId, summary.videoTelemetryOffsetMs);
  return alignment.fields().calibratedRecordingKey != recordingKeyOf(group.front());
}

bool SessionVideoViewModel::hasUnsavedAlignmentWork() const {
  return manualAlignmentActive_ || videoSyncController_->hasUnsavedReferenceOffset() ||
         videoSyncController_->state().isSavingReferenceOffset ||
         (selection_ && (selection_->hasUnsavedSecondaryOffset() || selection_->hasPendingSave()));
}

// ---- Automatic sync of imported video

ImportAutoSyncResult SessionVideoViewModel::importAutoSyncOutcomeOf(const std::vector<std::string>& outcomes) {
  static const std::set<std::string> notApplied{"none", "superseded", "aligned", "unavailable", "unselected", "skipped"};
  static const std::set<std::string> notSearched{"aligned", "unavailable", "unselected", "skipped"};
  ImportAutoSyncResult result;
  for (const auto& outcome : outcomes) {
    if (!result.appliedSource && !notApplied.contains(outcome)) result.appliedSource = outcome;
    if (!notSearched.contains(outcome)) result.searched = true;
  }
  return result;
}

QCoro::Task<std::set<std::string>> SessionVideoViewModel::beginVideoImport(bool mayHaveGroups) {
  if (!mayHaveGroups || disposed_) co_return std::set<std::string>{};
  std::set<std::string> groups;
  for (const auto& clip : *segments_) groups.insert(clip.groupId);
  if (!compositionLoaded_) {
    QPointer<SessionVideoViewModel> self(this);
    auto reading = loadVideoSegmentsForSync(services_.linkStore, session_);
    const auto fresh = co_await std::move(reading);
    for (const auto& clip : fresh) groups.insert(clip.groupId);
  }
  co_return groups;
}

void SessionVideoViewModel::autoSyncImportedVideo(std::set<std::string> groupsBefore) {
  if (disposed_) return;
  supersedeImportAutoSync("newImport");
  importGroupFilter_ = std::exchange(carriedImportGroups_, std::nullopt);
  groupsBeforeImport_ = std::move(groupsBefore);
  importSelectedGroupId_ = selectedVideoGroupId();
  importClipsResolved_ = false;
  importSegmentsAdopted_ = false;
  importAutoSyncResult_.reset();
  videoLog().debug("Automatic sync of imported video armed.", {{"session", session_.id},
                                                              {"groupsBefore", groupsBeforeImport_->size()},
                                                              {"carriedFromSuperseded", importGroupFilter_.has_value()}});
  maybeStartImportAutoSync();
}

void SessionVideoViewModel::maybeStartImportAutoSync() {
  if (!groupsBeforeImport_ || disposed_ || !importClipsResolved_ || !importSegmentsAdopted_) return;
  std::set<std::string> before = *groupsBeforeImport_;
  if (importGroupFilter_) {
    std::set<std::string> kept;
    std::set_intersection(before.begin(), before.end(), importGroupFilter_->begin(), importGroupFilter_->end(),
                          std::inserter(kept, kept.end()));
    before = std::move(kept);
  }
  bool anyNew = false;
  std::vector<std::string> runGroups;
  for (const auto& representative : selection_->representativeClips()) {
    if (!groupsBeforeImport_->contains(representative.groupId)) anyNew = true;
    if (!before.contains(representative.groupId)) runGroups.push_back(representative.groupId);
  }
  if (!anyNew && runGroups.empty()) {
    groupsBeforeImport_.reset();
    importGroupFilter_.reset();
    videoLog().debug("Automatic sync of imported video expired: nothing it added is playable.",
                     {{"session", session_.id}});
    return;
  }
  if (!compositionLoaded_ || !playbackData_) return;  // a later load or adoption calls again
  groupsBeforeImport_.reset();
  importGroupFilter_.reset();
  importRunGroupsBefore_ = std::move(before);
  const std::int64_t run = ++importAutoSyncGeneration_;
  importAutoSyncRun_ = run;
  Completer<void> started;
  importAutoSyncStarted_ = started.future();
  runImportAutoSync(QPointer<SessionVideoViewModel>(this), std::move(runGroups), run, importSelectedGroupId_, started);
}

bool SessionVideoViewModel::importRunIsCurrent(std::int64_t run) const {
  return !disposed_ && run == importAutoSyncGeneration_;
}

QCoro::Task<void> SessionVideoViewModel::runImportAutoSync(QPointer<SessionVideoViewModel> self,
                                                           std::vector<std::string> groups, std::int64_t run,
                                                           std::optional<std::string> preferred,
                                                           Completer<void> started) {
  // A task of its own on the event loop, never inside the call that armed it.
  co_await nextTurn();
  if (!self || !self->importRunIsCurrent(run)) {
    started.complete();
    co_return;
  }
  const std::string sessionId = self->session_.id;
  std::optional<std::string> selectAfter = self->selectedVideoGroupId();
  const auto& representatives = self->selection_->representativeClips();
  if (preferred && std::any_of(representatives.begin(), representatives.end(),
                               [&](const SessionVideoSegment& clip) { return clip.groupId == *preferred; })) {
    selectAfter = preferred;
  }
  const bool referenceImported =
      !groups.empty() && self->referenceSegment_ && groups.front() == self->referenceSegment_->groupId;
  videoLog().info("Automatic sync of imported video started.",
                  {{"session", sessionId}, {"groups", groups.size()}, {"referenceImported", referenceImported}});
  (void)representatives;
  self->notify();
  emit self->importAutoSyncStarted();

  std::vector<std::string> outcomes;
  std::string outcome = "completed";
  try {
    for (const auto& group : groups) {
      if (!self || !self->importRunIsCurrent(run)) break;
      auto syncing = self->autoSyncImportedGroup(group, run);
      outcomes.push_back(co_await std::move(syncing));
    }
    if (!self) {
      outcome = "disposed";
    } else if (self->disposed_) {
      outcome = "disposed";
    } else if (!self->importRunIsCurrent(run)) {
      outcome = "superseded";
    } else {
      if (selectAfter && selectAfter != self->selectedVideoGroupId()) {
        auto selecting = self->selectVideoSyncGroupNow(*selectAfter);
        co_await std::move(selecting);
      }
      if (self && !self->disposed_) self->importAutoSyncResult_ = importAutoSyncOutcomeOf(outcomes);
    }
  } catch (...) {
    reportNonFatal(std::current_exception(), "desktop_video_import_auto_sync_failed", {{"session", sessionId}});
    outcome = "failed";
  }
  if (self) {
    if (self->importAutoSyncRun_ == run) {
      self->importAutoSyncRun_.reset();
      self->importRunGroupsBefore_.reset();
    }
    if (self->supersededImportRun_ == run) self->supersededImportRun_.reset();
    self->notify();
    std::optional<ImportAutoSyncResult> ended;
    if (outcome == "completed") ended = self->importAutoSyncResult_;
    emit self->importAutoSyncEnded(ended);
  }
  videoLog().info("Automatic sync of imported video finished.",
                  {{"session", sessionId},
                   {"groups", groups.size()},
                   {"outcome", outcome},
                   {"results", LogList(outcomes.begin(), outcomes.end())}});
  started.complete();
}

QCoro::Task<std::string> SessionVideoViewModel::autoSyncImportedGroup(std::string groupId, std::int64_t run) {
  QPointer<SessionVideoViewModel> self(this);
  const std::string sessionId = session_.id;
  const auto& representatives = selection_->representativeClips();
  const auto found = std::find_if(representatives.begin(), representatives.end(),
                                  [&](const SessionVideoSegment& clip) { return clip.groupId == groupId; });
  const SessionVideoSegment* representative = found == representatives.end() ? nullptr : &*found;
  const auto path = representative ? resolvedVideoPathFor(*representative) : std::nullopt;
  if (!representative || !path) co_return "unavailable";
  if (!isVideoGroupUnaligned(groupId)) co_return "aligned";

  // One group's automatic sync at a time, across runs.
  const SharedFuture<void> previous = importGroupSyncTail_;
  co_await previous.wait();
  if (!self || !importRunIsCurrent(run)) co_return "skipped";
  if (!isVideoGroupUnaligned(groupId)) co_return "aligned";
  if (hasUnsavedAlignmentWork() || autoSync_->isRunning() || autoSync_->isApplying()) {
    supersedeImportAutoSync("userAligning");
    co_return "skipped";
  }
  auto probing = embeddedGpsProbeSettled(*path);
  co_await std::move(probing);
  if (!self || !importRunIsCurrent(run)) co_return "skipped";
  auto selecting = selectVideoSyncGroupNow(groupId);
  co_await std::move(selecting);
  if (!self || !importRunIsCurrent(run)) co_return "skipped";
  if (selectedVideoGroupId() != groupId) {
    videoLog().debug("Imported clip could not be selected for automatic sync.", {{"session", sessionId}});
    co_return "unselected";
  }

  LogList available;
  for (const auto method : autoSync_->availableMethods()) available.emplace_back(video_sync::videoAutoSyncMethodName(method));
  Completer<void> finished;
  importGroupSyncTail_ = finished.future();
  auto syncing = runSelectedVideoAutoSync(VideoAutoSyncMode::automatic, std::nullopt, run);
  auto running = settle(std::move(syncing));
  auto ran = co_await std::move(running);
  finished.complete();
  if (ran.failed()) std::rethrow_exception(ran.error);
  if (!self || !importRunIsCurrent(run)) co_return "skipped";

  const auto result = *ran.value;
  LogFields fields{{"session", sessionId},
                   {"result", video_sync::sessionVideoAutoSyncRunResultName(result)},
                   {"available", available}};
  if (const auto& breakdown = autoSync_->lastBreakdown()) {
    LogFields methods;
    for (const auto& each : breakdown->outcomes) {
      methods.set(video_sync::videoAutoSyncMethodName(each.method),
                  each.applied ? "applied" : each.found ? "found" : each.ran ? "notFound" : "unavailable");
    }
    fields.set("methods", std::move(methods));
  }
  videoLog().debug("Automatic sync of an imported clip searched.", std::move(fields));

  switch (result) {
    case SessionVideoAutoSyncRunResult::applied:
      co_return autoSync_->autoSource().value_or("applied");
    case SessionVideoAutoSyncRunResult::superseded:
      supersedeImportAutoSync("selectionMoved");
      co_return "superseded";
    default:
      co_return "none";
  }
}

void SessionVideoViewModel::supersedeImportAutoSync(const std::string& reason) {
  if (reason != "newImport") {
    carriedImportGroups_.reset();
    supersededImportRun_.reset();
  }
  const bool armed = groupsBeforeImport_.has_value();
  const bool running = importAutoSyncRun_.has_value();
  if (!armed && !running) return;
  if (reason == "newImport") {
    std::optional<std::set<std::string>> carry;
    if (armed) {
      carry = *groupsBeforeImport_;
      if (importGroupFilter_) {
        std::set<std::string> kept;
        std::set_intersection(carry->begin(), carry->end(), importGroupFilter_->begin(), importGroupFilter_->end(),
                              std::inserter(kept, kept.end()));
        carry = std::move(kept);
      }
    } else {
      carry = importRunGroupsBefore_;
    }
    if (carry) {
      if (carriedImportGroups_) {
        std::set<std::string> kept;
        std::set_intersection(carry->begin(), carry->end(), carriedImportGroups_->begin(), carriedImportGroups_->end(),
                              std::inserter(kept, kept.end()));
        carriedImportGroups_ = std::move(kept);
      } else {
        carriedImportGroups_ = std::move(carry);
      }
    }
    if (running) supersededImportRun_ = importAutoSyncRun_;
  }
  groupsBeforeImport_.reset();
  importGroupFilter_.reset();
  importAutoSyncRun_.reset();
  importRunGroupsBefore_.reset();
  ++importAutoSyncGeneration_;
  videoLog().debug("Automatic sync of imported video superseded.",
                   {{"session", session_.id}, {"reason", reason}, {"started", running}});
}

QCoro::Task<bool> SessionVideoViewModel::importAutoSyncMayWrite(std::int64_t run, std::string groupId, Segments raw) {
  const auto current = [this, run] {
    return !disposed_ && (run == importAutoSyncGeneration_ || run == supersededImportRun_);
  };
  if (!current()) co_return false;
  QPointer<SessionVideoViewModel> self(this);
  std::optional<SessionRecordingSummary> fresh;
  if (services_.loadSessionCopy) {
    auto loading = settle(services_.loadSessionCopy(session_));
    auto loaded = co_await std::move(loading);
    if (!loaded.failed()) fresh = std::move(*loaded.value);
  }
  if (!self || !current()) co_return false;
  if (!groupIsUnalignedIn(groupId, raw, session_)) co_return false;
  co_return !fresh || groupIsUnalignedIn(groupId, raw, *fresh);
}

QCoro::Task<std::optional<ImportAutoSyncResult>> SessionVideoViewModel::syncImportedVideoUnattended(
    std::vector<SessionVideoResolvedClip> clips, std::set<std::string> groupsBefore) {
  if (disposed_) co_return std::nullopt;
  QPointer<SessionVideoViewModel> self(this);
  unattended_ = true;
  autoSyncImportedVideo(std::move(groupsBefore));
  updateResolvedVideoClips(clips);
  auto loading = load();
  co_await std::move(loading);
  if (!self || disposed_) co_return std::nullopt;
  const auto started = importAutoSyncStarted_;
  co_await started.wait();
  if (!self || disposed_) co_return std::nullopt;
  // A copy: handing the member itself to co_return would move it out, and the getter reads it afterwards.
  std::optional<ImportAutoSyncResult> result = importAutoSyncResult_;
  co_return result;
}

void SessionVideoViewModel::noteUnattendedAutoSync(bool syncing) {
  if (disposed_ || syncing == unattendedAutoSyncRunning_) return;
  unattendedAutoSyncRunning_ = syncing;
  videoLog().debug(syncing ? "Imported video is syncing with no page; shown as in progress."
                           : "Imported video finished syncing with no page; rereading it.",
                   {{"session", session_.id}});
  notify();
  if (syncing) return;
  QPointer<SessionVideoViewModel> self(this);
  [](QPointer<SessionVideoViewModel> model) -> QCoro::Task<void> {
    auto refreshing = model->refreshVideoSegments();
    co_await std::move(refreshing);
    if (!model || model->disposed_) co_return;
    model->configureVideoSyncReference(true);
    model->notify();
  }(self);
}

}  // namespace quorvane::desktop

namespace quorvane::desktop {

// ---- Sector timing

void SessionVideoViewModel::requestSectorTiming() {
  sectorTimingRequested_ = true;
  ensureSectorTiming();
}

bool SessionVideoViewModel::wantsSectorTiming() const {
  if (disposed_ || !playbackData_ || unattended_) return false;
  if (sectorTimingRequested_) return true;
  return layout_ && std::any_of(layout_->widgets.begin(), layout_->widgets.end(), [](const auto& widget) {
           return widget.type == overlay_layouts::OverlayWidgetType::sectorStatus && widget.visible;
         });
}

void SessionVideoViewModel::ensureSectorTiming() {
  if (sectorTimingStarted_ || !wantsSectorTiming()) return;
  sectorTimingStarted_ = true;
  sectorTimingAnswered_ = false;
  resolveSectorTiming(QPointer<SessionVideoViewModel>(this), loadGeneration_);
}

bool SessionVideoViewModel::settled() const {
  if (!loadAsked_ || isLoading_) return false;
  // The load's end is told before its sector timing starts: wanted and not answered yet, it is still to come.
  return !wantsSectorTiming() || sectorTimingAnswered_;
}

QCoro::Task<void> SessionVideoViewModel::resolveSectorTiming(QPointer<SessionVideoViewModel> self,
                                                             std::int64_t loadGeneration) {
  const auto playback = self->playbackData_;
  const SessionRecordingSummary session = self->session_;
  auto resolving = resolveDesktopSectorTimingSnapshot(kScope, playback, session, false,
                                                      self->services_.sectorTimingEnvironment);
  auto timing = co_await std::move(resolving);
  if (!self || self->disposed_ || loadGeneration != self->loadGeneration_) co_return;
  const auto loader = self->services_.sectorHistoryLoader;
  const bool withHistoryToCome = timing.snapshot && loader && !timing.historyLines.empty();
  self->sectorTimingAnswered_ = !withHistoryToCome;
  if (timing.failed) {
    self->sectorTimingStarted_ = false;  // the next trigger tries again
    self->notify();
    co_return;
  }
  if (!timing.snapshot) {
    self->notify();
    co_return;  // nothing to time: not again in this load
  }
  self->sectorTimingSnapshot_ = std::make_shared<const session_video::SessionVideoSectorTimingSnapshot>(*timing.snapshot);
  self->notify();
  if (!withHistoryToCome) co_return;
  auto adding = withDesktopSectorHistory(loader, std::move(timing.historyLines), kScope, session, *timing.snapshot);
  auto withHistory = co_await std::move(adding);
  if (!self || self->disposed_ || loadGeneration != self->loadGeneration_) co_return;
  self->sectorTimingAnswered_ = true;
  if (withHistory != *self->sectorTimingSnapshot_) {
    self->sectorTimingSnapshot_ =
        std::make_shared<const session_video::SessionVideoSectorTimingSnapshot>(std::move(withHistory));
  }
  self->notify();
}

}  // namespace quorvane::desktop

namespace quorvane::desktop {

// ---- Layouts: the library, the footage's orientation and the built-in catalogue

QCoro::Task<SessionVideoViewModel::ResolvedLayouts> SessionVideoViewModel::resolveLayoutsFrom(
    overlay_layouts::SessionVideoLayoutLibraryPtr library) {
  auto resolver = layoutResolver_;
  auto landscapeResolving = resolver->resolve(library, VideoOverlayLayoutOrientation::landscape);
  auto portraitResolving = resolver->resolve(library, VideoOverlayLayoutOrientation::portrait);
  auto landscape = co_await std::move(landscapeResolving);
  auto portrait = co_await std::move(portraitResolving);
  auto catalogLoading = resolver->catalog();
  auto catalog = co_await std::move(catalogLoading);
  co_return ResolvedLayouts{catalog, landscape.layout, library, portrait.layout};
}

overlay_layouts::SessionVideoLayoutDocumentPtr SessionVideoViewModel::defaultLayoutOf(const ResolvedLayouts& resolved) const {
  const auto orientation = desktopVideoLayoutOrientationFor(*composition_, placementSegments());
  return orientation == VideoOverlayLayoutOrientation::portrait ? resolved.portraitDefault : resolved.landscapeDefault;
}

overlay_layouts::SessionVideoLayoutDocumentPtr SessionVideoViewModel::effectiveLayoutOf(const ResolvedLayouts& resolved) const {
  static const std::vector<overlay_layouts::BuiltInVideoOverlayLayout> none;
  const auto library = resolved.library ? resolved.library : overlay_layouts::SessionVideoLayoutLibrary::empty();
  return sessionEffectiveVideoLayout(resolved.catalog ? *resolved.catalog : none, *composition_, defaultLayout_,
                                     *library);
}

void SessionVideoViewModel::adoptLayouts(const ResolvedLayouts& resolved) {
  static const std::vector<overlay_layouts::BuiltInVideoOverlayLayout> none;
  resolvedLayouts_ = resolved;
  defaultLayout_ = defaultLayoutOf(resolved);
  const auto library = resolved.library ? resolved.library : overlay_layouts::SessionVideoLayoutLibrary::empty();
  auto [builtIns, presets] = sessionVideoLayoutChoices(resolved.catalog ? *resolved.catalog : none, defaultLayout_, *library);
  builtInLayoutChoices_ = std::move(builtIns);
  libraryLayoutChoices_ = std::move(presets);
  layout_ = effectiveLayoutOf(resolved);
}

bool SessionVideoViewModel::reorientLayouts() {
  if (!resolvedLayouts_ || disposed_) return false;
  if (defaultLayoutOf(*resolvedLayouts_) == defaultLayout_) return false;
  const auto before = layout_;
  adoptLayouts(*resolvedLayouts_);
  const bool changed = layout_ != before;
  videoLog().info("Session layouts follow the footage into another orientation.",
                  {{"session", session_.id},
                   {"orientation", defaultLayout_->orientation == VideoOverlayLayoutOrientation::portrait ? "portrait"
                                                                                                         : "landscape"},
                   {"layout", layout_ ? layout_->id : std::string()},
                   {"layoutChanged", changed}});
  if (changed) configureVideoSyncReference();
  notify();
  return changed;
}

void SessionVideoViewModel::handleLayoutLibraryChanged(const overlay_layouts::SessionVideoLayoutLibraryPtr& library) {
  if (disposed_ || !library) return;
  if (library == overlay_layouts::SessionVideoLayoutLibrary::empty()) {
    videoLog().debug("Layout library reset ignored by the open session.", {{"session", session_.id}});
    return;
  }
  if (isLoading_) libraryHeardDuringLoad_ = library;
  if (isLoading_ || !compositionLoaded_) {
    videoLog().debug("Layout library change left to the session load.", {{"session", session_.id}, {"loading", isLoading_}});
    return;
  }
  adoptHeardLayoutLibrary(QPointer<SessionVideoViewModel>(this), library);
}

QCoro::Task<void> SessionVideoViewModel::adoptHeardLayoutLibrary(QPointer<SessionVideoViewModel> self,
                                                                 overlay_layouts::SessionVideoLayoutLibraryPtr library) {
  if (!self || self->disposed_ || !self->layoutResolver_) co_return;
  const std::int64_t loadGeneration = self->loadGeneration_;
  const std::int64_t adoption = ++self->libraryAdoptionGeneration_;
  const std::string sessionId = self->session_.id;
  auto resolving = settle(self->resolveLayoutsFrom(library));
  auto resolved = co_await std::move(resolving);
  if (resolved.failed()) {
    reportNonFatal(resolved.error, "layout_library_change_resolution_failed", {{"session", sessionId}});
    co_return;
  }
  const auto current = [&] {
    return self && !self->disposed_ && loadGeneration == self->loadGeneration_ &&
           adoption == self->libraryAdoptionGeneration_;
  };
  if (!current()) co_return;
  const ResolvedLayouts& layouts = *resolved.value;
  const auto before = self->layout_;
  // The layout the library gives, worked out before anything changes: its camera tiles decide which clip
  // the background shows, and so whether the sync reference would move under an unsaved edit.
  const auto next = [&] {
    const auto saved = self->defaultLayout_;
    self->defaultLayout_ = self->defaultLayoutOf(layouts);
    auto effective = self->effectiveLayoutOf(layouts);
    self->defaultLayout_ = saved;
    return effective;
  }();
  const auto background = session_video::resolveCompositionBackgroundSegment(
      *self->composition_, self->playableVideoSegments(), cameraSlotsOf(next ? next : before));
  const bool referenceMoves = groupOf(self->referenceSegment_) != groupOf(background);
  if (referenceMoves && self->hasUnsavedAlignmentWork()) {
    self->heldLayoutLibrary_ = library;
    videoLog().info("Layout library change held until the alignment edit is saved.",
                    {{"session", sessionId}, {"layout", next ? next->id : std::string()}});
    co_return;
  }
  self->heldLayoutLibrary_.reset();
  self->adoptLayouts(layouts);
  if (before && self->layout_) {
    const auto sameApartFromTime = self->layout_->copyWith({.updatedAt = before->updatedAt});
    if (*sameApartFromTime == *before) {
      self->layout_ = before;
      videoLog().debug("Layout library change left this session's layout as it was.",
                       {{"session", sessionId}, {"layout", before->id}});
      self->notify();
      co_return;
    }
  }
  const auto outgoing = self->referenceSegment_;
  if (referenceMoves && outgoing && background) {
    auto migrating = self->migrateReferenceAlignment(*background, *outgoing);
    co_await std::move(migrating);
    if (!current()) co_return;
  }
  self->configureVideoSyncReference();
  self->ensureSectorTiming();
  self->notify();
  videoLog().info("Session layout followed a library change.",
                  {{"session", sessionId},
                   {"layout", self->layout_ ? self->layout_->id : std::string()},
                   {"referenceMoved", referenceMoves}});
  self->logUnrecordedChannels("libraryChanged");
}

void SessionVideoViewModel::releaseHeldLayoutLibrary() {
  if (!heldLayoutLibrary_ || disposed_ || hasUnsavedAlignmentWork()) return;
  adoptHeardLayoutLibrary(QPointer<SessionVideoViewModel>(this), std::exchange(heldLayoutLibrary_, nullptr));
}

}  // namespace quorvane::desktop
