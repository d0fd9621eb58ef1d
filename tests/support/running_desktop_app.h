#pragma once

// The whole application started in the test process on a fresh data folder, as the program starts it: the
// start-up sequence with an in-memory keyring, the embedded cloud's local member signed in (or the sign-in a given keyring
// holds for a cloud server), the shell in a shown window. At the end the stores close as at quit, so nothing of the run goes on into the next test, and the
// process's diagnostic log is put back.

#include <gtest/gtest.h>

#include <QVBoxLayout>
#include <QWidget>
#include <chrono>
#include <memory>

#include "core/platform/channels/channel_hub.h"
#include "core/platform/diagnostics/app_log_sinks.h"
#include "core/platform/diagnostics/diagnostic_log.h"
#include "core/platform/observability/app_observability.h"
#include "core/platform/observability/performance_monitor.h"
#include "core/platform/secrets/secret_store.h"
#include "desktop/app/desktop_startup.h"
#include "desktop/app/quorvane_desktop_app.h"
#include "desktop/features/diagnostics/error_report_consent_dialog.h"
#include "desktop/platform/single_instance_lock.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_home.h"

namespace quorvane::testing {

class RunningDesktopApp {
 public:
  RunningDesktopApp() = default;
  ~RunningDesktopApp() {
    if (startup_ != nullptr) startup_->closeStores(std::chrono::minutes(1));
  }
  RunningDesktopApp(const RunningDesktopApp&) = delete;
  RunningDesktopApp& operator=(const RunningDesktopApp&) = delete;

  // Starts the application in a window of the given size and waits for the signed-in shell; the first-run
  // question on error reports is answered no. Use with ASSERT_NO_FATAL_FAILURE.
  // `secrets` is the desktop keyring the application reads (one holding a cloud server's sign-in, say); by
  // default an empty one.
  void start(QSize size, std::shared_ptr<SecretStore> secrets = nullptr) {
    new QVBoxLayout(&view_);
    view_.resize(size);
    desktop::DesktopStartupOptions options;
    options.locks = &locks_;
    options.quit = [] {};
    if (!secrets) secrets = std::make_shared<InMemorySecretStore>();
    options.openSecrets = [secrets = std::move(secrets)](std::string) { return keyring(secrets); };
    auto* startup = new desktop::DesktopStartup(hub_.appEnd(), view_, std::move(options));
    ASSERT_EQ(await(startup->run()), desktop::DesktopStartup::Outcome::started);
    startup_ = startup;
    root_ = qobject_cast<desktop::QuorvaneDesktopApp*>(startup->rootView());
    ASSERT_NE(root_, nullptr);
    view_.show();
    // The embedded cloud signs its local member in during the start.
    ASSERT_TRUE(runLoopUntil([&] { return root_->shell() != nullptr; }));
    // The question on error reports follows the window's first frame, which a loaded machine paints late: it
    // is waited for and dismissed, so no test meets it later as a modal window of its own.
    const auto consent = startup->services()->errorReportConsent;
    bool dismissed = false;
    ASSERT_TRUE(runLoopUntil([&] {
      for (auto* prompt : view_.findChildren<desktop::ErrorReportConsentDialog*>()) {
        if (!prompt->isVisible()) continue;
        prompt->reject();
        dismissed = true;
      }
      return dismissed || consent == nullptr || consent->answer() != desktop::ErrorReportConsentAnswer::unasked;
    }));
  }

  desktop::DesktopStartup& startup() const { return *startup_; }
  const desktop::DesktopAppServices& services() const { return *startup_->services(); }
  desktop::QuorvaneDesktopApp& root() const { return *root_; }
  QWidget& view() { return view_; }
  // The channels between the application and its host; a test installs host handlers on its host end.
  channels::ChannelHub& hub() { return hub_; }
  const TempHome& home() const { return home_; }

 private:
  static QCoro::Task<std::shared_ptr<SecretStore>> keyring(std::shared_ptr<SecretStore> secrets) { co_return secrets; }

  // The process's log for the run; put back after the window has gone.
  struct ProcessLog {
    DiagnosticLog log;
    ProcessLog() { DiagnosticLog::setInstance(&log); }
    ~ProcessLog() {
      uninstallAppLogging();
      DiagnosticLog::setInstance(nullptr);
      PerformanceMonitor::setRecorder(nullptr);
      AppObservability::resetForTesting();
    }
  };

  TempHome home_;
  ProcessLog log_;
  channels::ChannelHub hub_;
  desktop::SingleInstanceLock::Holder locks_;
  QWidget view_;
  desktop::DesktopStartup* startup_ = nullptr;  // owned by the view
  desktop::QuorvaneDesktopApp* root_ = nullptr;
};

}  // namespace quorvane::testing
