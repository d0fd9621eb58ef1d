/*
 * Checks the guard that stands between a request to quit and the end of the process. Tests reach
 * it by direct calls, through the host's end of a method channel and by closing a guarded window.
 * An approved quit runs in a fixed order: the question, the wait for held work, letting the
 * players go, closing the stores and then the exit itself. Time limits run on a virtual clock, so
 * they are stepped exactly, and log records show which path was taken.
 */
#include "desktop/features/video/desktop_exit_guard.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <stdexcept>

#include "core/platform/channels/channel_hub.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::desktop {
namespace {

using quorvane::testing::await;
using quorvane::testing::runLoopUntil;

// A quit confirmation the test answers by hand, counting the questions.
struct HandGate {
  int asked = 0;
  std::optional<Completer<bool>> open;
  // The returned gate points back to this object, so the object must stay alive while a question
  // can still be asked or answered.
  DesktopExitGuard::Gate gate() {
    return [this](DesktopExitReason) -> QCoro::Task<bool> {
      ++asked;
      // Each question gets a new completer before the coroutine suspends, so a test can answer
      // through open as soon as asked has gone up. An answer always goes to the latest question.
      open = Completer<bool>();
      co_return co_await open->future().wait();
    };
  }
};

// Adds the guard's answer to `answers` once it comes. A free coroutine: a lambda called where it is written
// would be gone, with its captures, before the answer comes.
QCoro::Task<void> recordAnswer(DesktopExitGuard* guard, DesktopExitReason reason, std::vector<bool>* answers) {
  answers->push_back(co_await guard->confirm(reason));
}

class DesktopExitGuardTest : public ::testing::Test {
 protected:
  // The detach callback counts its calls in detaches_ and reports 3 handles whatever the count.
  // That 3 comes back as the reply to "prepareForExit".
  DesktopExitGuardTest()
      : guard_(hub_.appEnd(), [this] { return ++detaches_, 3; }, clock_),
        host_(hub_.hostEnd(), DesktopExitGuard::kChannelName) {}

  // Sends the method by name from the host's end and runs the loop until the reply is there, so
  // the guard has handled the call when this returns.
  channels::MethodReply call(const std::string& method) { return await(host_.call(method)); }

