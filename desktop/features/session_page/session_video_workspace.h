#pragma once

// What the session page needs of the session video workspace: the modes, the section controller that holds
// a session's mode and footage state, the video view model its section publishes, and the footage importer.
// The page talks only to these interfaces; until the video workspace exists the interim controller below
// holds the mode alone and reports no footage.

#include <QObject>
#include <cstdint>
#include <optional>
#include <string>

#include "core/features/samples/domain/session_gps_sample.h"
#include "desktop/features/session_review/session_review_model.h"

namespace quorvane::desktop {

// The tabs of the session video workspace, which are the page's modes. `view` is shown as Review.
enum class SessionVideoWorkspaceTab { view, sync, manage, exportTab };

// "view", "sync", "manage", "export": the names in keys and in the reported route.
const char* sessionVideoWorkspaceTabName(SessionVideoWorkspaceTab tab);

// The session's video section controller: its mode (the workspace tab), its footage state and the commands
// the page gives it. modeChanged() fires on every change of the mode, changed() on any other change.
class DesktopSessionVideoSectionController : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  virtual SessionVideoWorkspaceTab mode() const = 0;
  // Sets the mode directly, as when the page carries a mode over from the session just left.
  virtual void setMode(SessionVideoWorkspaceTab tab) = 0;
  // The user's choice of a tab; answers false when refused (Sync while no selected video is available).
  virtual bool selectWorkspaceTab(SessionVideoWorkspaceTab tab) = 0;
  // Moves the video to `sessionMs` from the session start.
  virtual void seekTelemetry(std::int64_t sessionMs, bool pause) = 0;
  virtual void addMedia() = 0;
  virtual void alignClip(const std::string& clipGroupId) = 0;
  // Whether a video section is attached, whether it can import footage, whether it holds its add-video claim.
  virtual bool hasVideoSection() const = 0;
  virtual bool canImport() const = 0;
  virtual bool isAddingVideo() const = 0;
  // The session's clips were resolved / at least one of them is playable.
  virtual bool footageResolved() const = 0;
  virtual bool hasFootage() const = 0;
  // The resolved clips came from links to footage (some of it perhaps not on this computer); false for a
  // session that never had any.
  virtual bool hasLinkedFootage() const { return false; }
  // The GPS sample under the playhead (carPositionChanged tells of a change); none without footage.
  virtual std::optional<samples::SessionGpsSample> carUnderPlayhead() const { return std::nullopt; }
  virtual void dispose() = 0;

 signals:
  void modeChanged();
  void changed();
  void carPositionChanged();
};

// Until the video workspace arrives: the mode alone. Sync is refused (there is never a selected video),
// footage is never resolved, and there is no section to add media through.
class InterimSessionVideoSectionController final : public DesktopSessionVideoSectionController {
  Q_OBJECT

 public:
  using DesktopSessionVideoSectionController::DesktopSessionVideoSectionController;

  SessionVideoWorkspaceTab mode() const override { return mode_; }
  void setMode(SessionVideoWorkspaceTab tab) override;
  bool selectWorkspaceTab(SessionVideoWorkspaceTab tab) override;
  void seekTelemetry(std::int64_t, bool) override {}
  void addMedia() override {}
  void alignClip(const std::string&) override {}
  bool hasVideoSection() const override { return false; }
  bool canImport() const override { return false; }
  bool isAddingVideo() const override { return false; }
  bool footageResolved() const override { return false; }
  bool hasFootage() const override { return false; }
  void dispose() override {}

 private:
  SessionVideoWorkspaceTab mode_ = SessionVideoWorkspaceTab::view;
};

// The session's video view model as its video section publishes it. The review model attaches to it as its
// source (playback data, sector timing, playable segments).
class DesktopSessionVideoViewModel : public SessionReviewSource {
  Q_OBJECT

 public:
  using SessionReviewSource::SessionReviewSource;

  // The video file chosen for the stage; none while the session has no selected video.
  virtual std::optional<std::string> selectedVideoPath() const = 0;
};

// The footage importer's view of one session: whether it is scanning for the session's footage.
class DesktopSessionFootageImport : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  virtual bool isScanningFor(const std::string& sessionId) const = 0;

 signals:
  void changed();
  // A footage import ended (completed, failed or cancelled) for these sessions: their footage may have changed.
  void importFinished(QStringList sessionIds);
};

}  // namespace quorvane::desktop
