// The sessions' video set-ups behind the lap video band: the page's session and each compared own session
// whose lap is shown with footage get one session video view model (shared by every tile of that session),
// which gives the tiles their composition, their camera tiles and their overlay. Optimal laps draw their
// overlay from their footage's overlay source over the page's layout.

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>

#include "core/features/lap_analysis/presentation/desktop_lap_analysis_view_model.h"
#include "core/features/playback/presentation/session_playback_controller.h"
#include "core/features/video_overlay/presentation/optimal_lap_overlay_source.h"
#include "core/platform/logging/app_log.h"
#include "desktop/features/lap_analysis/desktop_lap_analysis_page.h"
#include "desktop/features/lap_analysis/video/lap_video_side.h"
#include "desktop/features/session_video/session_video_camera_tile_layer.h"
#include "desktop/features/session_video/session_video_view_model_factory.h"
#include "l10n/labels/video_overlay_labels.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace lap_analysis_page_video {

const AppLogger& pageVideoLog() { return AppLog::of("desktop.lap_analysis"); }

// Keeps the order of the clips and passes on their chapter, group and file path alone; the path
// becomes a plain string. An empty list stays empty.
std::vector<SessionVideoResolvedClip> resolvedClipsOf(const std::vector<SessionVideoClip>& clips) {
  std::vector<SessionVideoResolvedClip> out;
  out.reserve(clips.size());
  for (const auto& clip : clips) out.push_back({clip.chapterIndex, clip.groupId, clip.file.string()});
  return out;
}

// A null pointer means nothing has been reported for the session yet. A list, even an empty one,
// counts as the band's answer and is set before load() starts. Callers connect to the model's
// changed signal first, so a signal sent while it starts still reaches the page.
void startModel(SessionVideoViewModel* model, const std::vector<SessionVideoClip>* clips) {
  if (clips) {
    model->updateResolvedVideoClips(resolvedClipsOf(*clips));
    auto loading = model->load();
    Q_UNUSED(loading);
  } else {
    // Until the band's resolver reports, the clips linked where they lie on this computer.
    startSessionVideoViewModel(model);
  }
}

}  // namespace lap_analysis_page_video

using namespace lap_analysis_page_video;
using lap_analysis::ComparisonLapOrigin;
using lap_analysis::LapVideoEntry;

// A model that was destroyed elsewhere leaves a null QPointer under its key; such entries are left
// out, so the pointers returned are live at the time of the call.
std::map<std::string, SessionVideoViewModel*> DesktopLapAnalysisPage::otherOverlayViewModels() const {
  std::map<std::string, SessionVideoViewModel*> out;
  for (const auto& [key, model] : otherOverlayViewModels_) {
    if (model) out.emplace(key, model.data());
  }
  return out;
}

void DesktopLapAnalysisPage::createOverlayViewModel() {
  // A second call does nothing while a set-up exists, and without a band there are no tiles to
  // decorate.
  if (!in_.createVideoViewModel || overlayViewModel_ || !videoBand_) return;
  // The labels come before the models because frameSourceFor and syncOtherOverlayViewModels both
  // do nothing useful without them.
  overlayLabels_ = std::make_shared<const video_overlay::SessionVideoOverlayLabels>(l10n::buildVideoOverlayLabels(
      *l10n::appLocalizationsOrSystem(this), l10n::VideoOverlayLabelContext::ofSystem()));
  auto* model = in_.createVideoViewModel(in_.session);
  if (!model) return;
  overlayViewModel_ = model;
  connect(model, &SessionReviewSource::changed, this, [this] { onOverlayChanged(); });
  // The band may have reported this session's clips before the set-up existed; they were kept in
  // sessionClips_ and are used now.
  const auto known = sessionClips_.find(lap_analysis::lapVideoSessionKey(in_.session));
  startModel(model, known == sessionClips_.end() ? nullptr : &known->second);
  syncOtherOverlayViewModels();
}

