/*
 * Tests the runner that renders several chunks of one export at once, and the two functions that
 * decide how many may run. A fake chunk renderer parks its renders until the test releases them or
 * their flags are cancelled, so the test can look at the runner while a known set of chunks is in
 * flight. The runner blocks until it is done, so the first test starts it on a second thread and
 * shares the lists its callbacks fill through a mutex.
 */
#include "exportkit/render/track_video_concurrent_chunks.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "exportkit/models/track_video_export_failure.h"
#include "exportkit/render/track_video_export_presets.h"

namespace quorvane::exportkit {
namespace {

namespace fs = std::filesystem;

// Chunk renders that run until the test lets them finish or their flag stops them.
class HeldChunks {
 public:
  void render(int index, const CancellationFlagPtr& flag) {
    {
      std::lock_guard guard(lock_);
      started_.push_back(index);
      // The start and its flag are stored under one lock, so whoever has seen a chunk start can
      // also look up its flag.
      flags_[index] = flag;
      changed_.notify_all();
    }
    // Cancelling a flag does not signal this condition variable, so the wait wakes every 5 ms to
    // look at the flag again; with a plain wait a cancelled chunk would sleep on.
    std::unique_lock guard(lock_);
    while (!released_.count(index) && !flag->isCancelled()) changed_.wait_for(guard, std::chrono::milliseconds(5));
    // A cancelled flag wins even when the chunk was released too.
    if (flag->isCancelled()) throw TrackVideoExportFailure::cancelled();
  }
  void release(int index) {
    std::lock_guard guard(lock_);
    released_.insert(index);
    changed_.notify_all();
  }
  // Waits for `count` starts (a test that never sees them fails by the suite's timeout).
  std::vector<int> startedOnce(std::size_t count) {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return started_.size() >= count; });
    return started_;
  }
  // Throws std::out_of_range for a chunk that never started, so ask only once its start has been
  // seen.
  CancellationFlagPtr flagOf(int index) {
    std::lock_guard guard(lock_);
    return flags_.at(index);
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<int> started_;
  std::set<int> released_;
  std::map<int, CancellationFlagPtr> flags_;
};

TEST(ConcurrentChunksTest, TwoAtATimeAfterTheFinishedOnesAndOneCancelStopsThemAll) {
  QTemporaryDir dir;
  const fs::path chunks = dir.path().toStdString();
  // Files under the finished chunks' names make chunks 0 and 1 count as done before the run
  // begins.
  for (int i : {0, 1}) std::ofstream(chunks / finalizedChunkFileName(i)) << "done";
  HeldChunks held;
  auto jobFlag = std::make_shared<TrackVideoExportCancellationFlag>();
  std::mutex lock;
  std::vector<std::pair<int, int>> finalized;
  std::vector<channels::ChannelMap> payloads;
  // Written from inside the run without the lock; it is read only after group.get(), which orders
  // the two.
  CancellationFlagPtr groupFlag;

  ConcurrentChunkRun run;
  for (int i = 0; i < 5; ++i) run.ranges.push_back({"a.mp4", i * 10'000, (i + 1) * 10'000, i * 10'000, (i + 1) * 10'000});
  run.concurrency = 2;
  run.chunksDirectory = chunks;
  run.operationId = "op";
  run.progress = [&](channels::ChannelMap payload) {
    std::lock_guard guard(lock);
    payloads.push_back(std::move(payload));
  };
  run.cancellationFlag = jobFlag;
  run.throwIfInterrupted = [&] {
    if (jobFlag->isCancelled()) throw TrackVideoExportFailure::cancelled();
  };
  run.onChunkFlagActivated = [&](CancellationFlagPtr flag) { groupFlag = flag; };
  run.onChunkFinalized = [&](int done, int count) {
    std::lock_guard guard(lock);
    finalized.emplace_back(done, count);
  };
  run.renderAndFinalizeChunk = [&](int index, const PrimaryChunkRange&, const CancellationFlagPtr& flag,
                                   const ExportProgressCallback& progress) {
    // Reported before the chunk parks, so once its start is seen its halfway payload has already
    // been sent.
    progress({{"fraction", 0.5}});
    held.render(index, flag);
  };
  run.now = [] { return 0.0; };
  auto group = std::async(std::launch::async, [&] { renderChunksConcurrently(run); });

  // Chunks 2 and 3 start together on threads of their own, in either order; 4 only after one of them ends.
  const auto inFlight = [&held](std::size_t count) {
    auto started = held.startedOnce(count);
    // Only the first two starts can come in either order, so only they are sorted; the third keeps
    // its place.
    std::sort(started.begin(), started.begin() + std::min<std::ptrdiff_t>(2, std::ssize(started)));
    return started;
  };
  EXPECT_EQ(inFlight(2), (std::vector<int>{2, 3}));
  {
    std::lock_guard guard(lock);
    EXPECT_EQ(finalized, (std::vector<std::pair<int, int>>{{2, 5}}));
    ASSERT_FALSE(payloads.empty());
    // Sent before any chunk started: two of five done.
    EXPECT_EQ(*payloads.front().find("fraction"), channels::ChannelValue(0.38));
    // Payloads count chunks from one, so chunk 2 is reported as 3.
    EXPECT_EQ(*payloads.front().find("chunkIndex"), channels::ChannelValue(std::int64_t{3}));
    EXPECT_EQ(*payloads.front().find("concurrentChunks"), channels::ChannelValue(std::int64_t{2}));
  }
  held.release(3);
  EXPECT_EQ(inFlight(3), (std::vector<int>{2, 3, 4}));
  {
    std::lock_guard guard(lock);
    // Chunk 3 before chunk 2 leaves the finished prefix where it was.
    EXPECT_EQ(finalized, (std::vector<std::pair<int, int>>{{2, 5}}));
    // Chunk 2 is the lowest running: 2 done, 3 finished, 2 and 4 halfway.
    EXPECT_EQ(*payloads.back().find("chunkIndex"), channels::ChannelValue(std::int64_t{3}));
    // Counted in chunks this is 2 + 1 + 0.5 + 0.5 = 4 of 5, and 4 / 5 * 0.95 = 0.76.
    EXPECT_DOUBLE_EQ(*payloads.back().find("fraction")->getIf<double>(), 4.0 / 5 * 0.95);
  }
  jobFlag->cancel();
  try {
    group.get();
    ADD_FAILURE() << "finished";
  } catch (const TrackVideoExportFailure& failure) {
    EXPECT_EQ(failure.code(), TrackVideoExportFailure::kCancelled);
  }
  EXPECT_TRUE(groupFlag->isCancelled());
  EXPECT_TRUE(held.flagOf(2)->isCancelled());
  EXPECT_TRUE(held.flagOf(4)->isCancelled());
  // Chunk 3 had ended before the cancel, so its flag was left alone; this also shows that the
  // chunks do not share one flag.
  EXPECT_FALSE(held.flagOf(3)->isCancelled());
}

TEST(ConcurrentChunksTest, AFailedChunkStopsTheOthersAndItsErrorIsThrown) {
  QTemporaryDir dir;
  HeldChunks held;
  ConcurrentChunkRun run;
  for (int i = 0; i < 3; ++i) run.ranges.push_back({"a.mp4", i * 10'000, (i + 1) * 10'000, i * 10'000, (i + 1) * 10'000});
  run.concurrency = 3;
  run.chunksDirectory = dir.path().toStdString();
  run.throwIfInterrupted = [] {};
  run.renderAndFinalizeChunk = [&](int index, const PrimaryChunkRange&, const CancellationFlagPtr& flag,
                                   const ExportProgressCallback&) {
    // Failing only after both others are parked makes sure their flags exist for the checks at the
    // end.
    if (index == 1) {
      held.startedOnce(2);  // chunks 0 and 2 are running
      throw TrackVideoExportFailure::exportSessionFailed();
    }
    held.render(index, flag);
  };
  try {
    renderChunksConcurrently(run);
    ADD_FAILURE() << "finished";
  } catch (const TrackVideoExportFailure& failure) {
    // Chunks 0 and 2 are never released and end by throwing a cancellation; the caller must still
    // see chunk 1's error, not theirs.
    EXPECT_EQ(failure.message(), TrackVideoExportFailure::exportSessionFailed().message());
  }
  EXPECT_TRUE(held.flagOf(0)->isCancelled());
  EXPECT_TRUE(held.flagOf(2)->isCancelled());
}

TEST(ChunkConcurrencyTest, FollowsTheEncodersUpToFourAndNeverForHevc) {
  struct Case {
    std::optional<int> encoders;
    const char* preset;
    int chunks;
    int concurrency;
  };
  // The result is the smallest of the encoder count, the chunk count and four: 8 encoders give 4
  // for ten chunks but 2 for two. HEVC and an unknown encoder count both give 1.
  const Case cases[] = {
      {3, export_presets::kHighestQuality, 5, 3},   {8, export_presets::kHighestQuality, 10, 4},
      {8, export_presets::kHighestQuality, 2, 2},   {8, export_presets::kHevcHighestQuality, 10, 1},
      {std::nullopt, export_presets::kHighestQuality, 5, 1}, {1, export_presets::k1280x720, 5, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chunkConcurrency(c.encoders, c.preset, c.chunks), c.concurrency)
        << c.encoders.value_or(0) << " " << c.preset << " " << c.chunks;
  }
}

TEST(ChunkConcurrencyTest, TheEncoderCountComesOnlyFromTheTestSetting) {
  const struct {
    const char* value;
    // Text counts only when the whole of it is a number above zero: "3x" is refused rather than
    // read as 3, and "0" gives the same answer as an unset variable.
    std::optional<int> count;
  } cases[] = {{nullptr, std::nullopt}, {"2", 2}, {"0", std::nullopt}, {"two", std::nullopt}, {"3x", std::nullopt}};
  for (const auto& c : cases) {
    if (c.value) {
      ::setenv("QUORVANE_EXPORT_ENCODERS", c.value, 1);
    } else {
      ::unsetenv("QUORVANE_EXPORT_ENCODERS");
    }
    EXPECT_EQ(videoEncoderCount(), c.count) << (c.value ? c.value : "unset");
  }
  ::unsetenv("QUORVANE_EXPORT_ENCODERS");
}

}  // namespace
}  // namespace quorvane::exportkit
