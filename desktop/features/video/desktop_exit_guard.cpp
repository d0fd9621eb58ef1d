/*
 * Decides whether the program may end and puts the steps of ending in order. Requests arrive from
 * the host over a method channel, from the guarded window's close event, from the desktop session
 * manager and through the free functions at the end. A full exit asks the gate, waits for held
 * work, detaches the video callbacks and then closes the stores. Simultaneous requests share one
 * question and one store release through completers. Coroutines started here run detached and hold
 * the guard by QPointer, since it may be destroyed while they wait.
 */
#include "desktop/features/video/desktop_exit_guard.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QSessionManager>
#include <QWidget>
#include <memory>

#include "core/platform/async/next_turn.h"
#include "core/platform/async/time_limit.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"
#include "desktop/features/video/mpv_player.h"

namespace quorvane::desktop {

namespace {

constexpr const char* kExitPlaybackScope = "desktop.video.playback";
constexpr const char* kExitScope = "desktop.exit";

// Returns a reference so that the same function serves to read and to set the pointer. It does not
// own the guard.
DesktopExitGuard*& installedGuard() {
  static DesktopExitGuard* guard = nullptr;
  return guard;
}

}  // namespace

std::string nameOf(DesktopExitReason reason) { return reason == DesktopExitReason::update ? "update" : "quit"; }

// An empty detachCallbacks falls back to detaching every mpv player; an empty clock is allowed and
// replaced by the current one at each use.
DesktopExitGuard::DesktopExitGuard(channels::BinaryMessenger& messenger, std::function<int()> detachCallbacks,
                                   std::shared_ptr<Clock> clock)
    : channel_(messenger, kChannelName),
      detachCallbacks_(detachCallbacks ? std::move(detachCallbacks) : std::function<int()>(&MpvPlayer::detachAllForExit)),
      clock_(std::move(clock)) {
  channel_.setMethodCallHandler(
      [this](const channels::MethodCall& call, channels::MethodResult result) { handle(call, std::move(result)); });
  // Does nothing under a plain QCoreApplication, which has no session signal. The connection is
  // direct because the session manager is only usable during the signal, and the work must be done
  // before the handler returns.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(app, &QGuiApplication::commitDataRequest, this, &DesktopExitGuard::commitData, Qt::DirectConnection);
  }
}

DesktopExitGuard::~DesktopExitGuard() {
  *alive_ = false;
  // The handler captures this, so it is removed before the members go.
  channel_.setMethodCallHandler({});
  if (window_) window_->removeEventFilter(this);
  // Clears the global pointer only if it still names this guard; one installed later stays.
  if (installedGuard() == this) installedGuard() = nullptr;
}

void DesktopExitGuard::handle(const channels::MethodCall& call, channels::MethodResult result) {
  if (call.method == "confirmExit") {
    // The lambda captures nothing and takes its values as parameters: these are copied into the
    // coroutine frame, whereas captures would die with the temporary lambda at the first
    // suspension.
    [](QPointer<DesktopExitGuard> self, channels::MethodResult result) -> QCoro::Task<void> {
      auto asking = self->confirm(DesktopExitReason::quit);
      const bool yes = co_await std::move(asking);
      result.success(channels::ChannelValue(yes));
    }(QPointer<DesktopExitGuard>(this), std::move(result));
  } else if (call.method == "prepareForExit") {
    // Detaching happens at once, before the stores start to close; the reply with the handle count
    // is sent only after the release has ended.
    const int handles = prepareForExit("window_close");
    [](QPointer<DesktopExitGuard> self, channels::MethodResult result, int handles) -> QCoro::Task<void> {
      if (self) co_await self->release("window_close");
      result.success(channels::ChannelValue(static_cast<std::int64_t>(handles)));
    }(QPointer<DesktopExitGuard>(this), std::move(result), handles);
  } else if (call.method == "systemWillPowerOff") {
    // Makes confirm answer yes without asking until systemPowerOffCancelled clears it.
    powerOffInProgress_ = true;
    AppLog::of(kExitPlaybackScope).info("The computer is shutting down; quitting without asking.");
    result.success();
  } else if (call.method == "systemWillQuit") {
    // A logout or a shutdown ends the program (SIGTERM): nobody is there to answer a question.
    systemQuit_ = true;
    AppLog::of(kExitScope).info("The system asked the program to end; quitting without asking.");
    result.success();
    // A question the driver has not answered yet (Quit pressed during an import) would keep the system's quit
    // waiting until the host's end wait cut the work off: it counts as answered yes. Its own view closes it.
    if (confirming_) AppLog::of(kExitScope).info("The quit question is taken as answered: the system asked the program to end.");
    emit systemQuitStarted();
    // The member is emptied before completing, so whatever resumes from the answer finds no
    // question pending.
    if (confirming_) std::exchange(confirming_, std::nullopt)->complete(true);
  } else if (call.method == "systemPowerOffCancelled") {
    powerOffInProgress_ = false;
    AppLog::of(kExitPlaybackScope).info("The shutdown was called off; quits are asked about again.");
    result.success();
  } else {
    // The standard encoding's "not implemented" carries no text; the log keeps what was asked for.
    AppLog::of(kExitScope).debug("No " + call.method + " on " + kChannelName);
    result.notImplemented();
  }
}

