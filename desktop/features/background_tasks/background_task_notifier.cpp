/*
 * Turns the ends of background tasks into desktop notifications sent over D-Bus. Signals from the
 * task centre lead to onFinished and onTasksChanged, which gather records in two pending lists;
 * the flush methods wait until a run is over, word it as one title and body, and hand it through
 * showBatch to post. start has to succeed before those signals are connected, and attach has to
 * supply texts before a batch can be worded. Coroutines that resume after a wait rely on a weak
 * reference to alive_ or on their own copies, because the notifier may be gone by then.
 */
#include "desktop/features/background_tasks/background_task_notifier.h"

#include <QCoro/QCoroDBusPendingReply>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QVariantMap>
#include <stdexcept>

#include "core/platform/logging/app_log.h"
#include "desktop/features/background_tasks/background_task_labels.h"
#include "desktop/features/background_tasks/desktop_background_tasks.h"

namespace quorvane::background_tasks {

namespace {

const AppLogger& notifyLog() { return AppLog::of("background_tasks.notify"); }

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// Gives the log a coarse class name instead of the exception's message. The handler for
// runtime_error has to stand before the one for its base std::exception, or it would never be
// reached.
std::string typeOf(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::runtime_error&) {
    return "runtime_error";
  } catch (const std::exception&) {
    return "exception";
  } catch (...) {
    return "unknown";
  }
}

}  // namespace

FreedesktopNotifications::FreedesktopNotifications(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

QCoro::Task<void> FreedesktopNotifications::initialize(std::function<void()> onSelected) {
  // Inside a coroutine this throw is kept in the task and reaches the caller at its co_await, so
  // start handles it in its catch block.
  if (!bus_.isConnected()) throw std::runtime_error("no session bus");
  onSelected_ = std::move(onSelected);
  bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
               SLOT(onActionInvoked(uint, QString)));
  co_return;
}

QCoro::Task<bool> FreedesktopNotifications::requestPermission() {
  // The service decides how to present notifications; asking means finding it on the bus.
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetServerInformation"));
  QDBusPendingReply<QString, QString, QString, QString> reply = bus_.asyncCall(call);
  co_await reply;
  co_return !reply.isError();
}

// The caller's id is not used: the server assigns its own in the Notify reply, and that one is
// remembered so that a later ActionInvoked can be matched.
QCoro::Task<void> FreedesktopNotifications::show(int id, std::string title, std::string body) {
  Q_UNUSED(id);
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  QVariantMap hints;
  hints.insert(QStringLiteral("category"), QStringLiteral("transfer.complete"));
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("quorvane"));
  // The zero asks for a new notification instead of replacing one, and -1 leaves the display time
  // to the server. Only the body is escaped, so "a<b" is sent as "a&lt;b" and is not read as
  // markup.
  call << QStringLiteral("Quorvane") << uint(0) << QStringLiteral("quorvane") << QString::fromStdString(title)
       << QString::fromStdString(body).toHtmlEscaped()
       << QStringList{QStringLiteral("default"), QString::fromStdString(title)} << hints << int(-1);
  QDBusPendingReply<uint> reply = bus_.asyncCall(call);
  co_await reply;
  if (reply.isError()) throw std::runtime_error(reply.error().name().toStdString());
  posted_.insert(reply.value());
}

// The signal also arrives for notifications of other applications, so ids not in posted_ are
// ignored. Any action key on one of ours counts as choosing it.
void FreedesktopNotifications::onActionInvoked(uint id, const QString& actionKey) {
  Q_UNUSED(actionKey);
  if (posted_.contains(id) && onSelected_) onSelected_();
}

BackgroundTaskNotifier::BackgroundTaskNotifier(std::shared_ptr<LocalSystemNotifications> notifications,
                                               DesktopBackgroundTasks* tasks, QObject* parent)
    : QObject(parent),
      notifications_(std::move(notifications)),
      tasks_(tasks),
      inFront_([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }) {}

