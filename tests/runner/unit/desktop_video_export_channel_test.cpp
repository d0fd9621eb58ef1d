/*
 * Exercises the export channel from the application's end of an in-process hub, with fakes behind
 * it for the job manager, the renderer and the desktop's file manager. A request travels from the
 * test through the hub to the channel and on to a fake, and the reply comes back the same way;
 * snapshots, diagnostics and progress travel the other way and collect in the fixture's list of
 * received calls. Building the channel hands the manager its emitters, resumes interrupted jobs
 * and installs a process-wide font resolver, so options must be settled before that step. Whatever
 * comes from another thread or over D-Bus needs the event loop to run before it can be checked.
 */
#include "runner/channels/desktop_video_export_channel.h"

#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QTemporaryDir>
#include <fstream>
#include <thread>

#include "core/platform/channels/channel_hub.h"
#include "core/platform/channels/method_channel_error.h"
#include "tests/support/main_loop.h"
#include "tests/support/private_session_bus.h"

namespace quorvane::host {
namespace {

using channels::ChannelList;
using channels::ChannelMap;
using channels::ChannelValue;
using channels::MethodReply;
using testing::await;

// The export job manager as far as the channel uses it: answers what the test set and notes every call in
// order, the synchronous requests included.
class FakeJobManager final : public exportkit::TrackVideoExportJobManager {
 public:
  std::vector<std::string> calls;
  SnapshotEmitter snapshots;
  DiagnosticEmitter diagnostics;
  // The one answer that pause, resume and cancel share; left empty it stands for a job the manager
  // does not hold.
  std::optional<ChannelMap> jobSnapshot;
  std::exception_ptr enqueueFailure;
  std::map<std::string, std::string> completedByName;  // output file name -> path, the latest last
  std::optional<std::string> latestCompleted;

  ChannelMap capabilities() const override { return ChannelMap{{"supportsHevcExport", true}}; }
  QCoro::Task<void> configure(SnapshotEmitter s, DiagnosticEmitter d) override {
    snapshots = std::move(s);
    diagnostics = std::move(d);
    co_return;
  }
  // Notes the call before it throws, so a failing enqueue still shows in `calls`. The arguments
  // must hold a string "jobId", since the lookup is dereferenced unchecked.
  QCoro::Task<ChannelMap> enqueue(ChannelMap arguments) override {
    calls.push_back("enqueue " + *arguments.find("jobId")->asString());
    if (enqueueFailure) std::rethrow_exception(enqueueFailure);
    co_return ChannelMap{{"jobId", *arguments.find("jobId")}, {"state", "queued"}};
  }
  QCoro::Task<ChannelList> list() override {
    calls.push_back("list");
    co_return ChannelList{ChannelMap{{"jobId", "a"}}, ChannelMap{{"jobId", "b"}}};
  }
  // A name that is not in the map answers nothing and does not fall back to `latestCompleted`;
  // falling back is left to the caller, who has to ask again without a name. A request without a
  // name is noted as "lastCompleted *".
  QCoro::Task<std::optional<std::string>> lastCompletedOutputPath(std::optional<std::string> fileName) override {
    calls.push_back("lastCompleted " + fileName.value_or("*"));
    if (!fileName) co_return latestCompleted;
    const auto found = completedByName.find(*fileName);
    co_return found == completedByName.end() ? std::nullopt : std::optional<std::string>(found->second);
  }
  // Plain function, not a coroutine: noted under a name of its own so that a test can tell this
  // immediate request from the `cancel` that follows it. It answers true for any id, known or not.
  bool requestCancellation(const std::string& jobId) override {
    calls.push_back("requestCancellation " + jobId);
    return true;
  }
  void requestPause(const std::string& jobId) override { calls.push_back("requestPause " + jobId); }
  QCoro::Task<std::optional<ChannelMap>> pause(std::string jobId, std::string reason) override {
    calls.push_back("pause " + jobId + " " + reason);
    co_return jobSnapshot;
  }
  QCoro::Task<std::optional<ChannelMap>> resume(std::string jobId) override {
    calls.push_back("resume " + jobId);
    co_return jobSnapshot;
  }
  QCoro::Task<std::optional<ChannelMap>> cancel(std::string jobId) override {
    calls.push_back("cancel " + jobId);
    co_return jobSnapshot;
  }
  QCoro::Task<void> clear(std::string jobId) override {
    calls.push_back("clear " + jobId);
    co_return;
  }
  // Kept apart from `calls`: the channel asks for it once, at its start, not on any message.
  int interruptedResumes = 0;
  bool configuredBeforeResume = false;
  QCoro::Task<int> resumeInterruptedJobs() override {
    ++interruptedResumes;
    // Taken at the moment of the resume, because looking at `snapshots` later could not tell
    // whether the emitters were set before or after it.
    configuredBeforeResume = static_cast<bool>(snapshots);
    co_return 0;
  }
};

// Renders nothing: reports two progress maps from a thread of its own, then answers a result map.
class FakeRenderer final : public exportkit::TrackVideoExportRenderer {
 public:
  std::exception_ptr failure;