// Works out which compared sessions need a set-up, leaves early when those keys are already held,
// then drops what is no longer wanted and creates what is missing. Set-ups wanted before and after
// keep running untouched. The caller redraws on true; this method does not.
bool DesktopLapAnalysisPage::syncOtherOverlayViewModels() {
  if (!viewModel_) return false;
  const auto added = viewModel_->addedLaps();
  if (added.empty() && otherOverlayViewModels_.empty()) return false;
  std::map<std::string, SessionRecordingSummary> wanted;
  // Without a factory or labels the wanted set stays empty, so set-ups that still exist are
  // dropped below.
  if (in_.createVideoViewModel && overlayLabels_) {
    for (const auto& lap : added) {
      if (lap.origin() != ComparisonLapOrigin::ownSession || !viewModel_->isShown(lap)) continue;
      const auto key = lap_analysis::lapVideoSessionKey(lap.session());
      const auto clips = sessionClips_.find(key);
      // A session not yet reported and one reported without clips are treated alike: no set-up.
      // adoptSessionClips calls this method again when a report arrives.
      if (clips == sessionClips_.end() || clips->second.empty()) continue;
      // emplace ignores a key already present, so several laps of one session share one set-up:
      // two laps of session A and one of B give two entries.
      wanted.emplace(key, lap.session());
    }
  }
  // Equal sizes plus every wanted key being held proves the two key sets equal. Wanted {A, B}
  // against held {A, C} has equal sizes, but B is missing, so the set changes.
  const bool same = wanted.size() == otherOverlayViewModels_.size() &&
                    std::all_of(wanted.begin(), wanted.end(),
                                [&](const auto& w) { return otherOverlayViewModels_.count(w.first) > 0; });
  if (same) return false;
  // erase() returns the next entry, so the iterator is advanced by hand just for entries that
  // stay.
  for (auto it = otherOverlayViewModels_.begin(); it != otherOverlayViewModels_.end();) {
    if (wanted.count(it->first)) {
      ++it;
      continue;
    }
    // The id is copied for the log line before the model is disposed of and its entry erased.
    const auto other = it->second ? it->second->session().id : std::string();
    disposeOverlay(it->second);
    frameSources_.erase(it->first);
    it = otherOverlayViewModels_.erase(it);
    pageVideoLog().debug("Dropped the video model of a compared session.",
                         LogFields{{"session", in_.session.id}, {"other", other}});
  }
  for (const auto& [key, session] : wanted) {
    if (otherOverlayViewModels_.count(key)) continue;
    auto* model = in_.createVideoViewModel(session);
    if (!model) continue;
    // The model is stored and connected before it starts, so a change signalled during the start
    // already finds it through overlayViewModelFor.
    otherOverlayViewModels_.emplace(key, model);
    connect(model, &SessionReviewSource::changed, this, [this] { onOverlayChanged(); });
    // at() cannot throw here: a key enters the wanted set after its clips were found in
    // sessionClips_.
    startModel(model, &sessionClips_.at(key));
    pageVideoLog().info("Loading the video setup of a compared session.",
                        LogFields{{"session", in_.session.id}, {"other", session.id}});
  }
  return true;
}

// Disconnecting first keeps signals sent during dispose() from reaching the page. Deletion waits
// for the event loop, so a QPointer to the model stays non-null for a while after this; that is
// why the users below also test isDisposed().
void DesktopLapAnalysisPage::disposeOverlay(SessionVideoViewModel* model) {
  if (!model) return;
  disconnect(model, nullptr, this, nullptr);
  model->dispose();
  model->deleteLater();
}

void DesktopLapAnalysisPage::disposeOverlayViewModels() {
  disposeOverlay(overlayViewModel_);
  // Cleared by hand because the deferred deletion has not yet emptied the QPointer, and
  // createOverlayViewModel refuses to run while it is set.
  overlayViewModel_ = nullptr;
  for (auto& [key, model] : otherOverlayViewModels_) disposeOverlay(model);
  otherOverlayViewModels_.clear();
  // Releases the page's hold on the playback data, layouts and labels kept in the memos. A tile's
  // overlay that still captures a frame source keeps that source alive.
  frameSources_.clear();
}

// Serves the page's own set-up and the compared ones alike, and also runs from adoptSessionClips
// when the set of compared set-ups changed.
void DesktopLapAnalysisPage::onOverlayChanged() {
  // Every change of a set-up may change a tile's composition, camera tiles or overlay.
  ++decorationRevision_;
  // The engine takes the new inputs before the view is refreshed.
  if (videoBand_) videoBand_->update(videoBandInputs());
  refreshBandView();
}

// Session and clips are captured by copy, since the references may be gone when the timer fires.
// With the page as the timer's context, the call is dropped if the page is destroyed first.
void DesktopLapAnalysisPage::onSessionClipsResolved(const SessionRecordingSummary& session,
                                                    const std::vector<SessionVideoClip>& clips) {
  // The band reports from inside its own step; what follows hands it new inputs, so it runs after that step.
  QTimer::singleShot(0, this, [this, session, clips] { adoptSessionClips(session, clips); });
}

