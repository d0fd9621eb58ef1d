/*
 * Holds the library of layout presets and the built-in catalogue for a page, and carries out
 * creating, duplicating, renaming, deleting and choosing defaults. Library values are treated as
 * immutable snapshots: an action takes the current one, builds a changed copy and hands it to
 * save(), which publishes it in memory before writing it to the repository. Changes also arrive
 * from the repository through a watch that replaces the same snapshot. Expected refusals come back
 * as result values, while an exception thrown by a repository call passes to whoever awaits the
 * task. Both sources start out empty, so queries work before load() has finished but find nothing
 * until data arrives.
 */
#include "core/features/overlay_layouts/presentation/video_layouts_view_model.h"

#include <QString>
#include <algorithm>
#include <utility>

#include "core/features/overlay_layouts/domain/default_video_overlay_layouts.h"
#include "core/features/overlay_layouts/domain/overlay_layout_logs.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/time/clock.h"

namespace quorvane::overlay_layouts {

namespace {

const AppLogger& managerLog() { return AppLog::of("video_layout_manager"); }

std::int64_t nowMs() { return Clock::current().nowMs(); }

}  // namespace

VideoLayoutsViewModel::VideoLayoutsViewModel(VideoLayoutLibraryRepository::Ptr repository,
                                             BuiltInVideoOverlayLayoutCatalogSource::Ptr catalogSource,
                                             QObject* parent)
    : QObject(parent),
      repository_(std::move(repository)),
      catalogSource_(std::move(catalogSource)),
      library_(SessionVideoLayoutLibrary::empty()),
      builtIns_(std::make_shared<const std::vector<BuiltInVideoOverlayLayout>>()) {
  // The callback captures this, so the subscription in watch_ must not outlive the object.
  watch_ = repository_->watchLibrary([this](const SessionVideoLayoutLibraryPtr& library) {
    if (isDisposed_) return;
    library_ = library;
    notify();
  });
}

VideoLayoutsViewModel::~VideoLayoutsViewModel() = default;

void VideoLayoutsViewModel::notify() {
  if (!isDisposed_) emit changed();
}

// The flag is set first, so a library update that arrives while the watch is being released is
// ignored. Afterwards changed is no longer emitted and its receivers are disconnected.
void VideoLayoutsViewModel::dispose() {
  isDisposed_ = true;
  watch_.reset();
  disconnect(this, &VideoLayoutsViewModel::changed, nullptr, nullptr);
}

// Members are used after each co_await, so the view model must stay alive until the task ends,
// even when it has been disposed.
QCoro::Task<void> VideoLayoutsViewModel::load() {
  isLoading_ = true;
  notify();
  std::exception_ptr failure;
  try {
    // Both calls are made before either is awaited, so the two loads can overlap instead of
    // running one after the other.
    auto libraryLoading = repository_->loadLibrary();
    auto catalogueLoading = catalogSource_->load();
    auto library = co_await std::move(libraryLoading);
    auto builtIns = co_await std::move(catalogueLoading);
    // Assigned only after both loads have succeeded; if the catalogue load throws, the library
    // held so far stays in place.
    library_ = std::move(library);
    // A null catalogue keeps the previous one, so builtIns_ can be dereferenced without a check.
    if (builtIns) builtIns_ = std::move(builtIns);
    managerLog().info("Layout manager loaded", {{"presets", static_cast<std::int64_t>(library_->presets.size())},
                                                {"builtIns", static_cast<std::int64_t>(builtIns_->size())}});
  } catch (...) {
    // Kept and rethrown at the end, so that the loading flag is cleared and announced on failure
    // as well.
    failure = std::current_exception();
  }
  isLoading_ = false;
  notify();
  if (failure) std::rethrow_exception(failure);
}

// Gives the stored default only if it can be used now: the layout must exist and have the asked
// orientation. The stored id is left as it is, so a built-in default reads as unset before the
// catalogue has loaded and appears once it has.
std::optional<std::string> VideoLayoutsViewModel::defaultLayoutIdFor(VideoOverlayLayoutOrientation orientation) const {
  const auto& id = library_->defaultLayoutIdFor(orientation);
  if (!id) return std::nullopt;
  if (BuiltInVideoOverlayLayout::isBuiltInId(*id)) {
    return hasBuiltIn(*id, orientation) ? id : std::nullopt;
  }
  const auto preset = library_->presetById(id);
  return preset && preset->orientation == orientation ? id : std::nullopt;
}

bool VideoLayoutsViewModel::hasBuiltIn(const std::string& id, VideoOverlayLayoutOrientation orientation) const {
  return std::ranges::any_of(*builtIns_, [&](const auto& layout) {
    return layout.id() == id && layout.orientation == orientation;
  });
}

SessionVideoLayoutDocumentPtr VideoLayoutsViewModel::builtInDocument(const std::string& id) const {
  for (const auto& layout : *builtIns_) {
    if (layout.id() == id) return layout.document;
  }
  return nullptr;
}

// Replaces library_ and notifies before the write, so the page shows the change without waiting
// for storage. A QCoro task runs at once up to its first suspension, so library_ is already new
// when the call returns. Callers must therefore not await between taking their snapshot and
// calling save(), or a change made meanwhile would be overwritten.
QCoro::Task<void> VideoLayoutsViewModel::save(SessionVideoLayoutLibraryPtr library) {
  library_ = library->copyWith({.updatedAt = nowMs()});
  notify();
  auto saving = repository_->saveLibrary(library_);
  co_await std::move(saving);
}

QCoro::Task<VideoLayoutsPresetCreation> VideoLayoutsViewModel::createPreset(std::string name,
                                                                           VideoOverlayLayoutOrientation orientation) {
  return duplicatePreset(std::nullopt, std::move(name), orientation);
}

// Without a source id the copy starts from the default layout of the orientation, landscape if
// none is given. The strings are taken by value because the coroutine still reads them after its
// caller has moved on.
QCoro::Task<VideoLayoutsPresetCreation> VideoLayoutsViewModel::duplicatePreset(
    std::optional<std::string> sourceId, std::string name, std::optional<VideoOverlayLayoutOrientation> orientation) {
  // Checked before the source is looked up, so a full library answers limitReached even for an
  // unknown id.
  if (!canAddPreset()) co_return VideoLayoutsPresetCreation{VideoLayoutsActionResult::limitReached, std::nullopt};
  SessionVideoLayoutDocumentPtr source;
  if (!sourceId) {
    source = defaultVideoOverlayLayoutFor(orientation.value_or(VideoOverlayLayoutOrientation::landscape));
  } else if (BuiltInVideoOverlayLayout::isBuiltInId(*sourceId)) {
    source = builtInDocument(*sourceId);
  } else {
    source = library_->presetById(sourceId);
  }
  if (!source) co_return VideoLayoutsPresetCreation{VideoLayoutsActionResult::notFound, std::nullopt};

  const auto current = library_;
  // The id is built from the current time in microseconds, and the callback reports whether a
  // candidate is already used by a preset.
  const std::string id = uniqueTimeId("layout-", Clock::current().nowMicros(),
                                      [&](const std::string& candidate) { return current->presetById(candidate) != nullptr; });
  auto preset = source->copyWith(
      {.id = id, .name = name, .updatedAt = nowMs(), .orientation = orientation.value_or(source->orientation)});
  auto presets = current->presets;
  presets.push_back(preset);
  auto saving = save(current->copyWith({.presets = std::move(presets)}));
  co_await std::move(saving);
  managerLog().info(std::string("Preset ") + (sourceId ? "duplicated" : "created") +
                    ": source=" + sourceId.value_or("default") + " new=" + id +
                    " orientation=" + std::string(wireName(preset->orientation)));
  co_return VideoLayoutsPresetCreation{VideoLayoutsActionResult::done, id};
}

QCoro::Task<VideoLayoutsActionResult> VideoLayoutsViewModel::renamePreset(std::string presetId, std::string name) {
  const auto current = library_;
  const auto preset = current->presetById(presetId);
  if (!preset) co_return VideoLayoutsActionResult::notFound;
  const std::string trimmed = QString::fromStdString(name).trimmed().toStdString();
  // An empty or unchanged name counts as done without a save, so updatedAt does not move: "  Race
  // " for a preset named "Race" changes nothing.
  if (trimmed.empty() || trimmed == preset->name) co_return VideoLayoutsActionResult::done;
  auto renamed = preset->copyWith({.name = trimmed, .updatedAt = nowMs()});
  auto presets = current->presets;
  for (auto& entry : presets) {
    // Swaps the pointer in the copied list; older snapshots keep the document with the old name.
    if (entry->id == presetId) entry = renamed;
  }
  auto saving = save(current->copyWith({.presets = std::move(presets)}));
  co_await std::move(saving);
  co_return VideoLayoutsActionResult::done;
}

QCoro::Task<VideoLayoutsActionResult> VideoLayoutsViewModel::deletePreset(std::string presetId) {
  const auto current = library_;
  if (!current->presetById(presetId)) co_return VideoLayoutsActionResult::notFound;
  auto presets = current->presets;
  std::erase_if(presets, [&](const auto& preset) { return preset->id == presetId; });
  // An unset default compares unequal to any id. A default that named the deleted preset is
  // cleared in the same save, so no snapshot points to a preset that is gone.
  const bool wasLandscape = current->landscapeLayoutId == presetId;
  const bool wasPortrait = current->portraitLayoutId == presetId;
  auto saving = save(current->copyWith(
      {.presets = std::move(presets), .clearLandscapeLayoutId = wasLandscape, .clearPortraitLayoutId = wasPortrait}));
  co_await std::move(saving);
  managerLog().info("Preset deleted: " + presetId + " (wasLandscapeDefault=" + logFlagText(wasLandscape) +
                    " wasPortraitDefault=" + logFlagText(wasPortrait) + ")");
  co_return VideoLayoutsActionResult::done;
}

// No layout id means going back to the standard default. An id that is not found is refused before
// anything is saved.
QCoro::Task<VideoLayoutsActionResult> VideoLayoutsViewModel::selectDefault(VideoOverlayLayoutOrientation orientation,
                                                                          std::optional<std::string> layoutId) {
  const auto current = library_;
  if (layoutId) {
    const bool known = BuiltInVideoOverlayLayout::isBuiltInId(*layoutId) ? hasBuiltIn(*layoutId, orientation)
                                                                          : current->presetById(layoutId) != nullptr;
    if (!known) co_return VideoLayoutsActionResult::notFound;
  }
  const bool portrait = orientation == VideoOverlayLayoutOrientation::portrait;
  // An empty id in the changes would read as "leave as it is", so clearing needs its own flag.
  // Just one of the two takes effect, and the other orientation's default is not touched.
  SessionVideoLayoutLibrary::Changes changes;
  if (portrait) {
    changes.portraitLayoutId = layoutId;
    changes.clearPortraitLayoutId = !layoutId;
  } else {
    changes.landscapeLayoutId = layoutId;
    changes.clearLandscapeLayoutId = !layoutId;
  }
  auto saving = save(current->copyWith(std::move(changes)));
  co_await std::move(saving);
  managerLog().info("Default layout changed: orientation=" + std::string(wireName(orientation)) +
                    " layout=" + layoutId.value_or("default"));
  co_return VideoLayoutsActionResult::done;
}

}  // namespace quorvane::overlay_layouts
