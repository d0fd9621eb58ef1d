#pragma once

// One session's footage import from its page: the add-media choice, then picked files, a folder scan or the
// wired camera's scan, the match picker, and the import queued on the coordinator. Also the page-facing
// pieces that carry it: the section controller whose "Add media" runs the flow, and the coordinator's
// scanning and finished-import signals as the session pages read them.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "core/features/session/domain/session_recording_summary.h"
#include "desktop/features/import/desktop_footage_import_coordinator.h"
#include "desktop/features/import/desktop_match_picker_dialog.h"
#include "desktop/features/session_page/session_video_workspace.h"

namespace quorvane::desktop {

struct DesktopSessionFootageFlow {
  QPointer<QWidget> context;
  QPointer<DesktopFootageImportCoordinator> importer;
  SessionRecordingSummary session;
  // Picks video files; none when cancelled. The file panel when absent.
  std::function<QCoro::Task<std::optional<std::vector<std::filesystem::path>>>(QPointer<QWidget>)> pickFiles;
  std::function<void(const QString&)> showMessage;
};

// Completes once the member's choice was queued (or dropped); true when an import was queued and completed.
QCoro::Task<bool> importDesktopSessionVideo(DesktopSessionFootageFlow flow);

// The flow after the member chose a folder or the wired camera: the folder's grant and scan with its chooser,
// or the camera's scan, then the match picker and the queued import; true when an import was queued and
// completed.
QCoro::Task<bool> importDesktopSessionFootageFrom(DesktopSessionFootageFlow flow, DesktopImportSource source);

// What follows a folder scan started for the session: its progress while it runs (Cancel leaves the scan
// going), then the match picker over what it found, or a notice that nothing matched. None unless the
// member chose footage.
QCoro::Task<std::optional<DesktopVideoImportChoice>> showDesktopFolderScanChooser(
    QPointer<QWidget> context, QPointer<DesktopFootageImportCoordinator> importer, SessionRecordingSummary session);

// The session's section controller while the video workspace is not there: the mode alone (Sync refused),
// and "Add media" running the footage import flow over the page's window.
class DesktopFootageImportSectionController final : public DesktopSessionVideoSectionController {
  Q_OBJECT

 public:
  DesktopFootageImportSectionController(DesktopSessionFootageFlow flow, QObject* parent = nullptr);

  SessionVideoWorkspaceTab mode() const override { return mode_; }
  void setMode(SessionVideoWorkspaceTab tab) override;
  bool selectWorkspaceTab(SessionVideoWorkspaceTab tab) override;
  void seekTelemetry(std::int64_t, bool) override {}
  void addMedia() override;
  void alignClip(const std::string&) override {}
  bool hasVideoSection() const override { return false; }
  bool canImport() const override { return flow_.importer != nullptr; }
  bool isAddingVideo() const override { return adding_; }
  bool footageResolved() const override { return false; }
  bool hasFootage() const override { return false; }
  void dispose() override {}

 private:
  QCoro::Task<void> run();
  DesktopSessionFootageFlow flow_;
  SessionVideoWorkspaceTab mode_ = SessionVideoWorkspaceTab::view;
  bool adding_ = false;
};

// The coordinator as the session pages follow it: scans per session, and the sessions a finished job names.
class DesktopFootageImportStatus final : public DesktopSessionFootageImport {
  Q_OBJECT

 public:
  explicit DesktopFootageImportStatus(QPointer<DesktopFootageImportCoordinator> importer, QObject* parent = nullptr);
  bool isScanningFor(const std::string& sessionId) const override;

 private:
  QPointer<DesktopFootageImportCoordinator> importer_;
};

}  // namespace quorvane::desktop
