/*
 * Checks how finished background tasks become system notifications, first through a recorder and
 * then over D-Bus. In the first half an import queue and a scripted export list feed one task
 * centre, the notifier listens to that centre, and the recorder keeps what it would have shown.
 * Work moves forward on the Qt event loop, so the tests wait with runLoopUntil or drainEvents
 * before they judge a result. The D-Bus tests leave the centre out and pass messages between
 * connections on a private bus; they skip themselves when that bus cannot run.
 */
#include "desktop/features/background_tasks/background_task_notifier.h"

#include <gtest/gtest.h>

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QTemporaryDir>

#include "desktop/features/background_tasks/desktop_background_tasks.h"
#include "l10n/app_localizations_lookup.h"
#include "tests/support/background_task_fixtures.h"
#include "tests/support/main_loop.h"
#include "tests/support/private_session_bus.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::background_tasks {
namespace {

using desktop::DesktopFootageImportCoordinator;
using desktop::DesktopImportActivityKind;
using desktop::DesktopImportOutcomeKind;
using desktop::DesktopImportSource;
using session_video::SessionVideoExportJobState;
using testing::await;

// Records what would reach the system; permission as the test sets it.
class RecordingNotifications final : public LocalSystemNotifications {
 public:
  // One call of show(), kept in call order so that a test can check the number of notifications as
  // well as their text.
  struct Shown {
    int id;
    std::string title;
    std::string body;
  };
  std::vector<Shown> shown;
  int permissionAsks = 0;
  bool grant = true;
  std::function<void()> onSelected;