// Answers yes without asking when there is no gate or the exit is already settled. A caller
// arriving during an open question gets that question's answer, and its own reason is not passed
// to the gate.
QCoro::Task<bool> DesktopExitGuard::confirm(DesktopExitReason reason) {
  if (!gate_ || preparedForExit_ || powerOffInProgress_ || systemQuit_) co_return true;
  if (!confirming_) {
    Completer<bool> asking;
    // Set before the gate runs, so a second request made while the gate is opening its question
    // joins it.
    confirming_ = asking;
    [](QPointer<DesktopExitGuard> self, Gate gate, DesktopExitReason reason, Completer<bool> asking)
        -> QCoro::Task<void> {
      auto answering = ask(std::move(gate), reason);
      const bool yes = co_await std::move(answering);
      // The member may already have been taken by systemWillQuit, so it is cleared only if it
      // still holds this very question.
      if (self && self->confirming_ && self->confirming_->future() == asking.future()) self->confirming_.reset();
      asking.complete(yes);
    }(QPointer<DesktopExitGuard>(this), gate_, reason, asking);
    // Waits on the local completer: a gate that answers without suspending has already cleared
    // confirming_ by now.
    auto waiting = asking.future().wait();
    co_return co_await std::move(waiting);
  }
  auto waiting = confirming_->future().wait();
  co_return co_await std::move(waiting);
}

QCoro::Task<bool> DesktopExitGuard::ask(Gate gate, DesktopExitReason reason) {
  try {
    auto asking = gate(reason);
    const bool yes = co_await std::move(asking);
    AppLog::of(kExitPlaybackScope)
        .info(yes ? "Quit confirmed." : "Quit called off; work keeps running.", {{"reason", nameOf(reason)}});
    co_return yes;
  } catch (...) {
    AppLog::of(kExitPlaybackScope)
        .warning("Could not ask before quitting; quitting.",
                 {{"type", db::errorTypeName(std::current_exception())}, {"reason", nameOf(reason)}});
    // A gate that throws counts as yes, so a broken question cannot keep the program from
    // quitting.
    co_return true;
  }
}

int DesktopExitGuard::prepareForExit(const std::string& trigger) {
  // Set before detaching and kept if that throws, so later confirms no longer ask. A failed detach
  // is reported as 0 handles.
  preparedForExit_ = true;
  try {
    const int handles = detachCallbacks_();
    AppLog::of(kExitPlaybackScope)
        .info("Detached video callbacks before exit.", {{"handles", static_cast<std::int64_t>(handles)}, {"trigger", trigger}});
    return handles;
  } catch (...) {
    AppLog::of(kExitPlaybackScope)
        .warning("Could not detach video callbacks before exit.",
                 {{"type", db::errorTypeName(std::current_exception())}, {"trigger", trigger}});
    return 0;
  }
}