void DesktopLapAnalysisPage::adoptSessionClips(const SessionRecordingSummary& session,
                                               const std::vector<SessionVideoClip>& clips) {
  const auto key = lap_analysis::lapVideoSessionKey(session);
  // Stored before anything else, because syncOtherOverlayViewModels decides from this map. A later
  // report replaces the earlier one, also with an empty list.
  sessionClips_[key] = clips;
  if (key == lap_analysis::lapVideoSessionKey(in_.session)) {
    if (overlayViewModel_) overlayViewModel_->updateResolvedVideoClips(resolvedClipsOf(clips));
    // The compared set-ups do not depend on the clips of the page's own session, so there is
    // nothing to sync.
    return;
  }
  // A running set-up needs its new clips here, because the sync below hands clips just to models
  // it creates. If the new list is empty, the sync then drops the set-up.
  if (const auto found = otherOverlayViewModels_.find(key); found != otherOverlayViewModels_.end() && found->second) {
    found->second->updateResolvedVideoClips(resolvedClipsOf(clips));
  }
  if (syncOtherOverlayViewModels()) onOverlayChanged();
}

// An entry without a session belongs to the page's own session. For another session the result is
// null when it has no set-up.
SessionVideoViewModel* DesktopLapAnalysisPage::overlayViewModelFor(const LapVideoEntry& entry) const {
  if (!entry.session) return overlayViewModel_;
  const auto found = otherOverlayViewModels_.find(lap_analysis::lapVideoSessionKey(*entry.session));
  return found == otherOverlayViewModels_.end() ? nullptr : found->second.data();
}

// Takes a snapshot of the model's present state; later changes arrive through onOverlayChanged,
// which gives the band fresh inputs. Without a layout the slots and the mirror flag keep their
// defaults while the rest is still filled in.
std::optional<lap_analysis::LapVideoComposition> DesktopLapAnalysisPage::compositionFor(
    SessionVideoViewModel* model) const {
  if (!model || model->isDisposed()) return std::nullopt;
  lap_analysis::LapVideoComposition c;
  c.loading = model->isLoading();
  c.stageGroupId = model->backgroundVideoClipGroupId();
  c.layout = model->layout();
  if (c.layout) {
    c.slotGroupIds = desktopCameraTileClipGroupIds(
        static_cast<std::int64_t>(c.layout->widgets.size()),
        [model](std::int64_t slot) { return model->cameraClipGroupIdForSlot(slot); });
    c.mirrorImage = c.layout->mainCameraMirrorImage;
  }
  for (const auto& [group, offset] : model->cameraTileSyncOffsets()) c.cameraTileSyncOffsets.emplace(group, offset);
  // Dividing by 1000 brings the count to milliseconds; an integer count loses its fraction towards
  // zero, so 1234567 becomes 1234.
  c.referenceSyncOffsetMs = model->savedReferenceVideoSyncOffset().count() / 1000;
  if (const auto& reference = model->referenceSegment()) c.referenceStartMs = reference->sessionStartMs;
  const auto framing = model->stageClipFraming(false);
  c.framing = {framing.panX, framing.panY, framing.zoomScale};
  if (const auto& segments = model->videoSegments()) {
    for (const auto& segment : *segments) {
      // Segments can share a group, and the transform is asked for by group: segments of groups
      // g1, g1 and g2 leave two entries.
      if (c.transforms.count(segment.groupId)) continue;
      const auto t = model->stageClipTransform(segment.groupId, false);
      c.transforms.emplace(segment.groupId, lap_analysis::LapVideoTransform{t.mirror, static_cast<int>(t.quarterTurns)});
    }
  }
  c.frameAspectRatio = model->frameAspectRatio();
  c.frameIsMeasured = model->frameIsMeasured();
  return c;
}

namespace {

// The last GPS, OBD or heart-rate sample time of the session: the span its traces are drawn over.
std::int64_t traceEndMs(const playback::SessionPlaybackData& data) {
  // Reading back() relies on the samples being in time order. GPS ending at 5000, OBD at 7200 and
  // no heart rate give 7200; a session without samples gives 0 and so counts as short.
  std::int64_t end = 0;
  if (const auto& g = data.gpsSamples(); g && !g->empty()) end = std::max(end, g->back().elapsedMs());
  if (const auto& o = data.obdSamples(); o && !o->empty()) end = std::max(end, o->back().elapsedMs());
  if (const auto& h = data.heartRateSamples(); h && !h->empty()) end = std::max(end, h->back().elapsedMs());
  return end;
}

}  // namespace

