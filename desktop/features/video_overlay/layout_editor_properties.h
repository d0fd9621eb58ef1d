#pragma once

#include <QScrollArea>

namespace quorvane::desktop {

class DesktopLayoutEditorPage;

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
