#include "desktop/features/export/desktop_day_export_view_model.h"

#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"
#include "desktop/features/export/desktop_export_log.h"
#include "desktop/features/export/desktop_session_export_view_model.h"

namespace quorvane::desktop {

namespace {

}  // namespace

DesktopDayExportViewModel::DesktopDayExportViewModel(std::vector<SessionRecordingSummary> sessions,
                                                     std::shared_ptr<DesktopVideoExport> videoExport, QObject* parent)
    : QObject(parent), sessions_(std::move(sessions)), export_(std::move(videoExport)) {}

DesktopDayExportViewModel::~DesktopDayExportViewModel() { *disposed_ = true; }

void DesktopDayExportViewModel::dispose() { *disposed_ = true; }

void DesktopDayExportViewModel::notify() {
  if (!*disposed_) emit changed();
}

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
  if (value == includeInAndOutLaps_ || enqueuingAll_) return;
  includeInAndOutLaps_ = value;
  checked_.reset();  // the old answers were for other targets
  notify();
  auto checking = checkSessions();
}

void DesktopDayExportViewModel::setStartWithIntroTitle(std::optional<bool> value) {
  if (value == startWithIntroTitle_ || enqueuingAll_) return;
  startWithIntroTitle_ = value;
  outcome_.reset();
  notify();
}

QCoro::Task<void> DesktopDayExportViewModel::load() {
  auto checking = checkSessions();
  co_await std::move(checking);
}

QCoro::Task<void> DesktopDayExportViewModel::checkSessions() {
  auto disposed = disposed_;
  auto videoExport = export_;
  const int generation = ++checkGeneration_;
  const bool includeInAndOut = includeInAndOutLaps_;
  std::vector<SessionCheck> checks;
  for (const auto& session : sessions_) {
    const auto target = session_video::SessionVideoExportTarget::wholeSession(includeInAndOut, session.laps);
    auto checking = settle(videoExport->preflight().check(session, target));
    auto checked = co_await std::move(checking);
    if (*disposed) co_return;
    SessionCheck check{std::nullopt, session, false};
    if (checked.failed()) {
      videoExportLog().reportable(checked.error, StackTrace{}, "export_preflight_failed");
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
  notify();
}

QCoro::Task<std::optional<std::string>> DesktopDayExportViewModel::enqueue(
    DesktopSaveChooser, DesktopFolderChooser chooseFolder, session::SessionVideoOverlayLabels labels,
    session_video::SessionVideoExportJobText jobText) {
  if (!canExport()) co_return std::nullopt;
  auto running = enqueueAllSessions(std::move(chooseFolder), std::move(labels), std::move(jobText));
  co_await std::move(running);
  co_return std::nullopt;
}

QCoro::Task<void> DesktopDayExportViewModel::enqueueAllSessions(DesktopFolderChooser chooseFolder,
                                                                session::SessionVideoOverlayLabels labels,
                                                                session_video::SessionVideoExportJobText jobText) {
  auto disposed = disposed_;
  auto videoExport = export_;
  std::vector<SessionRecordingSummary> toQueue;
  if (checked_) {
    for (const auto& check : *checked_) {
      if (!check.blocker) toQueue.push_back(check.session);
    }
  }
  const bool includeInAndOut = includeInAndOutLaps_;
  const std::optional<bool> intro = startWithIntroTitle_;
  enqueuingAll_ = true;
  outcome_.reset();
  notify();

  auto choosing = settle(chooseFolder());
  auto chosen = co_await std::move(choosing);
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
      progress_ = Progress{i, total};
      notify();
      auto queueing = settleAction([&]() -> QCoro::Task<std::pair<std::optional<std::string>, bool>> {
        auto snapshotting = videoExport->layoutSnapshotFor(session);
        auto snapshot = co_await std::move(snapshotting);
        DesktopSessionExportViewModel model(
            session, videoExport,
            [snapshot]() -> QCoro::Task<DesktopExportLayoutSnapshot> { co_return snapshot; },
            DesktopSessionExportViewModel::Options{includeInAndOut, intro});
        const std::filesystem::path into = *folder;
        DesktopSaveChooser claim = [into](std::string fileName) -> QCoro::Task<std::optional<DesktopSaveChoice>> {
          std::optional<DesktopSaveChoice> choice;
          if (auto claimed = claimDesktopSaveDestinationIn(into, fileName)) choice = DesktopSaveChoice{*claimed, true};
          co_return choice;
        };
        auto enqueueing = model.enqueue(claim, labels, jobText);
        auto entryId = co_await std::move(enqueueing);
        const bool blocked = model.blocker().has_value();
        model.dispose();
        co_return std::make_pair(entryId, blocked);
      });
      auto queued = co_await std::move(queueing);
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
  enqueuingAll_ = false;
  progress_.reset();
  notify();
}

}  // namespace quorvane::desktop