std::shared_ptr<video_overlay::SessionVideoOverlayFrameSource> DesktopLapAnalysisPage::frameSourceFor(
    SessionVideoViewModel* model, const SessionLapSummary* lap) const {
  if (!model || model->isDisposed() || !overlayLabels_) return nullptr;
  const auto& data = model->sessionPlaybackData();
  const auto& layout = model->layout();
  // Until both the playback data and the layout are there, no source is made and nothing is put in
  // the memo.
  if (!data || !layout) return nullptr;
  // A session over a day long has no traces of its whole span: each lap's tile draws its own lap's window.
  video_overlay::SessionVideoOverlayTarget target;
  // A short session has one key for all its laps, so its tiles share one source. In a long session
  // the lap's id is appended, otherwise two tiles would keep replacing each other's source under
  // the same key. Without a lap the target stays open even for a long session.
  auto key = lap_analysis::lapVideoSessionKey(model->session());
  if (lap && traceEndMs(*data) > video_overlay::SessionVideoOverlayFrameSource::kMaxTraceSpanMs) {
    target.lapStartedAtMs = lap->startedAtMs;
    target.lapEndedAtMs = lap->endedAtMs;
    key += "|" + lap_analysis::lapVideoEntryIdOf(*lap);
  }
  const auto timing = model->sectorTiming();
  // A new key gets an empty memo here, whose null source fails the check below and leads to a
  // build.
  auto& memo = frameSources_[key];
  // Compares object identity, not contents: a replaced layout or data object forces a new source
  // even when it holds the same values.
  if (memo.source && memo.model == model && memo.data == data && memo.layout == layout && memo.sectorTiming == timing &&
      memo.labels == overlayLabels_) {
    return memo.source;
  }
  video_overlay::SessionVideoOverlayFrameSourceOptions options;
  if (timing) options.sectorTimingSnapshot = *timing;
  options.overlayChannelIds = overlay_layouts::overlayChannelIdsOf(layout->widgets);
  memo = FrameSourceMemo{model, data, layout, timing, overlayLabels_,
                         std::make_shared<video_overlay::SessionVideoOverlayFrameSource>(*overlayLabels_, data,
                                                                                   model->session(), target, options)};
  return memo.source;
}

// An empty result means no overlay. Otherwise the inputs that stay the same are prepared once, and
// the returned function copies them and fills in position, play state and rate at each call. It
// does not see later model changes; the overlay must be built again for those.
LapTileOverlay DesktopLapAnalysisPage::tileOverlayFor(const LapVideoEntry& entry) const {
  auto* model = overlayViewModelFor(entry);
  if (!showOverlays_ || !model) return {};
  const auto source = frameSourceFor(model, &entry.lap);
  if (!source) return {};
  video_overlay::SessionVideoOverlayPreviewInputs base;
  base.frameSource = source;
  base.playbackData = model->sessionPlaybackData();
  // The labels are known to exist here, as frameSourceFor gives no source without them.
  base.labels = *overlayLabels_;
  // The camera widgets are drawn by the camera tiles beneath.
  base.layout = sessionVideoOverlayLayoutOverTiles(model->layout());
  base.chaseMapLayerBuilder = in_.chaseMapLayerBuilder;
  base.timelineMode = video_overlay::OverlayTimelineMode::exportTimeline;
  // The returned function may outlive the clock; the QPointer then reads null and the rate falls
  // back to 1.0.
  QPointer<playback::SessionPlaybackController> clock(clock_);
  return [base, clock](std::int64_t telemetryMs, bool isPlaying) {
    auto inputs = base;
    inputs.position = std::chrono::milliseconds(telemetryMs);
    inputs.isPlaying = isPlaying;
    inputs.playbackRate = clock ? clock->rate() : 1.0;
    return std::optional<video_overlay::SessionVideoOverlayPreviewInputs>(std::move(inputs));
  };
}

