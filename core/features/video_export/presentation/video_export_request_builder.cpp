/*
 * Turns an overlay layout, a composition and a session's playback data into a request that can be
 * exported. resolveExportLayout comes first: it settles which widgets show, binds camera widgets
 * to clips and writes the background clip's framing into the layout. buildRequest expects that
 * resolved layout and derives the payload, audio snapshots and metadata key from it. The key grows
 * by text parts for audio, framing, picture, laps and intro, and a neutral value adds no part. The
 * builder itself holds just the chase-map ability and an optional audio runtime.
 */
#include "core/features/video_export/presentation/video_export_request_builder.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <algorithm>

#include "core/features/overlay_layouts/data/video_layout_json_codec.h"
#include "core/features/overlay_layouts/domain/camera_box_shape_lock.h"
#include "core/features/overlay_layouts/domain/default_video_overlay_layouts.h"
#include "core/features/overlay_layouts/domain/intro_title_timeline.h"
#include "core/features/overlay_layouts/domain/overlay_widget_geometry.h"
#include "core/features/session_audio/data/session_audio_runtime.h"
#include "core/features/session_video/domain/session_video_alignment.h"
#include "core/features/session_video/domain/session_video_footage.h"
#include "core/features/video_export/presentation/day_optimal_timeline.h"
#include "core/features/video_export/presentation/video_export_log.h"
#include "core/features/video_overlay/presentation/session_video_overlay_timeline_builder.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/text/number_text.h"

