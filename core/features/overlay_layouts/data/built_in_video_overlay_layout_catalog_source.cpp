/*
 * Loads the built-in overlay layouts listed in a manifest, with reader_ supplying the text of the
 * manifest and of each asset. Entries are handled one after another in manifest order: checked,
 * read, parsed, decoded, then stored under the manifest's slug and orientation. An entry that
 * fails a step is skipped, so one bad asset does not cost the others, and an unreadable manifest
 * gives an empty list.
 */
#include "core/features/overlay_layouts/data/built_in_video_overlay_layout_catalog_source.h"

#include <set>
#include <stdexcept>

#include "core/features/overlay_layouts/data/video_layout_json_codec.h"
#include "core/platform/json/json_text.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/observability/app_observability.h"

namespace quorvane::overlay_layouts {

namespace {

constexpr const char* kLayoutsScope = "video_layouts";
// The manifest is a short list written by us; it is held to the document limits.
constexpr std::size_t kMaxManifestTextBytes = kMaxVideoLayoutDocumentTextBytes;

// An asset path stays inside the bundle: relative, and no segment climbs out.
bool isBundleRelative(std::string_view path) {
  // A leading slash makes a path absolute, and a leading colon marks a Qt resource path.
  if (path.starts_with('/') || path.starts_with(':')) return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    // Whole segments are compared, so "a/../b" is rejected while "a..b/c" passes.
    if (path.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

struct ManifestEntry {
  std::string slug;
  std::string asset;
  VideoOverlayLayoutOrientation orientation;
};

std::optional<ManifestEntry> readEntry(const Json& entry) {
  auto slug = jsonNonEmptyText(jsonMemberOrNull(entry, "slug"));
  auto asset = jsonNonEmptyText(jsonMemberOrNull(entry, "asset"));
  const std::string* orientationName = jsonText(jsonMemberOrNull(entry, "orientation"));
  // All three fields are required, and the path is checked here, before load hands it to the
  // reader.
  if (!slug || !asset || orientationName == nullptr || !isBundleRelative(*asset)) return std::nullopt;
  const auto orientation = videoOverlayLayoutOrientationFromWireName(*orientationName);
  if (!orientation) return std::nullopt;
  return ManifestEntry{std::move(*slug), std::move(*asset), *orientation};
}

// The arguments are taken by value so that the coroutine owns them while the recording is awaited.
QCoro::Task<void> recordEntryFailure(std::string reason, std::string message, ManifestEntry entry) {
  auto recording = AppObservability::recordNonFatal(std::make_exception_ptr(std::runtime_error(message)),
                                            StackTrace{"AssetBuiltInVideoOverlayLayoutCatalogSource.load"},
                                            std::move(reason), kLayoutsScope, std::nullopt,
                                            LogFields{{"slug", entry.slug}, {"asset_path", entry.asset}});
  co_await std::move(recording);
}

}  // namespace

QCoro::Task<BuiltInVideoOverlayLayouts> AssetBuiltInVideoOverlayLayoutCatalogSource::load() const {
  auto kept = std::make_shared<std::vector<BuiltInVideoOverlayLayout>>();
  const std::optional<std::string> text = reader_(manifestPath_);
  std::optional<Json> manifest;
  // The size is checked before parsing, and the depth limit bounds nesting. Missing, oversized and
  // unparsable text all leave the manifest empty and share the report below.
  if (text && text->size() <= kMaxManifestTextBytes) manifest = parseJsonText(*text, kMaxVideoLayoutJsonDepth);
  if (!manifest) {
    auto recording = AppObservability::recordNonFatal(
        std::make_exception_ptr(std::runtime_error("The built-in layout manifest could not be read.")),
        StackTrace{"AssetBuiltInVideoOverlayLayoutCatalogSource.load"}, "builtin_layout_manifest_load_failed",
        kLayoutsScope, std::nullopt, LogFields{{"manifest_path", manifestPath_}});
    co_await std::move(recording);
    co_return kept;
  }
  const Json& layouts = jsonMemberOrNull(*manifest, "layouts");
  // A missing or non-array "layouts" counts as 0 entries, which gives an empty list without a
  // failure record.
  const std::size_t listed = layouts.is_array() ? layouts.size() : 0;
  std::set<std::string> slugs;
  for (std::size_t i = 0; i < listed; ++i) {
    const Json& element = layouts[i];
    // Elements that are not objects are passed over without a warning, but still count in the
    // listed total logged at the end.
    if (!element.is_object()) continue;
    const auto entry = readEntry(element);
    if (!entry) {
      AppLog::of(kLayoutsScope).warning("Skipped malformed built-in layout manifest entry.");
      continue;
    }
    const std::optional<std::string> assetText = reader_(entry->asset);
    // An asset that cannot be read and one that cannot be parsed both end up empty here and are
    // recorded under the same reason.
    const std::optional<Json> parsed = assetText ? parseVideoLayoutDocumentText(*assetText) : std::nullopt;
    if (!parsed) {
      auto recording = recordEntryFailure("builtin_layout_asset_load_failed",
                                          "Built-in layout asset could not be read: " + entry->asset, *entry);
      co_await std::move(recording);
      continue;
    }
    auto document = decodeVideoLayoutDocument(*parsed);
    if (!document) {
      auto recording = recordEntryFailure("builtin_layout_asset_undecodable",
                                          "Built-in layout asset was undecodable: " + entry->asset, *entry);
      co_await std::move(recording);
      continue;
    }
    // A slug is claimed only after its document decodes, so a broken entry does not block a later
    // good one with the same slug. Among good duplicates the first wins.
    if (!slugs.insert(entry->slug).second) continue;
    BuiltInVideoOverlayLayout layout{entry->slug, entry->orientation, nullptr};
    // The layout is built first because its id() supplies the document's id. The manifest's
    // orientation replaces the one in the asset, so the two cannot disagree.
    layout.document = document->copyWith({.id = layout.id(), .orientation = entry->orientation});
    kept->push_back(std::move(layout));
  }
  // With five listed elements of which three were kept, this logs "entries=3/5"; the gap includes
  // duplicates, which are not reported on their own.
  AppLog::of(kLayoutsScope)
      .info("Loaded built-in layout catalog: entries=" + std::to_string(kept->size()) + "/" + std::to_string(listed) +
            ".");
  co_return kept;
}

}  // namespace quorvane::overlay_layouts
