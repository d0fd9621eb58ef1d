#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "desktop/shell/desktop_shell_services.h"
#include "desktop/shell/desktop_task_status.h"
#include "desktop/shell/shell_texts.h"

class QHBoxLayout;
class QLabel;

namespace quorvane::desktop {

// The task summary of the status bar: one segment per kind of work, a tooltip
// listing the tasks, and a click that opens the background tasks.
class DesktopTaskStatusRow : public QWidget {
  Q_OBJECT

 public:
  DesktopTaskStatusRow(const ShellTexts& texts, DesktopTaskStatusSource* tasks, std::function<void()> openTasks,
                       QWidget* parent = nullptr);

  const DesktopTaskStatus& status() const { return status_; }
  void refresh();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  const ShellTexts& texts_;
  QPointer<DesktopTaskStatusSource> tasks_;
  std::function<void()> openTasks_;
  QHBoxLayout* layout_;
  DesktopTaskStatus status_;
};

// The strip along the bottom of the window: update and task status at the
// leading side, the version and build at the trailing side.
class DesktopStatusBar : public QWidget {
  Q_OBJECT

 public:
  // Resolves the version and build, answering through the callback (perhaps later).
  using VersionResolver = std::function<void(std::function<void(QString version, QString build)>)>;

  DesktopStatusBar(const ShellTexts& texts, DesktopTaskStatusSource* tasks, DesktopUpdateOfferSource* updater,
                   std::function<void()> openTasks, VersionResolver resolveVersion, QWidget* parent = nullptr);

  DesktopTaskStatusRow* taskStatus() const { return taskStatus_; }

 private:
  void refreshUpdate();

  const ShellTexts& texts_;
  QPointer<DesktopUpdateOfferSource> updater_;
  QWidget* updateStatus_;
  DesktopTaskStatusRow* taskStatus_;
  QLabel* buildStatus_;
};

}  // namespace quorvane::desktop
