#pragma once

// A chunked renderer for job manager tests. A render holds until the test releases its job (or lets every
// render through), so the test decides what runs when; a pause or cancel stops a held render at once, as
// the real driver's chunk flags do. A released render runs the job's script, if any, on the render thread.

#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "exportkit/jobs/track_video_export_stop_signals.h"
#include "exportkit/models/track_video_export_failure.h"
#include "exportkit/render/track_video_chunked_renderer.h"

namespace quorvane::testing {

class FakeChunkedRenderer final : public exportkit::TrackVideoChunkedRenderer {
 public:
  using Script = std::function<channels::ChannelMap(const channels::ChannelMap& arguments,
                                                    const exportkit::TrackVideoChunkedRenderCallbacks& callbacks)>;

  // Renders of this job run the script once released (a throwing script fails the render).
  void script(const std::string& jobId, Script script) {
    std::lock_guard lock(mutex_);
    scripts_[jobId] = std::move(script);
  }
  // Unscripted renders write a small file at their output path, for tests that follow the file on.
  void writeOutputFiles() {
    std::lock_guard lock(mutex_);
    writeOutputs_ = true;
  }
  // Lets the job's held render (and its next ones) go on.
  void release(const std::string& jobId) {
    {
      std::lock_guard lock(mutex_);
      released_.insert(jobId);
    }
    changed_.notify_all();
  }
  // Every render goes on at once from now on.
  void releaseAll() {
    {
      std::lock_guard lock(mutex_);
      releaseAll_ = true;
    }
    changed_.notify_all();
  }
  // The job ids of the renders started so far, in order.
  std::vector<std::string> started() const {
    std::lock_guard lock(mutex_);
    return started_;
  }
  // Jobs whose render is held right now.
  bool isHolding(const std::string& jobId) const {
    std::lock_guard lock(mutex_);
    return holding_.contains(jobId);
  }

  channels::ChannelMap renderChunked(const channels::ChannelMap& arguments, std::int64_t,
                                     const exportkit::TrackVideoChunkedRenderCallbacks& callbacks) override {
    const std::string jobId = *arguments.find("jobId")->asString();
    auto chunkFlag = std::make_shared<exportkit::TrackVideoExportCancellationFlag>();
    const auto wake = [this] {
      { std::lock_guard lock(mutex_); }
      changed_.notify_all();
    };
    chunkFlag->setCancellationHandler(wake);
    if (callbacks.cancellationFlag) callbacks.cancellationFlag->setCancellationHandler(wake);
    {
      std::lock_guard lock(mutex_);
      started_.push_back(jobId);
    }
    if (callbacks.onChunkActivated) callbacks.onChunkActivated(chunkFlag);
    const auto stopped = [&] { return chunkFlag->isCancelled() || callbacks.isCancelled(); };
    Script script;
    {
      std::unique_lock lock(mutex_);
      holding_.insert(jobId);
      changed_.wait(lock, [&] { return releaseAll_ || released_.contains(jobId) || stopped(); });
      holding_.erase(jobId);
      if (scripts_.contains(jobId)) script = scripts_[jobId];
    }
    if (stopped()) exportkit::throwIfInterrupted(callbacks.isCancelled, callbacks.isPauseRequested);
    if (chunkFlag->isCancelled()) throw exportkit::TrackVideoExportFailure::cancelled();
    if (script) return script(arguments, callbacks);
    const ChannelValue* output = arguments.find("outputPath");
    bool write = false;
    {
      std::lock_guard lock(mutex_);
      write = writeOutputs_;
    }
    if (write && output != nullptr && output->asString() != nullptr) {
      std::ofstream(*output->asString(), std::ios::binary) << "rendered video";
    }
    return channels::ChannelMap{{"path", output != nullptr ? *output : channels::ChannelValue("/exports/out.mp4")},
                                {"fileName", "out.mp4"},
                                {"mimeType", "video/mp4"},
                                {"fileSizeBytes", std::int64_t{0}},
                                {"savedToPhotos", false}};
  }

  channels::ChannelMap saveToPhotos(const channels::ChannelMap& result) override { return result; }

 private:
  using ChannelValue = channels::ChannelValue;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Script> scripts_;
  std::set<std::string> released_;
  std::set<std::string> holding_;
  std::vector<std::string> started_;
  bool releaseAll_ = false;
  bool writeOutputs_ = false;
};

}  // namespace quorvane::testing
