/*
 * Exercises the signals that stop an export job's work and the bookkeeping around its chunks. A
 * cancellation flag carries the stop: the registry and the pause coordinator reach it by job id,
 * the fan-out by membership, and the tests observe it through isCancelled() or a counting handler.
 * Coordinator and fan-out also remember a stop, so a flag registered afterwards is cancelled on
 * arrival. Progress, the one-way switch and the check that turns signals into exceptions are
 * tested on their own.
 */
#include "exportkit/jobs/track_video_export_stop_signals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "exportkit/models/track_video_export_failure.h"

namespace quorvane::exportkit {
namespace {

// The handler keeps a reference to `runs`, so the counter must outlive any cancel of the flag. It
// is a plain int, fit for one thread only.
CancellationFlagPtr countingFlag(int& runs) {
  auto flag = std::make_shared<TrackVideoExportCancellationFlag>();
  flag->setCancellationHandler([&runs] { ++runs; });
  return flag;
}

TEST(TrackVideoExportCancellationFlag, HandlerRunsOnceWhetherInstalledBeforeOrAfterTheCancel) {
  int before = 0;
  auto flag = countingFlag(before);
  flag->cancel();
  flag->cancel();
  EXPECT_EQ(before, 1);
  EXPECT_TRUE(flag->isCancelled());

  // The flag is already cancelled, so each handler has to run on installation; the cancel that
  // follows must add nothing to either count.
  int late = 0, later = 0;
  flag->setCancellationHandler([&late] { ++late; });
  flag->setCancellationHandler([&later] { ++later; });
  flag->cancel();
  EXPECT_EQ(late, 1);
  EXPECT_EQ(later, 1);
  EXPECT_EQ(before, 1);
}

TEST(TrackVideoExportCancellationFlag, ConcurrentCancelsRunTheHandlerOnce) {
  // Atomic, so that handlers wrongly run in parallel would all be counted instead of racing on the
  // counter.
  std::atomic<int> runs = 0;
  auto flag = std::make_shared<TrackVideoExportCancellationFlag>();
  flag->setCancellationHandler([&runs] { ++runs; });
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([&] { flag->cancel(); });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(runs.load(), 1);
}

TEST(TrackVideoExportCancellationFlag, AHandlerMayCallBackIntoTheFlag) {
  auto flag = std::make_shared<TrackVideoExportCancellationFlag>();
  bool sawCancelled = false;
  // Both calls re-enter the flag from inside cancel(). Holding a non-recursive lock while the
  // handler runs would hang here, and the second call replaces the handler while it is still
  // executing.
  flag->setCancellationHandler([&] {
    sawCancelled = flag->isCancelled();
    flag->setCancellationHandler(nullptr);
  });
  flag->cancel();
  EXPECT_TRUE(sawCancelled);
}

TEST(TrackVideoExportCancellationRegistry, CancelsOnlyRegisteredJobsAndKeepsTheFlag) {
  TrackVideoExportCancellationRegistry registry;
  int runs = 0;
  auto flag = countingFlag(runs);
  EXPECT_FALSE(registry.cancel("job"));
  registry.registerFlag(flag, "job");
  // The result tells whether the id has a flag, not whether this call did the cancelling.
  EXPECT_TRUE(registry.cancel("job"));
  EXPECT_TRUE(registry.cancel("job"));  // still registered; the handler does not run again
  EXPECT_EQ(runs, 1);
  registry.removeFlag("job");
  EXPECT_FALSE(registry.cancel("job"));
}

TEST(TrackVideoExportPauseCoordinator, APendingPauseStopsEveryChunkUntilCleared) {
  TrackVideoExportPauseCoordinator pauses;
  auto running = std::make_shared<TrackVideoExportCancellationFlag>();
  pauses.registerChunkFlag(running, "job");
  EXPECT_FALSE(running->isCancelled());
  pauses.requestPause("job");
  EXPECT_TRUE(running->isCancelled());
  EXPECT_TRUE(pauses.hasPauseRequest("job"));
  EXPECT_FALSE(pauses.hasPauseRequest("other"));

  auto next = std::make_shared<TrackVideoExportCancellationFlag>();
  pauses.registerChunkFlag(next, "job");
  EXPECT_TRUE(next->isCancelled());

  // Clearing must come before the resumed chunk registers, or its flag would arrive cancelled like
  // `next`.
  pauses.clearPause("job");
  auto resumed = std::make_shared<TrackVideoExportCancellationFlag>();
  pauses.registerChunkFlag(resumed, "job");
  EXPECT_FALSE(resumed->isCancelled());
  EXPECT_FALSE(pauses.hasPauseRequest("job"));
}

TEST(TrackVideoExportPauseCoordinator, APauseBeforeAnyChunkOnlyRecordsTheRequest) {
  TrackVideoExportPauseCoordinator pauses;
  pauses.requestPause("job");
  auto first = std::make_shared<TrackVideoExportCancellationFlag>();
  pauses.registerChunkFlag(first, "job");
  EXPECT_TRUE(first->isCancelled());
}

TEST(ChunkFlagFanout, CancelReachesFlagsInFlightAndEveryLaterOne) {
  ChunkFlagFanout fanout;
  auto inFlight = std::make_shared<TrackVideoExportCancellationFlag>();
  auto finished = std::make_shared<TrackVideoExportCancellationFlag>();
  fanout.insert(inFlight);
  fanout.insert(finished);
  // Removal precedes cancelAll(), so the finished chunk's flag stays untouched.
  fanout.remove(finished);
  fanout.cancelAll();
  EXPECT_TRUE(inFlight->isCancelled());
  EXPECT_FALSE(finished->isCancelled());
  auto late = std::make_shared<TrackVideoExportCancellationFlag>();
  fanout.insert(late);
  EXPECT_TRUE(late->isCancelled());
}

TEST(ConcurrentChunkProgress, CombinesFinishedAndInFlightChunks) {
  ConcurrentChunkProgress progress(4);
  for (int i = 0; i < 3; ++i) progress.start(i);
  progress.finalize(0);
  progress.update(1, 0.5);
  progress.update(2, 0.25);
  // Chunk 0 counts as 1 and chunk 3 as 0: (1 + 0.5 + 0.25 + 0) / 4 = 0.4375.
  EXPECT_DOUBLE_EQ(progress.fraction(), 0.4375);
  EXPECT_DOUBLE_EQ(progress.fraction() * 0.95, 0.415625);
  EXPECT_EQ(progress.shownChunkIndex(), 2);

  progress.update(0, 1.0);  // finished: ignored
  progress.update(3, 0.9);  // never started: ignored
  progress.update(1, 7.0);  // clamped
  EXPECT_DOUBLE_EQ(progress.fraction(), (1 + 1 + 0.25) / 4);

  // Counts finished chunks from index 0 up to the first open one. With 0 and 2 finished it stays
  // 1; finishing 1 closes the gap and it jumps to 3.
  EXPECT_EQ(progress.finishedPrefix(), 1);
  progress.finalize(2);
  EXPECT_EQ(progress.finishedPrefix(), 1);  // chunk 1 still open: no gapless growth
  progress.finalize(1);
  EXPECT_EQ(progress.finishedPrefix(), 3);
  EXPECT_EQ(progress.shownChunkIndex(), 4);
}

TEST(ChunkFastStartSwitch, OnlyTheFirstDisableReportsTurningItOff) {
  ChunkFastStartSwitch fastStart;
  EXPECT_TRUE(fastStart.enabled());
  EXPECT_TRUE(fastStart.disable());
  EXPECT_FALSE(fastStart.disable());
  EXPECT_FALSE(fastStart.enabled());
}

TEST(ThrowIfInterrupted, CancelWinsOverPauseAndAbsentCallbacksAnswerNo) {
  const auto yes = [] { return true; };
  const auto no = [] { return false; };
  const auto codeOf = [](const std::function<bool()>& cancelled, const std::function<bool()>& paused) {
    try {
      throwIfInterrupted(cancelled, paused);
    } catch (const TrackVideoExportFailure& failure) {
      return failure.code();
    }
    return std::string("none");
  };
  EXPECT_EQ(codeOf(yes, yes), "video-export-cancelled");
  EXPECT_EQ(codeOf(no, yes), "video-export-paused");
  EXPECT_EQ(codeOf(no, no), "none");
  // Calling an empty std::function throws std::bad_function_call, which codeOf does not catch, so
  // absent callbacks must be checked before use.
  EXPECT_EQ(codeOf(nullptr, nullptr), "none");
}

}  // namespace
}  // namespace quorvane::exportkit
