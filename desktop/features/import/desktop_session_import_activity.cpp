/*
 * Shows where one session's import stands and offers to cancel it or open the background tasks.
 * The widget keeps no import state of its own: each change signal makes it ask the importer again
 * and build its content anew, or hide when there is nothing to tell. The free functions build the
 * single lines and buttons, and the button makers return null when their button has no use, so
 * callers test the result before adding it.
 */
#include "desktop/features/import/desktop_session_import_activity.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/features/import/desktop_import_controls.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {

QLabel* makeDesktopImportQueuedLine(int position, const QObject* context, const char* key) {
  const auto texts = l10n::appLocalizationsOrSystem(context);
  auto* label = importLabel(importText(texts->desktopImportQueued(position)), DesktopTextRole::bodyMedium,
                            desktopTheme().colors().mutedText);
  label->setObjectName(QString::fromLatin1(key));
  return label;
}

// A queued import gets an enabled cancel button. A running one gets it only if it can be
// cancelled, and a disabled "stopping" button once a cancel was requested. Null means no activity,
// or a running one that can't be cancelled.
QPushButton* makeDesktopImportCancelButton(DesktopSessionImport& importer, const std::string& sessionId,
                                           const QObject* context) {
  const auto activity = importer.activityFor(sessionId);
  if (!activity) return nullptr;
  const auto texts = l10n::appLocalizationsOrSystem(context);
  QString text = importText(texts->desktopBackgroundTasksCancelImport());
  bool enabled = true;
  if (!activity->queued) {
    // Asked before canCancel, so the stopping button stays visible even if the job no longer
    // accepts a cancel. Neither call takes a session, which is why both are skipped for an import
    // that is still queued.
    if (importer.cancelRequested()) {
      text = importText(texts->desktopBackgroundTasksStopping());
      enabled = false;
    } else if (!importer.canCancel()) {
      return nullptr;
    }
  }
  // Created without a parent; the layout it is added to takes ownership.
  auto* button = new QPushButton(text);
  button->setObjectName(QStringLiteral("desktop-import-cancel"));
  button->setFlat(true);
  button->setEnabled(enabled);
  QPointer<DesktopSessionImport> target(&importer);
  // The task id is fixed when the button is built, so a click acts on the task the button was
  // shown for, even if the session has since moved on to another.
  QObject::connect(button, &QPushButton::clicked, button, [target, taskId = activity->taskId] {
    if (target) target->cancelActivity(taskId);
  });
  return button;
}

QPushButton* makeDesktopBackgroundTasksLink(const std::function<void()>& openBackgroundTasks, const QObject* context) {
  if (!openBackgroundTasks) return nullptr;
  auto* button = new QPushButton(importText(l10n::appLocalizationsOrSystem(context)->desktopBackgroundTasksView()));
  button->setObjectName(QStringLiteral("desktop-import-view-background-tasks"));
  button->setFlat(true);
  QObject::connect(button, &QPushButton::clicked, button, [openBackgroundTasks] { openBackgroundTasks(); });
  return button;
}

DesktopSessionImportActivity::DesktopSessionImportActivity(QPointer<DesktopSessionImport> importer,
                                                           std::string sessionId,
                                                           std::function<void()> openBackgroundTasks, QWidget* parent)
    : QWidget(parent), importer_(std::move(importer)), sessionId_(std::move(sessionId)),
      openBackgroundTasks_(std::move(openBackgroundTasks)) {
  setObjectName(QStringLiteral("desktop-import-progress-under-player"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 12, 0, 0);
  layout->setSpacing(0);
  if (importer_) connect(importer_, &DesktopSessionImport::changed, this, [this] { rebuild(); });
  // The first build is done by hand, since the signal reports only later changes.
  rebuild();
}

void DesktopSessionImportActivity::rebuild() {
  if (content_) {
    // Out of the tree at once (a button of it may be running its click), from memory later.
    layout()->removeWidget(content_);
    content_->hide();
    content_->setParent(nullptr);
    content_->deleteLater();
    content_ = nullptr;
  }
  auto* importer = importer_.data();
  const auto position = importer ? importer->queuePositionFor(sessionId_) : std::nullopt;
  const bool busy = importer && (importer->isCopyingFor(sessionId_) || importer->isScanningFor(sessionId_));
  const auto behind = importer ? importer->waitingBehindFor(sessionId_) : std::nullopt;
  // The optionals count by presence, not value, so a position of 0 would show as well. With no
  // importer all three are empty and the widget hides.
  shows_ = position || busy || behind;
  // A hidden widget takes no room in its parent's layout, so the 12 pixel top margin disappears
  // with it.
  setVisible(shows_);
  if (!shows_) return;

  content_ = new QWidget(this);
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  // Buttons keep their own width at the start of the line; texts take the whole width to wrap in.
  auto addButton = [column](QPushButton* button) {
    if (button) column->addWidget(button, 0, Qt::AlignLeading);
  };
  // A queue position outranks the rest: while there is one, neither progress nor the waiting line
  // is shown.
  if (position) {
    column->addWidget(makeDesktopImportQueuedLine(*position, this));
    addButton(makeDesktopImportCancelButton(*importer, sessionId_, this));
    addButton(makeDesktopBackgroundTasksLink(openBackgroundTasks_, this));
  } else {
    if (busy) {
      column->addWidget(new DesktopImportProgress(importer->progressFor(sessionId_), importer->sourceFor(sessionId_),
                                                  content_));
      addButton(makeDesktopImportCancelButton(*importer, sessionId_, this));
    }
    // Can appear below the progress of a running job, or alone when the session is not busy.
    if (behind) {
      auto* waiting = new QWidget;
      waiting->setObjectName(QStringLiteral("desktop-import-waiting-behind"));
      auto* inner = new QVBoxLayout(waiting);
      // Below progress, the 8 here adds to the column's spacing of 8 for a gap of 16; alone, the
      // line starts at the top with 0.
      inner->setContentsMargins(0, busy ? 8 : 0, 0, 0);
      inner->setSpacing(8);
      inner->addWidget(makeDesktopImportQueuedLine(*behind, this));
      if (auto* link = makeDesktopBackgroundTasksLink(openBackgroundTasks_, this)) {
        inner->addWidget(link, 0, Qt::AlignLeading);
      }
      column->addWidget(waiting);
    }
  }
  layout()->addWidget(content_);
}

}  // namespace quorvane::desktop
