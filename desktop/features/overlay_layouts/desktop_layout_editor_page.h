#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/features/overlay_layouts/data/video_layout_library_repository.h"
#include "core/features/overlay_layouts/presentation/video_layout_editor_view_model.h"
#include "desktop/features/overlay_layouts/desktop_layout_editor_controller.h"
#include "desktop/widgets/unsaved_work_guard.h"

class QToolButton;
class QVariantAnimation;

namespace quorvane::video_overlay {
class VideoOverlayStaticPreview;
}

namespace quorvane::desktop {

class LayoutEditorCanvas;
class LayoutEditorInspector;

// The overlay layout editor opened inline on one preset: the canvas (the frame with the layout drawn from
// sample values, widget outlines to select, drag and resize) and the inspector. It owns the editor view model
// and adds what that lacks: one undo step per edit or gesture (50 at most), unsaved-work tracking by the
// identity of the working document, the guarded save, the discard question, its keys and its wide and
// narrow arrangements. Its Undo, Redo, Save and Done live in the layouts page's toolbar and reach it
// through the controller.
class DesktopLayoutEditorPage : public QWidget {
  Q_OBJECT

 public:
  using ViewModel = overlay_layouts::VideoLayoutEditorViewModel;
  using Operation = std::function<void(ViewModel&)>;

  static constexpr std::size_t kUndoLimit = 50;
  static constexpr double kNarrowWidth = 680;
  static constexpr int kInspectorWidth = 288;
  // The compact inspector panel: its width, and how long it takes to slide in or out.
  static constexpr int kInspectorPanelWidth = 320;
  static constexpr int kInspectorPanelMotionMs = 200;

  struct Inputs {
    overlay_layouts::SessionVideoLayoutDocumentPtr presetDocument;
    overlay_layouts::VideoLayoutLibraryRepository::Ptr repository;
    QPointer<DesktopLayoutEditorController> controller;
    std::function<void()> onClose;
    std::function<void()> onDiscard;
    UnsavedWorkGuard* unsavedWorkGuard = nullptr;
    // The transient notices ("Layout updated").
    std::function<void(const QString&)> showMessage;
    // The preset was gone when saving (deleted on another machine) and the work was stored as a new one.
    std::function<void(const std::string& newPresetId)> onSavedAsNew;
  };

  explicit DesktopLayoutEditorPage(Inputs inputs, QWidget* parent = nullptr);
  ~DesktopLayoutEditorPage() override;

  ViewModel& viewModel() const { return *viewModel_; }
  bool isDirty() const;
  bool isSaving() const;
  std::size_t undoDepth() const { return undo_.size(); }
  std::size_t redoDepth() const { return redo_.size(); }
  bool isNarrow() const { return narrow_; }
  // The frame size the keyboard and the inspector give the view model (1920 × 1080, or 1080 × 1920 portrait).
  overlay_layouts::EditorFrameSize referenceFrameSize() const;
  void setController(QPointer<DesktopLayoutEditorController> controller);

  // The edit entry points: one operation as one undo step, or a gesture of many as one.
  void mutate(const Operation& operation);
  void beginContinuousMutation();
  void updateContinuousMutation(const Operation& operation);
  void endContinuousMutation();

  void undo();
  void redo();
  QCoro::Task<void> save();
  // Done: waits for a running save, asks before dropping unsaved changes, then closes.
  QCoro::Task<void> close();
  // The shell's question before it leaves the destination.
  QCoro::Task<std::optional<bool>> confirmExternalDiscard();

  LayoutEditorCanvas* canvas() const { return canvas_; }
  LayoutEditorInspector* inspector() const { return inspector_; }
  // The compact inspector (the dimmed window with its panel) while it is open; a closed one leaves at once
  // but slides out before it goes.
  QWidget* inspectorOverlay() const { return overlay_; }
  // How far the open panel has come in: 0 hidden (faded out, 4 % of its width towards the trailing side),
  // 1 in place.
  double inspectorOverlayProgress() const { return overlayProgress_; }
  void openInspectorOverlay();
  void closeInspectorOverlay();
  // Reads its texts again from the catalogue in effect (after a change of language): the inspectors and the
  // button that opens the compact one.
  void retranslate();

