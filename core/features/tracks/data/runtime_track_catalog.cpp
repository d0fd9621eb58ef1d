/*
 * Keeps the track list and its layout index together in one snapshot that is not changed once
 * published. A replacement builds the next snapshot aside and swaps the pointer under the mutex; a
 * lookup copies the pointer under the same mutex and then searches without holding it. An old
 * snapshot lives until its last reader lets go.
 */
#include "core/features/tracks/data/runtime_track_catalog.h"

namespace quorvane {

namespace {

// The zero character keeps pairs apart that would otherwise join to the same text, such as "ab"
// with "c" and "a" with "bc".
std::string layoutKey(const std::string& trackId, const std::string& layoutId) {
  std::string key = trackId;
  key += '\0';
  key += layoutId;
  return key;
}

// A failed lookup, passed in as null, stays none. A track without a layout id gets an empty one
// here.
std::optional<CatalogTrackLayout> asCatalogLayout(const TestTrackPtr& track) {
  if (!track) return std::nullopt;
  return CatalogTrackLayout{track->id, track->name, track->layoutId.value_or(std::string()), track->layoutName};
}

}  // namespace

// Starting from an empty snapshot means contents_ is never null, so lookups before the first
// replacement simply find nothing.
RuntimeTrackCatalog::RuntimeTrackCatalog() : contents_(std::make_shared<const Contents>()) {}

RuntimeTrackCatalog::~RuntimeTrackCatalog() = default;

std::shared_ptr<RuntimeTrackCatalog> RuntimeTrackCatalog::shared() {
  static const auto catalog = std::make_shared<RuntimeTrackCatalog>();
  return catalog;
}

std::shared_ptr<const RuntimeTrackCatalog::Contents> RuntimeTrackCatalog::contents() const {
  std::lock_guard lock(mutex_);
  return contents_;
}

// The list must hold no null pointers, since the entries are dereferenced here and in the venue
// search. Its order matters too: the venue search returns the first match.
void RuntimeTrackCatalog::replaceTracks(std::vector<TestTrackPtr> tracks) {
  auto next = std::make_shared<Contents>();
  next->tracks = std::move(tracks);
  for (const TestTrackPtr& track : next->tracks) {
    if (!track->layoutId || track->layoutId->empty()) continue;
    // try_emplace leaves an existing entry alone, so of two tracks with the same venue and layout
    // the earlier one wins.
    next->byLayout.try_emplace(layoutKey(track->id, *track->layoutId), track);
  }
  {
    std::lock_guard lock(mutex_);
    // The revision is taken from the current snapshot under the same lock as the swap, so two
    // replacements cannot both get the same number. The first one gives 1.
    next->revision = contents_->revision + 1;
    contents_ = std::move(next);
  }
  // Emitted after the lock is released: a directly connected slot that looks up a track locks the
  // same mutex, which is not recursive.
  emit changes();
}

std::vector<TestTrackPtr> RuntimeTrackCatalog::tracks() const { return contents()->tracks; }

TestTrackPtr RuntimeTrackCatalog::trackRecordForId(const std::string& trackId) const {
  // The temporary pointer from contents() lasts to the end of the full expression, so the snapshot
  // outlives the search, and the returned pointer owns its track.
  return firstOfVenue(*contents(), trackId);
}

TestTrackPtr RuntimeTrackCatalog::trackRecordForExactLayout(const std::string& trackId,
                                                            const std::string& layoutId) const {
  return exactLayout(*contents(), trackId, layoutId);
}

// One snapshot for both steps, so a replacement in between cannot mix two lists.
TestTrackPtr RuntimeTrackCatalog::trackRecordForLayout(const std::string& trackId,
                                                       const std::optional<std::string>& layoutId) const {
  const auto current = contents();
  if (layoutId && !layoutId->empty()) {
    if (TestTrackPtr exact = exactLayout(*current, trackId, *layoutId)) return exact;
  }
  return firstOfVenue(*current, trackId);
}

TestTrackPtr RuntimeTrackCatalog::firstOfVenue(const Contents& contents, const std::string& trackId) {
  for (const TestTrackPtr& track : contents.tracks) {
    if (track->id == trackId) return track;
  }
  return nullptr;
}

TestTrackPtr RuntimeTrackCatalog::exactLayout(const Contents& contents, const std::string& trackId,
                                              const std::string& layoutId) {
  const auto found = contents.byLayout.find(layoutKey(trackId, layoutId));
  return found == contents.byLayout.end() ? nullptr : found->second;
}

std::optional<CatalogTrackLayout> RuntimeTrackCatalog::trackForLayout(const std::string& trackId,
                                                                      const std::optional<std::string>& layoutId) const {
  return asCatalogLayout(trackRecordForLayout(trackId, layoutId));
}

std::optional<CatalogTrackLayout> RuntimeTrackCatalog::trackForExactLayout(const std::string& trackId,
                                                                           const std::string& layoutId) const {
  return asCatalogLayout(trackRecordForExactLayout(trackId, layoutId));
}

// Takes its own snapshot, so a revision read beside a separate tracks() call may belong to a
// different list.
std::int64_t RuntimeTrackCatalog::revision() const { return contents()->revision; }

}  // namespace quorvane
