#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/features/overlay_layouts/data/built_in_video_overlay_layout_catalog_source.h"
#include "core/features/overlay_layouts/data/video_layout_library_repository.h"

namespace quorvane::overlay_layouts {

enum class VideoLayoutsActionResult { done, limitReached, notFound };

// A create or duplicate: the result and, when done, the new preset's id.
struct VideoLayoutsPresetCreation {
  VideoLayoutsActionResult result = VideoLayoutsActionResult::done;
  std::optional<std::string> presetId;
};

// The state of the layout library screen: the member's library, the built-in layouts and the operations
// that change the library. Every change is applied to `library()` at once, announced, then written through
// the repository; every library the repository announces replaces the shown one. `changed` fires after
// each change of state, never after `dispose`. Main loop only.
class VideoLayoutsViewModel : public QObject {
  Q_OBJECT

 public:
  static constexpr std::size_t kPresetLimit = 20;

  VideoLayoutsViewModel(VideoLayoutLibraryRepository::Ptr repository,
                        BuiltInVideoOverlayLayoutCatalogSource::Ptr catalogSource, QObject* parent = nullptr);
  ~VideoLayoutsViewModel() override;

  const SessionVideoLayoutLibraryPtr& library() const { return library_; }
  const BuiltInVideoOverlayLayouts& builtIns() const { return builtIns_; }
  bool isLoading() const { return isLoading_; }
  bool isDisposed() const { return isDisposed_; }

  // A failure of the repository or the catalogue reaches the caller; the loading flag is cleared anyway.
  QCoro::Task<void> load();
  bool canAddPreset() const { return library_->presets.size() < kPresetLimit; }
  // The valid default of the orientation (a preset or built-in of that orientation), else none.
  std::optional<std::string> defaultLayoutIdFor(VideoOverlayLayoutOrientation orientation) const;

  QCoro::Task<VideoLayoutsPresetCreation> createPreset(std::string name, VideoOverlayLayoutOrientation orientation);
  // No source: the default layout of the orientation (landscape when none is given).
  QCoro::Task<VideoLayoutsPresetCreation> duplicatePreset(std::optional<std::string> sourceId, std::string name,
                                                          std::optional<VideoOverlayLayoutOrientation> orientation);
  QCoro::Task<VideoLayoutsActionResult> renamePreset(std::string presetId, std::string name);
  QCoro::Task<VideoLayoutsActionResult> deletePreset(std::string presetId);
  // None clears the orientation's choice (the standard default applies).
  QCoro::Task<VideoLayoutsActionResult> selectDefault(VideoOverlayLayoutOrientation orientation,
                                                      std::optional<std::string> layoutId);

  void dispose();

 signals:
  void changed();

 private:
  void notify();
  QCoro::Task<void> save(SessionVideoLayoutLibraryPtr library);
  SessionVideoLayoutDocumentPtr builtInDocument(const std::string& id) const;
  bool hasBuiltIn(const std::string& id, VideoOverlayLayoutOrientation orientation) const;

  VideoLayoutLibraryRepository::Ptr repository_;
  BuiltInVideoOverlayLayoutCatalogSource::Ptr catalogSource_;
  SessionVideoLayoutLibraryPtr library_;
  BuiltInVideoOverlayLayouts builtIns_;
  bool isLoading_ = true;
  bool isDisposed_ = false;
  VideoLayoutLibraryWatch watch_;
};

// "layout-" or "session-" followed by the clock's microseconds, raised by 1 µs while `taken` says the id is
// in use (two creations in one microsecond, or a clock that stepped back).
template <typename Taken>
std::string uniqueTimeId(const std::string& prefix, std::int64_t micros, const Taken& taken) {
  std::string id = prefix + std::to_string(micros);
  while (taken(id)) id = prefix + std::to_string(++micros);
  return id;
}

}  // namespace quorvane::overlay_layouts