// Uses the page's own set-up for layout and sector timing, whichever session the footage on the
// tile comes from. The frames themselves are chosen at each call, because the tile can move from
// one session's cut to another's.
LapTileOverlay DesktopLapAnalysisPage::optimalTileOverlayFor(const LapVideoEntry& entry,
                                                             const std::shared_ptr<LapVideoSide>& side) const {
  auto* model = overlayViewModel_.data();
  // The result of frameSourceFor serves here as a readiness test: it is non-null once the page's
  // playback data and layout are loaded, so the layout can be used below.
  if (!showOverlays_ || !model || model->isDisposed() || !overlayLabels_ || !frameSourceFor(model) || !viewModel_) {
    return {};
  }
  std::shared_ptr<const lap_analysis::OptimalLapFootage> footage;
  for (const auto& lap : viewModel_->addedLaps()) {
    // The entry is matched to an added lap by key; if none matches, the footage stays null and the
    // tile gets no overlay.
    if (lap.key() == entry.id()) footage = viewModel_->optimalFootageFor(lap);
  }
  if (!footage || !footage->overlaySource) return {};
  const auto overlaySource = footage->overlaySource;
  const auto layout = overlaySource->layoutFor(model->layout());
  if (!layout) return {};
  const auto channels = overlay_layouts::overlayChannelIdsOf(layout->widgets);
  // The timing is captured when the overlay is built, so a newer one takes effect at the next
  // build. A day plan is drawn without it.
  const video_overlay::OptimalLapOverlaySource::Snapshot snapshot = footage->isDayPlan ? nullptr : model->sectorTiming();
  QPointer<playback::SessionPlaybackController> clock(clock_);
  const auto labels = overlayLabels_;
  const auto chase = in_.chaseMapLayerBuilder;
  // Held weakly so that the returned function does not prolong the side's life.
  std::weak_ptr<LapVideoSide> weakSide = side;
  return [overlaySource, layout, channels, snapshot, clock, labels, chase, weakSide](
             std::int64_t telemetryMs, bool isPlaying) -> std::optional<video_overlay::SessionVideoOverlayPreviewInputs> {
    // The cut now on the tile tells which session's frames to draw.
    const auto kept = weakSide.lock();
    // Stays empty when the side is gone or its cut has no summary; the playback data is then
    // looked up under the anchor session's key.
    std::optional<std::string> sessionKey;
    if (kept && kept->summary) sessionKey = lap_analysis::lapVideoSessionKey(*kept->summary);
    auto frameSource = overlaySource->frameSourceFor(sessionKey, labels, channels, snapshot);
    if (!frameSource) return std::nullopt;
    video_overlay::SessionVideoOverlayPreviewInputs inputs;
    inputs.frameSource = frameSource;
    const auto& sessions = overlaySource->sessions();
    if (const auto found = sessions.find(sessionKey.value_or(overlaySource->anchorKey())); found != sessions.end()) {
      inputs.playbackData = found->second.data;
    }
    inputs.labels = *labels;
    inputs.layout = layout;
    inputs.position = std::chrono::milliseconds(telemetryMs);
    inputs.isPlaying = isPlaying;
    inputs.playbackRate = clock ? clock->rate() : 1.0;
    inputs.chaseMapLayerBuilder = chase;
    inputs.timelineMode = video_overlay::OverlayTimelineMode::exportTimeline;
    // The session key is captured by value, so these inputs keep answering for the cut they were
    // made for even after the tile has moved to the next one.
    inputs.lapElapsedMsOverrideFor = [overlaySource, sessionKey](std::int64_t ms) -> std::optional<std::int64_t> {
      return overlaySource->lapElapsedMsFor(sessionKey, ms);
    };
    return inputs;
  };
}

// Null until a clip is on stage and the set-up has a layout. The widget is returned without a
// parent, so the caller must take ownership of it.
QWidget* DesktopLapAnalysisPage::cameraTilesFor(const LapVideoEntry& entry,
                                                const std::shared_ptr<LapVideoSide>& side) const {
  if (!side || !side->stage || !side->stage->clip()) return nullptr;
  QPointer<SessionVideoViewModel> model(overlayViewModelFor(entry));
  if (!model || model->isDisposed() || !model->layout()) return nullptr;
  auto* layer = new SessionVideoCameraTileLayer;
  SessionVideoCameraTileSource source = cameraTileSourceOf(model);
  // The recording on stage fills the picture; the tiles show the others (the lap tiles frame nothing).
  layer->setInputs(model->layout(), std::move(source), side->stage->clip()->groupId, std::nullopt);
  layer->setCompanions(side->stage->companionDecoders());
  return layer;
}

}  // namespace quorvane::desktop
