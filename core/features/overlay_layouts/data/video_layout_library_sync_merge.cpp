/*
 * Combines a device's layout library with the account's cloud snapshot in both directions: one
 * function builds the preset list a device adopts, the other builds the snapshot a push writes.
 * Both start from the cloud's presets and lay local ones over them, using the dirty and deleted
 * ids to tell a real edit from a stale copy. The push also carries tombstones forward, picks the
 * stamp, applies the preset cap and settles the two default layout ids. Inputs are not modified;
 * results are new lists that share the unchanged documents by pointer.
 */
#include "core/features/overlay_layouts/data/video_layout_library_sync_merge.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/features/overlay_layouts/data/video_layout_json_codec.h"
#include "core/features/overlay_layouts/domain/overlay_layout_logs.h"

namespace quorvane::overlay_layouts {

namespace {

// Presets keyed by id in list order; replacing one keeps its place.
class OrderedPresets {
 public:
  // Duplicate ids collapse here: the first occurrence fixes the place, the last one supplies the
  // document.
  explicit OrderedPresets(const std::vector<SessionVideoLayoutDocumentPtr>& presets) {
    for (const auto& preset : presets) put(preset);
  }
  bool contains(const std::string& id) const { return index_.contains(id); }
  // Throws for an unknown id, so check contains() first. The reference may dangle after a later
  // put() or removeIf().
  const SessionVideoLayoutDocumentPtr& at(const std::string& id) const { return list_[index_.at(id)]; }
  void put(const SessionVideoLayoutDocumentPtr& preset) {
    if (auto found = index_.find(preset->id); found != index_.end()) {
      list_[found->second] = preset;
      return;
    }
    index_.emplace(preset->id, list_.size());
    list_.push_back(preset);
  }
  template <typename Pred>
  void removeIf(Pred pred) {
    // Erasing shifts later presets, so the index is rebuilt: with a, b, c and a removed, b moves
    // from position 1 to 0 and its old entry would point at c.
    std::erase_if(list_, [&](const auto& preset) { return pred(preset->id); });
    index_.clear();
    for (std::size_t i = 0; i < list_.size(); ++i) index_.emplace(list_[i]->id, i);
  }
  const std::vector<SessionVideoLayoutDocumentPtr>& list() const { return list_; }

