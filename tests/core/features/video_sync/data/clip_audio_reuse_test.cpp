/*
 * Checks the scopes that let one auto-sync run reuse the decoded audio of a clip. Running a body
 * opens a scope for a path and passes it on through the context; a store attached there collects
 * counters. When the outermost run for that path ends, normally or by an exception, the scope
 * closes, logs the counters and releases the store. The tests capture scopes and stores from
 * inside the body, so they can inspect them after the run has finished.
 */
#include "core/features/video_sync/data/clip_audio_reuse.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::video_sync {
namespace {

using quorvane::testing::await;

constexpr const char* kCloseLog = "Clip audio reused across the auto-sync run";

// Stands in for a real store with preset counters. Counting the releases reveals a second one, and
// clearing only the held samples shows whether the counters were read before or after the release.
class CountingStore : public ClipAudioStore {
 public:
  explicit CountingStore(ClipAudioStoreCounters counters) : counters_(counters) {}
  ClipAudioStoreCounters counters() const override { return counters_; }
  void release() override {
    ++releases;
    counters_.heldSamples = 0;
  }
  int releases = 0;

 private:
  ClipAudioStoreCounters counters_;
};

// What the reusing extractor does on its first request inside a scope.
std::shared_ptr<CountingStore> attachStoreFor(const AsyncContext& context, const std::string& path,
                                              ClipAudioStoreCounters counters) {
  auto store = std::make_shared<CountingStore>(counters);
  ClipAudioReuse::openScopes(context).at(path)->attachStore(store);
  return store;
}

class ClipAudioReuseTest : public ::testing::Test {
 protected:
  // The level has to be lowered before a body runs, since inner scopes log at Trace and their
  // records are expected below.
  void SetUp() override { await(logging_.log().setVerbosity(DiagnosticLogVerbosity::Trace)); }
  std::vector<DiagnosticLogEntry> closeLogs() { return logging_.recordsOf("audio_slate", kCloseLog); }

