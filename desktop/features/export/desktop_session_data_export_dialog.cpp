/*
 * Draws one data export from its view model and turns clicks into calls on it. The constructor
 * creates the view model and ties its changed signal to rebuild(), which drops the whole body and
 * builds a new one from the model's getters, so the widgets hold no state of their own. A click
 * starts an export with the save chooser, the model signals as it goes, and each signal brings the
 * next body. While the model is busy, the export buttons and Close are disabled and reject() holds
 * the dialog open, except when the application is quitting.
 */
#include "desktop/features/export/desktop_session_data_export_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/features/export/desktop_export_texts.h"
#include "desktop/features/export/desktop_export_widgets.h"
#include "desktop/features/video/desktop_exit_guard.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {

namespace {

// `colour` is read only during the call, so a pointer into the theme's colours is enough. Without
// one the label gets no style sheet here and keeps the look of its role.
QLabel* line(const QString& text, DesktopTextRole role, const QString& key = {}, const QColor* colour = nullptr) {
  auto* label = exportTextLabel(text, role, key);
  if (colour) label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(*colour)));
  return label;
}

// A button whose label starts at the reading direction's start: the left, or the right in Arabic.
QPushButton* leadingButton(const QString& text, const QString& key, bool busy, Qt::LayoutDirection direction) {
  // The busy mark is part of the button text, so it goes away only when the next rebuild makes the
  // button again.
  auto* button = new QPushButton((busy ? QStringLiteral("⟳  ") : QString()) + text);
  button->setObjectName(key);
  button->setStyleSheet(QStringLiteral("text-align: %1; padding: 6px 12px;")
                            .arg(direction == Qt::RightToLeft ? QStringLiteral("right") : QStringLiteral("left")));
  return button;
}

}  // namespace

// rebuild() reads the view model, the column and the layout direction, so it is the last call
// here, after all three are set.
DesktopSessionDataExportDialog::DesktopSessionDataExportDialog(std::shared_ptr<DesktopSessionDataExport> dataExport,
                                                               DesktopSessionDataExportScope scope, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("desktop-data-export-dialog"));
  const auto texts = l10n::appLocalizationsOrSystem(parent);
  setLayoutDirection(texts->isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  setMaximumWidth(kMaxWidth);
  setMinimumWidth(400);
  // The dialog is the view model's parent, so Qt deletes the two together. The member is a
  // QPointer and reads null once the object is gone.
  viewModel_ = new DesktopSessionDataExportViewModel(std::move(dataExport), std::move(scope), this);
  connect(viewModel_, &DesktopSessionDataExportViewModel::changed, this, &DesktopSessionDataExportDialog::rebuild);
  // The chooser is copied into click handlers and from there into a running export, which can
  // outlast the dialog. The guarded pointer then reads null instead of pointing at a deleted
  // window.
  QPointer<QWidget> owner = this;
  // Nothing stands under the chosen name until the export is whole there: a window killed meanwhile leaves none.
  chooser_ = [owner](std::string name) { return chooseDesktopSaveFile(owner, std::move(name)); };
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(24, 20, 24, 16);
  rebuild();
}

// The view model still exists in this body, as Qt deletes child objects later, in the base class
// destructor. Disposing of it here tells a running export first that its dialog is going.
DesktopSessionDataExportDialog::~DesktopSessionDataExportDialog() {
  if (viewModel_) viewModel_->dispose();
}

void DesktopSessionDataExportDialog::reject() {
  // Escape does nothing while a save panel is up or an export runs; a quit under way (which waited for the
  // export) closes it.
  const auto* guard = installedDesktopExitGuard();
  // The Close button, Escape and the window's own close control all arrive at this override, so
  // this one test covers them. isBusy() also counts an open save panel, before any export has
  // begun.
  if (viewModel_ && viewModel_->isBusy() && (guard == nullptr || !guard->isExiting())) return;
  QDialog::reject();
}