 private:
  std::vector<SessionVideoLayoutDocumentPtr> list_;
  std::unordered_map<std::string, std::size_t> index_;
};

// Chooses which presets survive the cap. Those already in the cloud all stay, even if they alone
// exceed it; additions fill what room is left, dirty ones first. With 18 from the cloud, 1 dirty
// and 3 other additions, the dirty one and the newest other make 20, and two are dropped.
std::vector<SessionVideoLayoutDocumentPtr> cappedPresets(const std::vector<SessionVideoLayoutDocumentPtr>& merged,
                                                         const OrderedPresets& cloud,
                                                         const std::set<std::string>& dirty) {
  std::unordered_set<std::string> kept;
  std::vector<SessionVideoLayoutDocumentPtr> dirtyAdditions;
  std::vector<SessionVideoLayoutDocumentPtr> otherAdditions;
  for (const auto& preset : merged) {
    if (cloud.contains(preset->id)) kept.insert(preset->id);
    else if (dirty.contains(preset->id)) dirtyAdditions.push_back(preset);
    else otherAdditions.push_back(preset);
  }
  const std::size_t cloudOrigin = kept.size();
  // Equal times compare false both ways, as sorting requires; the stable sort then leaves such
  // presets in list order.
  const auto newestFirst = [](const auto& a, const auto& b) { return a->updatedAt > b->updatedAt; };
  std::stable_sort(dirtyAdditions.begin(), dirtyAdditions.end(), newestFirst);
  std::stable_sort(otherAdditions.begin(), otherAdditions.end(), newestFirst);
  for (const auto* group : {&dirtyAdditions, &otherAdditions}) {
    for (const auto& preset : *group) {
      if (kept.size() >= kCloudVideoLayoutPresetCap) break;
      kept.insert(preset->id);
    }
  }
  videoLayoutSyncLog().warning(
      "Merged layout library exceeds the cloud cap; dropped local additions that do not fit — cloud presets are never "
      "dropped (merged=" +
      std::to_string(merged.size()) + " cloudOrigin=" + std::to_string(cloudOrigin) +
      " cap=" + std::to_string(kCloudVideoLayoutPresetCap) + ")");
  // Walking the merged list again keeps its order, so the date sorting decides only who stays, not
  // where.
  std::vector<SessionVideoLayoutDocumentPtr> result;
  for (const auto& preset : merged) {
    if (kept.contains(preset->id)) result.push_back(preset);
  }
  return result;
}

}  // namespace

const sync::SyncItemMerge<SessionVideoLayoutDocumentPtr>& videoLayoutPresetMerge() {
  static const sync::SyncItemMerge<SessionVideoLayoutDocumentPtr> merge(
      "video_layout_sync", [](const SessionVideoLayoutDocumentPtr& d) { return encodeVideoLayoutDocument(*d); },
      [](const Json& json) -> std::optional<SessionVideoLayoutDocumentPtr> {
        // A null document becomes an empty optional, so the merge sees a failed decode rather than
        // a null pointer.
        auto decoded = decodeVideoLayoutDocument(json);
        if (!decoded) return std::nullopt;
        return decoded;
      });
  return merge;
}

std::vector<SessionVideoLayoutDocumentPtr> localAdoptionList(const CloudVideoLayoutLibrarySnapshot& cloud,
                                                             const SessionVideoLayoutLibrary& local,
                                                             const std::set<std::string>& dirty,
                                                             const std::map<std::string, DateTime>& deleted) {
  OrderedPresets presets(cloud.library->presets);
  std::unordered_set<std::string> cloudIds;
  for (const auto& preset : cloud.library->presets) cloudIds.insert(preset->id);
  for (const auto& preset : local.presets) {
    if (deleted.contains(preset->id)) continue;
    if (dirty.contains(preset->id)) {
      presets.put(preset);
      continue;
    }
    // The preset is not dirty here, so a cloud copy is taken as current and a tombstone as a
    // deletion made elsewhere; either one outweighs the local copy.
    if (cloudIds.contains(preset->id) || cloud.tombstones.contains(preset->id)) continue;
    presets.put(preset);
  }
  // The loop skipped only local copies; this also takes out cloud presets whose local deletion is
  // still in the given map.
  presets.removeIf([&](const std::string& id) { return deleted.contains(id); });
  return presets.list();
}

std::optional<CloudVideoLayoutLibrarySnapshot> pushMergeVideoLayoutLibrary(
    const std::optional<CloudVideoLayoutLibrarySnapshot>& cloud, const SessionVideoLayoutLibrary& local,
    const sync::SyncMutationLog& log, DateTime pushTime) {
  const std::vector<SessionVideoLayoutDocumentPtr> noPresets;
  // Stays as the cloud had it, while the copy below is changed; later steps compare against it to
  // find additions.
  const OrderedPresets cloudPresets(cloud ? cloud->library->presets : noPresets);
  OrderedPresets presets = cloudPresets;
  const std::set<std::string> dirty(log.dirty().begin(), log.dirty().end());
  const auto& bases = log.bases();
  std::map<std::string, DateTime> tombstones = cloud ? cloud->tombstones : std::map<std::string, DateTime>{};

  for (const auto& preset : local.presets) {
    if (dirty.contains(preset->id)) {
      // A three-way merge needs both a recorded base and a cloud copy. Without either, the local
      // edit goes in whole, even over a tombstone.
      auto base = bases.find(preset->id);
      if (cloudPresets.contains(preset->id) && base != bases.end()) {
        presets.put(videoLayoutPresetMerge().merge(base->second, preset->id, preset, cloudPresets.at(preset->id)));
      } else {
        presets.put(preset);
      }
      continue;
    }
    if (cloudPresets.contains(preset->id) || tombstones.contains(preset->id)) continue;
    presets.put(preset);
  }

  for (const auto& [id, at] : log.deleted()) tombstones[id] = at;
  presets.removeIf([&](const std::string& id) { return log.deleted().contains(id); });
  // A dirty preset still listed was edited and not deleted locally, so its tombstone is lifted;
  // otherwise other devices would drop it as deleted. This must follow the removal above, or fresh
  // deletions could lose their tombstones.
  for (const auto& preset : presets.list()) {
    if (dirty.contains(preset->id)) tombstones.erase(preset->id);
  }

  bool changed = !log.dirty().empty() || !log.fields().empty() || !log.deleted().empty();
  // A local preset the cloud lacks counts as a change even when the log is empty.
  for (const auto& preset : presets.list()) changed = changed || !cloudPresets.contains(preset->id);

  DateTime stamp = pushTime;
  if (changed) {
    stamp = sync::mergedDocumentStamp(pushTime, cloud ? std::optional<DateTime>(cloud->updatedAt) : std::nullopt);
  } else if (cloud && cloud->updatedAt.isAfter(pushTime)) {
    stamp = cloud->updatedAt;
  }

  // Age is measured from the chosen stamp, so this comes after it. A tombstone exactly 90 days old
  // is still kept.
  std::erase_if(tombstones, [&](const auto& entry) {
    return stamp.microsecondsSinceEpoch() - entry.second.microsecondsSinceEpoch() > kVideoLayoutTombstoneMaxAgeMicros;
  });

  if (!cloud && presets.list().empty() && tombstones.empty() && !local.landscapeLayoutId && !local.portraitLayoutId) {
    return std::nullopt;
  }

  std::vector<SessionVideoLayoutDocumentPtr> merged = presets.list();
  if (merged.size() > kCloudVideoLayoutPresetCap) merged = cappedPresets(merged, cloudPresets, dirty);

  const auto scalars = sync::SyncScalarMerge::fromFields(log.fields());
  // No snapshot at all is passed on as absent, distinct from a snapshot whose default is unset.
  const auto remoteOf = [&](const std::optional<std::string> SessionVideoLayoutLibrary::*field) {
    return cloud ? sync::SyncFieldValue<std::string>::of(cloud->library.get()->*field)
                 : sync::SyncFieldValue<std::string>::absent();
  };
  auto library = std::make_shared<SessionVideoLayoutLibrary>();
  library->presets = std::move(merged);
  library->landscapeLayoutId = scalars.resolve(remoteOf(&SessionVideoLayoutLibrary::landscapeLayoutId),
                                               kLandscapeLayoutIdField, local.landscapeLayoutId);
  library->portraitLayoutId = scalars.resolve(remoteOf(&SessionVideoLayoutLibrary::portraitLayoutId),
                                              kPortraitLayoutIdField, local.portraitLayoutId);
  // The library holds milliseconds, while the snapshot keeps the full stamp.
  library->updatedAt = stamp.millisecondsSinceEpoch();
  return CloudVideoLayoutLibrarySnapshot{std::move(library), stamp, std::move(tombstones)};
}

}  // namespace quorvane::overlay_layouts
