#pragma once

#include <cstddef>
#include <filesystem>
#include <list>
#include <mutex>

#include "exportkit/media/ffmpeg_objects.h"

namespace quorvane::exportkit {

// A few opened demuxers kept between calls, so that reading a long file window by window does not parse its
// header again for every window. A caller takes a demuxer for its own use and gives it back when done; two
// callers never share one. A file whose size or modification time changed is opened anew.
class DemuxerCache {
 public:
  explicit DemuxerCache(std::size_t capacity) : capacity_(capacity) {}

  // The cache the session-audio decoder uses.
  static DemuxerCache& shared();

  // A cached demuxer for the file, or a newly opened one (openMediaInput's failures pass through).
  FormatInput take(const std::filesystem::path& path);
  // Keeps the demuxer for the next caller, dropping the least recently returned one beyond the capacity.
  void giveBack(const std::filesystem::path& path, FormatInput demuxer);

  std::size_t size() const;

 private:
  struct Identity {
    std::filesystem::path path;
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified;
    bool operator==(const Identity&) const = default;
  };
  struct Entry {
    Identity identity;
    FormatInput demuxer;
  };
  static Identity identify(const std::filesystem::path& path);

  std::size_t capacity_;
  mutable std::mutex mutex_;
  std::list<Entry> entries_;  // most recently returned first
};

// Takes a demuxer from a cache and gives it back when it goes out of scope, unless told to drop it (after a
// failure its read position and state are not worth keeping).
class DemuxerLease {
 public:
  DemuxerLease(DemuxerCache& cache, std::filesystem::path path)
      : cache_(cache), path_(std::move(path)), demuxer_(cache_.take(path_)) {}
  ~DemuxerLease() {
    if (keep_ && demuxer_) cache_.giveBack(path_, std::move(demuxer_));
  }
  DemuxerLease(const DemuxerLease&) = delete;
  DemuxerLease& operator=(const DemuxerLease&) = delete;

  AVFormatContext& operator*() const { return *demuxer_; }
  AVFormatContext* get() const { return demuxer_.get(); }
  AVFormatContext* operator->() const { return demuxer_.get(); }
  void keep() { keep_ = true; }

 private:
  DemuxerCache& cache_;
  std::filesystem::path path_;
  FormatInput demuxer_;
  bool keep_ = false;
};

}  // namespace quorvane::exportkit
