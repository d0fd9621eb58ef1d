#pragma once

// The sync bar of the sync tab: how the footage (or an audio track) is aligned now and its offset, tappable for
// the sync details, and the actions on it: one-frame nudges, Auto, Cancel and Save. One row when it fits
// (and text is not enlarged past 1.3), else the status above the end-aligned actions. Keeps no state.

#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "desktop/features/session_video/session_video_sync_status.h"

class QBoxLayout;

namespace quorvane::desktop {

// "chirp" and "soundMatch" → autoChirp, "rpm" → autoRpm, "goproGps" → autoGps, "captureWindow",
// "recordingClock" and "loudness" → estimated, "manual" → manual; anything else, and none, → unsynced.
SessionVideoSyncStatus sessionAudioSyncStatus(const std::optional<std::string>& source);
// "Telemetry +1.50s", "Telemetry +2s", "Telemetry -0.03s"; `isolated` wraps the figure in a left-to-right
// isolate for showing inside right-to-left text.
std::string formatSessionVideoSyncOffset(std::chrono::milliseconds offset, const l10n::AppLocalizations& texts,
                                         bool isolated = false);

struct SessionVideoSyncControlsInputs {
  SessionVideoSyncStatus status = SessionVideoSyncStatus::unsynced;
  std::chrono::milliseconds offset{0};
  bool hasUnsavedChanges = false;
  bool isSaving = false;
  std::function<void()> onSave;
  std::function<void()> onDiscard;      // none: no Cancel
  std::function<void()> onShowDetails;
  std::function<void()> onAutoSync;     // none: no Auto
  bool isAutoSyncRunning = false;
  std::function<void()> onNudgeEarlier;  // none (both): no nudges
  std::function<void()> onNudgeLater;
};

class SessionVideoSyncControls final : public QWidget {
  Q_OBJECT

 public:
  explicit SessionVideoSyncControls(SessionVideoSyncControlsInputs inputs, QWidget* parent = nullptr);
  void setInputs(SessionVideoSyncControlsInputs inputs);
  bool inOneRow() const { return oneRow_; }
  // The width the actions take: Save, Cancel and Auto by their labels, 108 for the nudges.
  double actionsWidth() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  void arrange();

  SessionVideoSyncControlsInputs in_;
  QWidget* status_ = nullptr;
  QWidget* actions_ = nullptr;
  bool oneRow_ = true;
  int arrangedWidth_ = -1;
};

}  // namespace quorvane::desktop