// Runs on every changed signal, often from inside a click handler of the body it replaces.
void DesktopSessionDataExportDialog::rebuild() {
  if (content_) {
    column_->removeWidget(content_);
    // The old body may hold the button whose click led here, so it is deleted only once control is
    // back in the event loop. Deleting it at once would destroy a button that is still delivering
    // its signal.
    content_->deleteLater();
  }
  const auto texts = l10n::appLocalizationsOrSystem(parentWidget());
  const auto& t = *texts;
  const auto& colors = desktopTheme().colors();
  auto* vm = viewModel_.data();
  const bool single = vm->scope().kind == DesktopSessionDataExportScopeKind::session;
  const bool busy = vm->isBusy();
  // Handlers capture this guarded pointer and test it before use, so a click that comes after the
  // view model is gone does nothing.
  QPointer<DesktopSessionDataExportViewModel> model = vm;
  auto chooser = chooser_;

  // The body has no parent while it is filled. Adding it to the column at the end hands it to the
  // dialog, which then owns it.
  auto* content = new QWidget;
  auto* box = new QVBoxLayout(content);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(10);
  const std::string_view title = single ? t.analysisDataAndExport()
                                        : (vm->scope().kind == DesktopSessionDataExportScopeKind::day
                                               ? t.sessionBulkExportDayAction()
                                               : t.sessionBulkExportTitle());
  setWindowTitle(exportText(title));
  box->addWidget(line(exportText(title), DesktopTextRole::titleLarge, QStringLiteral("desktop-data-export-title")));

  if (!single) {
    box->addWidget(line(exportText(t.desktopSessionDataExportDownloadNotice()), DesktopTextRole::bodySmall,
                        QStringLiteral("desktop-data-export-download-notice"), &colors.mutedText));
  }
  // An archive that cannot be made has no button at all, while one that only has to wait for the
  // running export keeps its button, disabled.
  if (vm->canExportArchive()) {
    auto* archive = leadingButton(exportText(t.trackAppSessionDataShareTitle()), QStringLiteral("desktop-data-export-archive"),
                                  vm->isArchiving(), layoutDirection());
    archive->setEnabled(!busy);
    connect(archive, &QPushButton::clicked, this, [model, chooser] {
      // The task runs on after this local is destroyed: a QCoro task starts at the call and is not
      // cancelled when its handle goes. The outcome comes back through the changed signal.
      if (model) auto running = model->exportArchive(chooser);
    });
    box->addWidget(archive);
  }
  box->addWidget(line(exportText(t.sessionExportForOtherApps()), DesktopTextRole::titleSmall));
  if (!single) box->addWidget(line(exportText(t.sessionBulkExportHint()), DesktopTextRole::bodySmall, {}, &colors.mutedText));
  if (!vm->canExportInterop()) {
    box->addWidget(line(exportText(single ? t.desktopSessionDataExportNoGps() : t.sessionBulkExportNoSessions()),
                        DesktopTextRole::bodyMedium, QStringLiteral("desktop-data-export-no-gps"), &colors.mutedText));
  } else {
    for (const auto format : {session_export::InteropExportFormat::vbo, session_export::InteropExportFormat::raceRenderCsv,
                              session_export::InteropExportFormat::gpx}) {
      // The busy mark goes on the button whose format the model holds. An empty format() equals
      // none of the three, so an archive export leaves these buttons unmarked if no format is set.
      auto* button = leadingButton(exportText(session_export::labelOf(format)),
                                   QStringLiteral("desktop-data-export-") + exportText(session_export::extensionOf(format)),
                                   vm->format() == format, layoutDirection());
      button->setEnabled(!busy);
      connect(button, &QPushButton::clicked, this, [model, chooser, format] {
        if (model) auto running = model->exportInterop(format, chooser);
      });
      box->addWidget(button);
    }
  }

  switch (vm->phase()) {
    case DesktopSessionDataExportPhase::idle: break;
    case DesktopSessionDataExportPhase::exporting: {
      auto* bar = new QProgressBar;
      bar->setObjectName(QStringLiteral("desktop-data-export-progress"));
      bar->setTextVisible(false);
      bar->setMaximumHeight(6);
      // The fraction is scaled to thousandths and cut to a whole number: 0.4567 sets 456 of 1000.
      // Without a fraction the range 0 to 0 makes Qt show a moving bar with no set length.
      if (const auto fraction = vm->progress()) {
        bar->setRange(0, 1000);
        bar->setValue(static_cast<int>(*fraction * 1000));
      } else {
        bar->setRange(0, 0);
      }
      box->addWidget(bar);
      // The count waits for a known total, so a bulk export does not open with "0 of 0".
      if (!single && vm->totalCount() > 0) {
        box->addWidget(line(exportText(t.desktopSessionDataExportProgress(vm->completedCount(), vm->totalCount())),
                            DesktopTextRole::bodySmall));
      }
      break;
    }
    case DesktopSessionDataExportPhase::complete: {
      auto* row = new QWidget;
      row->setObjectName(QStringLiteral("desktop-data-export-complete"));
      auto* rowBox = new QHBoxLayout(row);
      rowBox->setContentsMargins(0, 0, 0, 0);
      rowBox->addWidget(line(QStringLiteral("✓"), DesktopTextRole::bodyMedium, {}, &colors.primary));
      rowBox->addWidget(line(exportText(t.sessionBulkExportComplete()), DesktopTextRole::bodyMedium), 1);
      auto* reveal = new QPushButton(exportText(t.desktopVideoExportReveal()));
      reveal->setObjectName(QStringLiteral("desktop-data-export-reveal"));
      reveal->setFlat(true);
      connect(reveal, &QPushButton::clicked, this, [model] {
        if (model) auto revealing = model->reveal();
      });
      rowBox->addWidget(reveal);
      box->addWidget(row);
      break;
    }
    case DesktopSessionDataExportPhase::failed: {
      std::string text;
      // A failed phase that carries no reason reads as the general failure.
      switch (vm->failure().value_or(DesktopSessionDataExportFailure::failed)) {
        case DesktopSessionDataExportFailure::noGps: text = t.desktopSessionDataExportNoGps(); break;
        case DesktopSessionDataExportFailure::noSessions: text = t.sessionBulkExportNoSessions(); break;
        case DesktopSessionDataExportFailure::unavailable: text = t.sessionBulkExportUnavailable(); break;
        case DesktopSessionDataExportFailure::nameTooLong:
          if (vm->nameTooLong()) text = desktopExportNameTooLongText(t, *vm->nameTooLong());
          break;
        case DesktopSessionDataExportFailure::failed:
          // The "failed after" text needs a total, such as 3 of 10 done. A bulk export that
          // stopped before counting its sessions gets the plain text, as a single session does.
          text = single || vm->totalCount() == 0 ? std::string(t.sessionExportFailed())
                                                 : t.sessionBulkExportFailedAfter(vm->completedCount(), vm->totalCount());
          break;
      }
      // A refused name has its own object name, which keeps it apart from an export that failed
      // while working.
      const bool refusedName = vm->failure() == DesktopSessionDataExportFailure::nameTooLong;
      box->addWidget(line(exportText(text), DesktopTextRole::bodyMedium,
                          refusedName ? QStringLiteral("desktop-data-export-name-too-long")
                                      : QStringLiteral("desktop-data-export-failed"),
                          &colors.error));
      break;
    }
  }
  // Skipped sessions are told after a failure as well as after success, but not while the count
  // can still grow.
  if ((vm->phase() == DesktopSessionDataExportPhase::complete || vm->phase() == DesktopSessionDataExportPhase::failed) &&
      vm->skippedCount() >= 1) {
    box->addWidget(line(exportText(t.sessionBulkExportSkipped(vm->skippedCount())), DesktopTextRole::bodySmall,
                        QStringLiteral("desktop-data-export-skipped"), &colors.mutedText));
  }

  auto* actions = new QHBoxLayout;
  actions->setSpacing(12);
  actions->addStretch(1);
  if (vm->canCancel()) {
    auto* cancel = new QPushButton(exportText(t.cancel()));
    cancel->setObjectName(QStringLiteral("desktop-data-export-cancel"));
    cancel->setFlat(true);
    connect(cancel, &QPushButton::clicked, this, [model] {
      if (model) model->cancel();
    });
    actions->addWidget(cancel);
  }
  auto* close = new QPushButton(exportText(t.close()));
  close->setObjectName(QStringLiteral("desktop-data-export-close"));
  close->setEnabled(!busy);
  // The connection names QDialog::reject, but the call is virtual and lands in this class's
  // override with its busy test.
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  actions->addWidget(close);
  box->addLayout(actions);

  content_ = content;
  column_->addWidget(content);
  // A note longer than the body before (a refused name says why in a few lines) grows the dialog at its width, so
  // that it shows whole rather than cut off at the bottom. The new body is not shown yet, so the layout does not
  // count it: its own height at the dialog's width is asked.
  if (isVisible()) {
    const QMargins margins = column_->contentsMargins();
    // The body gets the dialog's width less the side margins: at 400 wide with 24 on each side it
    // is asked for its height at 352. A layout with no height that depends on width answers -1,
    // which the next test passes over.
    const int wanted = content->heightForWidth(width() - margins.left() - margins.right());
    // The dialog only grows here. With 300 wanted and margins of 20 and 16 it needs 336, so a
    // height of 280 becomes 336 and one of 500 stays.
    if (wanted > 0 && wanted + margins.top() + margins.bottom() > height()) {
      resize(width(), wanted + margins.top() + margins.bottom());
    }
  }
}

DesktopSessionDataExportDialog* showDesktopSessionDataExportDialog(QWidget* context,
                                                                   std::shared_ptr<DesktopSessionDataExport> dataExport,
                                                                   DesktopSessionDataExportScope scope) {
  // open() returns at once, while the dialog is still up. Since closing deletes it, a caller that
  // keeps the returned pointer needs a guarded one.
  auto* dialog = new DesktopSessionDataExportDialog(std::move(dataExport), std::move(scope), context);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
  return dialog;
}

}  // namespace quorvane::desktop
