/*
 * Runs the storage guard against a scripted host, so each test chooses the free-space figures that
 * the guard sees. A reply set on the host travels over the channel hub to the method channel
 * provider, and from there to the guard, which either lets the import go on or throws the storage
 * exception. Further tests cover telling out-of-space errors from others, mapping them to that
 * exception, and adding up segment sizes.
 */
#include "core/features/session_video/data/video_import_storage_guard.h"

#include <gtest/gtest.h>

#include "core/platform/channels/channel_hub.h"
#include "core/platform/channels/method_channel.h"
#include "core/platform/channels/method_channel_error.h"
#include "core/platform/database/state_error.h"
#include "core/platform/storage/random_access_file.h"
#include "tests/support/main_loop.h"

namespace quorvane::session_video {
namespace {

using testing::await;

// The host's end of quorvane/runtime, answering "storageInfo" with a scripted reply.
class StorageHost {
 public:
  // The handler keeps a raw this pointer, so a host must stay where it was built for as long as
  // calls can arrive.
  StorageHost() : channel_(hub_.hostEnd(), "quorvane/runtime") {
    channel_.setMethodCallHandler([this](const channels::MethodCall& call, channels::MethodResult result) {
      // Counted before the method name is checked, so a call to an unexpected method would show up
      // in the total too.
      ++calls;
      if (call.method != "storageInfo") return result.notImplemented();
      // A set error code wins over the answer, so a script has to clear it before its answer is
      // seen again.
      if (errorCode) return result.error(*errorCode, "host failed");
      result.success(answer);
    });
  }
  std::shared_ptr<PhoneStorageUsageProvider> provider() {
    return std::make_shared<MethodChannelPhoneStorageUsageProvider>(hub_.appEnd());
  }
  // The default total is far above the free values used with it, so the cap of free at total stays
  // out of these tests.
  void answerFree(std::int64_t free, std::int64_t total = 1'000'000'000'000) {
    channels::ChannelMap map;
    map.set("totalBytes", total);
    map.set("freeBytes", free);
    answer = channels::ChannelValue(std::move(map));
  }

  channels::ChannelValue answer;
  std::optional<std::string> errorCode;
  int calls = 0;