  quorvane::testing::ScopedAppLogging logging_;
};

TEST_F(ClipAudioReuseTest, NestedScopesOfOnePathShareOneScopeAndCloseOnceAtTheOuterEnd) {
  std::shared_ptr<CountingStore> store;
  std::shared_ptr<ClipAudioScope> outer;
  const int answer = await(ClipAudioReuse::run<int>({}, "/media/card/GX010042.MP4", [&](AsyncContext context) {
    outer = ClipAudioReuse::openScopes(context).at("/media/card/GX010042.MP4");
    store = attachStoreFor(context, "/media/card/GX010042.MP4",
                           {.requests = 3, .decodes = 1, .passThroughs = 1, .servedSamples = 48'000,
                            .decodedSamples = 33'600, .heldSamples = 32'015, .decodeMs = 7,
                            .audioEndSamples = 160'015});
    return ClipAudioReuse::run<int>(context, "/media/card/GX010042.MP4", [&](AsyncContext inner) -> QCoro::Task<int> {
      // Asking again for the same path must hand back the scope already open; a second one would
      // split the counters and log twice.
      EXPECT_EQ(ClipAudioReuse::openScopes(inner).at("/media/card/GX010042.MP4"), outer);
      co_return 7;
    });
  }));
  EXPECT_EQ(answer, 7);
  EXPECT_TRUE(outer->closed());
  EXPECT_EQ(outer->store(), nullptr);
  EXPECT_EQ(store->releases, 1);
  EXPECT_EQ(store->counters().heldSamples, 0);
  EXPECT_EQ(store->counters().requests, 3);  // release keeps the other counters

  const auto logs = closeLogs();
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].level, DiagnosticLogLevel::Debug);
  const auto& fields = *logs[0].fields;
  EXPECT_EQ(*fields.find("clip")->asString(), "GX010042.MP4");
  // Samples become milliseconds at 16 per ms, rounded down: 48,000 gives 3,000 and 32,015 gives
  // 2,000. The held audio is logged as 2,000 although the store now reports zero, so the log is
  // written from counters taken before the release.
  const std::pair<const char*, std::int64_t> expected[] = {
      {"requests", 3},        {"decodes", 1},       {"passThroughs", 1}, {"servedAudioMs", 3'000},
      {"decodedAudioMs", 2'100}, {"heldAudioMs", 2'000}, {"decodeMs", 7},  {"audioEndMs", 10'000}};
  for (const auto& [key, value] : expected) {
    ASSERT_NE(fields.find(key), nullptr) << key;
    EXPECT_EQ(*fields.find(key)->getIf<std::int64_t>(), value) << key;
  }
}

TEST_F(ClipAudioReuseTest, RunAllNestsScopesFirstOutermostAndOuterWorkNeverSeesInnerScopes) {
  AsyncContext seenInside;
  await(ClipAudioReuse::runAll<int>({}, {"/v/a.MP4", "/v/b.MP4"}, [&](AsyncContext context) -> QCoro::Task<int> {
    seenInside = context;
    attachStoreFor(context, "/v/a.MP4", {.requests = 1});
    attachStoreFor(context, "/v/b.MP4", {.requests = 2});
    co_return 0;
  }));
  // The saved context still lists both scopes after the run, which allows their levels to be
  // compared: Debug for the outermost, Trace for the one nested in it.
  const auto scopes = ClipAudioReuse::openScopes(seenInside);
  ASSERT_EQ(scopes.size(), 2u);
  EXPECT_EQ(scopes.at("/v/a.MP4")->logLevel(), LogLevel::Debug);
  EXPECT_EQ(scopes.at("/v/b.MP4")->logLevel(), LogLevel::Trace);

  const auto logs = closeLogs();
  ASSERT_EQ(logs.size(), 2u);  // the inner scope closes first
  EXPECT_EQ(*logs[0].fields->find("clip")->asString(), "b.MP4");
  EXPECT_EQ(logs[0].level, DiagnosticLogLevel::Trace);
  EXPECT_EQ(*logs[1].fields->find("clip")->asString(), "a.MP4");
  EXPECT_EQ(logs[1].level, DiagnosticLogLevel::Debug);
  EXPECT_EQ(logs[1].fields->find("audioEndMs"), nullptr);  // not known: left out

  // Starting from true means the check below also fails if the body isn't run for an empty list of
  // paths.
  bool sawScopes = true;
  await(ClipAudioReuse::runAll<int>({}, {}, [&](AsyncContext context) -> QCoro::Task<int> {
    sawScopes = !ClipAudioReuse::openScopes(context).empty();
    co_return 0;
  }));
  EXPECT_FALSE(sawScopes);
}

TEST_F(ClipAudioReuseTest, AFailingBodyStillClosesLogsAndReleasesAndTheFailureReachesTheCaller) {
  std::shared_ptr<CountingStore> store;
  std::shared_ptr<ClipAudioScope> scope;
  EXPECT_THROW(await(ClipAudioReuse::run<int>({}, "/v/c.MP4",
                                              [&](AsyncContext context) -> QCoro::Task<int> {
                                                scope = ClipAudioReuse::openScopes(context).at("/v/c.MP4");
                                                store = attachStoreFor(context, "/v/c.MP4", {.requests = 1});
                                                throw std::runtime_error("decoder went away");
                                                // Control doesn't get here, but the co_return makes
                                                // the lambda a coroutine, so the exception travels
                                                // through the task like a real failure.
                                                co_return 0;
                                              })),
               std::runtime_error);
  EXPECT_TRUE(scope->closed());
  EXPECT_EQ(store->releases, 1);
  EXPECT_EQ(closeLogs().size(), 1u);

  // Scopes whose store was never made, or never asked, log nothing.
  await(ClipAudioReuse::run<int>({}, "/v/d.MP4", [&](AsyncContext) -> QCoro::Task<int> { co_return 0; }));
  await(ClipAudioReuse::run<int>({}, "/v/e.MP4", [&](AsyncContext context) -> QCoro::Task<int> {
    // A store with zero requests was attached but not used. The count below therefore stays at the
    // one record left by the failing run.
    attachStoreFor(context, "/v/e.MP4", {.requests = 0});
    co_return 0;
  }));
  EXPECT_EQ(closeLogs().size(), 1u);
}

}  // namespace
}  // namespace quorvane::video_sync
