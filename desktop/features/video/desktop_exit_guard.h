#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/platform/async/completer.h"
#include "core/platform/channels/method_channel.h"
#include "core/platform/time/clock.h"

class QSessionManager;
class QWidget;

namespace quorvane::desktop {

// Why the application is about to end: the user or the system quits, or the updater ends it to install.
enum class DesktopExitReason { quit, update };

std::string nameOf(DesktopExitReason reason);

// Every way out of the process passes here: the window's close and Quit, the session manager's end of
// session, the updater, and the host's power-off and system-quit notices on com.quorvane.desktop/app_exit.
// Before the process ends the guard asks the quit confirmation (not while the computer powers off, once the
// system asked the program to end, or once prepared; a question still open when the system asks is taken as
// answered yes), lets the work that holds the exit end whole (waiting at
// most 8 s for it), detaches the video players' callbacks into the application and closes the session
// stores, waiting at most 1,500 ms for them. Main loop only.
class DesktopExitGuard : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kChannelName = "com.quorvane.desktop/app_exit";
  static constexpr std::chrono::milliseconds kReleaseTimeout{1500};
  // How long an approved quit waits for the work that holds it: with the stores' release after it, within the
  // host's end wait of 10 s.
  static constexpr std::chrono::milliseconds kHeldWorkTimeout{8'000};

  // `detachCallbacks` detaches the media players' native callbacks and gives how many handles it touched;
  // the live libmpv players when absent.
  explicit DesktopExitGuard(channels::BinaryMessenger& messenger, std::function<int()> detachCallbacks = {},
                            std::shared_ptr<Clock> clock = nullptr);
  ~DesktopExitGuard() override;

  bool systemIsShuttingDown() const { return powerOffInProgress_; }
  bool isPreparedForExit() const { return preparedForExit_; }
  // True from the moment a quit was approved (or asked by the system) until the process ends: a dialog that
  // keeps itself open while its work runs lets go then, since its work was waited for.
  bool isExiting() const { return exitApproved_ || exitDecided_ || preparedForExit_; }

  // Work that must not be cut off halfway by a quit (an import writing sessions, a data export writing its
  // file) holds the exit while it runs: an approved quit waits for every hold to be let go (at most
  // kHeldWorkTimeout) before the stores close. The hold goes with the last copy of the token.
  std::shared_ptr<void> holdExit();
  int heldExits() const { return held_; }

  // What closes the stores at quit (the session library's close for quit); none until it is set.
  void setStoreRelease(std::function<QCoro::Task<void>()> release) { storeRelease_ = std::move(release); }
  // The quit confirmation: true means quit. The root view sets it while it lives; none quits without asking.
  using Gate = std::function<QCoro::Task<bool>(DesktopExitReason)>;
  void setGate(Gate gate) { gate_ = std::move(gate); }
  const Gate& gate() const { return gate_; }

  // True means go ahead. Asks only with a gate, before preparing and while no power-off runs; a second
  // request during a question shares its answer; a failing question counts as yes, and so does one still
  // open when the system asks the program to end.
  QCoro::Task<bool> confirm(DesktopExitReason reason);
  // Detaches the players' callbacks (again on each call); the count, 0 when the detach failed.
  int prepareForExit(const std::string& trigger);
  // Closes the stores once per process, whatever the trigger; completes when they closed or after 1,500 ms.
  QCoro::Task<void> release(std::string trigger);
  // The toolkit asks whether the application may end: true to exit (prepared and released), false to stay.
  QCoro::Task<bool> onExitRequested();

  // Closing this window (and so Quit) and the session manager's end of session go through the guard; an
  // approved close quits the application.
  void guardWindow(QWidget* window);
  // At the event loop's end (the process is going): the release, waiting for it by turning the loop.
  bool releaseStores(std::chrono::milliseconds limit);

 signals:
  // The system asked the program to end ("systemWillQuit"): a quit question on screen closes as answered yes
  // (nobody is there to answer it); the quits that waited on it go ahead without its answer.
  void systemQuitStarted();
  // A quit stopped waiting for the work that held it (kHeldWorkTimeout went by): that work will not end.
  void heldWorkAbandoned();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void handle(const channels::MethodCall& call, channels::MethodResult result);
  static QCoro::Task<bool> ask(Gate gate, DesktopExitReason reason);
  QCoro::Task<void> runRelease(std::string trigger);
  QCoro::Task<void> waitForHeldWork();
  void letGo();
  void commitData(QSessionManager& manager);

  channels::MethodChannel channel_;
  std::function<int()> detachCallbacks_;
  std::shared_ptr<Clock> clock_;
  bool powerOffInProgress_ = false;
  bool preparedForExit_ = false;
  std::function<QCoro::Task<void>()> storeRelease_;
  Gate gate_;
  std::optional<Completer<bool>> confirming_;
  std::optional<Completer<void>> releasing_;
  QPointer<QWidget> window_;
  bool exitRequested_ = false;  // a close is being decided
  bool exitApproved_ = false;
  bool exitDecided_ = false;  // confirmed (or not asked), now waiting for held work and the stores
  bool systemQuit_ = false;   // the system asked the program to end: nothing is asked
  int held_ = 0;
  std::optional<Completer<void>> heldWorkDone_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The process-wide guard of the running application (start-up installs it); none before.
DesktopExitGuard* installedDesktopExitGuard();
void setInstalledDesktopExitGuard(DesktopExitGuard* guard);
// The updater's way out: the guard's confirmation for an update (true without a guard), then preparing and
// releasing for "process_exit".
QCoro::Task<bool> confirmDesktopExit();
std::optional<int> prepareDesktopVideoForProcessExit();
QCoro::Task<void> releaseDesktopForProcessExit();

}  // namespace quorvane::desktop
