// The first seconds of a start as the program makes them: the host's window set up, the application started in
// its view and the window shown before the start-up's steps have run, with the embedded cloud and no keyring
// (secrets in memory, so no sign-in is kept from the last run). Every paint of the window from its map until
// the library is judged: none is of the phone sign-in (its code, its QR code, "Waiting for approval on your
// phone…") nor of the toolkit's light default background. Runs offscreen or under Xvfb:
//   xvfb-run -a -s "-screen 0 1920x1080x24" env QT_QPA_PLATFORM=xcb build/bin/runner_tests \
//     --gtest_filter='StartupWindowAppTest.*'

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/platform/channels/channel_hub.h"
#include "core/platform/diagnostics/app_log_sinks.h"
#include "core/platform/diagnostics/diagnostic_log.h"
#include "core/platform/observability/app_observability.h"
#include "core/platform/observability/performance_monitor.h"
#include "core/platform/secrets/secret_store.h"
#include "desktop/app/desktop_startup.h"
#include "desktop/app/quorvane_desktop_app.h"
#include "desktop/features/account/desktop_auth_gate.h"
#include "desktop/features/session_library/sessions_page.h"
#include "desktop/platform/single_instance_lock.h"
#include "desktop/theme/desktop_theme.h"
#include "runner/main_window.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_home.h"

namespace quorvane::host {
namespace {

// What one paint of the window showed: the page it belonged to and the colour the window's background is
// painted with.
struct WindowPaint {
  std::string page;
  QColor background;
};

// Records every paint of a widget of one window, from the moment it is made.
class WindowPaints final : public QObject {
 public:
  explicit WindowPaints(QWidget& window) : window_(window) { qApp->installEventFilter(this); }
  ~WindowPaints() override { qApp->removeEventFilter(this); }

  const std::vector<WindowPaint>& paints() const { return paints_; }
  bool libraryPainted() const {
    for (const auto& paint : paints_) {
      if (paint.page == "library") return true;
    }
    return false;
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || widget->window() != &window_) return false;
    paints_.push_back({pageOf(widget), window_.palette().color(QPalette::Window)});
    return false;
  }

 private:
  static std::string pageOf(QWidget* widget) {
    for (QWidget* at = widget; at != nullptr; at = at->parentWidget()) {
      const QString name = at->objectName();
      if (name == QLatin1String("desktop-sign-in-page")) return "sign-in";
      if (name == QLatin1String("desktop-auth-checking")) return "checking";
      if (qobject_cast<desktop::SessionsPage*>(at) != nullptr) return "library";
    }
    return "window";
  }

  QWidget& window_;
  std::vector<WindowPaint> paints_;
};

QCoro::Task<std::shared_ptr<SecretStore>> noKeyring() { co_return std::make_shared<InMemorySecretStore>(); }

TEST(StartupWindowAppTest, AStartWithTheEmbeddedCloudAndNoKeyringGoesToTheLibraryWithoutThePhoneSignIn) {
  testing::TempHome home;
  qunsetenv("QUORVANE_CLOUD_HOME");
  DiagnosticLog log;
  DiagnosticLog::setInstance(&log);
  {
    channels::ChannelHub hub;
    MainWindow window(hub.hostEnd());
    window.setUp();
    WindowPaints paints(window);
    desktop::SingleInstanceLock::Holder locks;
    desktop::DesktopStartupOptions options;
    options.locks = &locks;
    options.quit = [] {};
    options.openSecrets = [](std::string) { return noKeyring(); };
    // As the program does: the application starts in the window's view, then the window is shown.
    auto* startup = new desktop::DesktopStartup(hub.appEnd(), *window.appView(), std::move(options));
    startup->start();
    window.show();
    ASSERT_TRUE(testing::runLoopUntil([&] { return paints.libraryPainted(); }, std::chrono::seconds(60)));

    auto* root = qobject_cast<desktop::QuorvaneDesktopApp*>(startup->rootView());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->gate()->signInPage(), nullptr);
    const QColor surface = desktop::desktopTheme().colors().surface;
    int signInPaints = 0;
    for (const auto& paint : paints.paints()) {
      if (paint.page == "sign-in") ++signInPaints;
      // The window is never painted in the toolkit's light default before the application's colours.
      EXPECT_EQ(paint.background, surface) << "a paint of the " << paint.page << " in "
                                           << paint.background.name().toStdString();
      if (paint.page == "library") break;
    }
    EXPECT_EQ(signInPaints, 0) << "paints of the phone sign-in before the library";
    ASSERT_FALSE(paints.paints().empty());
    startup->closeStores(std::chrono::minutes(1));
  }
  uninstallAppLogging();
  DiagnosticLog::setInstance(nullptr);
  PerformanceMonitor::setRecorder(nullptr);
  AppObservability::resetForTesting();
}

}  // namespace
}  // namespace quorvane::host
