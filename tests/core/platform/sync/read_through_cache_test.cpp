#include "core/platform/sync/read_through_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/platform/async/completer.h"
#include "tests/support/main_loop.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::sync {
namespace {

using namespace std::chrono_literals;
using Cache = ReadThroughCache<std::string, std::string>;

class ReadThroughCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { Clock::install(clock); }
  void TearDown() override { Clock::install(nullptr); }

  // A loader that counts its calls and answers when the test completes `gate`.
  auto gatedLoader() {
    return [this] {
      ++loads;
      return gate.future().wait();
    };
  }
  auto answering(std::string value) {
    return [this, value] { return answer(this, value); };
  }
  static QCoro::Task<std::string> answer(ReadThroughCacheTest* self, std::string value) {
    ++self->loads;
    co_return value;
  }

  // Starts a read and collects its outcome into the given slots when it ends.
  static QCoro::Task<void> collect(QCoro::Task<std::string> reading, std::string* value, std::string* error) {
    try {
      *value = co_await std::move(reading);
    } catch (const std::exception& e) {
      *error = e.what();
    }
  }

  std::shared_ptr<testing::VirtualClock> clock = std::make_shared<testing::VirtualClock>();
  Cache cache{60s};
  Completer<std::string> gate;
  int loads = 0;
};

TEST_F(ReadThroughCacheTest, AnEntryLivesForLessThanItsTimeToLive) {
  cache.put("k", "kept");
  clock->advance(60s - 1us);
  EXPECT_EQ(testing::await(cache.read("k", answering("loaded"))), "kept");
  EXPECT_EQ(loads, 0);
  clock->advance(1us);  // exactly one lifetime after the put
  EXPECT_EQ(cache.peek("k"), std::nullopt);
  EXPECT_EQ(testing::await(cache.read("k", answering("loaded"))), "loaded");
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(testing::await(cache.read("k", answering("again"))), "loaded");
  EXPECT_EQ(loads, 1);
  clock->advance(60s);
  EXPECT_EQ(cache.length(), 0u);
}

TEST_F(ReadThroughCacheTest, ReadersOfAKeyShareOneLoad) {
  std::string first, second, error;
  auto a = collect(cache.read("k", gatedLoader()), &first, &error);
  auto b = collect(cache.read("k", gatedLoader()), &second, &error);
  EXPECT_EQ(loads, 1);
  gate.complete("v");
  testing::drainEvents();
  EXPECT_EQ(first, "v");
  EXPECT_EQ(second, "v");
  EXPECT_EQ(cache.peek("k"), "v");
}

TEST_F(ReadThroughCacheTest, APutOrAClearDuringALoadWinsOverIt) {
  struct Case {
    const char* name;
    void (*meanwhile)(Cache&);
    std::optional<std::string> kept;
  };
  const Case cases[] = {{"put", [](Cache& c) { c.put("k", "newer"); }, "newer"},
                        {"clear", [](Cache& c) { c.clear(); }, std::nullopt},
                        {"put of another key", [](Cache& c) { c.put("other", "x"); }, "loaded"}};
  for (const auto& c : cases) {
    Cache local{60s};
    Completer<std::string> held;
    std::string value, error;
    auto reading = collect(local.read("k", [held] { return held.future().wait(); }), &value, &error);
    c.meanwhile(local);
    held.complete("loaded");
    testing::drainEvents();
    EXPECT_EQ(value, "loaded") << c.name;  // its readers still get what was loaded
    EXPECT_EQ(local.peek("k"), c.kept) << c.name;
  }
}

TEST_F(ReadThroughCacheTest, ALoadFailureReachesEveryReaderAndStoresNothing) {
  std::string first, second, firstError, secondError;
  auto a = collect(cache.read("k", gatedLoader()), &first, &firstError);
  auto b = collect(cache.read("k", gatedLoader()), &second, &secondError);
  gate.fail(std::make_exception_ptr(std::runtime_error("offline")));
  testing::drainEvents();
  EXPECT_EQ(firstError, "offline");
  EXPECT_EQ(secondError, "offline");
  EXPECT_EQ(cache.length(), 0u);
  EXPECT_EQ(testing::await(cache.read("k", answering("later"))), "later");
}

TEST_F(ReadThroughCacheTest, TheLeastRecentlyUsedEntryGoesFirst) {
  for (int i = 0; i <= 64; ++i) cache.put("k" + std::to_string(i), std::to_string(i));
  EXPECT_EQ(cache.length(), 64u);
  EXPECT_EQ(cache.peek("k0"), std::nullopt);
  EXPECT_EQ(testing::await(cache.read("k1", answering("loaded"))), "1");
  cache.put("k65", "65");
  EXPECT_EQ(cache.peek("k1"), "1");
  EXPECT_EQ(cache.peek("k2"), std::nullopt);
  EXPECT_EQ(cache.peek("k3"), "3");
  EXPECT_EQ(loads, 0);
}

TEST_F(ReadThroughCacheTest, AGivenBoundKeepsThatManyEntries) {
  Cache small{60s, 2};
  small.put("a", "1");
  small.put("b", "2");
  EXPECT_EQ(small.peek("a"), "1");  // a use: "b" is now the least recent
  small.put("c", "3");
  EXPECT_EQ(small.length(), 2u);
  EXPECT_EQ(small.peek("b"), std::nullopt);
  EXPECT_EQ(small.peek("a"), "1");
  EXPECT_EQ(small.peek("c"), "3");
}

TEST_F(ReadThroughCacheTest, AFullEpochTableStartsAfreshAndVoidsLoadsInFlight) {
  std::string value, error;
  auto reading = collect(cache.read("slow", gatedLoader()), &value, &error);
  for (int i = 0; i < 512; ++i) cache.put("k" + std::to_string(i), "v");
  cache.put("k0", "again");  // a key already in the table does not reset it
  EXPECT_EQ(cache.globalEpoch(), 0);
  cache.put("k512", "v");
  EXPECT_EQ(cache.globalEpoch(), 1);
  gate.complete("loaded");
  testing::drainEvents();
  EXPECT_EQ(value, "loaded");
  EXPECT_EQ(cache.peek("slow"), std::nullopt);
  EXPECT_EQ(cache.peek("k512"), "v");
}

}  // namespace
}  // namespace quorvane::sync