  // Keeps the callback without connecting it to anything; a test plays the user's click by calling
  // onSelected itself.
  QCoro::Task<void> initialize(std::function<void()> selected) override {
    onSelected = std::move(selected);
    co_return;
  }
  QCoro::Task<void> show(int id, std::string title, std::string body) override {
    shown.push_back({id, std::move(title), std::move(body)});
    co_return;
  }
  // Counts the requests as well as answering them, because asking the user twice would be an error
  // that the answer alone does not reveal.
  QCoro::Task<bool> requestPermission() override {
    ++permissionAsks;
    co_return grant;
  }
};

SessionRecordingSummary session(const std::string& id, const std::string& track) {
  SessionRecordingSummary summary;
  summary.id = id;
  summary.trackName = track;
  return summary;
}

class BackgroundTaskNotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DesktopFootageImportCoordinator::Collaborators c;
    // A fixed time, so that whatever is derived from it is the same in every run.
    c.nowMicros = [] { return std::int64_t{1'714'557'600'000'000}; };
    importer_ = std::make_unique<DesktopFootageImportCoordinator>(c);
    BackgroundExportSide exports;
    exportJobs_ = std::make_shared<background_tasks::BackgroundTasksViewModel>(actions_);
    exportJobs_->load();
    exports.exportJobs = exportJobs_;
    exports.watchDisplayJobs = [this](auto listener) { return actions_->watchJobs(std::move(listener)); };
    exports.loadDestinations = [this]() -> QCoro::Task<BackgroundExportSide::Destinations> {
      co_return BackgroundExportSide::Destinations(destinations_);  // a copy: GCC 12 moves a member named in co_return
    };
    // No outcome is known in advance, so a completed export that has a destination stays
    // undelivered until a test calls onDelivery.
    exports.deliveryOutcomeFor = [](const std::string&) { return std::optional<desktop::DesktopExportDeliveryOutcome>(); };
    tasks_ = std::make_unique<DesktopBackgroundTasks>(QPointer(importer_.get()),
                                                      std::make_shared<BackgroundTaskHistoryStore>(temp_.path().toStdString()),
                                                      std::move(exports));
    await(tasks_->start());
    // The notifier is created on a centre that has already started and holds a plain pointer to
    // it, so the centre has to outlive it.
    notifier_ = std::make_unique<BackgroundTaskNotifier>(notifications_, tasks_.get());
    // Reads inFront_ through this at the time of the question, so a test can change it halfway and
    // the notifier follows.
    notifier_->setForegroundTest([this] { return inFront_; });
    await(notifier_->start());
    notifier_->attach([this] { return texts_.get(); }, [this] { ++opened_; });
  }

  QTemporaryDir temp_;
  testing::ScopedAppLogging logging_;
  std::shared_ptr<const l10n::AppLocalizations> texts_ = l10n::lookupAppLocalizations(l10n::LocaleTag::language("en"));
  std::shared_ptr<RecordingNotifications> notifications_ = std::make_shared<RecordingNotifications>();
  std::shared_ptr<testing::ScriptedExportJobs> actions_ = std::make_shared<testing::ScriptedExportJobs>();
  std::shared_ptr<background_tasks::BackgroundTasksViewModel> exportJobs_;
  BackgroundExportSide::Destinations destinations_;
  // The order of these three matters: members are destroyed in reverse, so the notifier goes
  // before the centre it points to, and the centre before the importer.
  std::unique_ptr<DesktopFootageImportCoordinator> importer_;
  std::unique_ptr<DesktopBackgroundTasks> tasks_;
  std::unique_ptr<BackgroundTaskNotifier> notifier_;
  bool inFront_ = false;
  int opened_ = 0;
};

// Three held imports are released one by one. The notifier has to gather their results and speak
// once the queue is empty, with one text that counts the whole batch.
TEST_F(BackgroundTaskNotifierTest, ImportsQueuedTogetherGiveOneNotificationAfterTheLast) {
  testing::HeldFootageJob jobs[3];
  const char* tracks[] = {"Spa", "Zolder", "Assen"};
  for (int i = 0; i < 3; ++i) {
    importer_->enqueue(DesktopImportActivityKind::session, DesktopImportSource::folder, nullptr,
                       {session("s" + std::to_string(i), tracks[i])}, jobs[i].work());
  }
  ASSERT_TRUE(testing::runLoopUntil([&] { return jobs[0].started; }));
  ASSERT_TRUE(testing::runLoopUntil([&] { return notifications_->permissionAsks == 1; }));
  jobs[0].finish.complete({.failed = 0, .imported = 1});
  // The queue runs one import at a time, so the second starting shows that the result of the first
  // has been taken in.
  ASSERT_TRUE(testing::runLoopUntil([&] { return jobs[1].started; }));
  // The one failure of the batch: three imports with one failed give the title "3 video imports
  // finished" and the body "1 of them failed."
  jobs[1].finish.complete({.failed = 1, .imported = 0, .outcome = DesktopImportOutcomeKind::failed});
  ASSERT_TRUE(testing::runLoopUntil([&] { return jobs[2].started; }));
  EXPECT_TRUE(notifications_->shown.empty()) << "nothing while the queue still holds an import";
  jobs[2].finish.complete({.failed = 0, .imported = 1});
  ASSERT_TRUE(testing::runLoopUntil([&] { return !notifications_->shown.empty(); }));
  // Lets anything still pending run, so that a second notification would be caught by the size
  // check below.
  testing::drainEvents();
  ASSERT_EQ(notifications_->shown.size(), 1u);
  EXPECT_EQ(notifications_->shown[0].id, 1);
  EXPECT_EQ(notifications_->shown[0].title, "3 video imports finished");
  EXPECT_EQ(notifications_->shown[0].body, "1 of them failed.");
  EXPECT_EQ(notifications_->permissionAsks, 1) << "asked once, when the first task showed up";

  notifications_->onSelected();
  EXPECT_EQ(opened_, 1) << "choosing a notification opens the task list";
}

TEST_F(BackgroundTaskNotifierTest, ExportsWaitForDeliveryAndNothingIsShownInFront) {
  // loadDestinations copies the map when it is called, so an entry added after start() is seen by
  // later calls. With a destination known, completing the export is not yet the end of it.
  destinations_["e1"] = {.path = "/videos/spa.mp4"};
  auto running = testing::exportJob("e1", SessionVideoExportJobState::running);
  actions_->jobs.publish({running});
  ASSERT_TRUE(testing::runLoopUntil([&] { return notifications_->permissionAsks == 1; }));
  actions_->jobs.publish({testing::exportJob("e1", SessionVideoExportJobState::completed)});
  // Waits for the record and for the end of its recording; otherwise the empty list checked below
  // could just mean that the centre was not done yet.
  ASSERT_TRUE(testing::runLoopUntil([&] { return tasks_->records().size() == 1 && tasks_->exportsBeingRecorded() == 0; }));
  testing::drainEvents();
  EXPECT_TRUE(notifications_->shown.empty()) << "the file is still on its way to the chosen place";
  tasks_->onDelivery("e1", desktop::DesktopExportDeliveryOutcome::failed);
  ASSERT_TRUE(testing::runLoopUntil([&] { return !notifications_->shown.empty(); }));
  EXPECT_EQ(notifications_->shown[0].title, "Video export failed");
  EXPECT_EQ(notifications_->shown[0].body, "Spa · Whole video");

  // In front: the batch is dropped, not shown later; a cancelled export is never announced.
  inFront_ = true;
  actions_->jobs.publish({testing::exportJob("e2", SessionVideoExportJobState::completed),
                          testing::exportJob("e3", SessionVideoExportJobState::cancelled)});
  // Three records are e1 from before plus e2 and e3, so the cancelled export does reach the
  // history although it is not announced.
  ASSERT_TRUE(testing::runLoopUntil([&] { return tasks_->records().size() == 3 && tasks_->exportsBeingRecorded() == 0; }));
  testing::drainEvents();
  inFront_ = false;
  // Gives the centre another change to handle now that the app is no longer in front; a batch that
  // had been kept instead of dropped could surface here.
  actions_->jobs.publish({});
  testing::drainEvents();
  EXPECT_EQ(notifications_->shown.size(), 1u);
}

// The notification service on a bus of the test's own: what Notify receives and the invoked action.
class FakeNotificationServer final : public QDBusVirtualObject {
 public:
  QStringList summaries;
  QStringList bodies;
  QString introspect(const QString&) const override { return {}; }
  // Answers the two calls these tests need. Returning true tells Qt the message was handled; false
  // leaves it to Qt to answer with an error.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() == QLatin1String("GetServerInformation")) {
      connection.send(message.createReply({QStringLiteral("fake"), QStringLiteral("tests"), QStringLiteral("1"), QStringLiteral("1.2")}));
      return true;
    }
    if (message.member() == QLatin1String("Notify")) {
      // Summary and body are the arguments at index 3 and 4 of Notify. value() gives an empty
      // variant when an argument is absent, so a short message yields empty text and no
      // out-of-range access.
      summaries << message.arguments().value(3).toString();
      bodies << message.arguments().value(4).toString();
      // The reply has to be an unsigned 32-bit number, the type Notify returns. The test sends the
      // same 41 back in its ActionInvoked signal.
      connection.send(message.createReply(QVariant::fromValue(uint(41))));
      return true;
    }
    return false;
  }
};