 private:
  // Declared before the channel because the channel is constructed from this hub's host end, and
  // members are initialised in declaration order.
  channels::ChannelHub hub_;
  channels::MethodChannel channel_;
};

// 256 × 1,048,576 bytes, which the guard demands in addition to the size of the import.
constexpr std::int64_t kReserve = 268'435'456;

// Hands back what the task threw, or null if it finished, so EXPECT_FALSE on the result means that
// nothing was thrown.
std::exception_ptr failureOf(QCoro::Task<void> task) {
  try {
    await(std::move(task));
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

TEST(VideoImportStorageGuardTest, ThePreflightDemandsTheReserveOnTopOfTheFiles) {
  StorageHost host;
  const VideoImportStorageGuard guard(host.provider());
  // The limit is inclusive: 5,000 + 268,435,456 = 268,440,456 free bytes pass, and one byte fewer
  // fails with a shortfall of 1.
  host.answerFree(5'000 + kReserve);
  EXPECT_FALSE(failureOf(guard.ensureAvailable(5'000)));

  host.answerFree(5'000 + kReserve - 1);
  try {
    await(guard.ensureAvailable(5'000));
    FAIL() << "no throw";
  } catch (const InsufficientVideoImportStorageException& error) {
    EXPECT_EQ(error.requiredFreeBytes(), 268'440'456);
    EXPECT_EQ(error.availableBytes(), 5'000 + kReserve - 1);
    EXPECT_EQ(error.shortfallBytes(), 1);
  }
  // An import of zero bytes still needs the whole reserve.
  host.answerFree(kReserve - 1);
  EXPECT_TRUE(failureOf(guard.ensureAvailable(0)));

  // Sizes incomplete on a full volume: nothing is said of what was required.
  host.answerFree(10);
  try {
    await(guard.ensureAvailable(5'000, false));
    FAIL() << "no throw";
  } catch (const InsufficientVideoImportStorageException& error) {
    EXPECT_FALSE(error.requiredFreeBytes());
    EXPECT_FALSE(error.shortfallBytes());
    EXPECT_EQ(error.availableBytes(), 10);
  }
  EXPECT_THROW(await(guard.ensureAvailable(-1)), std::invalid_argument);
  EXPECT_EQ(host.calls, 4);  // nothing cached, the invalid call asks nobody
}

TEST(VideoImportStorageGuardTest, AnUnmeasurableVolumeNeverBlocks) {
  StorageHost host;
  const VideoImportStorageGuard guard(host.provider());
  struct Case {
    const char* name;
    std::function<void()> script;
    // The free bytes the provider should report, or none when the volume counts as unmeasurable.
    std::optional<std::int64_t> free;
  };
  // A null free value leaves the key out of the map entirely, which is how the "free missing" case
  // is made.
  const auto map = [&](channels::ChannelValue total, channels::ChannelValue free) {
    channels::ChannelMap m;
    m.set("totalBytes", std::move(total));
    if (!free.isNull()) m.set("freeBytes", std::move(free));
    host.answer = channels::ChannelValue(std::move(m));
  };
  // The order matters because the cases share one host: the error set by "host error" stays until
  // "total 0" clears it. Measurable figures are cut to whole bytes and held between 0 and the
  // total, so 10.7 gives 10, 500 of 100 gives 100, and -5 gives 0.
  const Case cases[] = {
      {"no answer", [&] { host.answer = {}; }, std::nullopt},
      {"host error", [&] { host.errorCode = "io"; }, std::nullopt},
      {"total 0", [&] { host.errorCode.reset(); map(std::int64_t{0}, std::int64_t{5}); }, std::nullopt},
      {"free missing", [&] { map(std::int64_t{100}, {}); }, std::nullopt},
      {"real numbers truncated", [&] { map(1000.9, 10.7); }, 10},
      {"free above total", [&] { map(std::int64_t{100}, std::int64_t{500}); }, 100},
      {"negative free", [&] { map(std::int64_t{100}, std::int64_t{-5}); }, 0},
  };
  for (const auto& c : cases) {
    c.script();
    const auto usage = await(host.provider()->loadPhoneStorageUsage());
    EXPECT_EQ(usage ? std::optional(usage->freeBytes) : std::nullopt, c.free) << c.name;
    // Checked only for unknown usage, since a known free figure such as 10 would rightly refuse
    // 1,000,000 bytes.
    if (!c.free) EXPECT_FALSE(failureOf(guard.ensureAvailable(1'000'000))) << c.name;
  }
}

TEST(VideoImportStorageGuardTest, OnlyGenuineOutOfSpaceFailuresAreRecognised) {
  // The auto parameter keeps the concrete exception type; a base-class parameter would slice it
  // before it is stored.
  const auto recognised = [](auto error) { return isInsufficientVideoImportStorageFailure(std::make_exception_ptr(error)); };
  // Message and path are the same in these four, so the error code alone decides.
  EXPECT_TRUE(recognised(FileSystemException(28, "write", "/v/a.part")));
  EXPECT_TRUE(recognised(FileSystemException(69, "write", "/v/a.part")));
  EXPECT_TRUE(recognised(FileSystemException(122, "write", "/v/a.part")));
  EXPECT_FALSE(recognised(FileSystemException(5, "write", "/v/a.part")));
  // Channel errors can qualify by code or by message, and letter case does not matter in either.
  EXPECT_TRUE(recognised(channels::MethodChannelError("DISK_FULL", std::nullopt)));
  EXPECT_TRUE(recognised(channels::MethodChannelError("File_Write_Out_Of_Space", std::nullopt)));
  EXPECT_TRUE(recognised(channels::MethodChannelError("io", std::string("No Space Left On Device"))));
  EXPECT_FALSE(recognised(channels::MethodChannelError("io", std::string("permission denied"))));
  // The wording is not enough by itself: the same text in a StateError is not recognised.
  EXPECT_FALSE(recognised(db::StateError("no space left on device")));
  EXPECT_TRUE(recognised(InsufficientVideoImportStorageException(std::nullopt, std::nullopt)));
}

TEST(VideoImportStorageGuardTest, MappingReplacesOnlyOutOfSpaceFailures) {
  StorageHost host;
  host.answerFree(4'096);
  const VideoImportStorageGuard guard(host.provider());
  // A required size of -1 means unknown, so the mapped exception carries no requirement but still
  // reports the free bytes asked from the host.
  const auto mapped = await(guard.mapFailure(std::make_exception_ptr(FileSystemException(28, "write", "/v/a")), -1));
  try {
    mapped.rethrow();
  } catch (const InsufficientVideoImportStorageException& error) {
    EXPECT_FALSE(error.requiredFreeBytes());
    EXPECT_EQ(error.availableBytes(), 4'096);
    EXPECT_STREQ(error.what(), "InsufficientVideoImportStorageException(requiredFreeBytes: null, availableBytes: 4096)");
  }
  const auto sized = await(guard.mapFailure(std::make_exception_ptr(FileSystemException(28, "write", "/v/a")), 100));
  EXPECT_THROW(sized.rethrow(), InsufficientVideoImportStorageException);
  const auto other = std::make_exception_ptr(db::StateError("no space left on device"));
  // Exception pointers compare equal only when they refer to the same object, so this shows the
  // error is passed on unwrapped.
  EXPECT_EQ(await(guard.mapFailure(other, 100)).error, other);

  // More free than required: no shortfall, and it never exceeds what was required.
  EXPECT_EQ(InsufficientVideoImportStorageException(100, 500).shortfallBytes(), 0);
  // 100 - (-50) would be 150, which is capped at the 100 required.
  EXPECT_EQ(InsufficientVideoImportStorageException(100, -50).shortfallBytes(), 100);
}

TEST(VideoImportStorageGuardTest, SegmentBytesSumTheKnownSizes) {
  const auto segment = [](std::optional<std::int64_t> size) {
    VideoImportSegment s;
    s.file.sizeBytes = size;
    return s;
  };
  // The flag tells whether every size was known. A missing size is skipped and clears it, and so
  // does a size of 0, while an empty list counts as complete with a sum of 0.
  EXPECT_EQ(videoImportSegmentBytes({segment(10), segment(std::nullopt), segment(5)}), std::make_pair(false, std::int64_t{15}));
  EXPECT_EQ(videoImportSegmentBytes({segment(10), segment(0)}), std::make_pair(false, std::int64_t{10}));
  EXPECT_EQ(videoImportSegmentBytes({}), std::make_pair(true, std::int64_t{0}));
}

}  // namespace
}  // namespace quorvane::session_video
