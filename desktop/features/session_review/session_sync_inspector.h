#pragma once

// The inspector of the session page in Sync: what is being aligned (a recording or a session audio track),
// what each automatic sync method found for it, the offset and whether it is saved, the mode's commands and
// a jump list of the session's sync chirps and lap starts. A stateless view: it rebuilds whenever the video
// view model, its automatic sync controller, the section controller or the session audio controller changes,
// and runs every command through the section controller or the done action.

#include <QPointer>
#include <QWidget>
#include <functional>

#include "core/features/session/domain/session_recording_summary.h"
#include "desktop/features/session_video/desktop_session_video_section.h"

class QVBoxLayout;

namespace quorvane::desktop {

struct SessionSyncInspectorInputs {
  SessionRecordingSummary session;
  QPointer<SessionVideoViewModel> viewModel;
  QPointer<SessionVideoSectionController> controller;
  // Returns the page to its review mode.
  std::function<void()> onDone;
};

class SessionSyncInspector : public QWidget {
  Q_OBJECT

 public:
  explicit SessionSyncInspector(SessionSyncInspectorInputs inputs, QWidget* parent = nullptr);

  // Builds now what a pending rebuild would build.
  void rebuildNow();
  int buildCount() const { return builds_; }

 private:
  void follow();
  void scheduleRebuild();
  void rebuild();

  SessionSyncInspectorInputs inputs_;
  QVBoxLayout* column_ = nullptr;
  QPointer<QObject> followedAudio_;
  bool rebuildPending_ = false;
  int builds_ = 0;
};

}  // namespace quorvane::desktop
