/*
 * Builds the strip of icon-and-text segments at the bottom of the window and keeps it in step with
 * two sources. Both widgets connect to a source's change signal and then refresh once by hand, so
 * the first paint does not wait for a signal. The task row rebuilds its segments from a fresh
 * snapshot on each change, while the update segment is built once and then only shown or hidden.
 * Sources are held through QPointer, and a source that is gone counts as having nothing to report.
 * The version text arrives through a callback that may outlive the bar.
 */
#include "desktop/shell/desktop_status_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

#include "desktop/shell/desktop_shell_layout_rules.h"
#include "desktop/theme/desktop_icons.h"
#include "desktop/theme/desktop_theme.h"

namespace quorvane::desktop {
namespace {

// Icon, 4 pixels, and a one-line text. The text asks for its whole width (a label whose width hint is ignored
// was laid out at its 40 px minimum, cutting "Exporting video. (42%)" to its first word), and gives way down
// to 40 px only when the bar is too narrow for every segment.
QWidget* segment(const QString& key, DesktopIconName icon, const QString& text, const QColor& color,
                 QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName(key);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  auto* iconLabel = new QLabel(box);
  iconLabel->setPixmap(desktopIcon(icon, false, color, 13).pixmap(13, 13));
  row->addWidget(iconLabel);
  auto* label = new QLabel(box);
  label->setObjectName(key + QStringLiteral("-text"));
  label->setFont(desktopTheme().font(DesktopTextRole::bodySmall));
  label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(color)));
  label->setText(text);
  label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Both bounds come from the hint, so font and text have to be set first. A text 130 px wide may
  // shrink to 40 and does not grow past 130; one of 25 px stays at 25.
  label->setMinimumWidth(std::min(40, label->sizeHint().width()));
  label->setMaximumWidth(label->sizeHint().width());
  row->addWidget(label, 1);
  box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  return box;
}

}  // namespace

DesktopTaskStatusRow::DesktopTaskStatusRow(const ShellTexts& texts, DesktopTaskStatusSource* tasks,
                                           std::function<void()> openTasks, QWidget* parent)
    : QWidget(parent), texts_(texts), tasks_(tasks), openTasks_(std::move(openTasks)) {
  setObjectName(QStringLiteral("desktop-status-tasks"));
  setCursor(Qt::PointingHandCursor);
  layout_ = new QHBoxLayout(this);
  layout_->setContentsMargins(12, 0, 0, 0);
  layout_->setSpacing(12);
  if (tasks_) connect(tasks_, &DesktopTaskStatusSource::changed, this, &DesktopTaskStatusRow::refresh);
  refresh();
}

void DesktopTaskStatusRow::refresh() {
  // Deleted later: a click on the row may be what changed the tasks.
  while (auto* item = layout_->takeAt(0)) {
    if (auto* w = item->widget()) {
      // Hidden at once, since deleteLater leaves the old segment alive until the event loop runs
      // and it would show beside the new ones.
      w->hide();
      w->deleteLater();
    }
    // takeAt gives up the layout item but not its widget, so the two are freed separately.
    delete item;
  }
  status_ = tasks_ ? describeTaskStatus(tasks_->snapshot(), texts_) : DesktopTaskStatus{};
  const auto& c = desktopTheme().colors();
  for (const auto& s : status_.segments) {
    layout_->addWidget(segment(s.key, s.icon, s.text, s.alert ? c.error : c.primary, this));
  }
  setToolTip(status_.tooltip);
  // An empty summary hides the whole row, along with its 12 px leading margin.
  setVisible(!status_.segments.empty());
}

void DesktopTaskStatusRow::mouseReleaseEvent(QMouseEvent* event) {
  // Only a left button let go inside the row counts; dragging off before the release cancels the
  // click.
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  event->accept();
  if (openTasks_) openTasks_();
}

DesktopStatusBar::DesktopStatusBar(const ShellTexts& texts, DesktopTaskStatusSource* tasks,
                                   DesktopUpdateOfferSource* updater, std::function<void()> openTasks,
                                   VersionResolver resolveVersion, QWidget* parent)
    : QWidget(parent), texts_(texts), updater_(updater) {
  setObjectName(QStringLiteral("desktop-status-bar"));
  const auto& c = desktopTheme().colors();
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, c.containerSurface);
  pal.setColor(QPalette::WindowText, c.mutedText);
  setPalette(pal);
  setFont(desktopTheme().font(DesktopTextRole::bodySmall));
  setFixedHeight(static_cast<int>(std::ceil(layout::statusBarHeight(desktopTheme().textScale()))));

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 0, 12, 0);
  row->setSpacing(0);

  updateStatus_ = segment(QStringLiteral("desktop-status-update"), DesktopIconName::systemUpdate,
                          texts_.desktopUpdateAvailable(), c.primary, this);
  row->addWidget(updateStatus_);
  taskStatus_ = new DesktopTaskStatusRow(texts_, tasks, std::move(openTasks), this);
  row->addWidget(taskStatus_, 0);
  row->addStretch(1);

  buildStatus_ = new QLabel(this);
  buildStatus_->setObjectName(QStringLiteral("desktop-status-build"));
  buildStatus_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(c.mutedText)));
  buildStatus_->hide();
  row->addWidget(buildStatus_);

  if (updater_) connect(updater_, &DesktopUpdateOfferSource::offerChanged, this, &DesktopStatusBar::refreshUpdate);
  refreshUpdate();

  if (resolveVersion) {
    // The callback holds the label weakly and does not capture this, because the answer may come
    // after the bar is destroyed. Without a resolver the label stays hidden.
    QPointer<QLabel> label(buildStatus_);
    const ShellTexts* t = &texts_;
    resolveVersion([label, t](QString version, QString build) {
      if (!label) return;
      label->setText(t->appVersionLabel(version, build));
      label->show();
    });
  }
}

void DesktopStatusBar::refreshUpdate() { updateStatus_->setVisible(updater_ && updater_->updateOffered()); }

}  // namespace quorvane::desktop
