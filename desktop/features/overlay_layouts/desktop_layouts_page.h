#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSizeF>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/overlay_layouts/data/video_overlay_layouts.h"
#include "core/features/overlay_layouts/presentation/video_layouts_view_model.h"
#include "desktop/features/overlay_layouts/desktop_layout_editor_controller.h"
#include "desktop/widgets/unsaved_work_guard.h"
#include "l10n/app_localizations.h"

class QScrollArea;
class QVariantAnimation;

namespace quorvane::desktop {

class DesktopLayoutEditorPage;
class DesktopWorkspaceTrail;
class DesktopSnackBarHost;

// One row of the layout library: the canonical default of an orientation, a built-in layout or a preset.
struct LayoutLibraryRow {
  enum class Kind { canonical, builtIn, preset };
  Kind kind = Kind::canonical;
  std::string rowKey;                   // "canonical-landscape", "builtin:minimal", a preset's id
  std::optional<std::string> layoutId;  // none for a canonical row
  overlay_layouts::VideoOverlayLayoutOrientation orientation = overlay_layouts::VideoOverlayLayoutOrientation::landscape;
  overlay_layouts::SessionVideoLayoutDocumentPtr document;

  bool isPreset() const { return kind == Kind::preset; }
};

enum class LayoutLibraryAction { edit, setLandscapeDefault, setPortraitDefault, duplicate, rename, remove };

// "edit", "setLandscapeDefault", … "delete": the name in the actions' lookup keys.
std::string_view layoutLibraryActionName(LayoutLibraryAction action);
// Edit (presets), the set-default of the row's orientation, Duplicate, then Rename and Delete (presets).
std::vector<LayoutLibraryAction> layoutLibraryActionsFor(const LayoutLibraryRow& row);
QString layoutLibraryRowName(const LayoutLibraryRow& row, const l10n::AppLocalizations& texts);
std::optional<QString> layoutLibraryRowSubtitle(const LayoutLibraryRow& row, const l10n::AppLocalizations& texts);

// The preview frame in the preview stage's inner area: as wide as the area up to 880 at the layout's aspect
// (16:9, or 9:16 portrait), and when that is taller than the area, as tall as the area instead.
QSizeF layoutPreviewFrameSize(QSizeF available, overlay_layouts::VideoOverlayLayoutOrientation orientation);

// The screen of the shell's Layouts destination: the library list (defaults, built-in layouts, the user's
// presets) with a detail pane for the selected row, the create, duplicate, rename, delete and set-default
// flows, and the layout editor opened inline in the detail pane on a preset. Wide from 680 text-scaled
// units (list column beside the detail), narrow below (the detail under the selected row).
class DesktopLayoutsPage : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kNarrowWidth = 680;
  // How long the list takes to bring a row into view.
  static constexpr int kRevealMs = 120;

  struct Inputs {
    overlay_layouts::VideoOverlayLayouts layouts;
    UnsavedWorkGuard* unsavedWorkGuard = nullptr;
    // Transient notices; absent: shown over the page itself.
    std::function<void(const QString&)> showMessage;
  };

  explicit DesktopLayoutsPage(Inputs inputs, QWidget* parent = nullptr);
  ~DesktopLayoutsPage() override;

  overlay_layouts::VideoLayoutsViewModel* viewModel() const { return viewModel_.get(); }
  DesktopLayoutEditorController& editorController() const { return *controller_; }
  std::vector<LayoutLibraryRow> rows() const;
  LayoutLibraryRow selectedRow() const;
  const std::optional<std::string>& editingLayoutId() const { return editingLayoutId_; }
  bool isEditing() const;
  DesktopLayoutEditorPage* editor() const;
  bool isNarrow() const { return narrow_; }
  QScrollArea* libraryList() const { return list_.data(); }

  // Selects the row and, when its top lies above the visible part of the list, scrolls it into view.
  void selectRow(const std::string& rowKey);
  void runPrimaryAction(const LayoutLibraryRow& row);
  void runAction(const LayoutLibraryRow& row, LayoutLibraryAction action);
  QCoro::Task<void> createLayout();
  // Opens the context menu of a row at a point of the page (as a right click does).
  void openRowMenu(const LayoutLibraryRow& row, const QPoint& globalPos);

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void rebuild();
  QWidget* buildList();
  QWidget* buildRow(const LayoutLibraryRow& row, bool selected);
  QWidget* buildDetail(const LayoutLibraryRow& row, bool compact);
  QWidget* buildEditingDetail(const LayoutLibraryRow& row, bool compact);
  void refreshEditorChrome();
  void publishTrail();
  void openEditor(const std::string& layoutId);
  void closeEditor();
  void chooseRow(const std::string& rowKey);
  // After the next frame: scrolls (over kRevealMs) as far as needed for the selected row, after a downward
  // move until its bottom meets the bottom edge, otherwise until its top meets the top edge.
  void revealSelected(bool downward);
  void scrollListTo(int target);
  void showMessage(const QString& text);
  bool isDefault(const LayoutLibraryRow& row, overlay_layouts::VideoOverlayLayoutOrientation orientation) const;
  QCoro::Task<void> duplicate(LayoutLibraryRow row, bool openAfterCreate);
  QCoro::Task<void> rename(LayoutLibraryRow row);
  QCoro::Task<void> confirmDelete(LayoutLibraryRow row);
  QCoro::Task<void> selectDefault(overlay_layouts::VideoOverlayLayoutOrientation orientation,
                                  std::optional<std::string> layoutId);
  // A finished create or duplicate: the limit notice, or the new preset selected (and opened).
  void afterCreation(const overlay_layouts::VideoLayoutsPresetCreation& creation, bool open);
  // A write the repository refused: said so, and the list read again from the repository.
  void reportFailure();
  // Awaits a rename, delete or default change of the view model; a failure is reported.
  QCoro::Task<void> write(QCoro::Task<overlay_layouts::VideoLayoutsActionResult> change);

  Inputs inputs_;
  std::unique_ptr<overlay_layouts::VideoLayoutsViewModel> viewModel_;
  QPointer<DesktopLayoutEditorController> controller_;
  std::optional<std::string> selectedRowKey_;
  std::optional<std::string> editingLayoutId_;
  // The preset as the editor opened it, kept while the editor holds unsaved work on a preset deleted elsewhere.
  overlay_layouts::SessionVideoLayoutDocumentPtr editingDocument_;
  QPointer<DesktopLayoutEditorPage> editor_;
  DesktopWorkspaceTrail* trail_ = nullptr;
  QWidget* holder_ = nullptr;
  QPointer<QWidget> content_;
  QPointer<QScrollArea> list_;
  QPointer<QWidget> editorChrome_;
  DesktopSnackBarHost* ownMessages_ = nullptr;
  bool narrow_ = false;
  bool started_ = false;
  int listScroll_ = 0;
  QVariantAnimation* listScrollAnimation_ = nullptr;
  QPointer<QObject> followedScope_;
};

}  // namespace quorvane::desktop