QCoro::Task<void> BackgroundTaskNotifier::start() {
  const std::weak_ptr<bool> alive = alive_;
  try {
    // The service is shared and can outlive this object while still holding the callback, so the
    // callback checks alive before it touches a member.
    auto initializing = notifications_->initialize([this, alive] {
      if (alive.expired()) return;
      notifyLog().info("Notification opened.");
      if (openTasks_) openTasks_();
    });
    co_await std::move(initializing);
  } catch (...) {
    notifyLog().warning("System notifications could not be set up; none will be shown.",
                        {{"type", typeOf(std::current_exception())}});
    co_return;
  }
  // Either object may have been destroyed during the wait. The weak pointer has to be tested
  // first, since reading tasks_ already needs a living notifier.
  if (alive.expired() || !tasks_) co_return;
  granted_ = false;
  // Connected only after initialize succeeded. If it failed, no ending is collected, so the
  // pending lists cannot grow without ever being shown.
  connect(tasks_, &DesktopBackgroundTasks::changed, this, [this] { onTasksChanged(); });
  connect(tasks_, &DesktopBackgroundTasks::finished, this,
          [this](const BackgroundTaskHistoryRecord& record) { onFinished(record); });
}

void BackgroundTaskNotifier::attach(Texts texts, std::function<void()> openTasks) {
  texts_ = std::move(texts);
  openTasks_ = std::move(openTasks);
}

// Batches that end while detached are dropped, not kept for a later attach, because the flush
// methods empty their list before they look for texts.
void BackgroundTaskNotifier::detach() {
  texts_ = nullptr;
  openTasks_ = nullptr;
}

void BackgroundTaskNotifier::onTasksChanged() {
  if (!tasks_) return;
  if (!asked_ && tasks_->activeCount() > 0) {
    // Set before asking, so further changes during the wait for the reply don't ask again. The
    // question is put once, at the first active task.
    asked_ = true;
    auto asking = askPermission();
  }
  // Both lists are tried on every change, because a batch may be held up by something that ends
  // later than its last task, such as the recording or delivery of an export.
  try {
    flushExports();
    flushImports();
  } catch (...) {
    notifyLog().warning("Could not word a notification; none shown.", {{"type", typeOf(std::current_exception())}});
  }
}

QCoro::Task<void> BackgroundTaskNotifier::askPermission() {
  const std::weak_ptr<bool> alive = alive_;
  try {
    auto asking = notifications_->requestPermission();
    const bool granted = co_await std::move(asking);
    if (alive.expired()) co_return;
    granted_ = granted;
    notifyLog().info("Notification permission.", {{"granted", granted}});
  } catch (...) {
    notifyLog().warning("Notification permission could not be asked for.", {{"type", typeOf(std::current_exception())}});
  }
}

void BackgroundTaskNotifier::onFinished(const BackgroundTaskHistoryRecord& record) {
  try {
    // Cancelled and interrupted tasks are not announced, and neither are automatic syncs whatever
    // their outcome.
    if (record.outcome == BackgroundTaskOutcome::cancelled || record.outcome == BackgroundTaskOutcome::interrupted) return;
    if (record.kind == BackgroundTaskKind::videoAutoSync) return;
    if (record.kind == BackgroundTaskKind::videoImport) {
      pendingImports_.push_back(record);
      flushImports();
    } else {
      pendingExports_.push_back(record);
      flushExports();
    }
  } catch (...) {
    notifyLog().warning("Could not word a notification; none shown.",
                        {{"kind", nameOf(record.kind)}, {"type", typeOf(std::current_exception())}});
  }
}

void BackgroundTaskNotifier::flushImports() {
  // With three imports, the first two endings stop here while the third is active; the third then
  // flushes all of them as one batch.
  if (pendingImports_.empty() || !tasks_ || !tasks_->activeImports().empty()) return;
  const BackgroundTaskHistoryRecords batch = std::move(pendingImports_);
  // Emptied explicitly, so the list is ready for the next run whatever state the move left it in.
  pendingImports_.clear();
  const l10n::AppLocalizations* texts = texts_ ? texts_() : nullptr;
  if (texts == nullptr) return;
  int failed = 0;
  for (const auto& record : batch) failed += record.outcome == BackgroundTaskOutcome::failed ? 1 : 0;
  // A single import is named in the body. A batch of three with one failure puts the count 3 in
  // the title and the failure count 1 in the body.
  if (batch.size() == 1) {
    showBatch(std::string(failed > 0 ? texts->desktopNotifyImportFailed() : texts->desktopNotifyImportDone()),
              backgroundHistoryTitle(*texts, batch.front()), "import", 1);
    return;
  }
  const int count = static_cast<int>(batch.size());
  showBatch(texts->desktopNotifyImportsDone(count),
            failed > 0 ? texts->desktopNotifyExportsSomeFailed(failed) : std::string(texts->desktopNotifyOpenHint()),
            "imports", count);
}

