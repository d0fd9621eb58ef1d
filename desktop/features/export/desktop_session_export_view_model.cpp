#include "desktop/features/export/desktop_session_export_view_model.h"

#include <algorithm>

#include "core/features/overlay_layouts/domain/intro_title_timeline.h"
#include "core/features/session/domain/export_file_name.h"
#include "core/features/session/presentation/playback_corner_speed_markers.h"
#include "core/features/session/presentation/video_export_queue_coordinator.h"
#include "core/features/session/presentation/video_export_request_builder.h"
#include "core/features/session/presentation/video_export_request_hydrator.h"
#include "core/platform/async/settled.h"
#include "core/platform/logging/app_log.h"
#include "desktop/features/export/desktop_export_log.h"
#include "desktop/features/video_overlay/desktop_sector_timing.h"

namespace quorvane::desktop {

namespace {

using session_video::SessionVideoExportLapRange;
using session_video::SessionVideoExportTarget;
using session_video::SessionVideoExportTargetType;

}  // namespace

DesktopSessionExportViewModel::DesktopSessionExportViewModel(SessionRecordingSummary session,
                                                             std::shared_ptr<DesktopVideoExport> videoExport,
                                                             DesktopExportLayoutSnapshotFn layoutSnapshot,
                                                             Options options, QObject* parent)
    : QObject(parent),
      session_(std::move(session)),
      export_(std::move(videoExport)),
      layoutSnapshot_(std::move(layoutSnapshot)),
      lapRangeLaps_(SessionVideoExportLapRange::candidates(session_.laps)),
      includeInAndOutLaps_(options.includeInAndOutLaps),
      startWithIntroTitleChoice_(options.startWithIntroTitle) {}

DesktopSessionExportViewModel::~DesktopSessionExportViewModel() { *disposed_ = true; }

void DesktopSessionExportViewModel::dispose() { *disposed_ = true; }

void DesktopSessionExportViewModel::notify() {
  if (!*disposed_) emit changed();
}

// ---- The choice.

std::optional<SessionLapSummary> DesktopSessionExportViewModel::lapRangeFrom() const {
  if (chosenLapRangeFrom_) return chosenLapRangeFrom_;
  if (offersLapRange()) return lapRangeLaps_[0];
  return std::nullopt;
}

std::optional<SessionLapSummary> DesktopSessionExportViewModel::lapRangeTo() const {
  if (chosenLapRangeTo_) return chosenLapRangeTo_;
  if (offersLapRange()) return lapRangeLaps_[1];
  return std::nullopt;
}

std::optional<SessionVideoExportLapRange> DesktopSessionExportViewModel::lapRange() const {
  const auto from = lapRangeFrom();
  const auto to = lapRangeTo();
  if (!from || !to) return std::nullopt;
  return SessionVideoExportLapRange::spanning({*from, *to});
}

bool DesktopSessionExportViewModel::hasTimedLaps() const {
  return session_video::timedLapsExportWindow(session_.laps).has_value();
}

bool DesktopSessionExportViewModel::startWithIntroTitle() const {
  if (startWithIntroTitleChoice_) return *startWithIntroTitleChoice_;
  return layout_ && overlay_layouts::layoutHasVisibleIntroTitle(*layout_);
}

std::optional<std::int64_t> DesktopSessionExportViewModel::layoutIntroSeconds() const {
  if (!layout_) return std::nullopt;
  return overlay_layouts::layoutIntroTitleSeconds(*layout_);
}

void DesktopSessionExportViewModel::selectScope(std::optional<SessionLapSummary> lap, bool lapRange) {
  if (lap == selectedLap_ && lapRange == lapRangeChosen_) return;
  selectedLap_ = std::move(lap);
  lapRangeChosen_ = lapRange;
  enqueueFailed_ = false;
  notify();
  auto checking = refreshPreflight();
}

void DesktopSessionExportViewModel::selectWholeVideo() { selectScope(std::nullopt, false); }

void DesktopSessionExportViewModel::selectLap(const SessionLapSummary& lap) { selectScope(lap, false); }

void DesktopSessionExportViewModel::selectLapRange() {
  if (!offersLapRange()) return;
  selectScope(std::nullopt, true);
}

void DesktopSessionExportViewModel::setLapRangeFrom(const SessionLapSummary& lap) {
  const auto at = std::find(lapRangeLaps_.begin(), lapRangeLaps_.end(), lap);
  if (at == lapRangeLaps_.end() || at + 1 == lapRangeLaps_.end() || isEnqueuing_) return;
  const auto index = at - lapRangeLaps_.begin();
  const auto currentTo = lapRangeTo();
  chosenLapRangeFrom_ = lap;
  const auto toAt = currentTo ? std::find(lapRangeLaps_.begin(), lapRangeLaps_.end(), *currentTo) : lapRangeLaps_.end();
  if (toAt == lapRangeLaps_.end() || toAt - lapRangeLaps_.begin() <= index) chosenLapRangeTo_ = *(at + 1);
  lapRangeChanged();
}

void DesktopSessionExportViewModel::setLapRangeTo(const SessionLapSummary& lap) {
  const auto at = std::find(lapRangeLaps_.begin(), lapRangeLaps_.end(), lap);
  const auto from = lapRangeFrom();
  if (at == lapRangeLaps_.end() || !from || isEnqueuing_) return;
  const auto fromAt = std::find(lapRangeLaps_.begin(), lapRangeLaps_.end(), *from);
  if (at <= fromAt) return;
  chosenLapRangeTo_ = lap;
  lapRangeChanged();
}

void DesktopSessionExportViewModel::lapRangeChanged() {
  const auto range = lapRange();
  videoExportLog().debug("Export lap range chosen",
                    {{"session", session_.id},
                     {"first", range ? LogValue(range->firstLapNumber) : LogValue()},
                     {"last", range ? LogValue(range->lastLapNumber) : LogValue()}});
  if (lapRangeChosen_) {
    enqueueFailed_ = false;
    notify();
    auto checking = refreshPreflight();
    return;
  }
  selectScope(std::nullopt, true);
}

void DesktopSessionExportViewModel::setIncludeInAndOutLaps(bool value) {
  if (value == includeInAndOutLaps_ || isEnqueuing_) return;
  includeInAndOutLaps_ = value;
  enqueueFailed_ = false;
  notify();
  auto checking = refreshPreflight();
}

void DesktopSessionExportViewModel::setStartWithIntroTitle(bool value) {
  if (startWithIntroTitleChoice_ == value || isEnqueuing_) return;
  startWithIntroTitleChoice_ = value;
  enqueueFailed_ = false;
  videoExportLog().info("Export intro title chosen", {{"introTitle", value}});
  notify();
}

SessionVideoExportTarget DesktopSessionExportViewModel::target() const {
  const bool intro = startWithIntroTitle();
  if (lapRangeChosen_) {
    if (const auto range = lapRange()) {
      SessionVideoExportTarget target;
      target.type = SessionVideoExportTargetType::wholeVideo;
      target.lapRange = *range;
      target.includeInAndOutLaps = true;
      target.startWithIntroTitle = intro;
      return target;
    }
  }
  if (!selectedLap_) return SessionVideoExportTarget::wholeSession(includeInAndOutLaps_, session_.laps, intro);
  SessionVideoExportTarget target;
  target.type = SessionVideoExportTargetType::lap;
  target.lapNumber = selectedLap_->number;
  target.lapStartedAtMs = selectedLap_->startedAtMs;
  target.lapEndedAtMs = selectedLap_->endedAtMs;
  target.lapDurationMs = selectedLap_->durationMs;
  target.includeInAndOutLaps = true;
  target.startWithIntroTitle = intro;
  return target;
}

std::string DesktopSessionExportViewModel::suggestedFileName() const {
  return session::exportFileName(session_.id, target());
}

// ---- Preflight.

QCoro::Task<void> DesktopSessionExportViewModel::start() {
  auto disposed = disposed_;
  if (layoutSnapshot_) {
    auto snapshotting = settle(layoutSnapshot_());
    auto snapshot = co_await std::move(snapshotting);
    if (*disposed) co_return;
    if (!snapshot.failed()) layout_ = snapshot.value->layout;
    notify();
  }
  auto checking = refreshPreflight();
  co_await std::move(checking);
}

QCoro::Task<void> DesktopSessionExportViewModel::refreshPreflight() {
  auto disposed = disposed_;
  auto videoExport = export_;  // the preflight lives as long as its run, whatever becomes of this model
  const int generation = ++preflightGeneration_;
  isChecking_ = true;
  notify();
  const SessionVideoExportTarget target = this->target();
  auto checking = settle(videoExport->preflight().check(session_, target));
  auto checked = co_await std::move(checking);
  std::optional<DesktopVideoExportBlocker> blocker;
  std::optional<LinkedFootageUnavailability> missing;
  bool timedLapsUnfilmed = false;
  if (checked.failed()) {
    videoExportLog().reportable(checked.error, StackTrace{}, "export_preflight_failed");
    blocker = DesktopVideoExportBlocker::noLinkedFootage;
  } else {
    blocker = checked.value->blocker;
    timedLapsUnfilmed = checked.value->timedLapsUnfilmed(target);
    if (*disposed) co_return;
    auto explaining = videoExport->preflight().explainMissingSources(*checked.value);
    missing = co_await std::move(explaining);
  }
  if (*disposed || generation != preflightGeneration_) co_return;
  blocker_ = blocker;
  missingSource_ = missing;
  timedLapsUnfilmed_ = timedLapsUnfilmed;
  isChecking_ = false;
  notify();
}

// ---- Queueing.

QCoro::Task<std::optional<std::string>> DesktopSessionExportViewModel::enqueue(
    DesktopSaveChooser chooseFile, session::SessionVideoOverlayLabels labels,
    session_video::SessionVideoExportJobText jobText) {
  if (isEnqueuing_) co_return std::nullopt;
  auto disposed = disposed_;
  isEnqueuing_ = true;
  enqueueFailed_ = false;
  notify();
  auto chosen = std::make_shared<std::optional<DesktopSaveChoice>>();
  auto running = settle(runEnqueue(std::move(chooseFile), std::move(labels), std::move(jobText), chosen));
  auto ran = co_await std::move(running);
  std::optional<std::string> entryId;
  if (ran.failed()) {
    videoExportLog().reportable(ran.error, StackTrace{}, "export_enqueue_failed");
    if (!*disposed) enqueueFailed_ = true;
  } else {
    entryId = *ran.value;
  }
  // Nothing queued: the empty file the save panel left goes again.
  if (!entryId && *chosen) releaseDesktopSaveChoice(**chosen);
  if (*disposed) co_return entryId;
  isEnqueuing_ = false;
  notify();
  co_return entryId;
}

QCoro::Task<std::optional<std::string>> DesktopSessionExportViewModel::runEnqueue(
    DesktopSaveChooser chooseFile, session::SessionVideoOverlayLabels labels,
    session_video::SessionVideoExportJobText jobText, std::shared_ptr<std::optional<DesktopSaveChoice>> chosen) {
  auto disposed = disposed_;
  auto videoExport = export_;
  auto layoutSnapshot = layoutSnapshot_;
  const SessionVideoExportTarget target = this->target();
  const SessionRecordingSummary session = session_;

  auto loading = session::loadVideoExportPlaybackData(videoExport->streams(), session, videoExport->units(),
                                                      videoExport->links());
  const session::SessionPlaybackData::Ptr playback = co_await std::move(loading);
  DesktopExportLayoutSnapshot snapshot;
  if (layoutSnapshot) {
    auto snapshotting = layoutSnapshot();
    snapshot = co_await std::move(snapshotting);
  }
  if (!snapshot.layout) snapshot.layout = std::make_shared<overlay_layouts::SessionVideoLayoutDocument>();
  const auto layout =
      videoExport->builder()->resolveExportLayout(snapshot.composition, *snapshot.layout, *playback,
                                                  target.startWithIntroTitle);

  auto checking = videoExport->preflight().check(session, target, layout.mainCameraSourceId, playback);
  const DesktopVideoExportPreflightResult checked = co_await std::move(checking);
  if (checked.blocker) {
    auto explaining = videoExport->preflight().explainMissingSources(checked);
    auto missing = co_await std::move(explaining);
    if (!*disposed) {
      blocker_ = checked.blocker;
      missingSource_ = missing;
      timedLapsUnfilmed_ = checked.timedLapsUnfilmed(target);
    }
    co_return std::nullopt;
  }

  auto choosing = chooseFile(session::exportFileName(session.id, target));
  *chosen = co_await std::move(choosing);
  if (!*chosen) {
    videoExportLog().info("Export abandoned at the save panel.", {{"session", session.id},
                                                             {"target", std::string(nameOf(target.type))},
                                                             {"day_optimal", false}});
    co_return std::nullopt;
  }

  std::optional<session_video::SessionVideoSectorTimingSnapshot> sectorTiming;
  if (session::VideoExportRequestBuilder::hasSectorStatusWidget(layout)) {
    auto resolving = resolveDesktopSectorTimingSnapshot("desktop.video_export", playback, session);
    const auto timing = co_await std::move(resolving);
    sectorTiming = timing.snapshot;
  }
  const auto cornerMarkers = [playback] {
    const auto& positioned = playback->positionedGpsSamples();
    if (!positioned || positioned->size() < 3) return std::vector<corners::CornerSpeedMarker>{};
    return session::detectCornerSpeedMarkersForPlayback(*playback, positioned, false);
  };
  auto request = videoExport->builder()->buildRequest(cornerMarkers, layout, labels, playback, sectorTiming, session,
                                                      target, jobText);
  const std::string entryId = videoExport->queue()->enqueue(std::move(request));
  if (entryId.empty()) throw std::runtime_error("The export queue accepts no more work.");
  auto recording = videoExport->destinations()->record(entryId, (*chosen)->path.string());
  co_await std::move(recording);
  const auto range = target.lapRange;
  videoExportLog().info("Export handed to the queue.",
                   {{"session", session.id},
                    {"target", std::string(nameOf(target.type))},
                    {"timed_laps_only", target.type == SessionVideoExportTargetType::wholeVideo &&
                                            !target.includeInAndOutLaps},
                    {"lap_range_first", range ? LogValue(range->firstLapNumber) : LogValue()},
                    {"lap_range_last", range ? LogValue(range->lastLapNumber) : LogValue()},
                    {"day_optimal", false}});
  std::optional<std::string> queued = entryId;
  co_return queued;
}

}  // namespace quorvane::desktop
