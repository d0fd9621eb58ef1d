// The application started against a cloud server (quorvane-server on the test program's PostgreSQL cluster, on
// loopback): the sign-in page's device link approved with quorvane-member, the sign-in restored at the next
// start, and an unreachable server leaving the stored sign-in alone. With QUORVANE_SCREENSHOT_DIR set it also
// takes pictures of the device-link step, one language per process (QUORVANE_SCREENSHOT_LANGUAGES, "en" by
// default), under a real display:
//   xvfb-run -a env QT_QPA_PLATFORM=xcb QUORVANE_SCREENSHOT_DIR=/tmp/shots QUORVANE_SCREENSHOT_LANGUAGES=ar \
//     build/bin/desktop_tests --gtest_filter='DesktopCloudServerTest.*'

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <fstream>

#include "core/features/cloud/data/embedded_auth_client.h"
#include "core/features/cloud/data/remote_cloud_auth_client.h"
#include "core/platform/channels/channel_hub.h"
#include "core/platform/diagnostics/app_log_sinks.h"
#include "core/platform/diagnostics/diagnostic_log.h"
#include "core/platform/json/json_value.h"
#include "core/platform/observability/app_observability.h"
#include "core/platform/observability/performance_monitor.h"
#include "core/platform/secrets/secret_store.h"
#include "desktop/app/desktop_startup.h"
#include "desktop/app/quorvane_desktop_app.h"
#include "desktop/features/account/desktop_auth_gate.h"
#include "desktop/platform/cloud_server_choice.h"
#include "desktop/platform/single_instance_lock.h"
#include "tests/support/cloud_server_process.h"
#include "tests/support/main_loop.h"
#include "tests/support/postgres_cluster.h"
#include "tests/support/process_waits.h"
#include "tests/support/session_cloud_machine.h"
#include "tests/support/temp_home.h"

namespace quorvane::desktop {
namespace {

namespace fs = std::filesystem;
using quorvane::testing::CloudServerProcess;
using quorvane::testing::PostgresCluster;

QCoro::Task<std::shared_ptr<SecretStore>> keyringOf(std::shared_ptr<SecretStore> secrets) { co_return secrets; }

// One start of the application in this process, on its own data folder and preferences, with the keyring of
// one desktop account.
class ServerApp {
 public:
  ServerApp(fs::path dataFolder, std::shared_ptr<PreferencesStore> preferences, std::shared_ptr<SecretStore> keyring) {
    new QVBoxLayout(&view_);
    view_.resize(1100, 760);
    DesktopStartupOptions options;
    options.locks = &locks_;
    options.quit = [] {};
    options.storageRoot = [dataFolder] { return dataFolder; };
    options.openPreferences = [preferences] { return preferences; };
    options.openSecrets = [keyring](std::string) { return keyringOf(keyring); };
    startup_ = new DesktopStartup(hub_.appEnd(), view_, std::move(options));
  }
  ~ServerApp() {
    if (startup_->services()) startup_->closeStores(std::chrono::minutes(1));
  }

  QuorvaneDesktopApp& start() {
    EXPECT_EQ(testing::await(startup_->run()), DesktopStartup::Outcome::started);
    auto* root = qobject_cast<QuorvaneDesktopApp*>(startup_->rootView());
    view_.show();
    return *root;
  }
  const DesktopAppServices& services() const { return *startup_->services(); }
  QWidget& view() { return view_; }