void BackgroundTaskNotifier::flushExports() {
  if (pendingExports_.empty() || !tasks_) return;
  if (tasks_->hasActiveExportJobs() || tasks_->exportsBeingRecorded() > 0) return;
  // The pending copies date from the moment each export finished, and delivery may have moved on
  // since. Each is replaced by the centre's present record with the same id, or kept as it was if
  // that record has been removed.
  BackgroundTaskHistoryRecords current;
  for (const auto& pending : pendingExports_) {
    const BackgroundTaskHistoryRecord* latest = nullptr;
    for (const auto& record : tasks_->records()) {
      if (record.id == pending.id) {
        latest = &record;
        break;
      }
    }
    current.push_back(latest != nullptr ? *latest : pending);
  }
  for (const auto& record : current) {
    // One undelivered export holds back the whole batch. pendingExports_ is still untouched here,
    // so a later change tries again.
    if (record.delivery == BackgroundTaskDelivery::pending) return;
  }
  pendingExports_.clear();
  const l10n::AppLocalizations* texts = texts_ ? texts_() : nullptr;
  if (texts == nullptr) return;
  int failed = 0;
  for (const auto& record : current) {
    // The conditional applies to the whole "or", so a record that failed in both outcome and
    // delivery still counts once.
    failed += record.outcome == BackgroundTaskOutcome::failed || record.delivery == BackgroundTaskDelivery::failed ? 1 : 0;
  }
  if (current.size() == 1) {
    showBatch(std::string(failed > 0 ? texts->desktopNotifyExportFailed() : texts->desktopNotifyExportDone()),
              backgroundHistoryTitle(*texts, current.front()), "export", 1);
    return;
  }
  const int count = static_cast<int>(current.size());
  showBatch(texts->desktopNotifyExportsDone(count),
            failed > 0 ? texts->desktopNotifyExportsSomeFailed(failed) : std::string(texts->desktopNotifyOpenHint()),
            "exports", count);
}

// Last gate before sending. A batch stopped here is dropped, not postponed: its pending list is
// already empty. That includes a batch that ends before the permission reply has set granted_.
void BackgroundTaskNotifier::showBatch(std::string title, std::string body, const char* kind, int count) {
  if (inFront_ && inFront_()) {
    notifyLog().debug("Task ended with Quorvane in front; not notified.",
                      {{"kind", kind}, {"count", static_cast<std::int64_t>(count)}});
    return;
  }
  if (!granted_) {
    notifyLog().debug("Task ended; notifications are not allowed.", {{"kind", kind}});
    return;
  }
  auto posting = post(std::move(title), std::move(body), kind, count);
}

// The strings are taken by value because the caller returns at the first wait; kind turns from a
// pointer into an owned string for the same reason.
QCoro::Task<void> BackgroundTaskNotifier::post(std::string title, std::string body, std::string kind, int count) {
  const int id = nextId_++;
  // This copy keeps the service alive during the wait even if the notifier is destroyed. No member
  // is read after the wait, so no alive check is needed.
  const auto notifications = notifications_;
  try {
    auto showing = notifications->show(id, std::move(title), std::move(body));
    co_await std::move(showing);
    notifyLog().info("Notified.", {{"kind", kind}, {"count", static_cast<std::int64_t>(count)}});
  } catch (...) {
    notifyLog().warning("Notification could not be shown.", {{"kind", kind}, {"type", typeOf(std::current_exception())}});
  }
}

}  // namespace quorvane::background_tasks
