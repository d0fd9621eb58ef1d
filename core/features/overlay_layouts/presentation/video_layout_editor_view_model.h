#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/features/overlay_layouts/data/video_layout_library_repository.h"
#include "core/features/overlay_layouts/domain/overlay_widget_geometry.h"

namespace quorvane::overlay_layouts {

enum class VideoLayoutEditorSaveResult { saved, failed };

// A frame size in pixels.
struct EditorFrameSize {
  double width = 0.0;
  double height = 0.0;
  bool isPositive() const { return width > 0.0 && height > 0.0; }
};

// A picture-in-picture corner of a camera tile: its name and top-left corner as frame fractions.
struct PictureInPictureCorner {
  std::string_view name;
  double x = 0.0;
  double y = 0.0;
};
inline constexpr std::array<PictureInPictureCorner, 4> kPictureInPictureCorners = {{
    {"bottomRight", 0.66, 0.66}, {"bottomLeft", 0.03, 0.66}, {"topLeft", 0.03, 0.03}, {"topRight", 0.66, 0.03}}};

// One editing session of a layout preset: the working document, the selection and every editing operation
// of the layout editor, and the save that merges the working copy with the stored preset three-way (a
// value another machine changed that the editor left alone survives). The working document is never
// changed in place: an operation that changes the layout makes a new document, one that changes nothing
// keeps the very same pointer, so the page tells changes, undo steps and unsaved work by identity.
// `changed` fires after each change, never after `dispose`. Main loop only.
class VideoLayoutEditorViewModel : public QObject {
  Q_OBJECT

 public:
  static constexpr double kMinimumSize = 0.04;
  static constexpr double kReadoutMinimumSize = 0.01;
  static constexpr double kPositionGrid = 0.02;
  static constexpr double kReadoutSizeGrid = 0.005;
  static constexpr std::size_t kCameraLimit = 3;
  static constexpr double kCornerTileSize = 0.31;

  // Opens the editor on a preset of the library.
  static std::unique_ptr<VideoLayoutEditorViewModel> preset(const SessionVideoLayoutDocumentPtr& document,
                                                            VideoLayoutLibraryRepository::Ptr repository);
  VideoLayoutEditorViewModel(const SessionVideoLayoutDocumentPtr& document,
                             VideoLayoutLibraryRepository::Ptr repository, QObject* parent = nullptr);

  static const std::vector<std::string>& cameraTileKinds();
  // The kinds the editor adds at most once, in the order of the add-widget menu.
  static const std::vector<OverlayWidgetType>& singleInstanceKinds();

  const SessionVideoLayoutDocumentPtr& document() const { return document_; }
  std::optional<std::size_t> selectedIndex() const { return selectedIndex_; }
  const SessionVideoLayoutWidget* selectedWidget() const;
  bool isSaving() const { return isSaving_; }
  bool isDisposed() const { return isDisposed_; }
  const std::optional<EditorFrameSize>& interactionFrameSize() const { return interactionFrameSize_; }
  const SessionVideoLayoutDocumentPtr& baseline() const { return baseline_; }

  void selectWidgetAt(std::optional<std::size_t> index);
  // Undo, redo and discarding changes: the document becomes the working one; a selection past its end is
  // cleared.
  void restoreWorkingDocument(SessionVideoLayoutDocumentPtr document);
  QCoro::Task<VideoLayoutEditorSaveResult> savePresetChanges(std::string name, std::string presetId);
  void dispose();

  // Moving, resizing, snapping and stacking.
  void beginInteractionAt(std::size_t index, EditorFrameSize frame);
  void moveSelected(double dx, double dy);
  void resizeSelected(double dw, double dh);
  void setSelectedSize(std::optional<double> width, std::optional<double> height);
  void snapSelected();
  void bringSelectedForward() { shiftSelectedZ(+1); }
  void sendSelectedBackward() { shiftSelectedZ(-1); }
  bool selectedCanChangeZOrder() const;
  bool selectedResizesWidthOnly() const;

  // Adding and removing widgets.
  bool canAddOrRestoreWidget(OverlayWidgetType type) const;
  void addOrRestoreWidget(OverlayWidgetType type);
  void addMetric(OverlayMetric metric, EditorFrameSize frame);
  void addChannelMetric(std::string channelId, EditorFrameSize frame);
  static std::pair<double, double> newReadoutSlotSize(EditorFrameSize frame, const OverlayInk& ink);
  void addPanel();
  bool hasPanel() const;
  void addCamera();
  bool canAddCamera() const;
  void removeSelected();
  bool selectedIsRemovable() const;

