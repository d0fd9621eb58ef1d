#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace quorvane::exportkit {

// One stop signal: set once, never cleared, with a handler that runs once when it is set. Shared by whoever
// holds it. Handlers run on the thread that sets the flag (or installs the handler), outside the lock, so a
// handler may call back into any of these objects.
class TrackVideoExportCancellationFlag {
 public:
  using Handler = std::function<void()>;

  void cancel();
  bool isCancelled() const;
  // Replaces the handler; a handler installed on a flag already set runs at once.
  void setCancellationHandler(Handler handler);

 private:
  mutable std::mutex lock_;
  bool cancelled_ = false;
  Handler handler_;
};

using CancellationFlagPtr = std::shared_ptr<TrackVideoExportCancellationFlag>;

// The job manager's flags by job id, so a cancel reaches a running render without waiting for the manager.
class TrackVideoExportCancellationRegistry {
 public:
  void registerFlag(CancellationFlagPtr flag, const std::string& jobId);
  void removeFlag(const std::string& jobId);
  // Cancels the job's flag, which stays registered; false when the job has none.
  bool cancel(const std::string& jobId);

 private:
  std::mutex lock_;
  std::map<std::string, CancellationFlagPtr> flags_;
};

// Pending pause requests and the flag of the chunk each job renders now: a pause stops that chunk at once,
// and every chunk a job starts while its pause is pending.
class TrackVideoExportPauseCoordinator {
 public:
  void registerChunkFlag(CancellationFlagPtr flag, const std::string& jobId);
  void requestPause(const std::string& jobId);
  bool hasPauseRequest(const std::string& jobId) const;
  void clearPause(const std::string& jobId);

 private:
  mutable std::mutex lock_;
  std::set<std::string> pauseRequestedJobIds_;
  std::map<std::string, CancellationFlagPtr> chunkFlags_;
};

// Passes one cancel to every chunk render in flight; a flag inserted after the cancel is cancelled at once.
class ChunkFlagFanout {
 public:
  void insert(const CancellationFlagPtr& flag);
  void remove(const CancellationFlagPtr& flag);
  void cancelAll();

 private:
  std::mutex lock_;
  std::map<const TrackVideoExportCancellationFlag*, CancellationFlagPtr> flags_;
  bool cancelled_ = false;
};

// The combined progress of chunks rendering at once: finished chunks count whole, chunks in flight with
// their own fraction.
class ConcurrentChunkProgress {
 public:
  explicit ConcurrentChunkProgress(int chunkCount) : chunkCount_(chunkCount < 1 ? 1 : chunkCount) {}

  void start(int index);
  // Ignored for a chunk that is not in flight (finished, or never started).
  void update(int index, double fraction);
  void finalize(int index);
  double fraction() const;
  // Chunks finished without a gap from chunk 0.
  int finishedPrefix() const;
  // The chunk a report shows, from 1: the lowest in flight, else the one after the finished prefix.
  int shownChunkIndex() const;

 private:
  mutable std::mutex lock_;
  int chunkCount_;
  std::set<int> finalized_;
  std::map<int, double> inFlight_;
};

// The last progress an export session reported; none until it reported any.
class ExportProgressMark {
 public:
  void store(double fraction);
  std::optional<double> fraction() const;

 private:
  mutable std::mutex lock_;
  std::optional<double> fraction_;
};

// Fast start for the chunks of one job run: the first chunk failure that is retried turns it off for good.
class ChunkFastStartSwitch {
 public:
  bool enabled() const;
  // Turns it off; true when this call was the one that did.
  bool disable();

 private:
  mutable std::mutex lock_;
  bool enabled_ = true;
};

// Throws "video-export-cancelled" when `isCancelled` answers true, else "video-export-paused" when
// `isPauseRequested` does; absent callbacks answer false.
void throwIfInterrupted(const std::function<bool()>& isCancelled, const std::function<bool()>& isPauseRequested);

}  // namespace quorvane::exportkit