// Closes the stores once, however many exit paths ask. Without a store release it ends at once.
QCoro::Task<void> DesktopExitGuard::release(std::string trigger) {
  if (!storeRelease_) co_return;
  // Unlike confirming_, this is not cleared when the work ends, so a later caller finds a finished
  // future and the stores are not closed twice. The first trigger is the one logged.
  if (!releasing_) {
    releasing_ = Completer<void>();
    [](QPointer<DesktopExitGuard> self, std::string trigger, Completer<void> done) -> QCoro::Task<void> {
      if (self) co_await self->runRelease(std::move(trigger));
      done.complete();
    }(QPointer<DesktopExitGuard>(this), std::move(trigger), *releasing_);
  }
  auto waiting = releasing_->future().wait();
  co_await std::move(waiting);
}

// Handles both a timeout and a failure by logging, so release completes either way and the exit is
// not blocked by the stores.
QCoro::Task<void> DesktopExitGuard::runRelease(std::string trigger) {
  const auto clock = clock_ ? clock_ : Clock::currentShared();
  const std::int64_t startedMs = clock->nowMs();
  try {
    // Wraps the void task into one that yields true, giving the timed wait a value that tells a
    // finished close from a timeout.
    auto closing = [](std::function<QCoro::Task<void>()> release) -> QCoro::Task<bool> {
      co_await release();
      co_return true;
    }(storeRelease_);
    bool closed = false;
    try {
      closed = co_await withinTimeLimit(std::move(closing), kReleaseTimeout, clock);
    } catch (const TimeLimitExceeded&) {
      closed = false;
    }
    if (closed) {
      AppLog::of(kExitScope)
          .info("Closed stores before exit.", {{"trigger", trigger}, {"elapsed_ms", clock->nowMs() - startedMs}});
    } else {
      AppLog::of(kExitScope)
          .warning("Stores were still closing when the exit went ahead.",
                   {{"trigger", trigger}, {"timeout_ms", static_cast<std::int64_t>(kReleaseTimeout.count())}});
    }
  } catch (...) {
    AppLog::of(kExitScope)
        .warning("Could not close stores before exit.",
                 {{"type", db::errorTypeName(std::current_exception())}, {"trigger", trigger}});
  }
}

// Returns a token that keeps the exit waiting until its last copy is gone; copies count as one
// hold, separate calls as several.
std::shared_ptr<void> DesktopExitGuard::holdExit() {
  ++held_;
  // A shared_ptr runs its deleter even for a null pointer, which is what makes this token work.
  // alive is checked besides the QPointer because the latter is cleared only in the QObject base
  // destructor, after this class's members are gone.
  return std::shared_ptr<void>(nullptr, [self = QPointer<DesktopExitGuard>(this), alive = alive_](void*) {
    if (*alive && self) self->letGo();
  });
}

void DesktopExitGuard::letGo() {
  if (held_ > 0) --held_;
  // Fires only at zero: with two holds, the first release leaves 1 and nothing happens, the second
  // leaves 0 and wakes the waiting exit.
  if (held_ == 0 && heldWorkDone_) std::exchange(heldWorkDone_, std::nullopt)->complete();
}

// Work that takes a hold during the wait extends it, since only a count of zero ends it early.
// When the limit passes, heldWorkAbandoned is emitted and the exit continues.
QCoro::Task<void> DesktopExitGuard::waitForHeldWork() {
  if (held_ == 0) co_return;
  const auto clock = clock_ ? clock_ : Clock::currentShared();
  const std::int64_t startedMs = clock->nowMs();
  AppLog::of(kExitScope).info("Quitting once the work under way is done.", {{"held", static_cast<std::int64_t>(held_)}});
  if (!heldWorkDone_) heldWorkDone_ = Completer<void>();
  try {
    co_await withinTimeLimit(heldWorkDone_->future().wait(), kHeldWorkTimeout, clock);
    AppLog::of(kExitScope).info("The work under way is done; quitting.", {{"elapsed_ms", clock->nowMs() - startedMs}});
  } catch (const TimeLimitExceeded&) {
    AppLog::of(kExitScope).warning("The work under way was still running when the quit went ahead.",
                                   {{"held", static_cast<std::int64_t>(held_)},
                                    {"timeout_ms", static_cast<std::int64_t>(kHeldWorkTimeout.count())}});
    emit heldWorkAbandoned();
  }
}

