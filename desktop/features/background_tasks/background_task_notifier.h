#pragma once

// System notifications for imports and exports that end while Quorvane is not in front. Endings are
// batched: a run of imports gives one notification once the import queue is empty, a run of exports one
// once every export is done, recorded and delivered to its chosen file. Choosing a notification opens the
// Background Tasks page. Log scope "background_tasks.notify".

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "desktop/features/background_tasks/background_task_history_record.h"
#include "l10n/app_localizations.h"

namespace quorvane::background_tasks {

class DesktopBackgroundTasks;

// The platform's notification service.
class LocalSystemNotifications {
 public:
  virtual ~LocalSystemNotifications() = default;
  // Throws when there is no notification service to talk to; `onSelected` runs when one is chosen.
  virtual QCoro::Task<void> initialize(std::function<void()> onSelected) = 0;
  virtual QCoro::Task<void> show(int id, std::string title, std::string body) = 0;
  // Whether notifications may be shown.
  virtual QCoro::Task<bool> requestPermission() = 0;
};

// org.freedesktop.Notifications on the session bus. Bodies are plain text (markup characters escaped).
class FreedesktopNotifications final : public QObject, public LocalSystemNotifications {
  Q_OBJECT

 public:
  explicit FreedesktopNotifications(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

  QCoro::Task<void> initialize(std::function<void()> onSelected) override;
  QCoro::Task<void> show(int id, std::string title, std::string body) override;
  QCoro::Task<bool> requestPermission() override;

 private slots:
  void onActionInvoked(uint id, const QString& actionKey);

 private:
  QDBusConnection bus_;
  std::function<void()> onSelected_;
  std::set<uint> posted_;  // the server's ids of our notifications
};

class BackgroundTaskNotifier : public QObject {
  Q_OBJECT

 public:
  using Texts = std::function<const l10n::AppLocalizations*()>;

  BackgroundTaskNotifier(std::shared_ptr<LocalSystemNotifications> notifications, DesktopBackgroundTasks* tasks,
                         QObject* parent = nullptr);

  // True while Quorvane is the active application; replaceable for tests.
  void setForegroundTest(std::function<bool()> inFront) { inFront_ = std::move(inFront); }

  QCoro::Task<void> start();
  void attach(Texts texts, std::function<void()> openTasks);
  void detach();

 private:
  void onTasksChanged();
  void onFinished(const BackgroundTaskHistoryRecord& record);
  QCoro::Task<void> askPermission();
  void flushImports();
  void flushExports();
  void showBatch(std::string title, std::string body, const char* kind, int count);
  QCoro::Task<void> post(std::string title, std::string body, std::string kind, int count);

  std::shared_ptr<LocalSystemNotifications> notifications_;
  QPointer<DesktopBackgroundTasks> tasks_;
  std::function<bool()> inFront_;
  Texts texts_;
  std::function<void()> openTasks_;
  BackgroundTaskHistoryRecords pendingExports_;
  BackgroundTaskHistoryRecords pendingImports_;
  bool asked_ = false;
  bool granted_ = false;
  int nextId_ = 1;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quorvane::background_tasks
