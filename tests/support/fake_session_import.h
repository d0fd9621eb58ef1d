/*
 * Answers the panel's questions about footage import straight from public fields, giving the same
 * answer whatever session id is passed. Operations count or record their calls and return scripted
 * results, and two of them can be left pending through completers. Setting a field emits no signal
 * by itself; the test announces changes with the two emitting helpers at the end.
 */
#pragma once

// A scripted footage-import service for the session video panel: per-session queue, busy and error state
// set by the test, recorded calls, and gates for the operations that wait.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/platform/async/completer.h"
#include "desktop/features/video/desktop_session_import.h"

namespace quorvane::testing {

class FakeSessionImport final : public desktop::DesktopSessionImport {
 public:
  // Shared by three queries: busy alone reads as copying, busy with scanning reads as scanning,
  // and scanning without busy reads as neither.
  bool busy = false;
  // While busy: a scan runs rather than a copy.
  bool scanning = false;
  std::optional<int> queuePosition;
  std::optional<int> waitingBehind;
  std::optional<session_video::VideoImportProgress> progress;
  std::optional<desktop::DesktopImportError> error;
  bool matches = false;
  bool scanned = false;
  std::optional<desktop::DesktopImportActivity> activity;
  // Independent of cancelActivity, which just records the task id; a test that wants the cancel to
  // show must set this itself.
  bool cancelWasRequested = false;
  bool cancellable = true;
  std::vector<std::string> cancelled;
  int relinkAnswer = 0;
  int relinkCalls = 0;
  int forgotSearch = 0;
  // Locate: the member's answer, given when the test completes the gate (or at once without one).
  std::optional<Completer<bool>> locateGate;
  bool locateAnswer = false;
  int locateCalls = 0;
  // Offline copy: the kind answered; for queued and joined, the job's end.
  desktop::DesktopOfflineCopyKind copyKind = desktop::DesktopOfflineCopyKind::queued;
  // One completer serves all copy requests, so completing it settles the future of each queued or
  // joined request made from it.
  Completer<bool> copyJob;
  StopPlayback lastStopPlayback;
  int copyCalls = 0;

  bool isBusyFor(const std::string&) const override { return busy; }
  bool isCopyingFor(const std::string&) const override { return busy && !scanning; }
  bool isScanningFor(const std::string&) const override { return busy && scanning; }
  std::optional<int> queuePositionFor(const std::string&) const override { return queuePosition; }
  std::optional<int> waitingBehindFor(const std::string&) const override { return waitingBehind; }
  std::optional<session_video::VideoImportProgress> progressFor(const std::string&) const override { return progress; }
  // Fixed to folder; there is no field to script another source.
  desktop::DesktopImportSource sourceFor(const std::string&) const override { return desktop::DesktopImportSource::folder; }
  std::optional<desktop::DesktopImportError> errorFor(const std::string&) const override { return error; }
  bool hasMatchesFor(const std::string&) const override { return matches; }
  bool scannedFor(const std::string&) const override { return scanned; }
  std::optional<desktop::DesktopImportActivity> activityFor(const std::string&) const override { return activity; }
  bool cancelRequested() const override { return cancelWasRequested; }
  bool canCancel() const override { return cancellable; }
  void cancelActivity(const std::string& taskId) override { cancelled.push_back(taskId); }
  QCoro::Task<int> relinkMovedFootage(SessionRecordingSummary, std::map<std::string, std::string>) override {
    ++relinkCalls;
    co_return relinkAnswer;
  }
  QCoro::Task<bool> locateExternalVideo(SessionRecordingSummary, std::string, std::set<std::string>) override {
    ++locateCalls;
    // With a gate set, the value it is completed with is the answer and locateAnswer is ignored.
    // The call is counted before the wait, so a test can see that it has begun.
    if (locateGate) co_return co_await locateGate->future().wait();
    co_return locateAnswer;
  }
  desktop::DesktopOfflineCopyRequest makeAvailableOffline(SessionRecordingSummary,
                                                          std::optional<std::set<std::string>>,
                                                          StopPlayback stopPlayback) override {
    ++copyCalls;
    // Kept so the test can invoke the callback itself; nothing here calls it.
    lastStopPlayback = std::move(stopPlayback);
    desktop::DesktopOfflineCopyRequest request;
    request.kind = copyKind;
    // For the other kinds done keeps its default, as no job was started whose end could be
    // awaited.
    if (copyKind == desktop::DesktopOfflineCopyKind::queued || copyKind == desktop::DesktopOfflineCopyKind::joined) {
      request.done = copyJob.future();
    }
    return request;
  }
  void forgetFootageSearch() override { ++forgotSearch; }

  void grantFolder() { emit folderGranted(); }
  // Emits the outcome but leaves busy, progress and the other fields as they are, so a test that
  // wants the panel to see an idle service clears them first.
  void finishImport(std::vector<std::string> sessionIds,
                    desktop::DesktopImportOutcomeKind kind = desktop::DesktopImportOutcomeKind::completed) {
    desktop::DesktopImportOutcome outcome;
    outcome.activity.sessionIds = std::move(sessionIds);
    outcome.kind = kind;
    // The local variable hides the signal of the same name, hence the explicit this.
    emit this->outcome(outcome);
  }
};

}  // namespace quorvane::testing
