/*
 * Checks how total and free bytes are worked out from a volume's raw figures, first on the static
 * functions with made-up numbers and then over the channel. storageInfoOf turns one volume's
 * figures into an answer or nothing, and storageInfo falls back to a later path when an earlier
 * one gives nothing. The channel sends the outcome as a map, or as a bare error code when no
 * volume can be measured.
 */
#include "runner/channels/desktop_runtime_channel.h"

#include <gtest/gtest.h>

#include <QStorageInfo>

#include "core/platform/channels/channel_hub.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_home.h"

namespace quorvane::host {
namespace {

using channels::ChannelHub;
using channels::MethodChannel;

TEST(DesktopRuntimeChannel, FreeBytesFollowTheVolumeFigures) {
  struct Case {
    const char* name;
    VolumeCapacity capacity;
    std::optional<std::int64_t> total;
    std::optional<std::int64_t> free;
  };
  // The capacity lists the total, the important-usage figure and the plain available figure. A
  // present important figure wins even when it is out of range: 5000 of 1000 is cut to 1000, and
  // -20 becomes 0 rather than giving way to the plain 400.
  const Case cases[] = {
      {"important usage preferred", {1000, 600, 400}, 1000, 600},
      {"plain figure when no important one", {1000, std::nullopt, 400}, 1000, 400},
      {"more than the total is capped", {1000, 5000, 400}, 1000, 1000},
      {"negative is zero", {1000, -20, 400}, 1000, 0},
      {"no total", {std::nullopt, 1, 1}, std::nullopt, std::nullopt},
      {"zero total", {0, 1, 1}, std::nullopt, std::nullopt},
      {"no available figure", {1000, std::nullopt, std::nullopt}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto info = DesktopRuntimeChannel::storageInfoOf(c.capacity);
    // Must stop the test on a mismatch, as the expected figures are dereferenced below whenever
    // there is an answer.
    ASSERT_EQ(info.has_value(), c.total.has_value()) << c.name;
    if (info) {
      EXPECT_EQ(info->totalBytes, *c.total) << c.name;
      EXPECT_EQ(info->freeBytes, *c.free) << c.name;
    }
  }
}

TEST(DesktopRuntimeChannel, FallsBackToTheHomeVolume) {
  const std::filesystem::path support = "/support", home = "/home";
  // Measures the home path alone, so the support path listed first has to be passed over.
  auto reader = [&](const std::filesystem::path& p) -> std::optional<VolumeCapacity> {
    if (p == home) return VolumeCapacity{2000, 500, 100};
    return std::nullopt;
  };
  const auto info = DesktopRuntimeChannel::storageInfo({support, home}, reader);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->totalBytes, 2000);
  EXPECT_FALSE(DesktopRuntimeChannel::storageInfo({support}, reader).has_value());
}

TEST(DesktopRuntimeChannel, StorageInfoAnswersTheApplicationSupportVolume) {
  quorvane::testing::TempHome home;
  ChannelHub hub;
  DesktopRuntimeChannel runtime(hub.hostEnd());
  MethodChannel app(hub.appEnd(), "quorvane/runtime");

  // The method needs no arguments, and a stray list does not make it fail.
  const auto reply = quorvane::testing::await(app.call("storageInfo", channels::ChannelList{1, 2}));
  ASSERT_TRUE(reply.isSuccess());
  const auto& map = *reply.value.asMap();
  const auto total = map.find("totalBytes")->as<std::int64_t>();
  const auto free = map.find("freeBytes")->as<std::int64_t>();
  const QStorageInfo volume(QString::fromStdString(home.path().string()));
  // A volume's total stays put and can be compared exactly; free space may change between the two
  // readings, so it is only held between 0 and the total.
  EXPECT_EQ(total, volume.bytesTotal());
  EXPECT_GE(free, 0);
  EXPECT_LE(free, total);
  EXPECT_EQ(map.entries().front().first, "totalBytes");
}

TEST(DesktopRuntimeChannel, UnmeasurableVolumesAnswerStorageUnavailable) {
  ChannelHub hub;
  // A reader that measures nothing, so the fallback path fails too.
  DesktopRuntimeChannel runtime(hub.hostEnd(), nullptr,
                                [](const std::filesystem::path&) { return std::optional<VolumeCapacity>(); });
  MethodChannel app(hub.appEnd(), "quorvane/runtime");
  const auto reply = quorvane::testing::await(app.call("storageInfo"));
  ASSERT_TRUE(reply.isError());
  EXPECT_EQ(reply.code, "storage-unavailable");
  EXPECT_FALSE(reply.message.has_value());
  EXPECT_TRUE(reply.details.isNull());
}

TEST(DesktopRuntimeChannel, OtherMethodsAreNotImplemented) {
  ChannelHub hub;
  DesktopRuntimeChannel runtime(hub.hostEnd());
  MethodChannel app(hub.appEnd(), "quorvane/runtime");
  EXPECT_TRUE(quorvane::testing::await(app.call("StorageInfo")).isNotImplemented());
  EXPECT_TRUE(quorvane::testing::await(app.call("diskInfo")).isNotImplemented());
}

}  // namespace
}  // namespace quorvane::host