 signals:
  void saveFinished();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void recordMutation(overlay_layouts::SessionVideoLayoutDocumentPtr before);
  void publish();
  void restoreSavedDocument();
  void travel(std::vector<overlay_layouts::SessionVideoLayoutDocumentPtr>& from,
              std::vector<overlay_layouts::SessionVideoLayoutDocumentPtr>& to);
  void handleViewModelChanged();
  void arrange();
  bool handleKey(QKeyEvent* event);
  void nudge(double dx, double dy);
  QCoro::Task<bool> confirmDiscard();
  QCoro::Task<void> waitForSave();
  QCoro::Task<void> performSave(overlay_layouts::SessionVideoLayoutDocumentPtr document);
  // After a refused save: when the preset is no longer in the library, the working document is added as a new
  // preset under its name (within the preset limit). Answers whether it was stored.
  QCoro::Task<bool> saveAsNewPreset(overlay_layouts::SessionVideoLayoutDocumentPtr document);
  void attachTo(DesktopLayoutEditorController* controller);

  Inputs inputs_;
  std::shared_ptr<ViewModel> viewModel_;
  overlay_layouts::SessionVideoLayoutDocumentPtr savedDocument_;
  std::vector<overlay_layouts::SessionVideoLayoutDocumentPtr> undo_;
  std::vector<overlay_layouts::SessionVideoLayoutDocumentPtr> redo_;
  overlay_layouts::SessionVideoLayoutDocumentPtr continuousStart_;
  bool savePending_ = false;
  bool justDiscarded_ = false;
  bool narrow_ = false;
  LayoutEditorCanvas* canvas_ = nullptr;
  LayoutEditorInspector* inspector_ = nullptr;
  QWidget* divider_ = nullptr;
  QToolButton* openInspector_ = nullptr;
  void placeInspectorOverlay(QWidget* scrim, double progress) const;

  QPointer<QWidget> overlay_;
  QPointer<LayoutEditorInspector> overlayInspector_;
  // A closed compact inspector while it slides out.
  QPointer<QWidget> leavingOverlay_;
  QVariantAnimation* overlayMotion_ = nullptr;
  double overlayProgress_ = 0;
};

// The canvas: the document's frame, largest at its aspect in the area, with the static preview and the
// editing layer (outlines in draw order, hidden widgets too, and the selected widget's resize handle).
class LayoutEditorCanvas : public QWidget {
  Q_OBJECT

 public:
  explicit LayoutEditorCanvas(DesktopLayoutEditorPage& page, QWidget* parent = nullptr);

  QWidget* frame() const { return frame_; }
  QWidget* editingLayer() const { return layer_; }
  void setMargin(int margin);
  void refresh();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void placeFrame();

  DesktopLayoutEditorPage& page_;
  int margin_ = 24;
  QWidget* frame_;
  video_overlay::VideoOverlayStaticPreview* preview_ = nullptr;
  QWidget* layer_;
  // Kept across refreshes, so that the outline or handle under a dragging pointer keeps its grab.
  std::vector<QWidget*> outlines_;
  QWidget* handle_ = nullptr;
  std::size_t handleIndex_ = 0;
};

// The layout editor's side panel: the layers, the selected widget's geometry, stacking, visibility, label,
// background and kind settings, and the menus that add widgets and readouts. It reads the page's view model
// and changes the document only through the page's edit entry points, so every change is one undo step.
// Rebuilt after the view model changes (deferred, so that a field committing on focus loss is never
// destroyed inside its own event).
class LayoutEditorInspector : public QScrollArea {
  Q_OBJECT

 public:
  explicit LayoutEditorInspector(DesktopLayoutEditorPage& page, QWidget* parent = nullptr);

  void requestRebuild();
  void rebuild();

 private:
  void buildLayers(class QVBoxLayout* column);
  void buildSelection(QVBoxLayout* column, std::size_t index);
  void buildKindSettings(QVBoxLayout* column, std::size_t index);
  void buildAddSection(QVBoxLayout* column);
  void addOtherChannel();

  DesktopLayoutEditorPage& page_;
  bool rebuildPending_ = false;
};

}  // namespace quorvane::desktop
