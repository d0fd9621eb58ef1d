#include "core/platform/power/screen_wake_lock.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/platform/async/completer.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane {
namespace {

using testing::await;

// Notes each host call; an enable may be held open by a gate or fail.
class ScriptedWakeLockPlatform final : public ScreenWakeLockPlatform {
 public:
  std::vector<std::string> calls;
  std::optional<Completer<void>> enableGate;
  bool failEnable = false;

  QCoro::Task<void> enable() override {
    calls.push_back("enable");
    if (enableGate) co_await enableGate->future().wait();
    if (failEnable) throw std::runtime_error("inhibit refused");
  }
  QCoro::Task<void> disable() override {
    calls.push_back("disable");
    co_return;
  }
};

class ScreenWakeLockTest : public ::testing::Test {
 protected:
  testing::ScopedAppLogging logging;
  std::shared_ptr<ScriptedWakeLockPlatform> platform = std::make_shared<ScriptedWakeLockPlatform>();
  int a = 0;
  int b = 0;

  ScreenWakeLockTest() { ScreenWakeLock::setPlatform(platform); }
  ~ScreenWakeLockTest() override {
    await(ScreenWakeLock::release(&a));
    await(ScreenWakeLock::release(&b));
    ScreenWakeLock::setPlatform(nullptr);
  }
  std::size_t records(std::string_view message) { return logging.recordsOf("screen_wake_lock", message).size(); }
};

TEST_F(ScreenWakeLockTest, TheHostLockSpansFromTheFirstHoldToTheLastRelease) {
  await(ScreenWakeLock::hold(&a));
  await(ScreenWakeLock::hold(&b));
  await(ScreenWakeLock::release(&a));
  EXPECT_EQ(platform->calls, (std::vector<std::string>{"enable"}));
  await(ScreenWakeLock::release(&a));  // not a holder any more
  await(ScreenWakeLock::release(&b));
  EXPECT_EQ(platform->calls, (std::vector<std::string>{"enable", "disable"}));
  EXPECT_EQ(records("Screen wake lock enabled."), 1u);
  EXPECT_EQ(records("Screen wake lock disabled."), 1u);
}

TEST_F(ScreenWakeLockTest, OneHolderHeldTwiceIsGoneAfterOneRelease) {
  await(ScreenWakeLock::hold(&a));
  await(ScreenWakeLock::hold(&a));
  await(ScreenWakeLock::release(&a));
  EXPECT_EQ(ScreenWakeLock::holderCount(), 0u);
  EXPECT_EQ(platform->calls, (std::vector<std::string>{"enable", "disable"}));
}

// A holder that joined while the enable ran does not stay registered without a lock: the failed enable
// drops it too, and the next hold enables again.
TEST_F(ScreenWakeLockTest, AFailedEnableDropsEveryoneWhoJoinedAndTheNextHoldTriesAgain) {
  platform->enableGate.emplace();
  platform->failEnable = true;
  auto first = ScreenWakeLock::hold(&a);
  await(ScreenWakeLock::hold(&b));
  EXPECT_EQ(ScreenWakeLock::holderCount(), 2u);
  platform->enableGate->complete();
  await(std::move(first));
  EXPECT_EQ(ScreenWakeLock::holderCount(), 0u);
  const auto failed = logging.recordsOf("screen_wake_lock", "Screen wake lock enable failed: inhibit refused");
  EXPECT_EQ(failed.size(), 1u);

  platform->enableGate.reset();
  platform->failEnable = false;
  await(ScreenWakeLock::hold(&b));
  EXPECT_EQ(platform->calls, (std::vector<std::string>{"enable", "enable"}));
  EXPECT_EQ(ScreenWakeLock::holderCount(), 1u);
}

// A release while the enable is still running disables after it, never before (which would leave the
// host lock on with nobody holding it).
TEST_F(ScreenWakeLockTest, AReleaseDuringTheEnableDisablesAfterIt) {
  platform->enableGate.emplace();
  auto holding = ScreenWakeLock::hold(&a);
  auto releasing = ScreenWakeLock::release(&a);
  testing::drainEvents();
  EXPECT_EQ(platform->calls, (std::vector<std::string>{"enable"}));
  platform->enableGate->complete();
  await(std::move(holding));
  await(std::move(releasing));
  EXPECT_EQ(platform->calls, (std::vector<std::string>{"enable", "disable"}));
}

}  // namespace
}  // namespace quorvane
