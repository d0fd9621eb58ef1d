#pragma once

// Footage a day import brought into sessions still has to be aligned with their telemetry: this queue runs
// that automatic sync for one session after another and keeps a status per queued sync, which the day import
// dialog, the background tasks and the session's video section show. The sessions page owns the one
// instance. Main loop only; log scope "desktop.import".

#include <QObject>

#include <QCoro/QCoroTask>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/features/session/domain/session_recording_summary.h"

namespace quorvane::desktop {

enum class DesktopImportedVideoSyncPhase { queued, syncing, done };
const char* desktopImportedVideoSyncPhaseName(DesktopImportedVideoSyncPhase phase);

// What one unattended sync did: whether there was imported footage to search, and the sync method applied
// (none when nothing was found).
struct DesktopImportedVideoSyncResult {
  bool searched = false;
  std::optional<std::string> appliedSource;
  bool operator==(const DesktopImportedVideoSyncResult&) const = default;
};

struct DesktopImportedVideoSyncStatus {
  DesktopImportedVideoSyncPhase phase = DesktopImportedVideoSyncPhase::queued;
  SessionRecordingSummary session;
  // Only in phase done; none when the sync did not run or failed.
  std::optional<DesktopImportedVideoSyncResult> result;
  // Tells apart two syncs of one session (footage imported again while the first still waits or runs).
  std::uint64_t ticket = 0;
  // Run by the open session page itself (after its own Add media) and only reported here, so that the task
  // centre lists it; the page needs no word that someone else is syncing its footage.
  bool attended = false;
  // The file names of the clips being aligned (the first file of each), when the caller knows them.
  std::vector<std::string> clipNames{};
};

class DesktopImportedVideoAutoSync : public QObject {
  Q_OBJECT

 public:
  using GroupIds = std::set<std::string>;
  // Syncs the session's clip groups other than `groupsBefore` (the new footage).
  using SyncFunction = std::function<QCoro::Task<std::optional<DesktopImportedVideoSyncResult>>(
      SessionRecordingSummary, GroupIds groupsBefore)>;

  explicit DesktopImportedVideoAutoSync(SyncFunction sync, QObject* parent = nullptr);

  // One per queued sync, in the order they were queued.
  std::vector<DesktopImportedVideoSyncStatus> statuses() const;
  // The session's sync still waiting or running, else its last finished one; those the page runs itself
  // (`follow`) are not among them.
  std::optional<DesktopImportedVideoSyncStatus> statusFor(const std::string& sessionId) const;
  // Queues the session; the first sync starts after the caller's current step, so several sessions queued
  // together are all queued before any runs. `clipNames`: the files the import brought, which its task names.
  void enqueue(SessionRecordingSummary session, GroupIds groupsBefore, std::vector<std::string> clipNames = {});
  // A sync the open session page runs itself: shown as running from `follow` until `followed` gives its result
  // (none when it did not end with one). After `dispose` nothing is shown and the ticket is 0.
  std::uint64_t follow(SessionRecordingSummary session, std::vector<std::string> clipNames = {});
  void followed(std::uint64_t ticket, std::optional<DesktopImportedVideoSyncResult> result);
  // Drops the finished statuses; queued and running ones stay. Tells nobody.
  void forgetFinished();
  // Abandons what still waits; a running sync finishes unobserved.
  void dispose();
  bool disposed() const { return disposed_; }

 signals:
  void changed();

 private:
  struct Request {
    GroupIds groupsBefore;
    SessionRecordingSummary session;
    std::uint64_t ticket = 0;
    std::vector<std::string> clipNames{};
  };
  QCoro::Task<void> drain();
  void setStatus(DesktopImportedVideoSyncStatus status);

  SyncFunction sync_;
  std::vector<DesktopImportedVideoSyncStatus> statuses_;  // in queue order
  std::uint64_t lastTicket_ = 0;
  std::deque<Request> queue_;
  bool draining_ = false;
  bool disposed_ = false;
};

}  // namespace quorvane::desktop