  QCoro::Task<ChannelMap> render(ChannelMap arguments, Progress progress) override {
    if (failure) std::rethrow_exception(failure);
    // The callback and the id are copied into the thread. Arguments without an "operationId" give
    // a null id in both progress maps.
    std::thread worker([progress, id = arguments.find("operationId") ? *arguments.find("operationId") : ChannelValue()] {
      progress(ChannelMap{{"operationId", id}, {"phase", "rendering"}, {"fraction", 0.5}});
      progress(ChannelMap{{"operationId", id}, {"phase", "rendering"}, {"fraction", 1.0}});
    });
    // Both reports are made before the result is returned, and a std::thread destroyed while still
    // joinable would end the program.
    worker.join();
    co_return ChannelMap{{"path", "/exports/x/out.mp4"}, {"fileName", "out.mp4"}, {"mimeType", "video/mp4"}};
  }
};

// org.freedesktop.FileManager1 on a private bus: notes the items it was asked to show, or refuses.
class FakeFileManager final : public QDBusVirtualObject {
 public:
  QStringList shown;
  bool refuse = false;

  QString introspect(const QString&) const override { return {}; }
  // Returning false leaves any other message to Qt D-Bus as unhandled. A refusal returns true all
  // the same, since the error reply is itself the answer.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != QLatin1String("org.freedesktop.FileManager1") ||
        message.member() != QLatin1String("ShowItems")) {
      return false;
    }
    if (refuse) {
      connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"), QStringLiteral("no")));
      return true;
    }
    // The first argument of ShowItems is a list of URIs; its items are appended, so `shown` grows
    // over several calls in the order they came.
    shown << message.arguments().value(0).toStringList();
    connection.send(message.createReply());
    return true;
  }
};

// Holds both ends of the hub and the fakes. The channel is not built in SetUp but by `start`, so
// that a test can prepare its options or the fakes first.
class DesktopVideoExportChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Plays the application: keeps each call the host makes and answers it with an empty success.
    app.setMethodCallHandler([this](const channels::MethodCall& call, channels::MethodResult result) {
      received.push_back(call);
      result.success();
    });
  }
  // The channel goes first, while the hub and the fakes still stand. The asset resolver belongs to
  // the whole process, so without clearing it a later test would still resolve fonts through this
  // test's folders.
  void TearDown() override {
    channel.reset();
    exportkit::QuorvaneExportKit::setAssetPathResolver({});
  }

  void start(DesktopVideoExportChannel::Options options = {}) {
    // A test's own folder opener is kept; otherwise one is put in that notes the folder and
    // reports success, so no real file browser opens.
    if (!options.openFolder) {
      options.openFolder = [this](const QUrl& url) {
        openedFolders << url.toLocalFile();
        return true;
      };
    }
    channel = std::make_unique<DesktopVideoExportChannel>(hub.hostEnd(), manager, renderer, std::move(options));
  }
  MethodReply call(const std::string& method, ChannelValue arguments = {}) {
    return await(app.call(method, std::move(arguments)));
  }
  std::vector<std::string> receivedMethods() const {
    std::vector<std::string> methods;
    for (const auto& c : received) methods.push_back(c.method);
    return methods;
  }

  // Declared first and so destroyed last: `app` and `channel` are built on its two ends.
  channels::ChannelHub hub;
  channels::MethodChannel app{hub.appEnd(), "quorvane/video_export"};
  std::shared_ptr<FakeJobManager> manager = std::make_shared<FakeJobManager>();
  std::shared_ptr<FakeRenderer> renderer = std::make_shared<FakeRenderer>();
  std::unique_ptr<DesktopVideoExportChannel> channel;
  std::vector<channels::MethodCall> received;
  QStringList openedFolders;
};

