#pragma once

// How the local layout library and the account's cloud copy are combined: per preset, per default field,
// with tombstones for deletions. Pure functions apart from their log lines.

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/features/overlay_layouts/data/video_layout_cloud_store.h"
#include "core/platform/sync/sync_merge.h"
#include "core/platform/sync/sync_mutation_log.h"

namespace quorvane::overlay_layouts {

// A push never grows the cloud copy beyond this many presets.
inline constexpr std::size_t kCloudVideoLayoutPresetCap = 20;
// Tombstones older than this (relative to the stamp of a push) are forgotten.
inline constexpr std::int64_t kVideoLayoutTombstoneMaxAgeMicros = 90LL * 24 * 3600 * 1000 * 1000;

inline constexpr const char* kLandscapeLayoutIdField = "landscapeLayoutId";
inline constexpr const char* kPortraitLayoutIdField = "portraitLayoutId";

// The per-preset three-way merge: JSON key by key, conflicts keep the local value.
const sync::SyncItemMerge<SessionVideoLayoutDocumentPtr>& videoLayoutPresetMerge();

// The presets the local copy holds once it takes over the cloud snapshot: the cloud's in its order, dirty
// local presets in place of (or after) them, local-only presets the cloud never deleted kept, and the
// local deletions left out.
std::vector<SessionVideoLayoutDocumentPtr> localAdoptionList(const CloudVideoLayoutLibrarySnapshot& cloud,
                                                             const SessionVideoLayoutLibrary& local,
                                                             const std::set<std::string>& dirty,
                                                             const std::map<std::string, DateTime>& deleted);

// The update a push hands to the cloud transaction: the snapshot to write, or none when there is nothing
// to write (no cloud copy and nothing local).
std::optional<CloudVideoLayoutLibrarySnapshot> pushMergeVideoLayoutLibrary(
    const std::optional<CloudVideoLayoutLibrarySnapshot>& cloud, const SessionVideoLayoutLibrary& local,
    const sync::SyncMutationLog& log, DateTime pushTime);

}  // namespace quorvane::overlay_layouts