 private:
  channels::ChannelHub hub_;
  SingleInstanceLock::Holder locks_;
  QWidget view_;
  DesktopStartup* startup_ = nullptr;  // owned by the view
};

class DesktopCloudServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PostgresCluster::available()) GTEST_SKIP() << "PostgreSQL's server programs are not installed here";
    ASSERT_TRUE(server.running()) << server.failure();
    quorvane::testing::clearSharedCloudServer();
    DiagnosticLog::setInstance(&log_);
    qunsetenv("QUORVANE_CLOUD_HOME");
    qunsetenv(CloudServerChoice::kServerUrlVariable);
    preferences->setValue(CloudServerChoice::kServerUrlKey, server.url().toString().toStdString());
    if (const auto language = qEnvironmentVariable("QUORVANE_SCREENSHOT_LANGUAGES"); !language.isEmpty()) {
      preferences->setValue("settings.languagePreference", language.split(',').front().toStdString());
    }
  }
  void TearDown() override {
    uninstallAppLogging();
    DiagnosticLog::setInstance(nullptr);
    PerformanceMonitor::setRecorder(nullptr);
    AppObservability::resetForTesting();
  }

  static std::string addMember(const std::string& name) { return quorvane::testing::addSharedServerMember(name); }
  static std::string uidOf(const std::string& name) { return quorvane::testing::sharedServerMemberUid(name); }

  // The code the sign-in page shows, once it shows one.
  static std::string shownCode(QuorvaneDesktopApp& root) {
    QLabel* code = nullptr;
    EXPECT_TRUE(testing::runLoopUntil(
        [&] {
          code = root.findChild<QLabel*>(QStringLiteral("desktop-sign-in-code"));
          return code != nullptr;
        },
        std::chrono::milliseconds(quorvane::testing::kProcessWaitMs)));
    return code != nullptr ? code->text().remove(QLatin1Char(' ')).toStdString() : std::string();
  }

  std::pair<int, std::string> approve(const std::string& code, const std::string& member, const std::string& password,
                                      std::optional<QUrl> at = std::nullopt) {
    return quorvane::testing::approveDeviceLink(at.value_or(server.url()), code, member, password);
  }

  // Waits for the signed-in shell after an approval. The app's next poll of the link, the sign-in and the shell
  // each wait on the server, which a machine running many tests at once can keep busy: the bound is the one for
  // another process, and a wait that runs out says how far the link got.
  ::testing::AssertionResult shellAppears(QuorvaneDesktopApp& root, std::optional<fs::path> dataFolder = std::nullopt) {
    if (testing::runLoopUntil([&] { return root.shell() != nullptr; },
                              std::chrono::milliseconds(quorvane::testing::kProcessWaitMs))) {
      return ::testing::AssertionSuccess();
    }
    std::string link;
    std::istringstream lines(logText(dataFolder.value_or(home.path() / "data")));
    for (std::string line; std::getline(lines, line);) {
      if (line.find("esktop link") != std::string::npos || line.find("cloud.auth") != std::string::npos) {
        link += line + "\n";
      }
    }
    return ::testing::AssertionFailure() << "the shell did not appear; the link's log:\n" << link;
  }

  void screenshot(QWidget& view, const char* name) {
    const QString folder = qEnvironmentVariable("QUORVANE_SCREENSHOT_DIR");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    testing::runLoopUntil([] { return false; }, std::chrono::milliseconds(250));
    const QString language = qEnvironmentVariable("QUORVANE_SCREENSHOT_LANGUAGES", QStringLiteral("en")).split(',').front();
    const QString path = QDir(folder).filePath(QStringLiteral("%1_%2.png").arg(QLatin1String(name), language));
    EXPECT_TRUE(view.grab().save(path)) << path.toStdString();
  }

  std::string logText(const fs::path& dataFolder) {
    testing::await(log_.whenWritesSettled());
    std::ifstream in(dataFolder / "diagnostics" / "diagnostic_log.ndjson");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  CloudServerProcess& server = CloudServerProcess::shared();
  testing::TempHome home;
  DiagnosticLog log_;
  std::shared_ptr<PreferencesStore> preferences = std::make_shared<InMemoryPreferencesStore>();
  std::shared_ptr<InMemorySecretStore> keyring = std::make_shared<InMemorySecretStore>();
};

