/*
 * Renders the chunks that have no finished file yet on a bounded number of threads, while the
 * calling thread coordinates. Each worker queues its outcome; the coordinator takes the outcomes
 * one by one, updates the shared progress and starts the next pending chunk in the freed slot.
 * Cancellation travels from the job's flag to a group flag, and from there through a fan-out to
 * the flag of each running chunk. The small functions at the end supply the clock and the figures
 * that decide how many chunks run together.
 */
#include "exportkit/render/track_video_concurrent_chunks.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <fstream>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "exportkit/render/track_video_export_presets.h"

namespace quorvane::exportkit {
namespace {

namespace fs = std::filesystem;

// A null `error` means the chunk's body returned normally.
struct FinishedChunk {
  int index = 0;
  std::exception_ptr error;
};

// The chunk threads of one group and the results they hand back, joined whatever way the group ends.
class ChunkThreads {
 public:
  ~ChunkThreads() { joinAll(); }

  // Call it from the coordinating thread: `running_` and `threads_` are not under the lock here,
  // only the result queue is shared with the workers.
  void start(std::function<void()> body, int index) {
    ++running_;
    threads_.emplace_back([this, body = std::move(body), index] {
      std::exception_ptr error;
      // An exception that left the thread's function would terminate the process, so it travels to
      // the coordinator as a value.
      try {
        body();
      } catch (...) {
        error = std::current_exception();
      }
      std::lock_guard guard(lock_);
      finished_.push_back({index, error});
      changed_.notify_all();
    });
  }
  // Counts results not yet taken by next(), not live threads.
  bool running() const { return running_ > 0; }
  // Answers results in order of completion, not of index. Call it only while running() is true, or
  // the wait has nothing to end it.
  FinishedChunk next() {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return !finished_.empty(); });
    FinishedChunk done = finished_.front();
    finished_.pop_front();
    --running_;
    return done;
  }
  void joinAll() {
    for (std::thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<FinishedChunk> finished_;
  std::vector<std::thread> threads_;
  int running_ = 0;
};

}  // namespace

double monotonicSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void renderChunksConcurrently(const ConcurrentChunkRun& run) {
  const int chunkCount = static_cast<int>(run.ranges.size());
  ConcurrentChunkProgress progress(chunkCount);
  auto fanout = std::make_shared<ChunkFlagFanout>();
  auto groupFlag = std::make_shared<TrackVideoExportCancellationFlag>();
  groupFlag->setCancellationHandler([fanout] { fanout->cancelAll(); });
  if (run.cancellationFlag) run.cancellationFlag->setCancellationHandler([groupFlag] { groupFlag->cancel(); });
  if (run.onChunkFlagActivated) run.onChunkFlagActivated(groupFlag);

  // A file already on disk marks its chunk as done, which is how a restarted job resumes: with 5
  // chunks and files for 0 and 2, `pending` holds 1, 3 and 4. A failed lookup counts as no file,
  // so that chunk is rendered again.
  std::vector<int> pending;
  for (int i = 0; i < chunkCount; ++i) {
    std::error_code missing;
    if (fs::exists(run.chunksDirectory / finalizedChunkFileName(i), missing)) {
      progress.finalize(i);
    } else {
      pending.push_back(i);
    }
  }
  // The start fraction is raised to what the found files stand for, so the time estimate does not
  // credit this run with earlier work: a combined fraction of 0.5 gives at least 0.475.
  ChunkProgressContext context{run.operationId, std::max(1, chunkCount), run.etaStartedAt,
                               std::max(run.etaStartFraction, progress.fraction() * 0.95), run.concurrency};
  std::mutex reportLock;
  // Workers and the coordinator both report. The mutex is not recursive, so the progress callback
  // must not trigger another report on its own thread.
  const auto report = [&] {
    std::lock_guard guard(reportLock);
    auto payload = concurrentChunkPayload(context, progress.fraction(), progress.shownChunkIndex(), run.now());
    if (payload && run.progress) run.progress(std::move(*payload));
  };
  if (static_cast<int>(pending.size()) < chunkCount) {
    if (run.onChunkFinalized) run.onChunkFinalized(progress.finishedPrefix(), chunkCount);
    report();
  }

  // Declared after `progress`, `reportLock` and `report`, so it is destroyed, and its threads
  // joined, before the objects those threads refer to.
  ChunkThreads threads;
  std::size_t next = 0;
  const auto startNext = [&] {
    run.throwIfInterrupted();
    const int index = pending[next];
    auto flag = std::make_shared<TrackVideoExportCancellationFlag>();
    fanout->insert(flag);
    progress.start(index);
    ExportProgressCallback chunkProgress = [&progress, &report, index](channels::ChannelMap payload) {
      progress.update(index, chunkPayloadFraction(payload));
      report();
    };
    threads.start(
        [&run, index, flag, fanout, chunkProgress] {
          struct Leave {
            ChunkFlagFanout& fanout;
            const CancellationFlagPtr& flag;
            ~Leave() { fanout.remove(flag); }
          } leave{*fanout, flag};
          run.renderAndFinalizeChunk(index, run.ranges[static_cast<std::size_t>(index)], flag, chunkProgress);
        },
        index);
    ++next;
  };
  try {
    const std::size_t first = std::min(pending.size(), static_cast<std::size_t>(std::max(1, run.concurrency)));
    while (next < first) startNext();
    int lastPrefix = progress.finishedPrefix();
    while (threads.running()) {
      const FinishedChunk done = threads.next();
      if (done.error) std::rethrow_exception(done.error);
      progress.finalize(done.index);
      const int prefix = progress.finishedPrefix();
      // Chunks can finish out of order: if chunk 1 ends before chunk 0, nothing is announced until
      // chunk 0 ends, and the prefix then jumps from 0 to 2.
      if (prefix > lastPrefix && run.onChunkFinalized) run.onChunkFinalized(prefix, chunkCount);
      lastPrefix = std::max(lastPrefix, prefix);
      if (next < pending.size()) startNext();
    }
  } catch (...) {
    // Cancelling comes before joining; otherwise the join would wait for the other chunks to
    // render to their end.
    groupFlag->cancel();
    threads.joinAll();
    groupFlag->setCancellationHandler(nullptr);
    throw;
  }
  threads.joinAll();
  groupFlag->setCancellationHandler(nullptr);
}

std::optional<int> videoEncoderCount() {
  const char* configured = std::getenv("QUORVANE_EXPORT_ENCODERS");
  if (configured == nullptr || *configured == '\0') return std::nullopt;
  char* end = nullptr;
  const long count = std::strtol(configured, &end, 10);
  // The whole text must be a number from 1 to 64: "4x", "0" and "65" all give none.
  if (end == configured || *end != '\0' || count < 1 || count > 64) return std::nullopt;
  return static_cast<int>(count);
}

std::optional<std::string> cpuBrandString() {
  // Read once per process; a result of none is kept as well.
  static const std::optional<std::string> brand = []() -> std::optional<std::string> {
    std::ifstream info("/proc/cpuinfo");
    std::string line;
    while (std::getline(info, line)) {
      if (line.rfind("model name", 0) != 0) continue;
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(" \t"));
      if (!value.empty()) return value;
    }
    return std::nullopt;
  }();
  return brand;
}

int chunkConcurrency(std::optional<int> encoders, const std::string& preset, int chunkCount) {
  // With 8 encoders, a preset that is not HEVC and 3 chunks, the cap of 4 applies first and the
  // chunk count then lowers it to 3. Zero chunks still give 1.
  int concurrency = (!encoders || *encoders < 2 || isHevcPreset(preset)) ? 1 : std::min(*encoders, 4);
  return std::max(1, std::min(concurrency, chunkCount));
}

}  // namespace quorvane::exportkit