// Returns false only when the question is declined, and then nothing has been detached or closed.
// Once agreed, the later steps cannot call the exit off.
QCoro::Task<bool> DesktopExitGuard::onExitRequested() {
  auto asking = confirm(DesktopExitReason::quit);
  if (!co_await std::move(asking)) co_return false;
  exitDecided_ = true;
  // An import or an export under way ends whole before the stores it writes to close.
  co_await waitForHeldWork();
  prepareForExit("exit_request");
  co_await release("exit_request");
  co_return true;
}

// Watches one window at a time: a new one replaces the old, and null just stops watching.
void DesktopExitGuard::guardWindow(QWidget* window) {
  if (window_) window_->removeEventFilter(this);
  window_ = window;
  if (window_) window_->installEventFilter(this);
}

bool DesktopExitGuard::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_ || event->type() != QEvent::Close || exitApproved_) return QObject::eventFilter(watched, event);
  // The window stays while the guard decides; a second close during the question shares it.
  event->ignore();
  // Returning true keeps the event from the window, so repeated closes neither close it nor start
  // a second exit.
  if (exitRequested_) return true;
  exitRequested_ = true;
  [](QPointer<DesktopExitGuard> self) -> QCoro::Task<void> {
    auto deciding = self->onExitRequested();
    const bool exit = co_await std::move(deciding);
    if (!self) co_return;
    // Reset also after a refusal, so the next close asks again.
    self->exitRequested_ = false;
    if (!exit) co_return;
    // Must be set before close(), which sends its event through this filter synchronously;
    // otherwise that close would be ignored and start the question over.
    self->exitApproved_ = true;
    // Closed again, now let through: the window's own close ends the application.
    if (self->window_) {
      self->window_->close();
    } else {
      QCoreApplication::quit();
    }
  }(QPointer<DesktopExitGuard>(this));
  return true;
}

void DesktopExitGuard::commitData(QSessionManager&) {
  // The desktop session is ending: no question can be answered now; the players let go and the stores close.
  prepareForExit("exit_request");
  // Blocks until the stores are closed or the limit passes, because the session may end the
  // process once this handler returns.
  releaseStores(kReleaseTimeout);
}

// For callers that cannot await: it turns the event loop so the release can progress. A release
// already under way is joined rather than repeated.
bool DesktopExitGuard::releaseStores(std::chrono::milliseconds limit) {
  if (!storeRelease_) return true;
  // Shared with the coroutine, which may still be running after this function gave up and
  // returned.
  auto done = std::make_shared<bool>(false);
  [](QPointer<DesktopExitGuard> self, std::shared_ptr<bool> done) -> QCoro::Task<void> {
    if (self) co_await self->release("process_exit");
    *done = true;
  }(QPointer<DesktopExitGuard>(this), done);
  // A little over the release's own limit, which logs and gives up first.
  return turnLoopUntil([done] { return *done; }, limit + std::chrono::milliseconds(100));
}

DesktopExitGuard* installedDesktopExitGuard() { return installedGuard(); }
// Ownership stays with the caller; null uninstalls.
void setInstalledDesktopExitGuard(DesktopExitGuard* guard) { installedGuard() = guard; }

// Only asks; detaching and closing the stores are the separate calls below. Without an installed
// guard the answer is yes.
QCoro::Task<bool> confirmDesktopExit() {
  auto* guard = installedGuard();
  if (guard == nullptr) co_return true;
  auto asking = guard->confirm(DesktopExitReason::update);
  const bool yes = co_await std::move(asking);
  co_return yes;
}

// None means no guard is installed, as opposed to 0, which means nothing was detached or detaching
// failed.
std::optional<int> prepareDesktopVideoForProcessExit() {
  auto* guard = installedGuard();
  if (guard == nullptr) return std::nullopt;
  return guard->prepareForExit("process_exit");
}

QCoro::Task<void> releaseDesktopForProcessExit() {
  auto* guard = installedGuard();
  if (guard == nullptr) co_return;
  co_await guard->release("process_exit");
}

}  // namespace quorvane::desktop