TEST_F(DesktopVideoExportChannelTest, RoutesJobCallsToTheManager) {
  start();
  EXPECT_EQ(call("videoExportCapabilities").value, ChannelValue(ChannelMap{{"supportsHevcExport", true}}));

  const auto enqueued = call("enqueueVideoExportJob", ChannelMap{{"jobId", "j1"}, {"destination", "file"}});
  ASSERT_TRUE(enqueued.isSuccess());
  EXPECT_EQ(*enqueued.value.asMap()->find("state"), ChannelValue("queued"));
  EXPECT_EQ(call("listVideoExportJobs").value.asList()->size(), 2u);

  // Serves the pause and the resume below; it is reset before the cancel, which then stands for a
  // job nobody knows.
  manager->jobSnapshot = ChannelMap{{"jobId", "j1"}, {"state", "paused"}};
  EXPECT_EQ(*call("pauseVideoExportJob", ChannelMap{{"jobId", "j1"}}).value.asMap()->find("state"), ChannelValue("paused"));
  EXPECT_TRUE(call("resumeVideoExportJob", ChannelMap{{"jobId", "j1"}}).value.asMap());
  manager->jobSnapshot.reset();
  const auto unknown = call("cancelVideoExportJob", ChannelMap{{"jobId", "nobody"}});
  EXPECT_TRUE(unknown.isSuccess());
  EXPECT_TRUE(unknown.value.isNull()) << "a job the manager does not hold";
  const auto cleared = call("clearVideoExportJob", ChannelMap{{"jobId", "j1"}});
  EXPECT_TRUE(cleared.isSuccess());
  EXPECT_TRUE(cleared.value.isNull());

  // Six job calls leave eight entries: a pause and a cancel each send their immediate request
  // first and then the awaited call. The pause carries the reason "user", which the application
  // did not send. The capabilities request leaves no entry because the fake does not note it.
  EXPECT_EQ(manager->calls, (std::vector<std::string>{"enqueue j1", "list", "requestPause j1", "pause j1 user",
                                                      "resume j1", "requestCancellation nobody", "cancel nobody",
                                                      "clear j1"}));
}

TEST_F(DesktopVideoExportChannelTest, AtItsStartTheJobsAQuitInterruptedCarryOnOnceTheEmittersAreSet) {
  start();
  // No event loop runs between `start` and this check, so building the channel must itself have
  // reached the resume; the fake's coroutines finish without suspending.
  EXPECT_EQ(manager->interruptedResumes, 1);
  EXPECT_TRUE(manager->configuredBeforeResume) << "their snapshots must reach the application";
  call("listVideoExportJobs");
  EXPECT_EQ(manager->interruptedResumes, 1) << "only at the start";
}

TEST_F(DesktopVideoExportChannelTest, RefusesMissingJobIdsAndPhotosAndUnknownMethods) {
  start();
  // No arguments, a map without the id, an empty id, an id that is a number, and a list in place
  // of a map: each of the four methods must answer all five with the same error.
  const ChannelValue badArguments[] = {ChannelValue(), ChannelMap{}, ChannelMap{{"jobId", ""}}, ChannelMap{{"jobId", 7}},
                                       ChannelList{"j1"}};
  for (const char* method : {"pauseVideoExportJob", "resumeVideoExportJob", "cancelVideoExportJob", "clearVideoExportJob"}) {
    for (const auto& arguments : badArguments) {
      const auto reply = call(method, arguments);
      ASSERT_TRUE(reply.isError()) << method;
      EXPECT_EQ(reply.code, "invalid-arguments");
      EXPECT_EQ(reply.message, "Video export job id is required.");
    }
  }
  // Covers the immediate pause and cancel requests too: the id has to be checked before either of
  // them is sent.
  EXPECT_TRUE(manager->calls.empty()) << "no request reaches the manager";

  for (const char* method : {"authorizePhotos", "renderVideoToPhotos", "saveVideoToPhotos"}) {
    const auto reply = call(method, ChannelMap{{"path", "/x.mp4"}});
    EXPECT_EQ(reply.code, "unsupported-platform") << method;
    EXPECT_EQ(reply.message, DesktopVideoExportChannel::kUnsupportedPhotosMessage);
  }
  // An unknown method is answered as not implemented, a different kind of reply from the coded
  // errors above.
  EXPECT_EQ(call("renderVideoEverywhere").kind, MethodReply::Kind::NotImplemented);
}

TEST_F(DesktopVideoExportChannelTest, ConvertsEngineFailures) {
  start();
  // The engine's own failure type brings its code and message, and both must reach the application
  // unchanged.
  manager->enqueueFailure = std::make_exception_ptr(exportkit::TrackVideoExportFailure("video-export-failed", "destination is required."));
  auto reply = call("enqueueVideoExportJob", ChannelMap{{"jobId", "j"}});
  EXPECT_EQ(reply.code, "video-export-failed");
  EXPECT_EQ(reply.message, "destination is required.");
  EXPECT_TRUE(reply.details.isNull());

  // A plain exception has no code, so the channel supplies "video-export-failed" and passes on the
  // exception's text as the message.
  renderer->failure = std::make_exception_ptr(std::runtime_error("The disk went away."));
  reply = call("renderVideo", ChannelMap{});
  EXPECT_EQ(reply.code, "video-export-failed");
  EXPECT_EQ(reply.message, "The disk went away.");
}

