#pragma once

// The sync details: the per-method log of automatic sync for the clip group (or audio track) being aligned:
// the status, the workspace's notice, a camera clock warning, the GPS delivery-lag note, and one row per
// method with what it found and its Apply, run-alone and Why buttons; Restore auto, Run auto-sync and Close.
// It shows the auto-sync controller's state and calls back; it holds the screen wake lock while open.

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/session_video/domain/camera_clock_brand.h"
#include "core/features/session_video/domain/session_video_clock_error.h"
#include "core/features/video_sync/domain/video_auto_sync_outcome.h"
#include "core/features/video_sync/presentation/session_video_auto_sync_controller.h"
#include "core/platform/values/value_notifier.h"
#include "desktop/features/session_video/session_video_sync_status.h"

class QVBoxLayout;

namespace quorvane::desktop {

using SyncNotice = ValueNotifier<std::optional<std::string>>;

struct SessionVideoSyncDetailsInputs {
  QPointer<video_sync::SessionVideoAutoSyncController> controller;
  std::vector<video_sync::VideoAutoSyncMethod> methods;
  std::function<SessionVideoSyncStatus()> statusOf;
  std::function<void()> onRunAll;
  std::function<void(video_sync::VideoAutoSyncMethod)> onRunMethod;
  std::function<void(video_sync::VideoAutoSyncMethodOutcome)> onApply;
  std::function<void()> onRestoreAuto;
  std::shared_ptr<SyncNotice> notice;
  std::function<std::optional<session_video::SessionVideoClockError>()> clockError;
  std::function<std::optional<session_video::CameraClockBrand>()> cameraBrand;
  std::int64_t gpsDeliveryLagMs = 0;
  // Given only when the session's GPS delivery lag was inferred.
  std::function<std::optional<std::string>()> syncSource;
};

// How a method's outcome is shown: the icon, its colour and the text after the method's name.
enum class SyncOutcomeLook { notDetected, estimated, detectedApplied, detected, detectedLowConfidence, unavailable };
SyncOutcomeLook syncOutcomeLook(const video_sync::VideoAutoSyncMethodOutcome& outcome);
// The row text of an outcome: "Sync chirp — detected (+1.234s)".
std::string syncOutcomeText(const video_sync::VideoAutoSyncMethodOutcome& outcome, const l10n::AppLocalizations& texts);

class SessionVideoSyncDetailsDialog final : public QDialog {
  Q_OBJECT

 public:
  explicit SessionVideoSyncDetailsDialog(SessionVideoSyncDetailsInputs inputs, QWidget* parent = nullptr);
  ~SessionVideoSyncDetailsDialog() override;

  // Rebuilds the content from the controller and the notice.
  void rebuild();
  void done(int result) override;

 private:
  void releaseWakeLock();
  QWidget* methodRow(video_sync::VideoAutoSyncMethod method);
  void showPhoneClipExplanation();

  SessionVideoSyncDetailsInputs in_;
  QVBoxLayout* content_ = nullptr;
  QWidget* actions_ = nullptr;
  SyncNotice::ListenerId noticeListener_ = 0;
  bool holdsWakeLock_ = false;
};

// Opens the dialog (not modal to the application; it closes itself and is deleted on close).
SessionVideoSyncDetailsDialog* showSessionVideoSyncDetailsDialog(QWidget* parent, SessionVideoSyncDetailsInputs inputs);

}  // namespace quorvane::desktop