  // Members are built in the order declared. Logging comes first so that it catches what the guard
  // writes, and the clock and the hub must exist before the guard and the host channel that use
  // them.
  quorvane::testing::ScopedAppLogging logging_;
  std::shared_ptr<quorvane::testing::VirtualClock> clock_ = std::make_shared<quorvane::testing::VirtualClock>();
  channels::ChannelHub hub_;
  int detaches_ = 0;
  DesktopExitGuard guard_;
  channels::MethodChannel host_;
};

TEST_F(DesktopExitGuardTest, TwoQuitsDuringOneQuestionShareItsAnswer) {
  HandGate hand;
  guard_.setGate(hand.gate());
  std::vector<bool> answers;
  auto first = recordAnswer(&guard_, DesktopExitReason::quit, &answers);
  auto second = recordAnswer(&guard_, DesktopExitReason::update, &answers);
  // The second request has a different reason but joins the open question instead of asking again.
  EXPECT_EQ(hand.asked, 1);
  hand.open->complete(false);
  ASSERT_TRUE(runLoopUntil([&] { return answers.size() == 2; }));
  EXPECT_EQ(answers, (std::vector<bool>{false, false}));
  // Both callers hear no, but the refusal is logged once, because it belongs to the question and
  // not to the callers.
  EXPECT_EQ(logging_.recordsOf("desktop.video.playback", "Quit called off; work keeps running.").size(), 1u);
  // The next quit asks again.
  auto third = recordAnswer(&guard_, DesktopExitReason::quit, &answers);
  // The shared answer is not remembered: once a question is settled, a new request opens another.
  EXPECT_EQ(hand.asked, 2);
  hand.open->complete(true);
  ASSERT_TRUE(runLoopUntil([&] { return answers.size() == 3; }));
  EXPECT_TRUE(answers.back());
}

TEST_F(DesktopExitGuardTest, PowerOffAndPreparingSkipTheQuestionAndAFailingQuestionCountsAsYes) {
  HandGate hand;
  guard_.setGate(hand.gate());
  EXPECT_TRUE(call("systemWillPowerOff").isSuccess());
  EXPECT_TRUE(await(guard_.confirm(DesktopExitReason::quit)));
  EXPECT_EQ(hand.asked, 0);
  // Cancelling the power-off brings the question back, as the next confirm shows by reaching the
  // gate.
  EXPECT_TRUE(call("systemPowerOffCancelled").isSuccess());
  EXPECT_FALSE(guard_.systemIsShuttingDown());
  auto asking = guard_.confirm(DesktopExitReason::quit);
  EXPECT_EQ(hand.asked, 1);
  hand.open->complete(true);
  EXPECT_TRUE(await(std::move(asking)));

  guard_.setGate([](DesktopExitReason) -> QCoro::Task<bool> {
    throw std::runtime_error("dialog gone");
    // Never reached, but it makes the lambda a coroutine. The exception is therefore carried by
    // the task and surfaces where the guard awaits it, not at the call.
    co_return false;
  });
  EXPECT_TRUE(await(guard_.confirm(DesktopExitReason::update)));
  const auto warned = logging_.recordsOf("desktop.video.playback", "Could not ask before quitting; quitting.");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(*warned[0].fields->find("reason"), LogValue("update"));

  // After "prepareForExit" nothing is asked any more; its answer is the number of handles detached.
  guard_.setGate(hand.gate());
  const auto prepared = call("prepareForExit");
  ASSERT_TRUE(prepared.isSuccess());
  EXPECT_EQ(prepared.value, channels::ChannelValue(std::int64_t{3}));
  const auto confirmed = call("confirmExit");
  EXPECT_EQ(confirmed.value, channels::ChannelValue(true));
  // The count still stands at 1 from the question answered earlier, since the gate set again uses
  // the same counter.
  EXPECT_EQ(hand.asked, 1);
}

TEST_F(DesktopExitGuardTest, StoresCloseOncePerProcessAndASlowCloseHoldsTheExitAtMost1500Ms) {
  // Without a store release (start-up unfinished) a release completes at once, silently.
  await(guard_.release("process_exit"));
  for (const auto& entry : logging_.log().visibleEntriesSnapshot()) EXPECT_NE(entry.scope, "desktop.exit");

  int closes = 0;
  // Stays open until the test completes it, which stands for stores that are slow to close.
  Completer<void> closing;
  guard_.setStoreRelease([&]() -> QCoro::Task<void> {
    ++closes;
    co_await closing.future().wait();
  });
  bool updaterDone = false;
  bool quitDone = false;
  auto updater = [&]() -> QCoro::Task<void> {
    co_await guard_.release("process_exit");
    updaterDone = true;
  }();
  auto quit = [&]() -> QCoro::Task<void> {
    co_await guard_.release("exit_request");
    quitDone = true;
  }();
  // Two releases are under way, but they share one run of the store release.
  EXPECT_EQ(closes, 1);
  // At 1499 ms the exit must still be held. The single millisecond after it reaches the limit of
  // 1500 and lets both callers go, although the stores have not closed.
  clock_->advance(std::chrono::milliseconds(1499));
  quorvane::testing::drainEvents();
  EXPECT_FALSE(updaterDone);
  clock_->advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(runLoopUntil([&] { return updaterDone && quitDone; }));
  const auto late = logging_.recordsOf("desktop.exit", "Stores were still closing when the exit went ahead.");
  // One record covers both callers, and its trigger is that of the release that came first.
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(*late[0].fields->find("trigger"), LogValue("process_exit"));
  EXPECT_EQ(*late[0].fields->find("timeout_ms"), LogValue(1500));
  closing.complete();
  // A release after the stores have closed returns without closing them a second time.
  await(guard_.release("window_close"));
  EXPECT_EQ(closes, 1);
}

// "systemWillQuit" (the host's termination signal) skips the question.
TEST_F(DesktopExitGuardTest, TheSystemsQuitAsksNothing) {
  HandGate hand;
  guard_.setGate(hand.gate());
  EXPECT_TRUE(call("systemWillQuit").isSuccess());
  EXPECT_TRUE(await(guard_.confirm(DesktopExitReason::quit)));
  EXPECT_EQ(hand.asked, 0);
}

// "systemWillQuit" while the driver's quit question is open (Quit pressed during an import, not answered):
// the close that waited on the question goes ahead as if answered yes, then waits for the held work as any
// quit does; the question's view is told to close, and an answer the gate gives after that changes nothing.
TEST_F(DesktopExitGuardTest, TheSystemsQuitDuringTheQuestionTakesItAsYesAndWaitsForHeldWork) {
  HandGate hand;
  guard_.setGate(hand.gate());
  int closes = 0;
  guard_.setStoreRelease([&]() -> QCoro::Task<void> {
    ++closes;
    co_return;
  });
  int told = 0;
  QObject::connect(&guard_, &DesktopExitGuard::systemQuitStarted, [&] { ++told; });
  QWidget window;
  window.show();
  guard_.guardWindow(&window);
  // While this handle exists, an approved quit has to wait. Resetting it gives up the hold.
  auto work = guard_.holdExit();
  // The close is refused for now and turns into a question. The guard does not count as exiting
  // until that question is settled.
  window.close();
  ASSERT_EQ(hand.asked, 1);
  EXPECT_FALSE(guard_.isExiting());

  EXPECT_TRUE(call("systemWillQuit").isSuccess());
  EXPECT_EQ(told, 1);
  quorvane::testing::drainEvents();
  ASSERT_TRUE(guard_.isExiting()) << "the system's quit waited on the question";
  EXPECT_EQ(logging_.recordsOf("desktop.exit", "Quitting once the work under way is done.").size(), 1u);
  // The late no arrives after the system's quit has already settled the question, so the exit goes
  // on.
  hand.open->complete(false);
  quorvane::testing::drainEvents();
  // The window is still up because of the held work alone, and the stores stay open for as long as
  // that work may need them.
  EXPECT_TRUE(window.isVisible()) << "the window closed before the work under way was done";
  EXPECT_EQ(closes, 0);
  EXPECT_TRUE(await(guard_.confirm(DesktopExitReason::quit)));
  EXPECT_EQ(hand.asked, 1);

  // Giving up the last hold sets off the rest: the players are detached once, the stores close
  // once and the window goes away.
  work.reset();
  ASSERT_TRUE(runLoopUntil([&] { return !window.isVisible(); }));
  EXPECT_EQ(detaches_, 1);
  EXPECT_EQ(closes, 1);
}

// An approved quit waits for the work that holds the exit before the players are let go and the stores close:
// until the last hold goes, or for 8 s on the replaceable clock.
TEST_F(DesktopExitGuardTest, AnApprovedQuitWaitsForHeldWorkAtMost8Seconds) {
  struct Case {
    const char* name;
    bool workEnds;  // else it outlasts the wait
  };
  // The order of the cases matters. The log is shared by both passes, so the record written by the
  // timed-out case would break the expected count of 0 if that case ran first.
  for (const Case& c : {Case{"work ends", true}, Case{"work outlasts the wait", false}}) {
    SCOPED_TRACE(c.name);
    // Each case needs its own guard, because one that has gone through an exit stays prepared for
    // it.
    DesktopExitGuard guard(hub_.appEnd(), [] { return 0; }, clock_);
    int closes = 0;
    guard.setStoreRelease([&]() -> QCoro::Task<void> {
      ++closes;
      co_return;
    });
    auto first = guard.holdExit();
    auto second = guard.holdExit();
    bool exited = false;
    // Guard and flag are passed as parameters, which the coroutine keeps in its own frame.
    // Captures would vanish with the lambda at the end of this statement.
    auto deciding = [](DesktopExitGuard& guard, bool& exited) -> QCoro::Task<void> {
      exited = co_await guard.onExitRequested();
    }(guard, exited);
    quorvane::testing::drainEvents();
    EXPECT_TRUE(guard.isExiting());
    EXPECT_FALSE(exited);
    EXPECT_FALSE(guard.isPreparedForExit()) << "the players were let go while work held the exit";
    EXPECT_EQ(closes, 0);
    first.reset();
    quorvane::testing::drainEvents();
    EXPECT_FALSE(exited) << "one hold let go, one still held";
    if (c.workEnds) {
      // The clock is not moved in this case, so the exit can only come from the last hold being
      // given up.
      second.reset();
    } else {
      // With the limit at 8 s this stops at 7999 ms, where the quit must still wait. One more
      // millisecond ends the wait while the second hold is still there.
      clock_->advance(DesktopExitGuard::kHeldWorkTimeout - std::chrono::milliseconds(1));
      quorvane::testing::drainEvents();
      EXPECT_FALSE(exited);
      clock_->advance(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(runLoopUntil([&] { return exited; }));
    EXPECT_TRUE(guard.isPreparedForExit());
    EXPECT_EQ(closes, 1);
    // The first case logs none, the second one.
    EXPECT_EQ(logging_.recordsOf("desktop.exit", "The work under way was still running when the quit went ahead.").size(),
              c.workEnds ? 0u : 1u);
  }
}

TEST_F(DesktopExitGuardTest, UnknownMethodsAreNotImplementedAndChangeNothing) {
  EXPECT_TRUE(call("fooBar").isNotImplemented());
  // Method names are matched by exact case, so this near miss must not put the guard into its
  // shutting-down state.
  EXPECT_TRUE(call("systemwillpoweroff").isNotImplemented());
  EXPECT_FALSE(guard_.systemIsShuttingDown());
  EXPECT_FALSE(guard_.isPreparedForExit());
  EXPECT_EQ(logging_.recordsOf("desktop.exit", "No fooBar on com.quorvane.desktop/app_exit").size(), 1u);
}

TEST_F(DesktopExitGuardTest, ClosingTheWindowWaitsForTheAnswerThenPreparesReleasesAndCloses) {
  HandGate hand;
  guard_.setGate(hand.gate());
  int closes = 0;
  guard_.setStoreRelease([&]() -> QCoro::Task<void> {
    ++closes;
    co_return;
  });
  QWidget window;
  window.show();
  guard_.guardWindow(&window);
  window.close();
  // Closing again while the question is open adds no second question, and the window stays
  // visible.
  window.close();
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(hand.asked, 1);
  hand.open->complete(false);
  quorvane::testing::drainEvents();
  EXPECT_TRUE(window.isVisible());
  // After a no, nothing has been torn down: the players are still attached, so the app can carry
  // on.
  EXPECT_EQ(detaches_, 0);

  window.close();
  ASSERT_EQ(hand.asked, 2);
  hand.open->complete(true);
  ASSERT_TRUE(runLoopUntil([&] { return !window.isVisible(); }));
  EXPECT_EQ(detaches_, 1);
  EXPECT_EQ(closes, 1);
  const auto detached = logging_.recordsOf("desktop.video.playback", "Detached video callbacks before exit.");
  ASSERT_EQ(detached.size(), 1u);
  // A window close is logged under the same trigger as an exit request.
  EXPECT_EQ(*detached[0].fields->find("trigger"), LogValue("exit_request"));
}

}  // namespace
}  // namespace quorvane::desktop
