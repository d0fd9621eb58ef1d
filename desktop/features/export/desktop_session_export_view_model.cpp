/*
 * Holds the choices for one session's video export, checks whether the chosen footage can be
 * exported, and hands the finished request to the export queue. The setters change the choice,
 * target() turns it into one export target, refreshPreflight() judges that target, and enqueue()
 * checks again, asks for a file name and queues the work. start() reads the layout before the
 * first check and can set the search for optimal laps going beside it. Long work runs in
 * coroutines that may outlive this object, so they hold copies of what they need and test the
 * shared disposed flag after a wait before they touch a member. Stream loads and the day's optimal
 * preparation are kept as shared futures, so callers that overlap wait for one run.
 */
#include "desktop/features/export/desktop_session_export_view_model.h"

#include <algorithm>

#include "core/features/gps/domain/gps_delivery_lag.h"
#include "core/features/overlay_layouts/domain/intro_title_timeline.h"
#include "core/features/session_audio/data/session_audio_export_preparer.h"
#include "core/features/session_audio/data/session_audio_runtime.h"
#include "core/features/session_export/domain/export_file_name.h"
#include "core/features/playback/presentation/playback_corner_speed_markers.h"
#include "core/features/video_export/presentation/video_export_queue_coordinator.h"
#include "core/features/video_export/presentation/video_export_request_builder.h"
#include "core/features/video_export/presentation/video_export_request_hydrator.h"
#include "core/platform/async/settled.h"
#include "core/platform/logging/app_log.h"
#include "desktop/features/export/desktop_export_log.h"
#include "core/features/lap_timing/domain/day_optimal_lap_scope.h"
#include "core/features/tracks/data/runtime_track_catalog.h"
#include "core/platform/observability/app_observability.h"
#include "core/platform/observability/performance_monitor.h"
#include "desktop/features/session_video/desktop_sector_timing.h"