TEST_F(DesktopVideoExportChannelTest, CarriesSnapshotsDiagnosticsAndRenderProgressBack) {
  start();
  testing::drainEvents();
  ASSERT_TRUE(manager->snapshots && manager->diagnostics) << "the manager got its emitters";
  manager->snapshots(ChannelMap{{"jobId", "j"}, {"updateSequence", 2}});
  manager->diagnostics(ChannelMap{{"message", "Export job j queued."}});
  // The process-wide log is the second source of diagnostics beside the manager's emitter, here
  // used from another thread. Joining ends the thread but does not deliver the message; the loop
  // below does that.
  std::thread([] { exportkit::TrackVideoExportDiagnostics::log("encoder opened", "info"); }).join();
  testing::runLoopUntil([&] { return received.size() == 3; });
  ASSERT_EQ(receivedMethods(),
            (std::vector<std::string>{"videoExportJobSnapshot", "videoExportDiagnostic", "videoExportDiagnostic"}));
  // The manager's map is passed on as it is, while a log line is made into a map of its message
  // and level.
  EXPECT_EQ(received[1].arguments, ChannelValue(ChannelMap{{"message", "Export job j queued."}}));
  EXPECT_EQ(received[2].arguments, ChannelValue(ChannelMap{{"message", "encoder opened"}, {"level", "info"}}));

  // Starts the count afresh, so that the two progress reports are not mixed with the three calls
  // before.
  received.clear();
  const auto rendered = call("renderVideo", ChannelMap{{"operationId", "op"}});
  ASSERT_TRUE(rendered.isSuccess());
  EXPECT_EQ(*rendered.value.asMap()->find("fileName"), ChannelValue("out.mp4"));
  // The reports come from the renderer's thread, so the test waits for both and does not count on
  // them arriving ahead of the reply.
  testing::runLoopUntil([&] { return received.size() == 2; });
  ASSERT_EQ(receivedMethods(), (std::vector<std::string>{"videoExportProgress", "videoExportProgress"}));
  EXPECT_EQ(*received[1].arguments.asMap()->find("fraction"), ChannelValue(1.0));
  EXPECT_TRUE(manager->calls.empty()) << "a direct render is no job";
}

TEST_F(DesktopVideoExportChannelTest, ResolvesFontsInTheInstalledFontFolders) {
  QTemporaryDir fonts;
  const std::filesystem::path root = fonts.path().toStdString();
  std::filesystem::create_directories(root / "truetype" / "jetbrains-mono");
  std::ofstream(root / "truetype" / "jetbrains-mono" / "JetBrainsMono-Bold.ttf") << "font";
  DesktopVideoExportChannel::Options options;
  // The first folder does not exist, which must not stop the search from going on to the second.
  options.fontFolders = {root / "missing", root};
  start(options);
  // The key holds the bare file name, yet the file lies two folders down: the search goes into
  // subfolders.
  EXPECT_EQ(exportkit::QuorvaneExportKit::resolveAssetPath("fonts/JetBrainsMono-Bold.ttf"),
            root / "truetype" / "jetbrains-mono" / "JetBrainsMono-Bold.ttf");
  // After "fonts/" a bare file name is required. The last key names the real file by its path
  // under the root and is still refused, as are a step upwards, an empty name and another prefix.
  for (const char* key : {"fonts/Absent.ttf", "fonts/../JetBrainsMono-Bold.ttf", "fonts/", "images/JetBrainsMono-Bold.ttf",
                          "fonts/truetype/jetbrains-mono/JetBrainsMono-Bold.ttf"}) {
    EXPECT_FALSE(exportkit::QuorvaneExportKit::resolveAssetPath(key)) << key;
  }
}

