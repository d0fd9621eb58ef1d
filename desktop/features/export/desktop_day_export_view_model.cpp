/*
 * Drives the export of a day: one optimal lap of a group of sessions, or every session that can be
 * exported. Each optimal group gets its own session export model, opened when first selected and
 * kept by group index; the optimal scopes answer most questions by asking it. The all-sessions
 * scope works from checked_, the result of checking each session in turn, and queues the sessions
 * through short-lived models. The coroutines hold their own copies of the shared disposed flag and
 * test it after waiting, and changes reach the view through the changed signal.
 */
#include "desktop/features/export/desktop_day_export_view_model.h"

#include <algorithm>

#include "core/features/lap_timing/domain/day_optimal_lap_scope.h"
#include "core/features/overlay_layouts/domain/default_video_overlay_layouts.h"
#include "core/features/overlay_layouts/domain/intro_title_timeline.h"
#include "core/features/session/domain/session_history_grouping.h"
#include "core/features/tracks/data/runtime_track_catalog.h"
#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"
#include "desktop/features/export/desktop_export_log.h"
#include "desktop/features/export/desktop_session_export_view_model.h"

namespace quorvane::desktop {

namespace {

// Of equal best laps the earlier session wins; with no timed lap anywhere, the first session.
const SessionRecordingSummary& fastestOf(const std::vector<SessionRecordingSummary>& sessions) {
  // Needs at least one session, which the caller's minimum of two per group ensures.
  const SessionRecordingSummary* fastest = &sessions.front();
  std::optional<std::int64_t> best;
  for (const auto& session : sessions) {
    const auto* lap = bestCountingLap(session);
    if (lap == nullptr) continue;
    // Strictly less, so the first of equals stays: best laps of 92000, 91500 and 91500 ms give the
    // second session.
    if (!best || lap->durationMs < *best) {
      best = lap->durationMs;
      fastest = &session;
    }
  }
  return *fastest;
}

}  // namespace

// Groups sessions whose optimal-lap scopes share a cache key and keeps groups of two or more. Keys
// A, B, A, C give a single group, that of A.
std::vector<DesktopDayOptimalGroup> desktopDayOptimalGroups(const std::vector<SessionRecordingSummary>& sessions) {
  const auto catalog = RuntimeTrackCatalog::shared();
  std::vector<std::pair<std::string, std::vector<SessionRecordingSummary>>> byKey;
  std::set<std::optional<std::string>> layoutIds;
  for (const auto& session : sessions) {
    layoutIds.insert(session.layoutId);
    const std::string key = lap_timing::DayOptimalLapScope::forSession(session, *catalog).cacheKey();
    // A linear search over a vector rather than a map, so that groups keep the order in which
    // their first sessions come.
    auto found = std::find_if(byKey.begin(), byKey.end(), [&key](const auto& entry) { return entry.first == key; });
    if (found == byKey.end()) {
      byKey.push_back({key, {session}});
    } else {
      found->second.push_back(session);
    }
  }
  std::vector<DesktopDayOptimalGroup> groups;
  for (const auto& [key, members] : byKey) {
    // A lone session has no other to share a day's optimal lap with.
    if (members.size() < 2) continue;
    const auto& first = members.front();
    std::string label = first.carName;
    // The layout is named only when the day's sessions differ in it. The set covers all the
    // sessions, those in dropped groups too, and "no layout" counts as a value of its own.
    if (layoutIds.size() > 1) {
      const auto layout = sessionLayoutDisplayName(*catalog, first.trackId, first.layoutId, first.layoutName);
      label += " · " + layout.value_or(first.trackName);
    }
    groups.push_back({std::move(label), fastestOf(members)});
  }
  return groups;
}

DesktopDayExportViewModel::DesktopDayExportViewModel(std::vector<SessionRecordingSummary> sessions,
                                                     std::shared_ptr<DesktopVideoExport> videoExport, QObject* parent)
    : QObject(parent), sessions_(std::move(sessions)), export_(std::move(videoExport)) {
  groups_ = desktopDayOptimalGroups(sessions_);
  // With no group to offer, the day starts on all its sessions.
  scope_ = groups_.empty() ? DesktopDayExportScope::allSessions : DesktopDayExportScope::dayOptimal;
}

DesktopDayExportViewModel::~DesktopDayExportViewModel() { dispose(); }

// Also run by the destructor, and harmless when repeated. The flag is set before the models are
// disposed, so notify() stays silent from here on, and the disconnect stops them from calling it.
void DesktopDayExportViewModel::dispose() {
  *disposed_ = true;
  for (auto& [index, open] : optimalModels_) {
    if (!open.model) continue;
    disconnect(open.model, nullptr, this, nullptr);
    open.model->dispose();
  }
}

// ---- The optimal scopes.

const DesktopDayOptimalGroup* DesktopDayExportViewModel::selectedGroup() const {
  // The index starts out valid whenever there are groups, and selectGroup refuses any outside
  // them.
  if (groups_.empty()) return nullptr;
  return &groups_[static_cast<std::size_t>(selectedGroupIndex_)];
}

// Null until the selected group has been opened.
DesktopSessionExportViewModel* DesktopDayExportViewModel::optimalModel() const {
  const auto found = optimalModels_.find(selectedGroupIndex_);
  return found == optimalModels_.end() ? nullptr : found->second.model.data();
}

overlay_layouts::SessionVideoLayoutDocumentPtr DesktopDayExportViewModel::selectedLayout() const {
  // A layout the user picked holds for every group; without one, the selected group's own snapshot
  // decides, and there is none before that group is open.
  if (*chosenLayout_) return *chosenLayout_;
  const auto found = optimalModels_.find(selectedGroupIndex_);
  return found == optimalModels_.end() ? nullptr : found->second.snapshot.layout;
}

std::vector<overlay_layouts::SessionVideoLayoutDocumentPtr> DesktopDayExportViewModel::layoutChoices() const {
  std::vector<overlay_layouts::SessionVideoLayoutDocumentPtr> choices;
  auto candidates = loadedLayouts_;
  if (auto selected = selectedLayout()) candidates.push_back(std::move(selected));
  for (auto& layout : candidates) {
    if (!layout) continue;
    // Ids are unique in the result. A later layout takes the place of an earlier one with its id,
    // so loaded A and B with a selected, newer B give A and the newer B, in that order.
    auto listed = std::find_if(choices.begin(), choices.end(), [&layout](const auto& c) { return c->id == layout->id; });
    if (listed == choices.end()) {
      choices.push_back(layout);
    } else {
      *listed = layout;
    }
  }
  return choices;
}

// The user's choice comes first, then whether the selected layout shows an intro title. Over all
// sessions there is no single layout to ask, so the answer is none.
std::optional<bool> DesktopDayExportViewModel::startWithIntroTitle() const {
  if (introTitle_) return introTitle_;
  if (!isOptimalScope()) return std::nullopt;
  const auto layout = selectedLayout();
  return layout && overlay_layouts::layoutHasVisibleIntroTitle(*layout);
}

std::optional<std::int64_t> DesktopDayExportViewModel::layoutIntroSeconds() const {
  const auto layout = selectedLayout();
  if (!isOptimalScope() || !layout) return std::nullopt;
  return overlay_layouts::layoutIntroTitleSeconds(*layout);
}

// For all sessions, checking lasts until checked_ is filled. For an optimal lap, it covers the
// group's opening, the model's own work, and the time when the lap is neither found nor reported
// unavailable.
bool DesktopDayExportViewModel::isChecking() const {
  if (!isOptimalScope()) return !checked_.has_value();
  if (groups_.empty()) return false;
  const auto* model = optimalModel();
  // A group that failed to open is not being checked: it shows as unavailable until it is opened again.
  if (model == nullptr) return openingGroups_.contains(selectedGroupIndex_);
  if (model->isResolvingOptimalLaps() || model->isChecking()) return true;
  return !model->selectedOptimal() && !model->requestedOptimalUnavailable();
}

bool DesktopDayExportViewModel::isEnqueuing() const {
  const auto* model = optimalModel();
  return enqueuingAll_ || (model != nullptr && model->isEnqueuing());
}

std::optional<DesktopVideoExportBlocker> DesktopDayExportViewModel::blocker() const {
  if (!isOptimalScope() || isChecking()) return std::nullopt;
  const auto* model = optimalModel();
  // With checking over, a missing model means that the group did not open.
  if (model == nullptr || model->requestedOptimalUnavailable()) return DesktopVideoExportBlocker::optimalLapUnavailable;
  return model->blocker();
}

std::optional<LinkedFootageUnavailability> DesktopDayExportViewModel::missingSource() const {
  const auto* model = optimalModel();
  // The first test also rules out the all-sessions scope and a check still running, where
  // blocker() gives none.
  if (blocker() != DesktopVideoExportBlocker::sourceFileMissing || model == nullptr ||
      model->blocker() != DesktopVideoExportBlocker::sourceFileMissing) {
    return std::nullopt;
  }
  return model->missingSource();
}

bool DesktopDayExportViewModel::enqueueFailed() const {
  const auto* model = optimalModel();
  return isOptimalScope() && model != nullptr && model->enqueueFailed();
}

std::optional<FileNameTooLong> DesktopDayExportViewModel::nameTooLong() const {
  const auto* model = optimalModel();
  if (!isOptimalScope() || model == nullptr) return std::nullopt;
  return model->nameTooLong();
}

std::optional<video_export::DayOptimalVideoExportPreparation> DesktopDayExportViewModel::preparation() const {
  const auto* model = optimalModel();
  if (model == nullptr) return std::nullopt;
  return model->preparation();
}

// True when a plan was prepared without an issue but had to substitute something. That stops only
// the day-optimal scope; the video-optimal scope accepts the same plan.
bool DesktopDayExportViewModel::isDayOptimalUnfilmed() const {
  const auto* model = optimalModel();
  if (model == nullptr || !model->preparation()) return false;
  const auto& prepared = *model->preparation();
  return !prepared.issue && prepared.plan && !prepared.substitutions.empty();
}

bool DesktopDayExportViewModel::canExport() const {
  if (isChecking() || isEnqueuing()) return false;
  switch (scope_) {
    case DesktopDayExportScope::dayOptimal: return !blocker() && !isDayOptimalUnfilmed();
    case DesktopDayExportScope::videoOptimal: return !blocker();
    case DesktopDayExportScope::allSessions: return exportableSessionCount() > 0;
  }
  return false;
}

void DesktopDayExportViewModel::selectScope(DesktopDayExportScope scope) {
  if (scope == scope_) return;
  scope_ = scope;
  outcome_.reset();
  notify();
  // The task is not awaited; it starts at once and goes on after the handle is dropped.
  // openSelectedGroup itself returns early for the all-sessions scope and for a group open or
  // being opened.
  auto opening = openSelectedGroup();
}

void DesktopDayExportViewModel::selectGroup(int index) {
  if (index == selectedGroupIndex_ || index < 0 || index >= static_cast<int>(groups_.size())) return;
  selectedGroupIndex_ = index;
  notify();
  auto opening = openSelectedGroup();
}

void DesktopDayExportViewModel::selectLayout(overlay_layouts::SessionVideoLayoutDocumentPtr layout) {
  // Compared with the earlier explicit choice only, so picking the layout a group already shows
  // still fixes it for every group.
  if (!layout || (*chosenLayout_ && (*chosenLayout_)->id == layout->id)) return;
  *chosenLayout_ = std::move(layout);
  notify();
  // The layout decides which camera's footage the export needs.
  for (auto& [index, open] : optimalModels_) {
    if (open.model) auto checking = open.model->refreshPreflight();
  }
}

QCoro::Task<void> DesktopDayExportViewModel::loadLayouts() {
  // Held by the coroutine itself: after a wait this object may be gone, and the copy still tells
  // so.
  auto disposed = disposed_;
  auto videoExport = export_;
  auto loading = settle(videoExport->layoutChoices());
  auto loaded = co_await std::move(loading);
  if (loaded.failed()) {
    // The choices are then left as they were, and the export can go on with the group's own
    // layout.
    videoExportLog().reportable(loaded.error, StackTrace{}, "day_export_layouts_failed");
    co_return;
  }
  if (*disposed) co_return;
  loadedLayouts_ = std::move(*loaded.value);
  notify();
}

QCoro::Task<void> DesktopDayExportViewModel::openSelectedGroup() {
  const int index = selectedGroupIndex_;
  if (!isOptimalScope() || groups_.empty() || optimalModels_.contains(index) || openingGroups_.contains(index)) {
    co_return;
  }
  auto disposed = disposed_;
  auto videoExport = export_;
  // Copied, as it is used across waits.
  const SessionRecordingSummary session = groups_[static_cast<std::size_t>(index)].session;
  // Noted before the first wait, so that a second selection of the group cannot open a second
  // model.
  openingGroups_.insert(index);
  auto snapshotting = settle(videoExport->layoutSnapshotFor(session));
  auto snapshotted = co_await std::move(snapshotting);
  DesktopExportLayoutSnapshot snapshot;
  if (snapshotted.failed()) {
    videoExportLog().reportable(snapshotted.error, StackTrace{}, "day_optimal_layout_snapshot_failed");
    // A failed snapshot does not stop the group from opening; it gets the default landscape layout
    // instead.
    snapshot.layout = overlay_layouts::defaultVideoOverlayLayoutFor(overlay_layouts::VideoOverlayLayoutOrientation::landscape);
  } else {
    snapshot = std::move(*snapshotted.value);
  }
  if (*disposed) co_return;
  // The model asks for the layout each time it needs it, so a later choice applies.
  auto chosen = chosenLayout_;
  auto provider = [snapshot, chosen]() -> QCoro::Task<DesktopExportLayoutSnapshot> {
    co_return DesktopExportLayoutSnapshot{snapshot.composition, *chosen ? *chosen : snapshot.layout};
  };
  DesktopSessionExportViewModel::Options options;
  options.initialOptimal = DesktopOptimalExportScope::dayOptimal;
  auto* model = new DesktopSessionExportViewModel(session, videoExport, std::move(provider), options, this);
  connect(model, &DesktopSessionExportViewModel::changed, this, &DesktopDayExportViewModel::notify);
  // The model is stored before the opening mark goes and before anyone is told, so a view that
  // redraws never finds the group neither open nor opening.
  optimalModels_[index] = OpenGroup{model, snapshot};
  openingGroups_.erase(index);
  notify();
  auto resolving = model->resolveOptimalLaps();
  co_await std::move(resolving);
}

void DesktopDayExportViewModel::notify() {
  if (!*disposed_) emit changed();
}

// Zero while the sessions are still being checked, as is exportableSessionCount.
int DesktopDayExportViewModel::timedLapsUnfilmedCount() const {
  int count = 0;
  if (checked_) {
    for (const auto& check : *checked_) count += check.timedLapsUnfilmed ? 1 : 0;
  }
  return count;
}

int DesktopDayExportViewModel::exportableSessionCount() const {
  int count = 0;
  if (checked_) {
    for (const auto& check : *checked_) count += check.blocker ? 0 : 1;
  }
  return count;
}

void DesktopDayExportViewModel::setIncludeInAndOutLaps(bool value) {
  // Refused while sessions are being queued, as the queue was drawn up for the old setting.
  if (value == includeInAndOutLaps_ || enqueuingAll_) return;
  includeInAndOutLaps_ = value;
  outcome_.reset();
  checked_.reset();  // the old answers were for other targets
  notify();
  auto checking = checkSessions();
}

void DesktopDayExportViewModel::setStartWithIntroTitle(std::optional<bool> value) {
  // Compared with the value in effect, not the stored one. Choosing yes while the layout already
  // gives yes stores nothing, and the title goes on following the layout.
  if (value == startWithIntroTitle() || enqueuingAll_) return;
  introTitle_ = value;
  outcome_.reset();
  videoExportLog().info("Day export intro title chosen", {{"introTitle", value ? LogValue(*value) : LogValue()}});
  notify();
}

QCoro::Task<void> DesktopDayExportViewModel::load() {
  // All three start before the first is awaited, so their waits overlap.
  auto layouts = loadLayouts();
  auto checking = checkSessions();
  auto opening = openSelectedGroup();
  co_await std::move(layouts);
  co_await std::move(checking);
  co_await std::move(opening);
}

// Checks the sessions one after another and publishes the answers together at the end, so counts
// never come from half a pass.
QCoro::Task<void> DesktopDayExportViewModel::checkSessions() {
  auto disposed = disposed_;
  auto videoExport = export_;
  // Numbers this pass. If the lap setting changes during pass 1, pass 2 starts; pass 1 then finds
  // the number moved on and drops its answers, whichever of them ends first.
  const int generation = ++checkGeneration_;
  const bool includeInAndOut = includeInAndOutLaps_;
  std::vector<SessionCheck> checks;
  for (const auto& session : sessions_) {
    const auto target = session_video::SessionVideoExportTarget::wholeSession(includeInAndOut, session.laps);
    // Judged with the Background the session's own export draws, so that the count is what gets queued.
    auto snapshotting = settle(videoExport->layoutSnapshotFor(session));
    auto snapshotted = co_await std::move(snapshotting);
    if (*disposed) co_return;
    // Left empty when the snapshot failed; the session is checked all the same.
    DesktopVideoExportPreflight::MainCameraOf mainCameraOf;
    if (snapshotted.failed()) {
      videoExportLog().reportable(snapshotted.error, StackTrace{}, "day_export_layout_snapshot_failed");
    } else {
      mainCameraOf = desktopExportMainCameraOf(*snapshotted.value, target.startWithIntroTitle);
    }
    auto checking = settle(videoExport->preflight().check(session, target, mainCameraOf));
    auto checked = co_await std::move(checking);
    if (*disposed) co_return;
    SessionCheck check{std::nullopt, session, false};
    if (checked.failed()) {
      videoExportLog().reportable(checked.error, StackTrace{}, "export_preflight_failed");
      // A check that failed counts as blocked, which keeps the session out of the queue and the
      // count.
      check.blocker = DesktopVideoExportBlocker::noLinkedFootage;
    } else {
      check.blocker = checked.value->blocker;
      // A session without timed laps is exported whole and never counts as timed-laps-unfilmed.
      check.timedLapsUnfilmed = checked.value->timedLapsUnfilmed(target);
    }
    checks.push_back(std::move(check));
  }
  if (*disposed || generation != checkGeneration_) co_return;
  checked_ = std::move(checks);
  videoExportLog().info("Day export sessions checked.",
                        {{"sessions", static_cast<std::int64_t>(sessions_.size())},
                         {"include_in_and_out_laps", includeInAndOut},
                         {"with_video", exportableSessionCount()},
                         {"timed_laps_unfilmed", timedLapsUnfilmedCount()},
                         {"day_optimal_groups", static_cast<std::int64_t>(groups_.size())}});
  notify();
}

// Gives the queued entry's id for an optimal lap. For all sessions it gives none, whatever
// happened, and the result is in outcome_.
QCoro::Task<std::optional<std::string>> DesktopDayExportViewModel::enqueue(
    DesktopSaveChooser chooseFile, DesktopFolderChooser chooseFolder, video_overlay::SessionVideoOverlayLabels labels,
    session_video::SessionVideoExportJobText jobText) {
  if (!canExport()) co_return std::nullopt;
  if (isOptimalScope()) {
    // Both optimal scopes queue through the group's model; the day optimal lap only when nothing was substituted.
    QPointer<DesktopSessionExportViewModel> model = optimalModel();
    if (!model) co_return std::nullopt;
    // Handed over just before queueing, because the title chosen here is kept by this object and
    // not by the group's model.
    model->setStartWithIntroTitle(startWithIntroTitle().value_or(false));
    auto enqueueing = model->enqueue(std::move(chooseFile), std::move(labels), std::move(jobText));
    co_return co_await std::move(enqueueing);
  }
  auto running = enqueueAllSessions(std::move(chooseFolder), std::move(labels), std::move(jobText));
  co_await std::move(running);
  co_return std::nullopt;
}

QCoro::Task<void> DesktopDayExportViewModel::enqueueAllSessions(DesktopFolderChooser chooseFolder,
                                                                video_overlay::SessionVideoOverlayLabels labels,
                                                                session_video::SessionVideoExportJobText jobText) {
  auto disposed = disposed_;
  auto videoExport = export_;
  // Fixed before the folder is asked for, along with the lap and title settings, so that the whole
  // run uses one set of answers.
  std::vector<SessionRecordingSummary> toQueue;
  if (checked_) {
    for (const auto& check : *checked_) {
      if (!check.blocker) toQueue.push_back(check.session);
    }
  }
  const bool includeInAndOut = includeInAndOutLaps_;
  const std::optional<bool> intro = startWithIntroTitle();
  // From here canExport() is false and the lap and title settings are locked until the run ends.
  enqueuingAll_ = true;
  outcome_.reset();
  notify();

  auto choosing = settle(chooseFolder());
  auto chosen = co_await std::move(choosing);
  // A chooser that failed is treated like one the user cancelled.
  const std::optional<std::filesystem::path> folder = chosen.failed() ? std::nullopt : *chosen.value;
  if (!folder) {
    videoExportLog().info("Day export abandoned at the folder panel.", {{"sessions", static_cast<int>(toQueue.size())}});
  } else {
    videoExportLog().info("Day export of all sessions started.", {{"sessions", static_cast<int>(toQueue.size())},
                                                             {"include_in_and_out_laps", includeInAndOut},
                                                             {"intro_title", intro ? LogValue(*intro) : LogValue()}});
    Outcome outcome;
    const int total = static_cast<int>(toQueue.size());
    for (int i = 0; i < total; ++i) {
      const SessionRecordingSummary session = toQueue[static_cast<std::size_t>(i)];
      // Counts the sessions already dealt with: the first of five shows 0 of 5, the last 4 of 5.
      progress_ = Progress{i, total};
      notify();
      // Wrapped so that an error in one session becomes that session's failure and the rest are
      // still queued. The pair holds the entry's id and whether the model was blocked.
      auto queueing = settleAction([&]() -> QCoro::Task<std::pair<std::optional<std::string>, bool>> {
        auto snapshotting = videoExport->layoutSnapshotFor(session);
        auto snapshot = co_await std::move(snapshotting);
        // A model for this session alone, with the same settings as the others but the session's
        // own layout.
        DesktopSessionExportViewModel model(
            session, videoExport,
            [snapshot]() -> QCoro::Task<DesktopExportLayoutSnapshot> { co_return snapshot; },
            DesktopSessionExportViewModel::Options{includeInAndOut, intro});
        const std::filesystem::path into = *folder;
        // Stands in for the save dialog: claims a place in the chosen folder for the suggested
        // file name. No claim gives no choice.
        DesktopSaveChooser claim = [into, claims = videoExport->destinations()](
                                       std::string fileName) -> QCoro::Task<std::optional<DesktopSaveChoice>> {
          std::optional<DesktopSaveChoice> choice;
          auto claiming = claimDesktopSaveDestinationIn(claims, into, fileName);
          if (auto claimed = co_await std::move(claiming)) choice = DesktopSaveChoice{*claimed, true};
          co_return choice;
        };
        auto enqueueing = model.enqueue(claim, labels, jobText);
        auto entryId = co_await std::move(enqueueing);
        // Read before the model is disposed, to tell a blocked session from one that was not
        // queued for another reason.
        const bool blocked = model.blocker().has_value();
        model.dispose();
        co_return std::make_pair(entryId, blocked);
      });
      auto queued = co_await std::move(queueing);
      // An error is a failure with its type, an id is queued, no id but a blocker is skipped, and
      // neither is a failure without a type. Five sessions with three ids, one blocker and one
      // error give 3 queued, 1 skipped and 1 failure.
      if (queued.failed()) {
        videoExportLog().reportable(queued.error, StackTrace{}, "day_export_session_failed");
        outcome.failures.push_back({session.id, db::errorTypeName(queued.error)});
      } else if (queued.value->first) {
        ++outcome.queued;
      } else if (queued.value->second) {
        ++outcome.skipped;
      } else {
        outcome.failures.push_back({session.id, {}});
      }
    }
    videoExportLog().info("Day export of all sessions finished.",
                     {{"queued", outcome.queued},
                      {"skipped", outcome.skipped},
                      {"failures", static_cast<int>(outcome.failures.size())}});
    if (!*disposed) outcome_ = std::move(outcome);
  }
  if (*disposed) co_return;
  // Reached after a cancelled folder choice too, so the settings unlock either way.
  enqueuingAll_ = false;
  progress_.reset();
  notify();
}

}  // namespace quorvane::desktop
