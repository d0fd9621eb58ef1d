#include "desktop/features/video/desktop_exit_guard.h"

#include <gtest/gtest.h>

#include "core/platform/channels/channel_hub.h"
#include "tests/support/main_loop.h"

namespace quorvane::desktop {
namespace {

TEST(DesktopExitGuard, PowerOffNoticeIsNotedAndAnsweredWithNull) {
  channels::ChannelHub hub;
  DesktopExitGuard guard(hub.appEnd());
  channels::MethodChannel host(hub.hostEnd(), DesktopExitGuard::kChannelName);
  EXPECT_FALSE(guard.systemIsShuttingDown());
  const auto reply = quorvane::testing::await(host.call("systemWillPowerOff"));
  EXPECT_TRUE(reply.isSuccess());
  EXPECT_TRUE(reply.value.isNull());
  EXPECT_TRUE(guard.systemIsShuttingDown());
}

TEST(DesktopExitGuard, UnknownMethodsAreNotImplemented) {
  channels::ChannelHub hub;
  DesktopExitGuard guard(hub.appEnd());
  channels::MethodChannel host(hub.hostEnd(), DesktopExitGuard::kChannelName);
  EXPECT_TRUE(quorvane::testing::await(host.call("systemwillpoweroff")).isNotImplemented());
  EXPECT_FALSE(guard.systemIsShuttingDown());
}

}  // namespace
}  // namespace quorvane::desktop