  // Widget settings.
  bool selectedSupportsCameraConfig() const { return selectedIs({OverlayWidgetType::camera}); }
  bool selectedSupportsIntroTitleConfig() const { return selectedIs({OverlayWidgetType::introTitle}); }
  bool selectedSupportsTrackDateConfig() const { return selectedIs({OverlayWidgetType::trackDate}); }
  bool selectedSupportsHeartRateConfig() const { return selectedIs({OverlayWidgetType::heartRateGraph}); }
  bool selectedSupportsRevLightsConfig() const { return selectedIs({OverlayWidgetType::revLights}); }
  bool selectedSupportsInputTelemetryConfig() const { return selectedIs({OverlayWidgetType::inputTelemetry}); }
  bool selectedSupportsLapTimeLogConfig() const { return selectedIs({OverlayWidgetType::lapTimeLog}); }
  bool selectedSupportsLabelToggle() const {
    return selectedIs({OverlayWidgetType::metricStrip, OverlayWidgetType::metricValue,
                       OverlayWidgetType::inputTelemetry, OverlayWidgetType::heartRateGraph});
  }
  void toggleSelectedVisibility();
  void toggleSelectedLabel(EditorFrameSize frame);
  void setSelectedBackground(OverlayWidgetBackground background);
  void setSelectedIntroTitleConfig(IntroTitleOverlayConfig config);
  void setSelectedTrackDateConfig(TrackDateOverlayConfig config);
  void setSelectedHeartRateConfig(HeartRateOverlayConfig config);
  void setSelectedRevLightsConfig(RevLightsOverlayConfig config);
  void setSelectedInputTelemetryConfig(InputTelemetryOverlayConfig config);
  void setSelectedLapTimeLogConfig(LapTimeLogOverlayConfig config);
  void updateCameraFit(CameraOverlayFit fit);
  void updateCameraSource(const std::string& sourceId);
  void applyRearviewMirrorPreset();
  void cyclePictureInPictureCorner();
  void updateMainCameraMirrorImage(bool enabled);

  // The clamp of a box into the frame with a minimum size.
  static OverlayBoundsPlacement clamped(double x, double y, double width, double height,
                                        double minimumSize = kMinimumSize);
  // The saturated highest + 1 and lowest − 1 of the layout's zIndex (0 for an empty layout).
  static std::int64_t zAbove(const SessionVideoLayoutDocument& document);
  static std::int64_t zBelow(const SessionVideoLayoutDocument& document);

 signals:
  void changed();

 private:
  struct WidgetHash {
    std::size_t operator()(const SessionVideoLayoutWidget& widget) const { return hashValue(widget); }
  };

  void notify();
  void replaceDocument(SessionVideoLayoutDocumentPtr document);
  void replaceWidgets(std::vector<SessionVideoLayoutWidget> widgets);
  void replaceWidgetAt(std::size_t index,
                       const std::function<SessionVideoLayoutWidget(const SessionVideoLayoutWidget&)>& replace);
  // The selected widget when it is of one of the kinds (any kind when the list is empty).
  std::optional<std::size_t> selectedOf(std::initializer_list<OverlayWidgetType> kinds) const;
  bool selectedIs(std::initializer_list<OverlayWidgetType> kinds) const { return selectedOf(kinds).has_value(); }
  const OverlayBoundsPlacement* selectedBounds() const;
  double selectionMinimumSize() const;
  std::optional<double> lockedAspectFactor() const;
  bool resizeStep(double dw, double dh);
  void fitScaledReadoutAt(std::size_t index);
  void shiftSelectedZ(int direction);
  OverlayBoundsPlacement newReadoutPlacement(EditorFrameSize frame, const OverlayInk& ink) const;
  // Appends the widget, selects it and replaces the document; the new widget count.
  std::size_t appendSelected(SessionVideoLayoutWidget widget);
  void appendReadout(OverlayMetric metric, std::optional<std::string> channelId, EditorFrameSize frame);
  const PictureInPictureCorner& firstFreeCorner() const;
  EditorFrameSize fallbackFrame() const;

  VideoLayoutLibraryRepository::Ptr repository_;
  SessionVideoLayoutDocumentPtr document_;
  std::string openedPresetId_;
  SessionVideoLayoutDocumentPtr baseline_;
  std::optional<std::size_t> selectedIndex_;
  std::optional<EditorFrameSize> interactionFrameSize_;
  bool sizeChangedSinceSnap_ = false;
  std::unordered_map<SessionVideoLayoutWidget, SessionVideoLayoutWidget, WidgetHash> labelToggleOrigins_;
  bool isSaving_ = false;
  bool isDisposed_ = false;
};

// The frame a landscape layout's fractions stand for where no pixel size is known (width over height).
inline constexpr double kEditorLandscapeAspect = 1.7777777777777777;

// The ink a new or fitted readout is laid out for: deeper for channels and the metrics whose units hang low.
OverlayInk editorReadoutInk(OverlayMetric metric, bool hasChannel);
// The track and date widget's reference box of a style on a unit frame.
OverlayBoundsPlacement trackDateReferencePlacement(TrackDateOverlayStyle style);

// The document with the watermark appended when it has none (the editor's branding guarantee).
SessionVideoLayoutDocumentPtr withGuaranteedWatermark(const SessionVideoLayoutDocumentPtr& document);

}  // namespace quorvane::overlay_layouts
