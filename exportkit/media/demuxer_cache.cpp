/*
 * Lends out opened demuxers by removing them from a mutex-guarded list and puts returned ones at
 * its front, while file checks, opening and closing happen outside the lock.
 */
#include "exportkit/media/demuxer_cache.h"

#include "exportkit/media/media_input.h"

namespace quorvane::exportkit {

DemuxerCache& DemuxerCache::shared() {
  static DemuxerCache cache(4);
  return cache;
}

DemuxerCache::Identity DemuxerCache::identify(const std::filesystem::path& path) {
  // Passing the error code keeps these calls from throwing; a failed one yields a fixed fallback
  // value instead.
  std::error_code error;
  Identity identity{path, std::filesystem::file_size(path, error), {}};
  identity.modified = std::filesystem::last_write_time(path, error);
  return identity;
}

FormatInput DemuxerCache::take(const std::filesystem::path& path) {
  const Identity identity = identify(path);
  {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->identity == identity) {
        FormatInput demuxer = std::move(it->demuxer);
        entries_.erase(it);
        return demuxer;
      }
    }
  }
  return openMediaInput(path);
}

void DemuxerCache::giveBack(const std::filesystem::path& path, FormatInput demuxer) {
  if (capacity_ == 0) return;
  Entry entry{identify(path), std::move(demuxer)};
  std::list<Entry> dropped;  // closed outside the lock
  // Declared after `dropped`, so it is destroyed first and the mutex is free before evicted
  // demuxers close.
  std::lock_guard lock(mutex_);
  // One file may have several entries; at capacity 4, a fifth return evicts the back one.
  entries_.push_front(std::move(entry));
  while (entries_.size() > capacity_) dropped.splice(dropped.end(), entries_, std::prev(entries_.end()));
}

std::size_t DemuxerCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace quorvane::exportkit
