/*
 * Turns the state of the background tasks into counts, the counts into sentences, and those into a
 * modal question whose answer a coroutine hands back as a bool. The counts are taken once, before
 * the dialog is built, so an open dialog does not follow tasks that end meanwhile. Either button
 * ends in accept() or reject(), and the dialog's finished signal carries that result to the
 * waiting coroutine.
 */
#include "desktop/features/background_tasks/desktop_quit_dialog.h"

#include <QCoro/QCoroSignal>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "desktop/features/background_tasks/desktop_background_tasks.h"
#include "l10n/localization_scope.h"

namespace quorvane::background_tasks {

using desktop::DesktopExitReason;

DesktopQuitCounts desktopQuitCountsOf(const DesktopBackgroundTasks& tasks) {
  DesktopQuitCounts counts;
  // Two active export jobs plus one completed record whose delivery is still pending give exports
  // = 3.
  counts.exports = static_cast<int>(tasks.activeExports().size());
  // A finished video still on its way to the chosen file is an export a quit would cut off.
  for (const auto& record : tasks.records()) {
    if (record.kind == BackgroundTaskKind::videoExport && record.outcome == BackgroundTaskOutcome::completed &&
        record.delivery == BackgroundTaskDelivery::pending) {
      ++counts.exports;
    }
  }
  counts.importRunning = tasks.activeImport().has_value();
  // Only entries marked queued add to this count, so a running import is not also reported as
  // waiting: one running and two queued give 2.
  for (const auto& entry : tasks.activeImports()) counts.importsWaiting += entry.activity.queued ? 1 : 0;
  // Syncs are picked out of the mixed task list by variant type, and queued syncs count like
  // running ones.
  for (const auto& task : tasks.activeTasks()) counts.syncs += std::holds_alternative<BackgroundActiveSync>(task) ? 1 : 0;
  return counts;
}

QString desktopQuitTitle(const l10n::AppLocalizations& texts, DesktopExitReason reason) {
  return QString::fromUtf8(reason == DesktopExitReason::update ? texts.desktopQuitUpdateTitle() : texts.desktopQuitTitle());
}

// The order is fixed and a zero count adds no sentence. An update puts its own body first, so its
// list is never empty; for another reason with no counts the list is empty.
QStringList desktopQuitParagraphs(const l10n::AppLocalizations& texts, DesktopExitReason reason,
                                  const DesktopQuitCounts& counts) {
  QStringList paragraphs;
  if (reason == DesktopExitReason::update) paragraphs << QString::fromUtf8(texts.desktopQuitUpdateBody());
  if (counts.importRunning) paragraphs << QString::fromUtf8(texts.desktopQuitImport());
  if (counts.importsWaiting > 0) paragraphs << QString::fromStdString(texts.desktopQuitImportsWaiting(counts.importsWaiting));
  if (counts.exports > 0) paragraphs << QString::fromStdString(texts.desktopQuitExports(counts.exports));
  if (counts.syncs > 0) paragraphs << QString::fromStdString(texts.desktopQuitSyncs(counts.syncs));
  return paragraphs;
}

DesktopQuitDialog::DesktopQuitDialog(DesktopExitReason reason, DesktopQuitCounts counts, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("desktop-quit-dialog"));
  setModal(true);
  const auto shared = l10n::appLocalizationsOrSystem(parent);
  const auto& texts = *shared;
  const bool update = reason == DesktopExitReason::update;
  setWindowTitle(desktopQuitTitle(texts, reason));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 20, 24, 16);
  layout->setSpacing(16);
  auto* title = new QLabel(desktopQuitTitle(texts, reason));
  title->setObjectName(QStringLiteral("desktop-quit-title"));
  QFont titleFont = title->font();
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
  titleFont.setWeight(QFont::DemiBold);
  title->setFont(titleFont);
  layout->addWidget(title);

  auto* body = new QWidget;
  auto* paragraphs = new QVBoxLayout(body);
  paragraphs->setContentsMargins(0, 0, 0, 0);
  paragraphs->setSpacing(8);
  for (const auto& text : desktopQuitParagraphs(texts, reason, counts)) {
    auto* paragraph = new QLabel(text);
    // Plain text stops QLabel from detecting rich text, so characters that look like markup are
    // shown as written.
    paragraph->setTextFormat(Qt::PlainText);
    paragraph->setWordWrap(true);
    paragraph->setObjectName(QStringLiteral("desktop-quit-paragraph"));
    paragraphs->addWidget(paragraph);
  }
  auto* scroll = new QScrollArea;
  scroll->setWidget(body);
  // The body follows the viewport's width, which lets the wrapped paragraphs reflow; otherwise it
  // would keep its own size inside the scroll area.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  layout->addWidget(scroll, 1);
  body->setMaximumWidth(440);
  scroll->setMinimumWidth(400);
  // 440 is the body's widest, and 48 is the layout's left and right margins of 24 each; change
  // them together.
  setMaximumWidth(440 + 48);

  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  keepRunning_ = new QPushButton(QString::fromUtf8(update ? texts.desktopQuitUpdateNotNow() : texts.desktopQuitKeepRunning()));
  keepRunning_->setObjectName(QStringLiteral("desktop-quit-keep-running"));
  keepRunning_->setProperty("variant", QStringLiteral("text"));
  // Auto-default is off on both buttons and none is set as default, so the dialog has no default
  // button for Enter to trigger.
  keepRunning_->setAutoDefault(false);
  confirm_ = new QPushButton(QString::fromUtf8(update ? texts.desktopQuitUpdateConfirm() : texts.desktopQuitConfirm()));
  confirm_->setObjectName(QStringLiteral("desktop-quit-confirm"));
  confirm_->setAutoDefault(false);
  confirm_->setProperty("variant", QStringLiteral("filled"));
  actions->addWidget(keepRunning_);
  actions->addWidget(confirm_);
  layout->addLayout(actions);
  connect(keepRunning_, &QPushButton::clicked, this, &QDialog::reject);
  connect(confirm_, &QPushButton::clicked, this, &QDialog::accept);
}

void DesktopQuitDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Set on each show, so a stray Space lands on the choice that keeps the app running.
  keepRunning_->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<bool> confirmQuitWithRunningTasks(QPointer<QWidget> context, DesktopExitReason reason,
                                              const DesktopBackgroundTasks& tasks) {
  // `tasks` is read only here, before the coroutine suspends; the dialog works from the copied
  // counts.
  const DesktopQuitCounts counts = desktopQuitCountsOf(tasks);
  if (!counts.any()) co_return true;
  // The pointer becomes null if the parent is destroyed and takes the dialog along, which is why
  // it is tested before deleteLater().
  QPointer<DesktopQuitDialog> dialog = new DesktopQuitDialog(reason, counts, context.data());
  dialog->setAttribute(Qt::WA_DeleteOnClose, false);
  // The system's quit (a logout) finds nobody to answer: the question closes as answered yes.
  if (auto* guard = desktop::installedDesktopExitGuard()) {
    QObject::connect(guard, &desktop::DesktopExitGuard::systemQuitStarted, dialog.data(), &QDialog::accept);
  }
  dialog->open();
  // Dismissing with Escape finishes as rejected, so the answer is then false.
  const int result = co_await qCoro(dialog.data(), &QDialog::finished);
  if (dialog) dialog->deleteLater();
  co_return result == QDialog::Accepted;
}

}  // namespace quorvane::background_tasks
