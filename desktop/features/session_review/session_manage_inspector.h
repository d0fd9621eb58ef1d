#pragma once

// The inspector of the session page in Manage: for the recording selected in the video workspace its name,
// files, place in the overlay layout, sync status, length, picture size, size on disk and storage, its
// framing with zoom and reset when it fills a camera tile or the background, and the align, copy-in and
// remove commands. A stateless view: it rebuilds whenever the video view model or the section controller
// changes and runs every command through the section controller or the align action.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>

#include "desktop/features/session_video/desktop_session_video_section.h"

class QVBoxLayout;

namespace quorvane::desktop {

struct SessionManageInspectorInputs {
  QPointer<SessionVideoViewModel> viewModel;
  QPointer<SessionVideoSectionController> controller;
  // Selects the recording for sync and switches the page to Sync.
  std::function<void(const std::string& clipGroupId)> onAlignClip;
};

class SessionManageInspector : public QWidget {
  Q_OBJECT

 public:
  explicit SessionManageInspector(SessionManageInspectorInputs inputs, QWidget* parent = nullptr);

  void rebuildNow();
  int buildCount() const { return builds_; }

 private:
  void scheduleRebuild();
  void rebuild();
  void addFramingSection(const std::string& groupId);

  SessionManageInspectorInputs inputs_;
  QVBoxLayout* column_ = nullptr;
  bool rebuildPending_ = false;
  int builds_ = 0;
};

}  // namespace quorvane::desktop