TEST_F(DesktopVideoExportChannelTest, ResolvesTheOverlayFontsToTheFacesTheDrawingCoreShips) {
  // No font folders are given, so the faces must come from the shipped folder by default.
  start({});
  for (const char* name : {"JetBrainsMono-Bold.ttf", "ChakraPetch-SemiBold.ttf", "ChakraPetch-Bold.ttf"}) {
    const auto path = exportkit::QuorvaneExportKit::resolveAssetPath(std::string("fonts/") + name);
    ASSERT_TRUE(path) << name;
    EXPECT_EQ(*path, std::filesystem::path(DesktopVideoExportChannel::kShippedFontFolder) / name);
    QFile file(QString::fromStdString(path->string()));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    // Being found is not enough: an empty or stub file in the shipped folder would fail here.
    EXPECT_GT(file.size(), 10'000) << name;
  }
  EXPECT_FALSE(exportkit::QuorvaneExportKit::resolveAssetPath("fonts/../overlay/fonts/JetBrainsMono-Bold.ttf"));
}

TEST_F(DesktopVideoExportChannelTest, WithoutABusTheFolderOpensNeverTheFile) {
  DesktopVideoExportChannel::Options options;
  // Nothing listens at this address, so the connection is never established and the channel cannot
  // reach a file manager.
  options.bus = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("no-bus"));
  start(options);
  EXPECT_EQ(call("openSavedExport", ChannelMap{{"path", "/exports/j/lap.mp4"}}).value, ChannelValue(true));
  // For /exports/j/lap.mp4 the opener gets /exports/j, the folder that holds the file. It is
  // checked without running the loop again, so the folder was opened before the reply.
  EXPECT_EQ(openedFolders, QStringList{QStringLiteral("/exports/j")});
  // Qt keeps connections by name for the whole process, so the name is given back here.
  QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
}

// Adds a private session bus on which the fake file manager and the host each have a connection of
// their own, so a reveal really crosses the bus. The channel is started here with the bus in its
// options; tests must not start it again.
class DesktopVideoExportRevealTest : public DesktopVideoExportChannelTest {
 protected:
  void SetUp() override {
    DesktopVideoExportChannelTest::SetUp();
    ASSERT_TRUE(bus.running()) << "dbus-daemon did not start";
    QDBusConnection service = bus.connect(QStringLiteral("file-manager"));
    // The object is registered before the service name, so whoever finds the name also finds the
    // object behind it.
    ASSERT_TRUE(service.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    DesktopVideoExportChannel::Options options;
    options.bus = bus.connect(QStringLiteral("host"));
    start(options);
  }

  // These go before the base fixture's members, but the base TearDown has already dropped the
  // channel that uses the bus.
  testing::PrivateSessionBus bus;
  FakeFileManager fileManager;
};

TEST_F(DesktopVideoExportRevealTest, ShowsThePathThenTheNamedExportThenTheLatest) {
  // Both a path and a name are given, and the path wins: "other.mp4" is not looked up.
  EXPECT_EQ(call("openSavedExport", ChannelMap{{"path", "/exports/a/lap 1.mp4"}, {"fileName", "other.mp4"}}).value,
            ChannelValue(true));
  manager->completedByName = {{"lap 2.mp4", "/exports/b/lap 2.mp4"}};
  manager->latestCompleted = "/exports/c/latest.mp4";
  EXPECT_EQ(call("openSavedExport", ChannelMap{{"fileName", "lap 2.mp4"}}).value, ChannelValue(true));
  // An empty path counts as none and "gone.mp4" is not among the completed exports, so the latest
  // completed one is shown.
  EXPECT_EQ(call("openSavedExport", ChannelMap{{"fileName", "gone.mp4"}, {"path", ""}}).value, ChannelValue(true));
  ASSERT_TRUE(testing::runLoopUntil([&] { return fileManager.shown.size() == 3; }));
  // The items are file URIs, not paths, so the space in "lap 1.mp4" arrives as %20.
  EXPECT_EQ(fileManager.shown, (QStringList{QStringLiteral("file:///exports/a/lap%201.mp4"),
                                            QStringLiteral("file:///exports/b/lap%202.mp4"),
                                            QStringLiteral("file:///exports/c/latest.mp4")}));
  EXPECT_TRUE(openedFolders.isEmpty());

  manager->latestCompleted.reset();
  // One named export is still in the map, but the call gives no name and there is no latest one,
  // so nothing can be shown.
  EXPECT_EQ(call("openSavedExport").value, ChannelValue(false)) << "nothing completed yet";

  fileManager.refuse = true;
  // The answer is true although the file manager refuses. Its error comes back over the bus, so
  // the loop runs until the containing folder is opened in its place.
  EXPECT_EQ(call("openSavedExport", ChannelMap{{"path", "/exports/d/x.mp4"}}).value, ChannelValue(true));
  ASSERT_TRUE(testing::runLoopUntil([&] { return !openedFolders.isEmpty(); }));
  EXPECT_EQ(openedFolders, QStringList{QStringLiteral("/exports/d")});
}

}  // namespace
}  // namespace quorvane::host