TEST_F(DesktopCloudServerTest, AMemberSignsInThroughTheDeviceLinkAndTheNextStartRestoresThem) {
  const std::string password = addMember("alice");
  const fs::path dataFolder = home.path() / "data";
  const std::string origin = server.url().toString().toStdString();
  {
    ServerApp app(dataFolder, preferences, keyring);
    auto& root = app.start();
    const std::string code = shownCode(root);
    ASSERT_EQ(code.size(), 8u);
    screenshot(app.view(), "sign_in_server_device_link");
    const auto [status, output] = approve(code, "alice", password);
    ASSERT_EQ(status, 0) << output;
    ASSERT_TRUE(shellAppears(root));
    ASSERT_TRUE(app.services().cloud.auth->currentUser().has_value());
    EXPECT_EQ(app.services().cloud.auth->currentUser()->uid, uidOf("alice"));
    // The embedded cloud was never opened, and the embedded sign-in's entry is not the server's.
    EXPECT_EQ(app.services().cloud.embedded, nullptr);
    EXPECT_FALSE(fs::exists(dataFolder / "cloud"));
    EXPECT_EQ(testing::await(keyring->read(cloud::EmbeddedAuthClient::kRefreshTokenEntry)), std::nullopt);
    EXPECT_EQ(testing::await(keyring->read(cloud::RemoteCloudAuthClient::kRefreshTokenEntry)), std::nullopt);
  }
  ServerApp again(dataFolder, preferences, keyring);
  auto& root = again.start();
  ASSERT_NE(root.shell(), nullptr);
  EXPECT_EQ(again.services().cloud.auth->currentUser()->uid, uidOf("alice"));

  // The start-up line names the server by its origin; no token reaches the log.
  const std::string log = logText(dataFolder);
  std::size_t starts = 0;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const auto record = nlohmann::json::parse(line, nullptr, false);
    if (record.is_discarded() || record.value("message", "") != "Quorvane desktop starting.") continue;
    ++starts;
    EXPECT_EQ(record["fields"].value("cloud", ""), origin) << line;
  }
  EXPECT_EQ(starts, 2u);
  const auto idToken = testing::await(again.services().cloud.auth->idTokenResult()).token;
  EXPECT_EQ(log.find(idToken), std::string::npos);
}

// A server that does not answer is the offline state: the application starts signed out with its library, and
// the stored sign-in waits for the server to answer again.
TEST_F(DesktopCloudServerTest, AnUnreachableServerKeepsTheStoredSignIn) {
  preferences->setValue(CloudServerChoice::kServerUrlKey, std::string("http://127.0.0.1:9"));
  CloudServerChoice unreachable;
  unreachable.server = parseCloudServerUrl("http://127.0.0.1:9").url;
  const std::string entry = unreachable.secretEntryPrefix() + cloud::RemoteCloudAuthClient::kRefreshTokenEntry;
  testing::await(keyring->write(entry, "kept-token"));

  ServerApp app(home.path() / "data", preferences, keyring);
  auto& root = app.start();
  EXPECT_EQ(root.shell(), nullptr);
  ASSERT_TRUE(app.services().cloud.isAvailable());
  EXPECT_FALSE(app.services().cloud.auth->currentUser().has_value());
  ASSERT_TRUE(testing::runLoopUntil(
      [&] { return root.findChild<QWidget*>(QStringLiteral("desktop-sign-in-failure")) != nullptr; }));
  EXPECT_EQ(testing::await(keyring->read(entry)), "kept-token");
}