namespace quorvane::desktop {

namespace {

using session_video::SessionVideoExportDestination;
using session_video::SessionVideoSegment;
using session_video::SessionVideoExportLapRange;
using session_video::SessionVideoExportTarget;
using session_video::SessionVideoExportTargetType;

}  // namespace

// The returned function holds its own composition and layout, so it can be called after the
// snapshot is gone. A snapshot without a layout is read as a default document, which lets the
// function dereference the layout without a test.
DesktopVideoExportPreflight::MainCameraOf desktopExportMainCameraOf(const DesktopExportLayoutSnapshot& snapshot,
                                                                    std::optional<bool> startWithIntroTitle) {
  const auto layout = snapshot.layout ? snapshot.layout : std::make_shared<overlay_layouts::SessionVideoLayoutDocument>();
  return [composition = snapshot.composition, layout, startWithIntroTitle](const std::vector<SessionVideoSegment>& clips) {
    return video_export::VideoExportRequestBuilder::exportMainCameraSourceId(composition, *layout, clips,
                                                                            startWithIntroTitle);
  };
}

// The lap range candidates come from session_, as the parameter has been moved from by then.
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
      startWithIntroTitleChoice_(options.startWithIntroTitle) {
  // Only noted here. findOptimalLaps() selects it once it knows which optimal laps are on offer.
  initialOptimal_ = options.initialOptimal;
}

// Running coroutines share the flag's ownership, so they can still read it after this object is
// destroyed. It is the one thing they may ask before using `this`.
DesktopSessionExportViewModel::~DesktopSessionExportViewModel() { *disposed_ = true; }

// Has the same effect while the object still exists: changed() is no longer emitted and running
// work stops writing its results here.
void DesktopSessionExportViewModel::dispose() { *disposed_ = true; }

void DesktopSessionExportViewModel::notify() {
  if (!*disposed_) emit changed();
}

// ---- The choice.

std::optional<SessionLapSummary> DesktopSessionExportViewModel::lapRangeFrom() const {
  // Until a start is chosen, the range begins at the first candidate, and lapRangeTo() ends it at
  // the second. With candidates 1 to 5 and no choice, the range is laps 1 to 2. offersLapRange()
  // is asked before the list is indexed.
  if (chosenLapRangeFrom_) return chosenLapRangeFrom_;
  if (offersLapRange()) return lapRangeLaps_[0];
  return std::nullopt;
}

std::optional<SessionLapSummary> DesktopSessionExportViewModel::lapRangeTo() const {
  if (chosenLapRangeTo_) return chosenLapRangeTo_;
  if (offersLapRange()) return lapRangeLaps_[1];
  return std::nullopt;
}

// There is a range only when both ends are known. target() relies on the empty answer to fall back
// to another kind of target.
std::optional<SessionVideoExportLapRange> DesktopSessionExportViewModel::lapRange() const {
  const auto from = lapRangeFrom();
  const auto to = lapRangeTo();
  if (!from || !to) return std::nullopt;
  return SessionVideoExportLapRange::spanning({*from, *to});
}

bool DesktopSessionExportViewModel::hasTimedLaps() const {
  return session_video::timedLapsExportWindow(session_.laps).has_value();
}

// An explicit choice wins over the layout, even when it is false. Without one, the intro title is
// on when the layout shows it, and off until start() has read a layout.
bool DesktopSessionExportViewModel::startWithIntroTitle() const {
  if (startWithIntroTitleChoice_) return *startWithIntroTitleChoice_;
  return layout_ && overlay_layouts::layoutHasVisibleIntroTitle(*layout_);
}

std::optional<std::int64_t> DesktopSessionExportViewModel::layoutIntroSeconds() const {
  if (!layout_) return std::nullopt;
  return overlay_layouts::layoutIntroTitleSeconds(*layout_);
}

// The one place where the kind of export changes. Callers set at most one of the three arguments,
// and with none set the choice is the whole video, so picking one kind clears the others.
void DesktopSessionExportViewModel::selectScope(std::optional<SessionLapSummary> lap,
                                                std::optional<DesktopOptimalExportScope> optimal, bool lapRange) {
  // Picking the current choice again starts no new check and leaves an earlier queueing failure on
  // show.
  if (lap == selectedLap_ && optimal == selectedOptimal_ && lapRange == lapRangeChosen_) return;
  selectedLap_ = std::move(lap);
  selectedOptimal_ = optimal;
  lapRangeChosen_ = lapRange;
  enqueueFailed_ = false;
  notify();
  // The check goes on after this returns. Its findings arrive later with another changed signal,
  // and until then isChecking_ is true.
  auto checking = refreshPreflight();
}

void DesktopSessionExportViewModel::selectWholeVideo() { selectScope(std::nullopt, std::nullopt, false); }

void DesktopSessionExportViewModel::selectLap(const SessionLapSummary& lap) { selectScope(lap, std::nullopt, false); }

void DesktopSessionExportViewModel::selectLapRange() {
  if (!offersLapRange()) return;
  selectScope(std::nullopt, std::nullopt, true);
}

void DesktopSessionExportViewModel::selectOptimalLap() {
  // The plan comes from findOptimalLaps(), so this does nothing until that search has found one.
  if (!optimalLapPlan_) return;
  selectScope(std::nullopt, DesktopOptimalExportScope::sessionOptimal, false);
}

void DesktopSessionExportViewModel::selectDayOptimal() {
  if (!offersDayOptimal_) return;
  selectScope(std::nullopt, DesktopOptimalExportScope::dayOptimal, false);
}

void DesktopSessionExportViewModel::setLapRangeFrom(const SessionLapSummary& lap) {
  const auto at = std::find(lapRangeLaps_.begin(), lapRangeLaps_.end(), lap);
  // The last candidate cannot start a range, as no lap is left to end it. Changes are also refused
  // while an export is being queued.
  if (at == lapRangeLaps_.end() || at + 1 == lapRangeLaps_.end() || isEnqueuing_) return;
  const auto index = at - lapRangeLaps_.begin();
  const auto currentTo = lapRangeTo();
  chosenLapRangeFrom_ = lap;
  const auto toAt = currentTo ? std::find(lapRangeLaps_.begin(), lapRangeLaps_.end(), *currentTo) : lapRangeLaps_.end();
  // The end is kept if it still lies after the new start, and otherwise moves to the next
  // candidate. With laps 1 to 5, moving the start to 3 turns the range 1 to 2 into 3 to 4, while 1
  // to 5 becomes 3 to 5.
  if (toAt == lapRangeLaps_.end() || toAt - lapRangeLaps_.begin() <= index) chosenLapRangeTo_ = *(at + 1);
  lapRangeChanged();
}

void DesktopSessionExportViewModel::setLapRangeTo(const SessionLapSummary& lap) {
  const auto at = std::find(lapRangeLaps_.begin(), lapRangeLaps_.end(), lap);
  const auto from = lapRangeFrom();
  if (at == lapRangeLaps_.end() || !from || isEnqueuing_) return;
  const auto fromAt = std::find(lapRangeLaps_.begin(), lapRangeLaps_.end(), *from);
  // An end at or before the start is refused and the start stays where it is, unlike
  // setLapRangeFrom(), which moves the other end along.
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
  // With the lap range already chosen, selectScope() would see no change and return, so the new
  // ends are announced and checked here.
  if (lapRangeChosen_) {
    enqueueFailed_ = false;
    notify();
    auto checking = refreshPreflight();
    return;
  }
  // Moving an end also picks the lap range as the thing to export.
  selectScope(std::nullopt, std::nullopt, true);
}

void DesktopSessionExportViewModel::setIncludeInAndOutLaps(bool value) {
  if (value == includeInAndOutLaps_ || isEnqueuing_) return;
  includeInAndOutLaps_ = value;
  enqueueFailed_ = false;
  notify();
  // The in and out laps are part of the whole-session target, so what was found for the old target
  // no longer answers for the new one.
  auto checking = refreshPreflight();
}

void DesktopSessionExportViewModel::setDestination(SessionVideoExportDestination destination) {
  // The destination is not part of target(), so no new check follows.
  if (destination == destination_ || isEnqueuing_) return;
  destination_ = destination;
  enqueueFailed_ = false;
  notify();
}

void DesktopSessionExportViewModel::setStartWithIntroTitle(bool value) {
  // An unset choice equals neither true nor false, so the first call is stored even when it
  // repeats the layout's default. Choosing false then holds although a layout read later shows an
  // intro title.
  if (startWithIntroTitleChoice_ == value || isEnqueuing_) return;
  startWithIntroTitleChoice_ = value;
  enqueueFailed_ = false;
  videoExportLog().info("Export intro title chosen", {{"introTitle", value}});
  notify();
}

// Turns the current choice into one target, trying the lap range first, then an optimal lap, then
// a single lap, and at last the whole session. Each branch also carries the intro title choice.
SessionVideoExportTarget DesktopSessionExportViewModel::target() const {
  const bool intro = startWithIntroTitle();
  if (lapRangeChosen_) {
    if (const auto range = lapRange()) {
      SessionVideoExportTarget target;
      // A lap range travels as a whole-video target with lapRange set, so code that reads a target
      // has to look at lapRange as well as at the type.
      target.type = SessionVideoExportTargetType::wholeVideo;
      target.lapRange = *range;
      // The range sets the bounds by itself. With false here, the log line in runEnqueue() would
      // count this target as timed laps only.
      target.includeInAndOutLaps = true;
      target.startWithIntroTitle = intro;
      return target;
    }
  }
  // An optimal scope whose plan is missing falls through to the lap or whole-video target.
  if (selectedOptimal_ == DesktopOptimalExportScope::sessionOptimal && optimalLapPlan_) {
    return optimalLapPlan_->exportTarget().withStartWithIntroTitle(intro);
  }
  // A preparation can exist without a plan, for instance when the day's analysis gave a reason
  // against it. The target then falls through like that of a missing session plan.
  if (selectedOptimal_ == DesktopOptimalExportScope::dayOptimal && preparation_ && preparation_->plan) {
    return preparation_->plan->exportTarget().withStartWithIntroTitle(intro);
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

// The day's optimal lap is passed as a flag of its own, since the target alone may be the fallback
// one. The start time is given as local time.
std::string DesktopSessionExportViewModel::suggestedFileName() const {
  return session_export::exportSuggestedFileName(session_.trackName, session_.startedAt.toLocal(), target(),
                                          selectedOptimal_ == DesktopOptimalExportScope::dayOptimal);
}

// ---- Preflight.

namespace {

// What no camera films of a lap or lap range, from the start of the lap or of the range's first lap.
std::vector<video_export::TelemetrySpan> unfilmedFromWindowStart(const DesktopVideoExportPreflightResult& checked,
                                                                 const SessionVideoExportTarget& target) {
  // Spans arrive counted from the start of the session. For a lap that starts at 60000 ms, a gap
  // from 65000 to 70000 becomes 5000 to 10000. A target without lap or range subtracts 0 and keeps
  // session time.
  const std::int64_t windowStart = target.lapRange ? target.lapRange->startedAtMs : target.lapStartedAtMs.value_or(0);
  std::vector<video_export::TelemetrySpan> spans;
  for (const auto& span : checked.unfilmed) spans.push_back({span.startMs - windowStart, span.endMs - windowStart});
  return spans;
}

// Where each camera stops and the next films on, from the same start.
std::vector<session_video::SessionVideoCameraHandover> handoversFromWindowStart(
    const DesktopVideoExportPreflightResult& checked, const SessionVideoExportTarget& target) {
  // Only the two times move, and the other fields of each handover stay as the check gave them.
  // With a window start of 60000, a camera that ends at 90000 and a next one that starts at 92000
  // become 30000 and 32000.
  const std::int64_t windowStart = target.lapRange ? target.lapRange->startedAtMs : target.lapStartedAtMs.value_or(0);
  auto handovers = checked.handovers;
  for (auto& handover : handovers) {
    handover.fromEndMs -= windowStart;
    handover.toStartMs -= windowStart;
  }
  return handovers;
}

// What the export hears where `standIn` shows: the same rules the export's mix lays its sound by, on the mix the
// export would capture now.
QCoro::Task<DesktopSessionExportViewModel::StandInSound> standInSoundOf(
    std::shared_ptr<video_export::VideoExportRequestBuilder> builder, SessionRecordingSummary session,
    std::string mainCameraSourceId, std::vector<SessionVideoSegment> segments, std::string standIn,
    SessionVideoExportTarget target, std::int64_t sessionLengthMs) {
  DesktopSessionExportViewModel::StandInSound sound;
  // Without a builder or its audio runtime there is nothing to ask, and the default answer goes
  // back.
  if (!builder || !builder->audioRuntime()) co_return sound;
  std::optional<Json> snapshot;
  try {
    snapshot = builder->capturedAudioOf(mainCameraSourceId, segments, session);
  } catch (const std::exception& error) {
    // The export refuses the same document: its failure says so then.
    videoExportLog().debug("Export dialog could not read the session's mix", {{"error", std::string(error.what())}});
    co_return sound;
  }
  session_audio::SessionAudioExportBackground background;
  std::string standInPath;
  for (const auto& segment : segments) {
    // A clip can name the main camera by its group or by its source. Either match adds the clip's
    // whole group to the background, and its file only when it has a local path.
    if (segment.groupId == mainCameraSourceId || segment.sourceId == mainCameraSourceId) {
      background.groupIds.insert(segment.groupId);
      if (!segment.localPath.empty()) background.files.insert(segment.localPath);
    }
    if (segment.groupId == standIn && standInPath.empty()) standInPath = segment.localPath;
  }
  bool hasSound = true;
  if (!standInPath.empty()) {
    auto probing = settle(builder->audioRuntime()->decoder()->probe(standInPath));
    auto probed = co_await std::move(probing);
    hasSound = probed.failed() || !probed.value->empty();
  }
  // A lap or a lap range is heard within its own bounds, and any other target from 0 to the
  // session's length. The lap times in `from` and `to` are used only when this is true.
  const bool lapWindow = target.lapRange || target.type == session_video::SessionVideoExportTargetType::lap;
  const std::int64_t from = target.lapRange ? target.lapRange->startedAtMs : target.lapStartedAtMs.value_or(0);
  const std::int64_t to = target.lapRange ? target.lapRange->endedAtMs : target.lapEndedAtMs.value_or(sessionLengthMs);
  const auto heard = session_audio::SessionAudioExportPreparer::standInSoundOf(
      snapshot, background, standIn, hasSound, gps::sessionPhoneClockLagMs(session.id), lapWindow ? from : 0,
      lapWindow ? to : sessionLengthMs);
  sound.ownSound = heard.ownSound;
  for (const auto& [start, end] : heard.backgroundHeardMs) {
    // The answer is in session time and is moved to the start of the window: with a lap from
    // 60000, sound heard from 62000 to 64000 becomes 2000 to 4000.
    sound.backgroundHeard.push_back(lapWindow ? video_export::TelemetrySpan{start - from, end - from}
                                              : video_export::TelemetrySpan{start, end});
  }
  co_return sound;
}

}  // namespace

QCoro::Task<void> DesktopSessionExportViewModel::start(bool withOptimalLaps) {
  auto disposed = disposed_;
  // The search for optimal laps runs beside the first check and is not waited for, so its results
  // can arrive after start() has finished.
  if (withOptimalLaps) auto resolving = resolveOptimalLaps();
  if (layoutSnapshot_) {
    auto snapshotting = settle(layoutSnapshot_());
    auto snapshot = co_await std::move(snapshotting);
    // The object may have gone during the wait. The local copy of the flag can still be read then,
    // the members cannot.
    if (*disposed) co_return;
    // A layout that could not be read does not stop the dialog: the fields keep what they had and
    // the check below still runs.
    if (!snapshot.failed()) {
      layout_ = snapshot.value->layout;
      composition_ = snapshot.value->composition;
    }
    notify();
  }
  auto checking = refreshPreflight();
  co_await std::move(checking);
}

// Checks the present choice and publishes the findings in one step. Calls may overlap, and only
// the latest one publishes.
QCoro::Task<void> DesktopSessionExportViewModel::refreshPreflight() {
  auto disposed = disposed_;
  auto videoExport = export_;  // the preflight lives as long as its run, whatever becomes of this model
  // Each run takes the next number and compares it at the end. If run 1 is still waiting when a
  // new pick starts run 2, run 1 finds 2 in the field and drops its findings, whichever of them
  // finishes first.
  const int generation = ++preflightGeneration_;
  const auto optimal = selectedOptimal_;
  const bool dayOptimal = optimal == DesktopOptimalExportScope::dayOptimal;
  isChecking_ = true;
  notify();
  // Read once, before the first wait, so the check and the later sums judge the same target even
  // if the choice changes meanwhile.
  const SessionVideoExportTarget target = this->target();
  const SessionRecordingSummary session = session_;
  // The export draws the Background the composition and layout name; the check says when another camera stands in.
  const DesktopVideoExportPreflight::MainCameraOf mainCameraOf =
      desktopExportMainCameraOf({composition_, layout_}, target.startWithIntroTitle);
  auto checking = settleAction([&]() -> QCoro::Task<DesktopVideoExportPreflightResult> {
    if (!dayOptimal) {
      // The page's summary may still hold the alignment from before a sync it has not shown yet.
      auto reading = videoExport->withStoredAlignment(session);
      const SessionRecordingSummary stored = co_await std::move(reading);
      auto plain = videoExport->preflight().check(stored, target, mainCameraOf);
      co_return co_await std::move(plain);
    }
    // The check needs the day's composite, so it waits for the preparation. Picking the day's
    // optimal lap is therefore what starts that work, or joins a run already under way.
    auto preparing = prepareDayOptimal();
    auto preparation = co_await std::move(preparing);
    auto composite = videoExport->preflight().checkDayOptimal(session, std::move(preparation));
    co_return co_await std::move(composite);
  });
  auto checked = co_await std::move(checking);
  // Findings gather in locals until the end, so the dialog does not see the blocker of one target
  // beside the gaps of another.
  std::optional<DesktopVideoExportBlocker> blocker;
  std::optional<LinkedFootageUnavailability> missing;
  bool timedLapsUnfilmed = false;
  std::vector<video_export::TelemetrySpan> unfilmed;
  std::vector<session_video::SessionVideoCameraHandover> handovers;
  std::optional<std::string> standIn;
  std::vector<SessionVideoSegment> segments;
  if (checked.failed()) {
    videoExportLog().reportable(checked.error, StackTrace{}, "export_preflight_failed");
    // A check that threw counts as a blocker, so an export whose footage could not be judged is
    // not shown as ready.
    blocker = dayOptimal ? DesktopVideoExportBlocker::optimalLapUnavailable : DesktopVideoExportBlocker::noLinkedFootage;
  } else {
    blocker = checked.value->blocker;
    timedLapsUnfilmed = !dayOptimal && checked.value->timedLapsUnfilmed(target);
    // For the day's optimal lap these locals stay empty, and publishing them clears what a check
    // of another target left behind.
    if (!dayOptimal) {
      unfilmed = unfilmedFromWindowStart(*checked.value, target);
      handovers = handoversFromWindowStart(*checked.value, target);
      standIn = checked.value->standInClipGroupId;
      segments = checked.value->segments;
    }
    if (*disposed) co_return;
    auto explaining = videoExport->preflight().explainMissingSources(*checked.value);
    missing = co_await std::move(explaining);
  }
  StandInSound standInSound;
  if (standIn && !blocker) {
    const std::string main = mainCameraOf(segments);
    // The difference is in microseconds and is divided down to milliseconds, the unit of the lap
    // times: 90000000 becomes 90000.
    const std::int64_t sessionLength =
        (session.stoppedAtUtc().microsecondsSinceEpoch() - session.startedAtUtc().microsecondsSinceEpoch()) / 1000;
    auto hearing = standInSoundOf(videoExport->builder(), session, main, segments, *standIn, target, sessionLength);
    standInSound = co_await std::move(hearing);
  }
  // A run that was overtaken also leaves isChecking_ as it is, since the newer run is still
  // checking and will clear it.
  if (*disposed || generation != preflightGeneration_) co_return;
  blocker_ = blocker;
  missingSource_ = missing;
  timedLapsUnfilmed_ = timedLapsUnfilmed;
  unfilmedSpans_ = std::move(unfilmed);
  cameraHandovers_ = std::move(handovers);
  standInClipGroupId_ = std::move(standIn);
  standInSound_ = std::move(standInSound);
  checkedSegments_ = std::move(segments);
  isChecking_ = false;
  notify();
}

// ---- Queueing.

QCoro::Task<std::optional<std::string>> DesktopSessionExportViewModel::enqueue(
    DesktopSaveChooser chooseFile, video_overlay::SessionVideoOverlayLabels labels,
    session_video::SessionVideoExportJobText jobText) {
  // One queueing at a time: a second call while the first waits, perhaps on the save panel,
  // returns none and changes nothing.
  if (isEnqueuing_) co_return std::nullopt;
  // The day's optimal lap goes only once it is prepared.
  if (selectedOptimal_ == DesktopOptimalExportScope::dayOptimal && !preparation_) co_return std::nullopt;
  auto disposed = disposed_;
  // The local copy keeps the claims within reach for the release below, even if this object goes
  // away during the waits.
  const auto claims = export_ ? export_->destinations() : nullptr;
  isEnqueuing_ = true;
  enqueueFailed_ = false;
  takenName_.reset();
  nameTooLong_.reset();
  notify();
  // The choice sits outside runEnqueue(), so it is still known here when that throws. Returned as
  // a plain result, it would be lost together with the claim to be given back.
  auto chosen = std::make_shared<std::optional<DesktopSaveChoice>>();
  auto running = settle(runEnqueue(std::move(chooseFile), std::move(labels), std::move(jobText), chosen));
  auto ran = co_await std::move(running);
  std::optional<std::string> entryId;
  std::optional<std::filesystem::path> taken;
  std::optional<FileNameTooLong> tooLong;
  if (ran.failed()) {
    try {
      // The stored error is thrown again so that its type can sort it. A taken name and a name too
      // long are refusals the user can answer with another name, and are logged as information;
      // anything else is reported as a failure.
      std::rethrow_exception(ran.error);
    } catch (const DesktopSaveNameTaken& refused) {
      taken = refused.path;
      videoExportLog().info("Export refused the chosen name: a partial file it did not make stands beside it.");
    } catch (const FileNameTooLong& refused) {
      tooLong = refused;
      videoExportLog().info("Export refused the chosen name: the file system cannot hold it.",
                            {{"part", refused.part == FileNamePart::name ? "name" : "path"},
                             {"bytes", static_cast<std::int64_t>(refused.bytes)},
                             {"limit", static_cast<std::int64_t>(refused.limit)}});
    } catch (...) {
      videoExportLog().reportable(ran.error, StackTrace{}, "export_enqueue_failed", std::nullopt,
                                  withExportFailure({}, ran.error));
    }
    if (!*disposed) {
      // The general failure is set only when neither refusal applies, so one attempt does not show
      // two reasons.
      enqueueFailed_ = !taken && !tooLong;
      takenName_ = taken;
      nameTooLong_ = tooLong;
    }
  } else {
    entryId = *ran.value;
  }
  // Nothing queued: the claim the save panel made is given back.
  if (!entryId && *chosen) {
    // This comes before the disposed test, so the name is given back also when the dialog was
    // closed meanwhile.
    auto releasing = settle(releaseDesktopSaveChoice(claims, **chosen));
    co_await std::move(releasing);
  }
  // The entry id is returned even when this object is gone, because the queued export goes on
  // without it.
  if (*disposed) co_return entryId;
  isEnqueuing_ = false;
  notify();
  co_return entryId;
}

QCoro::Task<std::optional<std::string>> DesktopSessionExportViewModel::runEnqueue(
    DesktopSaveChooser chooseFile, video_overlay::SessionVideoOverlayLabels labels,
    session_video::SessionVideoExportJobText jobText, std::shared_ptr<std::optional<DesktopSaveChoice>> chosen) {
  // Does the work of enqueue() in a fixed order: load, check, ask for the name, build, queue. It
  // returns none when a blocker stands or the save panel is dismissed, and throws on other
  // failures. The choice is copied here, before the first wait, and later steps touch members only
  // after testing the flag.
  auto disposed = disposed_;
  auto videoExport = export_;
  auto layoutSnapshot = layoutSnapshot_;
  const SessionVideoExportTarget target = this->target();
  const bool dayOptimal = selectedOptimal_ == DesktopOptimalExportScope::dayOptimal;
  const SessionVideoExportDestination destination = destination_;
  const std::optional<video_export::DayOptimalVideoExportPreparation> preparation = dayOptimal ? preparation_ : std::nullopt;
  // The check and the render place the clips by the alignment stored with them, as the dialog's check did.
  auto reading = videoExport->withStoredAlignment(session_);
  const SessionRecordingSummary session = co_await std::move(reading);

  auto loading = video_export::loadVideoExportPlaybackData(videoExport->streams(), session, videoExport->units(),
                                                      videoExport->links());
  const playback::SessionPlaybackData::Ptr playback = co_await std::move(loading);
  DesktopExportLayoutSnapshot snapshot;
  if (layoutSnapshot) {
    auto snapshotting = layoutSnapshot();
    // The layout is read afresh, so the export takes it as it is now and not as it was when the
    // dialog opened. Unlike in start(), an error here ends the attempt.
    snapshot = co_await std::move(snapshotting);
  }
  if (!snapshot.layout) snapshot.layout = std::make_shared<overlay_layouts::SessionVideoLayoutDocument>();
  const auto layout =
      videoExport->builder()->resolveExportLayout(snapshot.composition, *snapshot.layout, *playback,
                                                  target.startWithIntroTitle);

  // The check runs again, this time on the resolved layout, because the footage may have changed
  // since the dialog's last check. It comes before the save panel, so no name is asked for an
  // export that cannot go.
  DesktopVideoExportPreflightResult checked;
  if (preparation) {
    auto checking = videoExport->preflight().checkDayOptimal(session, *preparation, layout);
    checked = co_await std::move(checking);
  } else {
    auto checking = videoExport->preflight().check(session, target, layout.mainCameraSourceId, playback);
    checked = co_await std::move(checking);
  }
  if (checked.blocker) {
    auto explaining = videoExport->preflight().explainMissingSources(checked);
    auto missing = co_await std::move(explaining);
    // The new findings replace the old ones, so the dialog shows why nothing was queued. Returning
    // none is not an error, and enqueue() leaves its failure mark unset.
    if (!*disposed) {
      blocker_ = checked.blocker;
      missingSource_ = missing;
      timedLapsUnfilmed_ = !dayOptimal && checked.timedLapsUnfilmed(target);
      unfilmedSpans_ = dayOptimal ? std::vector<video_export::TelemetrySpan>{} : unfilmedFromWindowStart(checked, target);
      cameraHandovers_ = dayOptimal ? std::vector<session_video::SessionVideoCameraHandover>{}
                                    : handoversFromWindowStart(checked, target);
      if (!dayOptimal) checkedSegments_ = checked.segments;
      standInClipGroupId_.reset();
    }
    co_return std::nullopt;
  }

  // The videos folder needs no file: the host copies the finished video there.
  const bool toVideosFolder = destination == SessionVideoExportDestination::photos;
  if (!toVideosFolder) {
    auto choosing =
        chooseFile(session_export::exportSuggestedFileName(session.trackName, session.startedAt.toLocal(), target, dayOptimal));
    *chosen = co_await std::move(choosing);
  }
  if (!toVideosFolder && !*chosen) {
    videoExportLog().info("Export abandoned at the save panel.", {{"session", session.id},
                                                             {"target", std::string(nameOf(target.type))},
                                                             {"day_optimal", dayOptimal}});
    co_return std::nullopt;
  }

  if (preparation) {
    auto building = video_export::buildDayOptimalVideoExportRequest(
        session, playback, std::make_shared<overlay_layouts::SessionVideoLayoutDocument>(layout), labels, *preparation,
        *videoExport->builder(), jobText);
    auto request = co_await std::move(building);
    // No request at this point becomes an error. Returning none would look like a dismissed save
    // panel, and nothing would tell the user.
    if (!request) throw std::runtime_error("The day's optimal lap gave no export request.");
    // Set before the request is moved into the queue, as it cannot be reached from here
    // afterwards.
    request->destination = destination;
    const std::string entryId = videoExport->queue()->enqueue(std::move(*request));
    if (entryId.empty()) throw std::runtime_error("The export queue accepts no more work.");
    if (*chosen) {
      // The chosen path is filed under the entry id, so it can be recorded only after the queue
      // has given one. An export to the videos folder has no choice and records nothing.
      auto recording = videoExport->destinations()->record(entryId, (*chosen)->path.string());
      co_await std::move(recording);
    }
    videoExportLog().info("Export handed to the queue.",
                          {{"session", session.id},
                           {"target", std::string(nameOf(target.type))},
                           {"timed_laps_only", false},
                           {"lap_range_first", LogValue()},
                           {"lap_range_last", LogValue()},
                           {"day_optimal", true},
                           {"contributors", preparation->contributingSessionCount()}});
    std::optional<std::string> queued = entryId;
    co_return queued;
  }

  // Sector timing is worked out only when the layout has a widget that shows sector status.
  // Otherwise the request gets none.
  std::optional<session_video::SessionVideoSectorTimingSnapshot> sectorTiming;
  if (video_export::VideoExportRequestBuilder::hasSectorStatusWidget(layout)) {
    auto resolving = resolveDesktopSectorTimingSnapshot("desktop.video_export", playback, session);
    const auto timing = co_await std::move(resolving);
    sectorTiming = timing.snapshot;
  }
  // Passed as a function, so the markers are worked out when the builder calls it. It shares
  // ownership of the playback data, and fewer than three positioned GPS samples give no markers.
  const auto cornerMarkers = [playback] {
    const auto& positioned = playback->positionedGpsSamples();
    if (!positioned || positioned->size() < 3) return std::vector<corners::CornerSpeedMarker>{};
    return playback::detectCornerSpeedMarkersForPlayback(*playback, positioned, false);
  };
  // The footage the check judged by: a camera's clip missing from this computer is left out of the request.
  const playback::SessionPlaybackData::Ptr footage = checked.footage ? checked.footage : playback;
  auto request = videoExport->builder()->buildRequest(cornerMarkers, layout, labels, footage, sectorTiming, session,
                                                      target, jobText);
  request.destination = destination;
  const std::string entryId = videoExport->queue()->enqueue(std::move(request));
  // An empty id means the queue took nothing. Throwing sends it down the failure path of
  // enqueue(), which also gives the chosen name back.
  if (entryId.empty()) throw std::runtime_error("The export queue accepts no more work.");
  if (*chosen) {
    auto recording = videoExport->destinations()->record(entryId, (*chosen)->path.string());
    co_await std::move(recording);
  }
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

// ---- Optimal laps.

QCoro::Task<void> DesktopSessionExportViewModel::resolveOptimalLaps() {
  // The search runs once for this object, and later callers wait on the same future. The future is
  // stored before the run begins, since a coroutine starts at the call and another caller may come
  // while it waits.
  if (!optimalLaps_) {
    Completer<void> done;
    optimalLaps_ = done.future();
    auto running = runOptimalLaps(done);
  }
  auto waiting = optimalLaps_->wait();
  co_await std::move(waiting);
}

// Wraps findOptimalLaps() with the busy flag, the trace and the error report. Errors end here and
// are not passed to whoever waits on the future.
QCoro::Task<void> DesktopSessionExportViewModel::runOptimalLaps(Completer<void> done) {
  auto disposed = disposed_;
  const std::string sessionId = session_.id;
  isResolvingOptimalLaps_ = true;
  notify();
  // The trace may start its body later, so the body looks at the flag first.
  auto resolving = settle(
      PerformanceMonitor::trace("desktop_video_export_optimal_laps", [this, disposed]() -> QCoro::Task<void> {
        if (*disposed) co_return;
        auto finding = findOptimalLaps();
        co_await std::move(finding);
      }));
  auto resolved = co_await std::move(resolving);
  if (resolved.failed()) {
    auto recording = AppObservability::recordNonFatal(resolved.error, StackTrace{"DesktopSessionExportViewModel.resolveOptimalLaps"},
                                                      "export_optimal_laps_failed", "desktop.video_export", std::nullopt,
                                                      LogFields{{"session", sessionId}});
    co_await std::move(recording);
    // After a failed search, an optimal lap the dialog was opened for cannot be offered, so it is
    // marked unavailable and not left pending.
    if (!*disposed && initialOptimal_) requestedOptimalUnavailable_ = true;
  }
  if (!*disposed) {
    isResolvingOptimalLaps_ = false;
    notify();
  }
  // Completed after success and failure alike, and also when the object is gone, so a waiting
  // caller does not hang.
  done.complete();
}

// Finds which optimal laps can be offered and then applies the one the dialog was opened for. The
// split lines and day sessions it stores are what prepareDayOptimalComposite() later works from.
QCoro::Task<void> DesktopSessionExportViewModel::findOptimalLaps() {
  auto disposed = disposed_;
  auto videoExport = export_;
  const SessionRecordingSummary session = session_;
  auto loading = sessionStreams();
  const auto streams = co_await std::move(loading);
  if (*disposed) co_return;

  // Only the GPS and OBD streams are handed over, and the sector timing is resolved from a
  // playback built on these two.
  playback::SessionPlaybackData::Inputs inputs;
  inputs.gpsSamples = streams.gps;
  inputs.obdSamples = streams.obd;
  const auto playback = playback::SessionPlaybackData::ofRecording(std::move(inputs), session);
  auto timing = resolveDesktopSectorTimingSnapshot("desktop.video_export", playback, session, true);
  const DesktopSectorTiming resolved = co_await std::move(timing);
  if (*disposed) co_return;
  optimalLapPlan_.reset();
  if (resolved.optimalLap) optimalLapPlan_ = session_video::buildOptimalLapVideoPlan(*resolved.optimalLap, session.laps);
  // A failed resolution leaves the stored split lines as they are.
  if (!resolved.failed) splitLines_ = resolved.splitLines;

  std::vector<SessionRecordingSummary> library;
  // The library is listed only when there is a way to load it and a service to make the day's
  // video. Otherwise the list stays empty and the day's optimal lap is not offered.
  if (const auto& loadSessions = videoExport->loadSessions(); loadSessions && videoExport->dayOptimalVideo()) {
    auto listing = loadSessions();
    library = co_await std::move(listing);
    if (*disposed) co_return;
  }
  const auto catalog = RuntimeTrackCatalog::shared();
  dayOptimalSessions_ = library.empty() ? std::vector<SessionRecordingSummary>{}
                                        : lap_timing::dayOptimalCandidates(session, library, *catalog);
  const std::string key = session.storageKey();
  // Another session has to be among the candidates: if this session is the only one, nothing is
  // offered for the day. Split lines are needed too.
  offersDayOptimal_ = !resolved.splitLines.empty() &&
                      std::any_of(dayOptimalSessions_.begin(), dayOptimalSessions_.end(),
                                  [&key](const SessionRecordingSummary& other) { return other.storageKey() != key; });
  const auto reason = resolved.optimalLap ? resolved.optimalLap->reason : std::nullopt;
  videoExportLog().info("Optimal laps resolved for export.",
                        {{"session", session.id},
                         {"session_optimal", optimalLapPlan_.has_value()},
                         {"reason", std::string(lap_timing::optimalLapUnavailableReasonName(reason))},
                         {"day_sessions", static_cast<std::int64_t>(dayOptimalSessions_.size())}});
  notify();

  // An optimal lap asked for at opening is selected only now, because its plan or offer did not
  // exist before. Selecting it also starts a fresh check.
  if (!initialOptimal_) co_return;
  if (*initialOptimal_ == DesktopOptimalExportScope::dayOptimal && offersDayOptimal_) {
    selectDayOptimal();
  } else if (*initialOptimal_ == DesktopOptimalExportScope::sessionOptimal && optimalLapPlan_) {
    selectOptimalLap();
  } else {
    requestedOptimalUnavailable_ = true;
    videoExportLog().info("The optimal lap the export was opened for is not on offer.",
                          {{"session", session.id}, {"requested", nameOf(*initialOptimal_)}});
    notify();
  }
}

// Loads this session's streams once for both the search for optimal laps and the day's
// preparation. Callers that overlap share one load.
QCoro::Task<lap_analysis::DayOptimalSessionStreams> DesktopSessionExportViewModel::sessionStreams() {
  // The memo may be dropped (a failed load) before this call waits, so the wait holds its own copy.
  std::optional<SharedFuture<lap_analysis::DayOptimalSessionStreams>> load = sessionStreamsLoad_;
  if (!load) {
    Completer<lap_analysis::DayOptimalSessionStreams> done;
    sessionStreamsLoad_ = done.future();
    // This copy stands for this particular load, so that the code below can tell whether the memo
    // still holds it.
    const auto future = *sessionStreamsLoad_;
    auto disposed = disposed_;
    // The lambda captures nothing and takes everything as parameters. A coroutine keeps its
    // parameters while it waits, but captures would live in the lambda object, which is gone at
    // the end of this statement.
    [](DesktopSessionExportViewModel* self, std::shared_ptr<bool> disposed, SessionRecordingSummary session,
       std::shared_ptr<lap_analysis::DayOptimalLapPreparer> preparer,
       Completer<lap_analysis::DayOptimalSessionStreams> done,
       SharedFuture<lap_analysis::DayOptimalSessionStreams> future) -> QCoro::Task<void> {
      auto loading = settle(preparer->loadSessionStreams(std::move(session)));
      auto loaded = co_await std::move(loading);
      // A failed load is not kept: the next caller loads again.
      if (loaded.failed() && !*disposed && self->sessionStreamsLoad_ && *self->sessionStreamsLoad_ == future) {
        self->sessionStreamsLoad_.reset();
      }
      // The result is passed on after the memo is cleared, so a caller that hears of the failure
      // and tries again starts a new load and does not get the failed one.
      done.resolve(std::move(loaded));
    }(this, disposed, session_, export_->dayOptimalLaps(), done, future);
    load = future;
  }
  auto waiting = load->wait();
  co_return co_await std::move(waiting);
}

QCoro::Task<video_export::DayOptimalVideoExportPreparation> DesktopSessionExportViewModel::prepareDayOptimal() {
  std::optional<SharedFuture<video_export::DayOptimalVideoExportPreparation>> preparation = dayOptimalPreparation_;
  if (!preparation) {
    Completer<video_export::DayOptimalVideoExportPreparation> done;
    // Stored before the run starts, because runDayOptimalPreparation() reads it in its first
    // lines. The local copy is what this call waits on, even if a failed run clears the memo.
    dayOptimalPreparation_ = done.future();
    preparation = done.future();
    auto running = runDayOptimalPreparation(done);
  }
  auto waiting = preparation->wait();
  co_return co_await std::move(waiting);
}

QCoro::Task<void> DesktopSessionExportViewModel::runDayOptimalPreparation(
    Completer<video_export::DayOptimalVideoExportPreparation> done) {
  auto disposed = disposed_;
  // Read before any wait, while the memo is known to hold the future prepareDayOptimal() has just
  // stored.
  const auto future = *dayOptimalPreparation_;
  auto preparing = settle(PerformanceMonitor::trace(
      "desktop_video_export_day_optimal",
      [this, disposed]() -> QCoro::Task<video_export::DayOptimalVideoExportPreparation> {
        // This task has to give a value, so a closed dialog is reported as an error and not with a
        // bare return.
        if (*disposed) throw std::runtime_error("The export dialog closed.");
        auto composing = prepareDayOptimalComposite();
        co_return co_await std::move(composing);
      }));
  auto prepared = co_await std::move(preparing);
  // A failed run, or an analysis that only lacked a corner model, is prepared afresh by the next preflight.
  const bool transient = !prepared.failed() && prepared.value->analysis.analysis.reason ==
                                                   lap_timing::OptimalLapUnavailableReason::noCornerModel;
  if ((prepared.failed() || transient) && !*disposed && dayOptimalPreparation_ && *dayOptimalPreparation_ == future) {
    dayOptimalPreparation_.reset();
  }
  done.resolve(std::move(prepared));
}

// Analyses the day's laps, prepares the video when the analysis allows it, and stores the result
// for target() and enqueue(). It relies on the day sessions and split lines that findOptimalLaps()
// stored, which is why the day's optimal lap can be picked only after that search offers it.
QCoro::Task<video_export::DayOptimalVideoExportPreparation> DesktopSessionExportViewModel::prepareDayOptimalComposite() {
  auto disposed = disposed_;
  auto videoExport = export_;
  const SessionRecordingSummary session = session_;
  const std::vector<SessionRecordingSummary> daySessions = dayOptimalSessions_;
  const std::vector<TrackSectorSplitLine> splitLines = splitLines_;
  auto loading = sessionStreams();
  const auto streams = co_await std::move(loading);
  const std::string fingerprint = lap_timing::dayOptimalSessionsFingerprint(daySessions);
  // The callback lets the analysis ask whether the dialog has closed. It reads the shared flag and
  // not this object, so it can be called at any time.
  auto analyzing = videoExport->dayOptimalLaps()->analyze(session, streams, videoExport->dayOptimalCache(), daySessions,
                                                          fingerprint, [disposed] { return *disposed; }, splitLines);
  const auto analysis = co_await std::move(analyzing);
  video_export::DayOptimalVideoExportPreparation preparation;
  // The preparation starts out as unavailable, so the early return and the branch that only copies
  // the analysis both carry an issue. A real preparation replaces the whole value.
  preparation.issue = video_export::DayOptimalVideoExportIssue::analysisUnavailable;
  // No analysis (the model closed, or the day could not be analysed): nothing stored, nothing logged.
  if (!analysis) co_return preparation;
  // An analysis without a reason is one that found an optimal lap. Only then are this session's
  // playback data loaded and the video prepared.
  if (!analysis->analysis.reason && videoExport->dayOptimalVideo()) {
    auto anchorLoading = video_export::loadDayOptimalExportSession(false, videoExport->streams(), session,
                                                              videoExport->units(), videoExport->links());
    const auto anchor = co_await std::move(anchorLoading);
    const auto streamsSource = videoExport->streams();
    const auto units = videoExport->units();
    const auto links = videoExport->links();
    // The other sessions are loaded through this callback when the preparation asks for them. It
    // captures the services and not `this`, so it does not depend on the dialog staying open.
    auto preparing = videoExport->dayOptimalVideo()->prepare(
        *analysis, session, anchor.data, daySessions,
        [streamsSource, units, links](SessionRecordingSummary other) {
          return video_export::loadDayOptimalExportSession(false, streamsSource, std::move(other), units, links);
        });
    preparation = co_await std::move(preparing);
  } else {
    // The analysis is kept even without a video, because its reason is needed by the log below and
    // by the retry test in runDayOptimalPreparation().
    preparation.analysis = *analysis;
  }
  if (!*disposed) {
    // enqueue() refuses the day's optimal lap until this is set, and target() takes its plan from
    // here.
    preparation_ = preparation;
    dayOptimalComposite_ = preparation.composite();
    dayOptimalLapMs_.reset();
    // The lap time shown comes from the composite when there is one. Without it, a successful
    // analysis can still give a time through a plan built from its laps, and otherwise the time
    // stays empty.
    if (dayOptimalComposite_) {
      dayOptimalLapMs_ = dayOptimalComposite_->headlineLapDurationMs();
    } else if (!analysis->analysis.reason) {
      if (const auto plan = session_video::buildDayOptimalLapVideoPlan(*analysis)) {
        dayOptimalLapMs_ = plan->plan.lapDurationMs();
      }
    }
  }
  const auto reason = preparation.analysis.analysis.reason;
  videoExportLog().info("Day optimal prepared for export.",
                        {{"session", session.id},
                         {"day_sessions", static_cast<std::int64_t>(daySessions.size())},
                         {"contributors", preparation.contributingSessionCount()},
                         {"issue", preparation.issue ? std::string(video_export::nameOf(*preparation.issue)) : std::string("none")},
                         {"reason", std::string(lap_timing::optimalLapUnavailableReasonName(reason))},
                         {"video_optimal", preparation.videoOptimalComposite().has_value()}});
  // Returned even when the object is gone and nothing was stored, so a check still waiting gets
  // its answer.
  co_return preparation;
}

}  // namespace quorvane::desktop