namespace quorvane::video_export {

using overlay_layouts::CameraBoxAspect;
using overlay_layouts::IntroTitleChoiceOutcome;
using overlay_layouts::OverlayBoundsPlacement;
using overlay_layouts::OverlayWidgetType;
using overlay_layouts::SessionVideoLayoutDocument;
using overlay_layouts::SessionVideoLayoutWidget;
using session_video::SessionVideoSegment;

namespace {


// Gives 64 lowercase hex characters whatever the input length, which keeps the audio and picture
// key parts short and free of the ":" and "|" separators used in the key.
std::string sha256Hex(const std::string& text) {
  return QCryptographicHash::hash(QByteArrayView(text.data(), qsizetype(text.size())), QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

// Limits zoom to 1 through 8: 0.5 becomes 1.0 and 12 becomes 8.0. A value at or below 1 comes back
// as exactly 1.0, which identityFraming relies on for its exact comparison.
double clampedZoom(double zoom) { return std::clamp(zoom, 1.0, 8.0); }

// Widgets are hidden rather than erased because a camera slot is identified by its index in the
// widget list; erasing one would shift the slots after it.
SessionVideoLayoutWidget hidden(const SessionVideoLayoutWidget& widget) { return widget.copyWith({.visible = false}); }

bool hasVisibleOfKind(const SessionVideoLayoutDocument& layout, OverlayWidgetType type) {
  const auto widgets = overlay_layouts::visibleWidgetsInZOrder(layout);
  return std::any_of(widgets.begin(), widgets.end(), [&](const auto& w) { return w.type == type; });
}

bool identityFraming(const SessionVideoLayoutDocument& layout) {
  return layout.mainCameraPanX == 0.0 && layout.mainCameraPanY == 0.0 && layout.mainCameraZoomScale == 1.0;
}

// Closes the "(id=" that the log messages open.
std::string layoutEnd(const SessionVideoLayoutDocument& layout) { return layout.id + ")."; }

// The camera widget of `index` bound to the clip that fills its slot, or hidden without one.
SessionVideoLayoutWidget cameraWidgetForVideoExport(const SessionVideoLayoutWidget& widget, std::int64_t index,
                                                    const std::optional<std::string>& clipKey,
                                                    const session_video::SessionVideoComposition& composition,
                                                    const std::vector<SessionVideoSegment>& clips, double frameAspect) {
  // From here on a key exists, but the lookup below may still find no clip for it; the camera then
  // keeps the key as its source and gets neutral picture settings.
  if (!clipKey) return hidden(widget);
  const SessionVideoSegment* clip = session_video::sessionVideoSegmentMatchingSource(clips, *clipKey);
  std::optional<OverlayBoundsPlacement> placement;
  // The composition's box for this slot wins over the widget's own bounds. A widget whose
  // placement is not a bounds placement, with no box for its slot, leaves the placement unset.
  if (const auto box = composition.boxForSlot(index)) {
    placement = OverlayBoundsPlacement{box->x, box->y, box->width, box->height};
  } else if (const auto* own = overlay_layouts::boundsOf(widget.placement)) {
    placement = *own;
  }
  // The clip's own box overrides both earlier choices, but only when all four values are present;
  // a partly filled box is ignored as a whole.
  if (clip && clip->boxX && clip->boxY && clip->boxWidth && clip->boxHeight) {
    placement = OverlayBoundsPlacement{*clip->boxX, *clip->boxY, *clip->boxWidth, *clip->boxHeight};
  }
  // Stays unset for a free box and for a missing clip, and then the placement is used as it is.
  // Portrait is 9:16, written as 0.5625.
  std::optional<double> boxAspect;
  if (clip) {
    switch (overlay_layouts::cameraBoxAspectFromWireName(clip->boxAspect)) {
      case CameraBoxAspect::landscape: boxAspect = 16.0 / 9.0; break;
      case CameraBoxAspect::portrait: boxAspect = 0.5625; break;
      case CameraBoxAspect::free: break;
    }
  }
  // Runs after the three placement sources so that whichever one won is fitted to the clip's
  // shape.
  if (placement && boxAspect) placement = overlay_layouts::fitBoundsInsideToAspect(*placement, *boxAspect, frameAspect);
  auto camera = widget.cameraConfig;
  camera.sourceId = *clipKey;
  // The mask wraps any turn count into 0 to 3, negative ones included: 5 becomes 1 and -1 becomes
  // 3.
  camera.rotationQuarterTurns = clip ? static_cast<int>(clip->rotationQuarterTurns & 3) : 0;
  camera.zoomScale = clip ? clampedZoom(clip->zoomScale) : 1.0;
  camera.panX = clip ? clip->panX : 0.0;
  camera.panY = clip ? clip->panY : 0.0;
  camera.mirrorImage = clip ? clip->mirrorImage : false;
  SessionVideoLayoutWidget::Changes changes{.cameraConfig = camera};
  // Set only when a placement was found; otherwise copyWith leaves the widget's existing one in
  // place.
  if (placement) changes.placement = *placement;
  return widget.copyWith(changes);
}

}  // namespace

// audioRuntime may be null. The audio methods then return an empty object or no value, and the key
// gets no audio part.
VideoExportRequestBuilder::VideoExportRequestBuilder(bool canRenderChaseMap,
                                                     std::shared_ptr<session_audio::SessionAudioRuntime> audioRuntime)
    : canRenderChaseMap_(canRenderChaseMap), audioRuntime_(std::move(audioRuntime)) {}

// Counts visible widgets only, so on a layout from resolveExportLayout it is false when the host
// cannot render the chase map. buildRequest uses the answer both for the map flag and to decide
// whether corner markers are needed.
bool VideoExportRequestBuilder::hasChaseMapWidget(const SessionVideoLayoutDocument& layout) {
  return hasVisibleOfKind(layout, OverlayWidgetType::mapboxChaseMap);
}

// buildRequest drops the sector timing snapshot when this is false, so a request carries that data
// only for a layout that shows it.
bool VideoExportRequestBuilder::hasSectorStatusWidget(const SessionVideoLayoutDocument& layout) {
  return hasVisibleOfKind(layout, OverlayWidgetType::sectorStatus);
}

// Works on a copy of the widgets and appends at the end, so the indexes of the existing widgets,
// which serve as camera slot ids, stay the same.
std::vector<SessionVideoLayoutWidget> VideoExportRequestBuilder::widgetsWithMandatoryWatermark(
    const SessionVideoLayoutDocument& layout) {
  auto widgets = layout.widgets;
  if (std::any_of(widgets.begin(), widgets.end(), [](const auto& w) { return w.type == OverlayWidgetType::watermark; })) {
    return widgets;
  }
  videoExportLog().info("Mandatory watermark added to export layout missing branding: id=" + layout.id +
                   " widgets=" + std::to_string(widgets.size()) + ".");
  // One above the highest existing zIndex puts the watermark on top: widgets at 0, 4 and 2 give 5,
  // and an empty layout gives 1.
  std::int64_t zIndex = 1;
  if (!widgets.empty()) {
    zIndex = std::max_element(widgets.begin(), widgets.end(), [](const auto& a, const auto& b) {
               return a.zIndex < b.zIndex;
             })->zIndex + 1;
  }
  SessionVideoLayoutWidget watermark;
  watermark.type = OverlayWidgetType::watermark;
  // x 0.86 plus width 0.14 is 1.0, so the box ends exactly at the right edge; changing one of the
  // two means changing the other.
  watermark.placement = OverlayBoundsPlacement{0.86, 0.03, 0.14, 0.06};
  watermark.visible = true;
  watermark.showLabel = true;
  watermark.zIndex = zIndex;
  watermark.background = {.visible = true, .opacity = 0.58, .cornerRadius = 0.16};
  widgets.push_back(std::move(watermark));
  return widgets;
}

namespace {

// The key of the clip the composition draws as background: its group, or its camera while automatic stints of
// that camera take turns.
std::optional<std::string> backgroundKeyOf(const session_video::SessionVideoComposition& composition,
                                           const std::vector<SessionVideoSegment>& clips,
                                           const std::vector<session_video::SessionVideoCameraSlot>& cameraSlots) {
  // Without a background segment there is no key, and both callers then fall back to the layout's
  // own mainCameraSourceId.
  const auto background = session_video::resolveCompositionBackgroundSegment(composition, clips, cameraSlots);
  if (!background) return std::nullopt;
  const bool stints = !session_video::sessionVideoBackgroundStintGroupIds(background, composition, clips).empty();
  // Pinned means the composition names a background group and the resolved segment belongs to it.
  // A background that was picked some other way is not pinned, even if it is the same camera.
  const bool pinned = composition.backgroundClipGroupId && background->groupId == *composition.backgroundClipGroupId;
  return session_video::sessionVideoBackgroundKey(&*background, stints, pinned, clips);
}

}  // namespace

// Finds the background id without resolving the whole layout. It repeats the watermark, intro
// title and camera slot steps of resolveExportLayout, so equal inputs give the same id as that
// method's mainCameraSourceId. A change to those steps in one method must be made in the other
// too. Heart-rate and chase-map hiding can be left out because it touches no camera widget.
std::string VideoExportRequestBuilder::exportMainCameraSourceId(const session_video::SessionVideoComposition& composition,
                                                                const SessionVideoLayoutDocument& layout,
                                                                const std::vector<SessionVideoSegment>& clips,
                                                                std::optional<bool> startWithIntroTitle) {
  const auto widgets = overlay_layouts::applyIntroTitleChoice(widgetsWithMandatoryWatermark(layout), startWithIntroTitle).second;
  std::vector<session_video::SessionVideoCameraSlot> cameraSlots;
  // Indexes are counted after the intro title choice, because that choice may insert a widget and
  // move the others.
  for (std::size_t i = 0; i < widgets.size(); ++i) {
    if (widgets[i].visible && widgets[i].type == OverlayWidgetType::camera) {
      cameraSlots.push_back({widgets[i].cameraConfig.sourceId, static_cast<std::int64_t>(i)});
    }
  }
  return backgroundKeyOf(composition, clips, cameraSlots).value_or(layout.mainCameraSourceId);
}

SessionVideoLayoutDocument VideoExportRequestBuilder::resolveExportLayout(
    const session_video::SessionVideoComposition& composition, const SessionVideoLayoutDocument& layout,
    const playback::SessionPlaybackData& playbackData, std::optional<bool> startWithIntroTitle) const {
  auto [outcome, widgets] = overlay_layouts::applyIntroTitleChoice(widgetsWithMandatoryWatermark(layout), startWithIntroTitle);
  // The switch only logs; the widget list already reflects the choice.
  switch (outcome) {
    case IntroTitleChoiceOutcome::unchanged: break;
    case IntroTitleChoiceOutcome::hidden:
      videoExportLog().info("Intro title hidden from export: not wanted for this export (id=" + layoutEnd(layout));
      break;
    case IntroTitleChoiceOutcome::shown:
      videoExportLog().info("Intro title shown in export: hidden in the layout but wanted for this export (id=" +
                       layoutEnd(layout));
      break;
    case IntroTitleChoiceOutcome::inserted:
      videoExportLog().info("Intro title added to export: the layout has none (id=" + layoutEnd(layout));
      break;
  }

  // No sample list and an empty one are treated alike: either way the graph has nothing to draw
  // and is hidden.
  const auto& heartRates = playbackData.heartRateSamples();
  const bool hideHeartRate = !heartRates || heartRates->empty();
  bool hidHeartRate = false;
  bool hidChaseMap = false;
  std::vector<session_video::SessionVideoCameraSlot> cameraSlots;
  for (std::size_t i = 0; i < widgets.size(); ++i) {
    auto& widget = widgets[i];
    if (hideHeartRate && widget.type == OverlayWidgetType::heartRateGraph) {
      // Remembers only widgets that were visible before, so the later log line appears only when
      // the export really loses something.
      hidHeartRate = hidHeartRate || widget.visible;
      widget = hidden(widget);
    }
    if (!canRenderChaseMap_ && widget.type == OverlayWidgetType::mapboxChaseMap) {
      hidChaseMap = hidChaseMap || widget.visible;
      widget = hidden(widget);
    }
    // Only visible cameras claim a slot, so a hidden camera takes no part in choosing the
    // background or sharing out the clips.
    if (widget.visible && widget.type == OverlayWidgetType::camera) {
      cameraSlots.push_back({widget.cameraConfig.sourceId, static_cast<std::int64_t>(i)});
    }
  }

  // The clip drawn as background and the frame's shape.
  const auto& clips = playbackData.videoSegments();
  const std::optional<std::string> backgroundKey = backgroundKeyOf(composition, clips, cameraSlots);
  // May be null even with a key, when no clip matches it. The frame shape then rests on the
  // layout's orientation, and the main camera fields below take their fallback values.
  const SessionVideoSegment* drawn =
      backgroundKey ? session_video::sessionVideoSegmentMatchingSource(clips, *backgroundKey) : nullptr;
  const std::optional<SessionVideoSegment> drawnClip = drawn ? std::optional(*drawn) : std::nullopt;
  const double frameAspect = session_video::sessionVideoFrameAspect(drawnClip, layout.orientation);
  videoExportLog().debug("Export frame shape resolved", {{"aspect", frameAspect}, {"measured", drawn && drawn->format && drawn->format->displayWidth.value_or(0) > 0 &&
                                     drawn->format->displayHeight.value_or(0) > 0}});

  // A separate lookup from the one for the drawn clip: this one understands background keys, which
  // can stand for a group or a camera, and its result feeds the slot assignment.
  const SessionVideoSegment* slotBackground =
      backgroundKey ? session_video::sessionVideoSegmentForBackgroundKey(backgroundKey, clips) : nullptr;
  const auto slotClips = session_video::resolveCameraSlotClips(
      slotBackground ? std::optional(*slotBackground) : std::nullopt, cameraSlots, composition, clips);
  // Needs a second pass, since the background depends on the full list of camera slots, and the
  // slot clips and frame shape depend on the background. A camera whose index has no entry in
  // slotClips comes back hidden.
  for (std::size_t i = 0; i < widgets.size(); ++i) {
    if (widgets[i].type != OverlayWidgetType::camera) continue;
    const auto found = slotClips.find(static_cast<std::int64_t>(i));
    const std::optional<std::string> key = found == slotClips.end() ? std::nullopt : std::optional(found->second);
    widgets[i] = cameraWidgetForVideoExport(widgets[i], static_cast<std::int64_t>(i), key, composition, clips, frameAspect);
  }
  if (hidHeartRate) {
    videoExportLog().info("Heart-rate overlay hidden from export: session has no heart-rate samples (id=" + layoutEnd(layout));
  }
  if (hidChaseMap) {
    videoExportLog().info("Chase-map overlay hidden from export: this host cannot render the chase map (id=" +
                     layoutEnd(layout));
  }
  if (drawn && (clampedZoom(drawn->zoomScale) != 1.0 || drawn->panX != 0.0 || drawn->panY != 0.0)) {
    videoExportLog().debug("Background clip framed for export",
                      {{"zoom", clampedZoom(drawn->zoomScale)}, {"panX", drawn->panX}, {"panY", drawn->panY}});
  }

  auto resolved = layout;
  resolved.widgets = std::move(widgets);
  // The background's framing replaces the layout's. With no drawn clip, rotation, zoom and pan
  // become neutral, while the layout's mirror setting is kept.
  resolved.mainCameraSourceId = backgroundKey.value_or(layout.mainCameraSourceId);
  resolved.mainCameraRotationQuarterTurns = drawn ? static_cast<int>(drawn->rotationQuarterTurns & 3) : 0;
  resolved.mainCameraZoomScale = drawn ? clampedZoom(drawn->zoomScale) : 1.0;
  resolved.mainCameraPanX = drawn ? drawn->panX : 0.0;
  resolved.mainCameraPanY = drawn ? drawn->panY : 0.0;
  // Two mirrors cancel out: if the layout and the clip both mirror, the result is false; if just
  // one does, it is true. pictureKeyFor undoes this step, so the two must change together.
  resolved.mainCameraMirrorImage = drawn ? layout.mainCameraMirrorImage != drawn->mirrorImage : layout.mainCameraMirrorImage;
  return resolved;
}

// Day-optimal data takes precedence over the target, and a target that is not stitched gives no
// cuts. An export failure is logged and also yields an empty list, so buildRequest carries on as
// for an uncut export; exceptions of other types pass through to the caller.
std::vector<SessionVideoStitchedCut> VideoExportRequestBuilder::stitchedCutsOf(
    const SessionVideoLayoutDocument& layout, const playback::SessionPlaybackData& playbackData,
    const SessionRecordingSummary& session, const session_video::SessionVideoExportTarget& target,
    const std::optional<DayOptimalVideoExportRequestData>& dayOptimal) const {
  try {
    if (dayOptimal) return dayOptimalStitchedCutsFor(layout, dayOptimal->plan, dayOptimal->sessions).second;
    if (target.isStitched()) {
      const std::optional<std::string> mainCamera =
          layout.mainCameraSourceId.empty() ? std::nullopt : std::optional(layout.mainCameraSourceId);
      return video_overlay::SessionVideoOverlayTimelineBuilder::stitchedCutsForTarget(mainCamera, playbackData, session, target);
    }
  } catch (const session_video::SessionVideoExportFailure& failure) {
    videoExportLog().debug("Spliced export cuts unresolved while building its request",
                      {{"reason", exportFailureReasonName(failure.reason())}});
  }
  return {};
}

// Hashes the JSON text of the snapshots, so a change in any captured audio value changes the key.
// No snapshots give an empty part.
std::string VideoExportRequestBuilder::audioKeyPartFor(const Json& audioSnapshots) {
  if (audioSnapshots.empty()) return "";
  return "audio-" + sha256Hex(audioSnapshots.dump()) + ":";
}

std::string VideoExportRequestBuilder::pictureKeyFor(const std::vector<SessionVideoStitchedCut>& cuts,
                                                     const SessionVideoLayoutDocument& layout,
                                                     const std::vector<SessionVideoSegment>& clips) {
  const SessionVideoSegment* main = session_video::sessionVideoSegmentMatchingSource(clips, layout.mainCameraSourceId);
  // Recovers the layout's own mirror setting by removing the main clip's share, so that each cut
  // can add its own. Layout and clip both mirrored resolve to false; comparing that with the
  // clip's true gives true again, and a cut without mirroring then counts as mirrored.
  const bool ownMirror = layout.mainCameraMirrorImage != (main ? main->mirrorImage : false);
  std::vector<std::pair<int, bool>> pairs;
  if (cuts.empty()) {
    pairs.emplace_back(layout.mainCameraQuarterTurns(), layout.mainCameraMirrorImage);
  } else {
    for (const auto& cut : cuts) pairs.emplace_back(cut.picture.quarterTurns, ownMirror != cut.picture.mirror);
  }
  // Upright, unmirrored pictures add nothing to the key. Otherwise the pairs are joined in cut
  // order, for example "0_false,1_true", so the number and order of the cuts matter as well.
  if (std::all_of(pairs.begin(), pairs.end(), [](const auto& p) { return p.first == 0 && !p.second; })) return "";
  std::string text;
  for (const auto& [turns, mirror] : pairs) {
    if (!text.empty()) text += ",";
    text += std::to_string(turns) + "_" + (mirror ? "true" : "false");
  }
  return "picture-" + sha256Hex(text) + ":";
}

session_video::SessionVideoExportJobMetadata VideoExportRequestBuilder::buildMetadata(
    const SessionRecordingSummary& session, const std::string& keyPrefix, bool hasVisibleIntroTitle,
    const session_video::SessionVideoExportTarget& target) {
  using session_video::SessionVideoExportTargetType;
  // The order of the parts is fixed: prefix, timed laps, lap range, intro, assignments. An empty
  // prefix, a whole video without in and out laps, no lap range and a visible intro give
  // "timed-laps|intro|" followed by the assignment key. Reordering them would give the same export
  // a different key.
  std::string key = keyPrefix;
  if (target.type == SessionVideoExportTargetType::wholeVideo && !target.includeInAndOutLaps) key += "timed-laps|";
  if (target.lapRange) key += target.lapRange->sourceAssignmentKeyMarker();
  if (hasVisibleIntroTitle) key += "intro|";
  key += session_video::SessionVideoExportSourceAssignments{}.assignmentKey();
  session_video::SessionVideoExportJobMetadata metadata;
  metadata.sessionId = session.id;
  metadata.sessionTrackName = session.trackName;
  metadata.sessionStartedAt = session.startedAtUtc();
  metadata.targetType = target.type;
  metadata.lapNumber = target.lapNumber;
  metadata.sourceAssignmentKey = std::move(key);
  return metadata;
}

// Expects the resolved layout: the drawn background id in the log is simply its
// mainCameraSourceId.
Json VideoExportRequestBuilder::encodeLayoutPayload(const SessionVideoLayoutDocument& layout) {
  const session_video::SessionVideoExportSourceAssignments empty;
  videoExportLog().debug("Export overlay layout: id=" + layout.id + " widgets=" + std::to_string(layout.widgets.size()) +
                    " default=" + (overlay_layouts::isDefaultEquivalent(layout) ? "true" : "false") +
                    " backgroundSourceId= drawnBackgroundId=" + layout.mainCameraSourceId +
                    " cameraSlots=0 assignedCameraSlots=0 clipChoices=false assignmentKey=" + empty.assignmentKey() + ".");
  return overlay_layouts::encodeVideoLayoutDocument(layout);
}

Json VideoExportRequestBuilder::audioSnapshotsFor(const SessionVideoLayoutDocument& layout,
                                                  const playback::SessionPlaybackData& playbackData,
                                                  const SessionRecordingSummary& session,
                                                  const std::optional<DayOptimalVideoExportRequestData>& dayOptimal) const {
  Json snapshots = Json::object();
  if (!audioRuntime_) return snapshots;
  // The main session goes first, followed by the day-optimal contributors. If a contributor shares
  // its storage key, a later snapshot replaces the earlier one.
  std::vector<SessionRecordingSummary> sessions{session};
  if (dayOptimal) {
    for (const auto& [key, contributor] : dayOptimal->sessions) sessions.push_back(contributor.summary);
  }
  for (const auto& summary : sessions) {
    const auto& key = summary.storageKey();
    // Falls back to the main playback data's clips; a contributor with data of its own uses those
    // instead, so that its alignment is resolved against its own footage.
    const std::vector<SessionVideoSegment>* clips = &playbackData.videoSegments();
    if (dayOptimal) {
      const auto found = dayOptimal->sessions.find(key);
      if (found != dayOptimal->sessions.end() && found->second.data) clips = &found->second.data->videoSegments();
    }
    const auto* background = session_video::sessionVideoSegmentForBackgroundKey(
        layout.mainCameraSourceId.empty() ? std::nullopt : std::optional(layout.mainCameraSourceId), *clips);
    const auto alignment = session_video::SessionVideoAlignment::resolve(
        background, *clips, summary.videoAlignmentFootageId, summary.videoAlignmentId, summary.videoTelemetryOffsetMs);
    // A session for which nothing is captured gets no entry at all, so the object can stay empty
    // and the key then has no audio part.
    if (auto snapshot = audioRuntime_->capture(summary, alignment, *clips)) snapshots[key] = std::move(*snapshot);
  }
  return snapshots;
}

// The single-session counterpart of audioSnapshotsFor, usable before a layout is resolved because
// it needs only the background id. No value means there is no runtime or nothing was captured.
std::optional<Json> VideoExportRequestBuilder::capturedAudioOf(const std::string& mainCameraSourceId,
                                                               const std::vector<SessionVideoSegment>& clips,
                                                               const SessionRecordingSummary& session) const {
  if (!audioRuntime_) return std::nullopt;
  const auto* background = session_video::sessionVideoSegmentForBackgroundKey(
      mainCameraSourceId.empty() ? std::nullopt : std::optional(mainCameraSourceId), clips);
  const auto alignment = session_video::SessionVideoAlignment::resolve(
      background, clips, session.videoAlignmentFootageId, session.videoAlignmentId, session.videoTelemetryOffsetMs);
  return audioRuntime_->capture(session, alignment, clips);
}

// playbackData must not be null, as it is dereferenced at once. The steps depend on their order:
// cuts decide the final framing, the framing goes into the payload, and the key describes that
// same payload.
VideoExportPrepareRequest VideoExportRequestBuilder::buildRequest(
    const CornerMarkers& cornerMarkers, const SessionVideoLayoutDocument& resolvedLayout,
    const video_overlay::SessionVideoOverlayLabels& labels, const playback::SessionPlaybackData::Ptr& playbackData,
    std::optional<session_video::SessionVideoSectorTimingSnapshot> sectorTimingSnapshot,
    const SessionRecordingSummary& session, const session_video::SessionVideoExportTarget& target,
    const session_video::SessionVideoExportJobText& text, std::optional<DayOptimalVideoExportRequestData> dayOptimal,
    const std::string& sourceAssignmentKeyPrefix) const {
  const auto& clips = playbackData->videoSegments();
  const auto cuts = stitchedCutsOf(resolvedLayout, *playbackData, session, target, dayOptimal);

  // Cuts from another recording than the main clip's cannot keep its framing.
  auto layout = resolvedLayout;
  if (!cuts.empty() && !identityFraming(layout)) {
    const SessionVideoSegment* main = session_video::sessionVideoSegmentMatchingSource(clips, layout.mainCameraSourceId);
    // A recording is identified by its group id, or by its local path when it has no group.
    // Without a main clip there is nothing to compare the cuts with, so the framing is reset.
    const std::optional<std::string> recording =
        main ? std::optional(main->groupId.empty() ? main->localPath : main->groupId) : std::nullopt;
    if (!recording || !stitchedCutsAllFrom(cuts, *recording)) {
      layout.mainCameraZoomScale = 1.0;
      layout.mainCameraPanX = 0.0;
      layout.mainCameraPanY = 0.0;
    }
  }

  VideoExportPrepareRequest request;
  request.layoutPayload = encodeLayoutPayload(layout);
  request.hasMapOverlay = hasChaseMapWidget(layout);
  request.audioSnapshots = audioSnapshotsFor(layout, *playbackData, session, dayOptimal);

  // Parts follow in the order caller's prefix, audio, framing, picture. The framing part is
  // written after the possible reset above, so a zoom of 1.5 that was reset to 1.0 leaves no trace
  // in the key.
  std::string keyPrefix = sourceAssignmentKeyPrefix;
  keyPrefix += audioKeyPartFor(request.audioSnapshots);
  if (!identityFraming(layout)) {
    keyPrefix += "framing-" + shortestDoubleText(layout.mainCameraZoomScale) + "_" +
                 shortestDoubleText(layout.mainCameraPanX) + "_" + shortestDoubleText(layout.mainCameraPanY) + ":";
  }
  keyPrefix += pictureKeyFor(cuts, layout, clips);
  request.metadata = buildMetadata(session, keyPrefix, overlay_layouts::layoutHasVisibleIntroTitle(layout), target);

  if (hasSectorStatusWidget(layout)) request.sectorTimingSnapshot = std::move(sectorTimingSnapshot);
  // cornerMarkers is a callable that may be empty; it is invoked only when a map will be drawn.
  if (request.hasMapOverlay && cornerMarkers) request.cornerMarkers = cornerMarkers();

  request.session = session;
  request.playbackData = playbackData;
  request.target = target;
  request.labels = labels;
  request.text = text;
  // layout and dayOptimal are moved from only here at the end, because the cuts, audio, key and
  // widget checks above still read them.
  request.layout = std::move(layout);
  request.destination = session_video::SessionVideoExportDestination::file;
  request.dayOptimal = std::move(dayOptimal);
  return request;
}

}  // namespace quorvane::video_export