// A member signed in at an earlier launch starts signed in offline when the server does not answer: the shell
// opens on the local library, the kept sign-in stays, and every request waits for the server as offline. When
// the server answers again the next request refreshes the sign-in and the library's sync goes on, unless the
// server no longer honours that sign-in, which signs the member out.
TEST_F(DesktopCloudServerTest, AKeptMemberStartsSignedInOfflineUntilTheServerAnswersAgain) {
  struct Case {
    const char* label;
    bool revokedMeanwhile;
  };
  for (const auto& c : {Case{"the sign-in still honoured", false}, Case{"the sign-in revoked meanwhile", true}}) {
    SCOPED_TRACE(c.label);
    quorvane::testing::clearSharedCloudServer();
    testing::TempHome caseHome;
    const fs::path dataFolder = caseHome.path() / "data";
    auto caseKeyring = std::make_shared<InMemorySecretStore>();
    const std::string password = addMember("alice");
    // A server of this test's own on a port it keeps, so that it can go away and come back at the same URL.
    auto first = std::make_unique<CloudServerProcess>(quorvane::testing::sharedCloudDatabase());
    ASSERT_TRUE(first->running()) << first->failure();
    const QUrl url = first->url();
    preferences->setValue(CloudServerChoice::kServerUrlKey, url.toString().toStdString());
    {
      ServerApp app(dataFolder, preferences, caseKeyring);
      auto& root = app.start();
      const std::string code = shownCode(root);
      ASSERT_EQ(code.size(), 8u);
      const auto [status, output] = approve(code, "alice", password, url);
      ASSERT_EQ(status, 0) << output;
      ASSERT_TRUE(shellAppears(root, dataFolder));
    }
    first.reset();
    if (c.revokedMeanwhile) {
      PostgresCluster::shared().execute(quorvane::testing::sharedCloudDatabase(), "DELETE FROM refresh_tokens");
    }

    CloudServerChoice chosen;
    chosen.server = url;
    const std::string prefix = chosen.secretEntryPrefix();
    ServerApp app(dataFolder, preferences, caseKeyring);
    auto& root = app.start();
    ASSERT_NE(root.shell(), nullptr) << "not signed in offline";
    auto& auth = *app.services().cloud.auth;
    ASSERT_TRUE(auth.currentUser().has_value());
    EXPECT_EQ(auth.currentUser()->uid, uidOf("alice"));
    // Offline: a request fails as the server being away, which sync passes back off from.
    try {
      testing::await(auth.idTokenResult());
      ADD_FAILURE() << "an ID token without the server";
    } catch (const cloud::CloudException& e) {
      EXPECT_EQ(e.code(), cloud::cloud_code::unavailable) << e.what();
    }
    // The library works here: a session saved offline waits for the server.
    auto& sessions = *app.services().sessionStores.sessions;
    fs::create_directories(dataFolder / "sessions" / "s1");
    std::ofstream(dataFolder / "sessions" / "s1" / "gps.csv", std::ios::binary) << testing::kGpsText;
    auto session = testing::importedSession("s1");
    SessionTelemetryStreamSummary stream;
    stream.streamId = "gps";
    stream.deviceType = "gps";
    stream.format = "csv";
    stream.localPath = "sessions/s1/gps.csv";
    stream.sampleCount = 2;
    session.telemetryStreams = {stream};
    testing::await(sessions.saveImportedSession(session));
    const auto saved = testing::await(app.services().sessionStores.catalogue->loadSessionByStorageKey("s1"));
    ASSERT_TRUE(saved.has_value());
    EXPECT_NE(saved->firebaseSaveState, SessionFirebaseSaveState::saved);
    EXPECT_TRUE(testing::await(caseKeyring->read(prefix + cloud::RemoteCloudAuthClient::kRefreshTokenEntry)));

    quorvane::testing::CloudServerOptions samePort;
    samePort.port = url.port();
    CloudServerProcess back(quorvane::testing::sharedCloudDatabase(), samePort);
    ASSERT_TRUE(back.running()) << back.failure();
    ASSERT_EQ(back.url(), url);
    if (!c.revokedMeanwhile) {
      const auto token = testing::await(auth.idTokenResult());
      EXPECT_EQ(token.claims.value("sub", ""), uidOf("alice"));
      testing::await(sessions.synchronize(false));
      EXPECT_TRUE(testing::runLoopUntil([&] {
        const auto row = testing::await(app.services().sessionStores.catalogue->loadSessionByStorageKey("s1"));
        return row && row->firebaseSaveState == SessionFirebaseSaveState::saved;
      }, std::chrono::milliseconds(quorvane::testing::kProcessWaitMs)));
      EXPECT_NE(root.shell(), nullptr);
    } else {
      EXPECT_THROW(testing::await(auth.idTokenResult()), cloud::CloudException);
      EXPECT_FALSE(auth.currentUser().has_value());
      EXPECT_TRUE(testing::runLoopUntil([&] { return root.shell() == nullptr; }));
      EXPECT_EQ(testing::await(caseKeyring->read(prefix + cloud::RemoteCloudAuthClient::kRefreshTokenEntry)),
                std::nullopt);
      EXPECT_EQ(testing::await(caseKeyring->read(prefix + cloud::RemoteCloudAuthClient::kMemberEntry)), std::nullopt);
      // The local library stays.
      EXPECT_TRUE(testing::await(app.services().sessionStores.catalogue->loadSessionByStorageKey("s1")).has_value());
    }
  }
}

}  // namespace
}  // namespace quorvane::desktop
