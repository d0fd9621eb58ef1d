/*
 * Holds the working copy of one overlay layout while it is edited and writes it back to the preset
 * library. Widget edits build a new document and end in replaceDocument, which swaps document_ and
 * signals the change. The selection is an index into the widget list and is checked against the
 * current document before a widget is read through it. Saving loads the library afresh and, for
 * the preset that was opened, passes the stored preset, the working copy and baseline_ to a merge.
 */
#include "core/features/overlay_layouts/presentation/video_layout_editor_view_model.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/features/overlay_layouts/data/video_layout_library_sync_merge.h"
#include "core/features/overlay_layouts/presentation/video_layouts_view_model.h"
#include "core/features/overlay_layouts/domain/overlay_layout_logs.h"
#include "core/platform/observability/app_observability.h"
#include "core/platform/time/clock.h"

namespace quorvane::overlay_layouts {

namespace {

// Stands in as the id of the baseline copy; savePresetChanges puts the real preset id in its place
// before merging.
constexpr std::string_view kBaselineId = "editor-baseline";

}  // namespace

// One more than the highest z value, so 2 and 7 give 8. At the largest integer it returns that
// value itself, since adding 1 would overflow; the widget then ties with the highest.
std::int64_t VideoLayoutEditorViewModel::zAbove(const SessionVideoLayoutDocument& document) {
  if (document.widgets.empty()) return 1;
  std::int64_t highest = std::numeric_limits<std::int64_t>::min();
  for (const auto& widget : document.widgets) highest = std::max(highest, widget.zIndex);
  return highest == std::numeric_limits<std::int64_t>::max() ? highest : highest + 1;
}

// The mirror image of zAbove: -3 and 4 give -4, and the smallest integer is returned as it is.
std::int64_t VideoLayoutEditorViewModel::zBelow(const SessionVideoLayoutDocument& document) {
  if (document.widgets.empty()) return -1;
  std::int64_t lowest = std::numeric_limits<std::int64_t>::max();
  for (const auto& widget : document.widgets) lowest = std::min(lowest, widget.zIndex);
  return lowest == std::numeric_limits<std::int64_t>::min() ? lowest : lowest - 1;
}

SessionVideoLayoutDocumentPtr withGuaranteedWatermark(const SessionVideoLayoutDocumentPtr& document) {
  // The check looks at the type alone, so a hidden watermark counts as present and the same
  // document pointer is returned.
  const bool hasWatermark = std::ranges::any_of(
      document->widgets, [](const auto& widget) { return widget.type == OverlayWidgetType::watermark; });
  if (hasWatermark) return document;
  SessionVideoLayoutWidget watermark{.type = OverlayWidgetType::watermark,
                                     .placement = OverlayBoundsPlacement{0.86, 0.03, 0.14, 0.06},
                                     .background = OverlayWidgetBackground{true, 0.58, 0.16},
                                     .zIndex = VideoLayoutEditorViewModel::zAbove(*document)};
  // The widgets are copied because the incoming document is shared; the caller's document stays as
  // it was.
  auto widgets = document->widgets;
  widgets.push_back(std::move(watermark));
  videoLayoutEditorLog().info("Watermark auto-added to layout missing mandatory branding");
  return document->copyWith({.widgets = std::move(widgets)});
}

const std::vector<std::string>& VideoLayoutEditorViewModel::cameraTileKinds() {
  static const std::vector<std::string> kinds = {"gopro", "phoneRear", "phoneFront"};
  return kinds;
}

std::unique_ptr<VideoLayoutEditorViewModel> VideoLayoutEditorViewModel::preset(
    const SessionVideoLayoutDocumentPtr& document, VideoLayoutLibraryRepository::Ptr repository) {
  return std::make_unique<VideoLayoutEditorViewModel>(document, std::move(repository));
}

VideoLayoutEditorViewModel::VideoLayoutEditorViewModel(const SessionVideoLayoutDocumentPtr& document,
                                                       VideoLayoutLibraryRepository::Ptr repository, QObject* parent)
    : QObject(parent), repository_(std::move(repository)), openedPresetId_(document->id) {
  // The working id never equals the opened preset's own id.
  const std::string workingId = uniqueTimeId("session-", Clock::current().nowMicros(),
                                             [&](const std::string& id) { return id == document->id; });
  // The watermark goes in before the baseline is taken, so an automatically added one is part of
  // both and does not count as an edit.
  document_ = withGuaranteedWatermark(document->copyWith({.id = workingId}));
  baseline_ = document_->copyWith({.id = std::string(kBaselineId)});
}

// Null also when the index lies past the end of the current list. The pointer refers into
// document_ and must not be kept across a replacement.
const SessionVideoLayoutWidget* VideoLayoutEditorViewModel::selectedWidget() const {
  if (!selectedIndex_ || *selectedIndex_ >= document_->widgets.size()) return nullptr;
  return &document_->widgets[*selectedIndex_];
}

std::optional<std::size_t> VideoLayoutEditorViewModel::selectedOf(std::initializer_list<OverlayWidgetType> kinds) const {
  const auto* widget = selectedWidget();
  if (widget == nullptr) return std::nullopt;
  if (kinds.size() != 0 && std::ranges::find(kinds, widget->type) == kinds.end()) return std::nullopt;
  return selectedIndex_;
}

void VideoLayoutEditorViewModel::notify() {
  if (!isDisposed_) emit changed();
}

void VideoLayoutEditorViewModel::replaceDocument(SessionVideoLayoutDocumentPtr document) {
  document_ = std::move(document);
  notify();
}

void VideoLayoutEditorViewModel::replaceWidgets(std::vector<SessionVideoLayoutWidget> widgets) {
  replaceDocument(document_->copyWith({.widgets = std::move(widgets)}));
}

void VideoLayoutEditorViewModel::replaceWidgetAt(
    std::size_t index, const std::function<SessionVideoLayoutWidget(const SessionVideoLayoutWidget&)>& replace) {
  // The edit is made on a copy of the list, so holders of the old document keep seeing it
  // unchanged. An index past the end alters no widget but still notifies.
  auto widgets = document_->widgets;
  if (index < widgets.size()) widgets[index] = replace(widgets[index]);
  replaceWidgets(std::move(widgets));
}

void VideoLayoutEditorViewModel::selectWidgetAt(std::optional<std::size_t> index) {
  if (index == selectedIndex_) return;
  selectedIndex_ = index;
  // Without this reset, a resize of the previous widget would make the next snap round the size of
  // the newly selected one.
  sizeChangedSinceSnap_ = false;
  notify();
}

void VideoLayoutEditorViewModel::restoreWorkingDocument(SessionVideoLayoutDocumentPtr document) {
  document_ = std::move(document);
  // The restored document may have fewer widgets, so a stale selection is dropped before listeners
  // are told. The baseline is left alone.
  if (selectedIndex_ && *selectedIndex_ >= document_->widgets.size()) selectedIndex_.reset();
  notify();
}

void VideoLayoutEditorViewModel::dispose() {
  // From here on notify stays silent, so a save that is still running can finish without emitting.
  isDisposed_ = true;
  disconnect(this, &VideoLayoutEditorViewModel::changed, nullptr, nullptr);
}

// The strings are taken by value because the coroutine may resume after the caller's arguments are
// gone. The view model itself must outlive the suspended save, which uses its members after
// resuming.
QCoro::Task<VideoLayoutEditorSaveResult> VideoLayoutEditorViewModel::savePresetChanges(std::string name,
                                                                                      std::string presetId) {
  // A second call during a running save gets failed at once and leaves the flag to the first.
  if (isSaving_) co_return VideoLayoutEditorSaveResult::failed;
  isSaving_ = true;
  notify();
  VideoLayoutEditorSaveResult result = VideoLayoutEditorSaveResult::failed;
  std::exception_ptr failure;
  try {
    auto loading = repository_->loadLibrary();
    const SessionVideoLayoutLibraryPtr library = co_await std::move(loading);
    const auto stored = library->presetById(presetId);
    if (!stored) {
      videoLayoutEditorLog().warning("Preset update skipped: missing preset id=" + presetId);
    } else {
      const std::int64_t now = Clock::current().nowMs();
      auto candidate = document_->copyWith({.id = presetId, .name = name, .updatedAt = now});
      // The baseline describes the opened preset, so a merge makes sense for that one alone. For
      // another id the working copy replaces the stored content directly.
      if (presetId == openedPresetId_) {
        candidate = videoLayoutPresetMerge().rebase(stored, candidate, presetId,
                                                    baseline_->copyWith({.id = presetId}));
      }
      auto presets = library->presets;
      for (auto& preset : presets) {
        if (preset->id == presetId) preset = candidate;
      }
      auto saving = repository_->saveLibrary(library->copyWith({.presets = std::move(presets), .updatedAt = now}));
      co_await std::move(saving);
      baseline_ = document_->copyWith({.id = std::string(kBaselineId)});
      videoLayoutEditorLog().info("Preset layout updated: id=" + presetId +
                       " widgets=" + std::to_string(candidate->widgets.size()));
      result = VideoLayoutEditorSaveResult::saved;
    }
  } catch (...) {
    // C++ does not allow co_await inside a catch handler, so the exception is kept and reported
    // after the block.
    failure = std::current_exception();
  }
  if (failure) {
    auto recording = AppObservability::recordNonFatal(failure, StackTrace{"savePresetChanges"},
                                                      "video_layout_editor_save_failed", "video_layout_editor");
    co_await std::move(recording);
    result = VideoLayoutEditorSaveResult::failed;
  }
  isSaving_ = false;
  notify();
  co_return result;
}

}  // namespace quorvane::overlay_layouts
