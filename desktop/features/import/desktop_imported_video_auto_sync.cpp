#include "desktop/features/import/desktop_imported_video_auto_sync.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <utility>

#include <QCoro/QCoroTimer>

#include "core/platform/logging/app_log.h"
#include "core/platform/observability/app_observability.h"

namespace quorvane::desktop {

namespace {

const AppLogger& syncLog() { return AppLog::of("desktop.import"); }

std::string resultName(const std::optional<DesktopImportedVideoSyncResult>& result) {
  if (!result) return "notRun";
  if (!result->searched) return "nothingToSearch";
  return result->appliedSource.value_or("notFound");
}

}  // namespace

const char* desktopImportedVideoSyncPhaseName(DesktopImportedVideoSyncPhase phase) {
  switch (phase) {
    case DesktopImportedVideoSyncPhase::queued: return "queued";
    case DesktopImportedVideoSyncPhase::syncing: return "syncing";
    case DesktopImportedVideoSyncPhase::done: return "done";
  }
  return "queued";
}

DesktopImportedVideoAutoSync::DesktopImportedVideoAutoSync(SyncFunction sync, QObject* parent)
    : QObject(parent), sync_(std::move(sync)) {}

std::vector<DesktopImportedVideoSyncStatus> DesktopImportedVideoAutoSync::statuses() const { return statuses_; }

std::optional<DesktopImportedVideoSyncStatus> DesktopImportedVideoAutoSync::statusFor(const std::string& sessionId) const {
  std::optional<DesktopImportedVideoSyncStatus> found;
  for (const auto& status : statuses_) {
    if (status.session.id != sessionId || status.attended) continue;
    if (status.phase != DesktopImportedVideoSyncPhase::done) return status;
    found = status;
  }
  return found;
}

void DesktopImportedVideoAutoSync::setStatus(DesktopImportedVideoSyncStatus status) {
  const auto same = std::find_if(statuses_.begin(), statuses_.end(),
                                 [&](const auto& known) { return known.ticket == status.ticket; });
  if (same == statuses_.end()) {
    statuses_.push_back(std::move(status));
  } else {
    *same = std::move(status);
  }
}

void DesktopImportedVideoAutoSync::enqueue(SessionRecordingSummary session, GroupIds groupsBefore,
                                           std::vector<std::string> clipNames) {
  if (disposed_) return;
  const std::string id = session.id;
  const std::uint64_t ticket = ++lastTicket_;
  setStatus({DesktopImportedVideoSyncPhase::queued, session, std::nullopt, ticket, false, clipNames});
  queue_.push_back({std::move(groupsBefore), std::move(session), ticket, std::move(clipNames)});
  syncLog().debug("Imported video queued for automatic sync.",
                  {{"sessionId", id}, {"waiting", static_cast<std::int64_t>(queue_.size())}});
  emit changed();
  if (!draining_) {
    draining_ = true;
    auto draining = drain();
  }
}

QCoro::Task<void> DesktopImportedVideoAutoSync::drain() {
  // Starts after the caller's current step, so that everything it queues is queued first.
  QPointer<DesktopImportedVideoAutoSync> self(this);
  QTimer tick;
  tick.setSingleShot(true);
  tick.start(0);
  co_await qCoro(tick).waitForTimeout();
  if (!self) co_return;
  while (!queue_.empty() && !disposed_) {
    Request next = std::move(queue_.front());
    queue_.pop_front();
    const std::string id = next.session.id;
    setStatus({DesktopImportedVideoSyncPhase::syncing, next.session, std::nullopt, next.ticket, false, next.clipNames});
    emit changed();
    std::optional<DesktopImportedVideoSyncResult> result;
    try {
      if (sync_) {
        auto syncing = sync_(next.session, std::move(next.groupsBefore));
        result = co_await std::move(syncing);
      }
    } catch (...) {
      auto reporting = AppObservability::recordNonFatal(std::current_exception(), StackTrace{},
                                                        "imported_video_auto_sync_failed", "desktop.import",
                                                        std::nullopt, LogFields{{"sessionId", id}});
      result.reset();
    }
    if (!self || disposed_) co_return;
    syncLog().debug("Imported video sync ended.", {{"sessionId", id},
                                                   {"result", resultName(result)},
                                                   {"waiting", static_cast<std::int64_t>(queue_.size())}});
    setStatus({DesktopImportedVideoSyncPhase::done, next.session, result, next.ticket, false, next.clipNames});
    emit changed();
  }
  draining_ = false;
}

std::uint64_t DesktopImportedVideoAutoSync::follow(SessionRecordingSummary session, std::vector<std::string> clipNames) {
  if (disposed_) return 0;
  const std::uint64_t ticket = ++lastTicket_;
  setStatus({DesktopImportedVideoSyncPhase::syncing, std::move(session), std::nullopt, ticket, true, std::move(clipNames)});
  emit changed();
  return ticket;
}

void DesktopImportedVideoAutoSync::followed(std::uint64_t ticket,
                                            std::optional<DesktopImportedVideoSyncResult> result) {
  if (disposed_ || ticket == 0) return;
  const auto known = std::find_if(statuses_.begin(), statuses_.end(),
                                  [&](const auto& status) { return status.ticket == ticket; });
  if (known == statuses_.end() || known->phase == DesktopImportedVideoSyncPhase::done) return;
  syncLog().debug("Imported video sync ended.",
                  {{"sessionId", known->session.id}, {"result", resultName(result)}, {"attended", true}});
  setStatus({DesktopImportedVideoSyncPhase::done, known->session, std::move(result), ticket, true, known->clipNames});
  emit changed();
}

void DesktopImportedVideoAutoSync::forgetFinished() {
  std::erase_if(statuses_, [](const auto& status) { return status.phase == DesktopImportedVideoSyncPhase::done; });
}

void DesktopImportedVideoAutoSync::dispose() {
  disposed_ = true;
  if (!queue_.empty()) {
    syncLog().debug("Automatic sync of imported video abandoned before its turn.",
                    {{"sessions", static_cast<std::int64_t>(queue_.size())}});
  }
  queue_.clear();
  disconnect(this, &DesktopImportedVideoAutoSync::changed, nullptr, nullptr);
}

}  // namespace quorvane::desktop
