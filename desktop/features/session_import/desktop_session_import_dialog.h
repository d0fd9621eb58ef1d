#pragma once
// The session import dialog over the sessions page: a modal window holding the import page, which a driver
// cannot close while sessions are being written. While they are, the application's exit is held (by the
// import's work, whatever becomes of the dialog): a quit lets the import end whole. A quit under way lets the
// dialog close. It answers the sessions this opening stored.

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QFileDialog>
#include <QPointer>
#include <memory>
#include <optional>
#include <vector>

#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_import/presentation/session_import_controller.h"
#include "l10n/app_localizations.h"
#include "ui/session_import/session_import_page.h"

namespace quorvane::desktop {

class DesktopSessionImportDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kContentWidth = 720;
  static constexpr int kContentHeight = 760;

  // `page` carries the pickers and clock a test wants; the controller, the closing and the channel mapping
  // dialog are filled in here. `texts` are those of the screen that opens it; without them, those of
  // `parent` (or the system's language).
  DesktopSessionImportDialog(std::shared_ptr<session_import::SessionImportController> controller,
                             session_import::SessionImportPageInputs page, QWidget* parent = nullptr,
                             std::shared_ptr<const l10n::AppLocalizations> texts = nullptr);

  session_import::SessionImportPage* page() const { return page_; }

  // Escape, the window's close button and the back control all end here: refused while importing, unless the
  // application is quitting (which waited for the import first).
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  bool importing() const;
  bool keepsOpen() const;

  std::shared_ptr<session_import::SessionImportController> controller_;
  session_import::SessionImportPage* page_ = nullptr;
};

// Opens the dialog over `context`'s window in `context`'s language, waits until it closes and answers, in
// item order, the stored summary of every item the controller imported (none after a dismissed or failed
// batch that stored nothing).
QCoro::Task<std::vector<SessionRecordingSummary>> showDesktopSessionImportDialog(
    QPointer<QWidget> context, std::shared_ptr<session_import::SessionImportController> controller,
    session_import::SessionImportPageInputs page = {});

// Where the import's file panel opens: the folder of this run's last pick while it exists, else the home folder.
QString sessionImportPanelFolder();

// The open-files panel for logger files over `parent`, through the file panel guard, and the chosen files
// read as a pick. None when cancelled. Tests pass QFileDialog::DontUseNativeDialog to answer it.
QCoro::Task<std::optional<std::vector<session_import::PickedImportBytes>>> pickDesktopSessionImportFiles(
    QPointer<QWidget> parent, QFileDialog::Options options = {});

// The sessions page's "Import session" command: opens the dialog unless one is open, and hands the sessions
// it stored to `imported` (the page reloads and selects their day). A second press while open does nothing.
class DesktopSessionImportCommand {
 public:
  using Imported = std::function<QCoro::Task<void>(std::vector<SessionRecordingSummary>)>;

  bool importing() const { return *importing_; }
  // Completes when the dialog has closed and `imported` ran; the flag is cleared however it ends.
  QCoro::Task<void> run(QPointer<QWidget> context, std::shared_ptr<session_import::SessionImportController> controller,
                        Imported imported, session_import::SessionImportPageInputs page = {});

 private:
  std::shared_ptr<bool> importing_ = std::make_shared<bool>(false);
};

}  // namespace quorvane::desktop
