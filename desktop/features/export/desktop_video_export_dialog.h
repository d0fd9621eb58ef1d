#pragma once

// The video export dialog: for one session the scopes and options of its export view model, for a day the
// day export section; a footer with Close and Export video. It hands the work to the view models and closes
// once an export was queued.

#include <QDialog>
#include <QPointer>
#include <memory>
#include <vector>

#include "desktop/features/export/desktop_day_export_view_model.h"
#include "desktop/features/export/desktop_export_destinations.h"
#include "desktop/features/export/desktop_session_export_view_model.h"
#include "desktop/features/export/desktop_video_export.h"

class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

class QScrollArea;

namespace quorvane::desktop {

class DesktopVideoExportDialog final : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kMaxWidth = 560;

  // One session.
  DesktopVideoExportDialog(std::shared_ptr<DesktopVideoExport> videoExport, SessionRecordingSummary session,
                           DesktopExportLayoutSnapshotFn layoutSnapshot, QWidget* parent = nullptr);
  // A day's sessions.
  DesktopVideoExportDialog(std::shared_ptr<DesktopVideoExport> videoExport,
                           std::vector<SessionRecordingSummary> daySessions, QWidget* parent = nullptr);
  ~DesktopVideoExportDialog() override;

  DesktopSessionExportViewModel* sessionViewModel() const { return session_; }
  DesktopDayExportViewModel* dayViewModel() const { return day_; }
  // Tests answer the save and folder panels.
  void setChoosers(DesktopSaveChooser file, DesktopFolderChooser folder);

 private:
  void buildFrame();
  void rebuild();
  QWidget* buildSessionBody();
  QWidget* buildDayBody();
  void runEnqueue();
  QCoro::Task<void> enqueue();
  QCoro::Task<void> askFastExport();

  std::shared_ptr<DesktopVideoExport> export_;
  QPointer<DesktopSessionExportViewModel> session_;
  QPointer<DesktopDayExportViewModel> day_;
  DesktopSaveChooser chooseFile_;
  DesktopFolderChooser chooseFolder_;
  QVBoxLayout* bodyBox_ = nullptr;
  QPointer<QScrollArea> body_;  // the scroll view of the body, made once
  QVBoxLayout* bodyHolder_ = nullptr;  // its content's layout, holding the body
  // The last note of the body (under "Save to"), kept wholly in sight while the rebuilt body is laid out when
  // the driver could see the note before the rebuild; the driver's own scroll lets it go.
  bool followLastNote_ = false;
  QPointer<QWidget> followedNote_;
  void showFollowedNote();
  QPushButton* badge_ = nullptr;
  QPushButton* exportButton_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Why an export is fast; `surface` names where the badge was pressed ("export_dialog").
QDialog* showDesktopFastExportExplanation(QWidget* context, const std::string& surface);

// Opens the dialog over `context` (window-modal); it deletes itself when closed.
DesktopVideoExportDialog* showDesktopVideoExportDialog(QWidget* context, std::shared_ptr<DesktopVideoExport> videoExport,
                                                       SessionRecordingSummary session,
                                                       DesktopExportLayoutSnapshotFn layoutSnapshot);
DesktopVideoExportDialog* showDesktopDayVideoExportDialog(QWidget* context,
                                                          std::shared_ptr<DesktopVideoExport> videoExport,
                                                          std::vector<SessionRecordingSummary> daySessions);

}  // namespace quorvane::desktop