TEST(FreedesktopNotificationsTest, PostsEscapedBodiesAndOpensOnTheDefaultAction) {
  testing::PrivateSessionBus bus;
  if (!bus.running()) GTEST_SKIP() << "no dbus-daemon on this machine";
  FakeNotificationServer server;
  QDBusConnection service = bus.connect(QStringLiteral("notification-service"));
  // The object is registered before the name, so the service can answer from the moment its name
  // is visible on the bus.
  ASSERT_TRUE(service.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &server));
  ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.Notifications")));

  FreedesktopNotifications notifications(bus.connect(QStringLiteral("notification-client")));
  int selected = 0;
  await(notifications.initialize([&] { ++selected; }));
  EXPECT_TRUE(await(notifications.requestPermission()));
  await(notifications.show(1, "Video import finished", "<b>Spa & Co</b> · May 1"));
  ASSERT_EQ(server.bodies.size(), 1);
  EXPECT_EQ(server.summaries[0], QStringLiteral("Video import finished"));
  // The markup characters arrive as entities, so "<b>" becomes "&lt;b&gt;" and "&" becomes
  // "&amp;", while the middle dot passes unchanged. Unescaped, a session name could be read as
  // formatting.
  EXPECT_EQ(server.bodies[0], QStringLiteral("&lt;b&gt;Spa &amp; Co&lt;/b&gt; · May 1"));

  QDBusMessage invoked = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                    QStringLiteral("org.freedesktop.Notifications"),
                                                    QStringLiteral("ActionInvoked"));
  // The signal carries 41, the id the server gave out, and not the 1 passed to show(). The client
  // therefore has to remember the server's id to recognise its own notification.
  invoked << uint(41) << QStringLiteral("default");
  service.send(invoked);
  ASSERT_TRUE(testing::runLoopUntil([&] { return selected == 1; }));
}

TEST(FreedesktopNotificationsTest, WithoutAServiceNoPermissionAndNoBusAtAllRefusesToStart) {
  testing::PrivateSessionBus bus;
  if (!bus.running()) GTEST_SKIP() << "no dbus-daemon on this machine";
  FreedesktopNotifications nobody(bus.connect(QStringLiteral("lonely-client")));
  // A bus without a notification service is no error at this point; its absence shows in the
  // answer to the permission request.
  await(nobody.initialize([] {}));
  EXPECT_FALSE(await(nobody.requestPermission()));

  // Constructing a connection from a name only looks it up, so a name that was never connected
  // gives a disconnected object. Starting on it throws, and await passes the exception on.
  FreedesktopNotifications unconnected(QDBusConnection(QStringLiteral("never-connected")));
  EXPECT_THROW(await(unconnected.initialize([] {})), std::runtime_error);
}

}  // namespace
}  // namespace quorvane::background_tasks
