/*
 * Edits one preset's layout document through a shared view model: the canvas takes gestures, the
 * inspector takes values and the keys nudge, delete, undo and redo. A single edit goes through
 * mutate(), a gesture through the begin, update and end calls, and either leaves at most one undo
 * entry holding the document from before it. The model's changed signal comes back to refresh
 * canvas and inspector and to publish the flags to the controller. Edits and undo are refused
 * while a save is pending, and closing waits for it. The coroutines hold a QPointer because the
 * page can be destroyed during an await.
 */
#include "desktop/features/overlay_layouts/desktop_layout_editor_page.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

#include "core/features/overlay_layouts/presentation/video_layouts_view_model.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/time/clock.h"
#include "desktop/features/overlay_layouts/layout_dialogs.h"
#include "desktop/features/overlay_layouts/layout_editor_fields.h"
#include "desktop/theme/desktop_icons.h"
#include "desktop/theme/desktop_motion.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/localization_scope.h"
#include "overlay/previews/video_overlay_static_preview.h"

namespace quorvane::desktop {

using overlay_layouts::EditorFrameSize;
using overlay_layouts::SessionVideoLayoutDocumentPtr;
using overlay_layouts::VideoLayoutEditorSaveResult;
using overlay_layouts::VideoOverlayLayoutOrientation;

namespace {

// Both steps are fractions of the frame, the same unit a drag passes to moveSelected(). On a layer
// 600 pixels wide, 0.02 asks for 12 pixels and 0.1 for 60, before snapping.
constexpr double kNudgeStep = 0.02;
constexpr double kShiftNudgeStep = 0.1;
constexpr int kHandleSize = 20;
constexpr int kDragStart = 2;

bool isPortrait(const SessionVideoLayoutDocumentPtr& document) {
  return document->orientation == VideoOverlayLayoutOrientation::portrait;
}

// One pointer gesture over an outline or the resize handle: a press and release without movement is a tap;
// movement turns it into a drag whose deltas go to the page's continuous edit.
class LayoutGestureTarget : public QWidget {
 public:
  LayoutGestureTarget(DesktopLayoutEditorPage& page, QWidget* layer, std::size_t index, bool resize)
      : QWidget(layer), page_(page), layer_(layer), index_(index), resize_(resize) {
    setCursor(resize ? Qt::SizeFDiagCursor : Qt::SizeAllCursor);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    pressed_ = true;
    dragging_ = false;
    // Global positions are used because a drag moves or resizes this very widget, so local
    // coordinates would shift under a pointer that stands still.
    last_ = event->globalPosition();
    pressedAt_ = last_;
    event->accept();
  }

  void mouseMoveEvent(QMouseEvent* event) override {
    if (!pressed_) return;
    const QPointF now = event->globalPosition();
    const double w = layer_->width();
    const double h = layer_->height();
    if (!dragging_) {
      // last_ stays at the press point until the threshold is passed, so no distance is lost.
      // Pressed at x 100, a move to 101 is length 1 and ignored; a move to 103 starts the drag
      // with the full delta of 3.
      if ((now - pressedAt_).manhattanLength() < kDragStart) return;
      dragging_ = true;
      // The start document has to be taken before beginInteractionAt() touches the model,
      // otherwise that first change would be missing from the gesture's undo entry.
      page_.beginContinuousMutation();
      const std::size_t index = index_;
      page_.updateContinuousMutation([index, w, h](auto& model) { model.beginInteractionAt(index, {w, h}); });
    }
    const QPointF delta = now - last_;
    last_ = now;
    // A layer without area gives no scale to turn pixels into fractions. last_ has already moved
    // on, so this distance is dropped and not added to a later step.
    if (w <= 0 || h <= 0) return;
    const bool resize = resize_;
    page_.updateContinuousMutation([resize, dx = delta.x() / w, dy = delta.y() / h](auto& model) {
      if (resize) {
        model.resizeSelected(dx, dy);
      } else {
        model.moveSelected(dx, dy);
      }
    });
    event->accept();
  }

  void mouseReleaseEvent(QMouseEvent* event) override {
    if (!pressed_ || event->button() != Qt::LeftButton) return;
    pressed_ = false;
    if (dragging_) {
      dragging_ = false;
      // Snapping comes before the end of the continuous edit, so the drag and its snap are undone
      // together.
      page_.updateContinuousMutation([](auto& model) { model.snapSelected(); });
      page_.endContinuousMutation();
    } else if (!resize_) {
      page_.viewModel().selectWidgetAt(index_);
    }
    event->accept();
  }

  DesktopLayoutEditorPage& page_;
  // The layer's size is the scale for the deltas, not the size of this widget.
  QWidget* layer_;
  // Fixed for the life of the target. The canvas keeps outline i on widget i and replaces the
  // handle when another index is selected.
  std::size_t index_;
  bool resize_;
  bool pressed_ = false;
  bool dragging_ = false;
  QPointF last_;
  QPointF pressedAt_;
};

class LayoutWidgetOutline final : public LayoutGestureTarget {
 public:
  LayoutWidgetOutline(DesktopLayoutEditorPage& page, QWidget* layer, std::size_t index)
      : LayoutGestureTarget(page, layer, index, false) {
    setObjectName(QStringLiteral("desktop-layout-editor-widget-%1").arg(index));
  }
  void setLook(bool selected, bool visible) {
    selected_ = selected;
    visible_ = visible;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor border = Qt::white;
    double width = 1;
    if (selected_) {
      border = desktopTheme().colors().primary;
      width = 2;
    } else {
      border.setAlphaF(visible_ ? 0.30 : 0.15);
    }
    painter.setPen(QPen(border, width));
    painter.setBrush(Qt::NoBrush);
    // The rectangle is inset by half the pen so that the whole border falls inside the widget.
    // With the selected width of 2 the inset is 1 on each side.
    painter.drawRoundedRect(QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2), 4, 4);
  }

 private:
  bool selected_ = false;
  bool visible_ = true;
};

class LayoutResizeHandle final : public LayoutGestureTarget {
 public:
  LayoutResizeHandle(DesktopLayoutEditorPage& page, QWidget* layer, std::size_t index)
      : LayoutGestureTarget(page, layer, index, true) {
    setObjectName(QStringLiteral("desktop-layout-editor-resize-%1").arg(index));
    setFixedSize(kHandleSize, kHandleSize);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(desktopTheme().colors().primary, 1.6));
    // Two arrows pointing outwards along the diagonal.
    const QPointF a(4, 4);
    const QPointF b(16, 16);
    painter.drawLine(a, b);
    painter.drawLine(a, a + QPointF(5, 0));
    painter.drawLine(a, a + QPointF(0, 5));
    painter.drawLine(b, b - QPointF(5, 0));
    painter.drawLine(b, b - QPointF(0, 5));
  }
};

// The surface under the outlines: a press on it clears the selection.
class LayoutEditingLayer final : public QWidget {
 public:
  LayoutEditingLayer(DesktopLayoutEditorPage& page, QWidget* parent) : QWidget(parent), page_(page) {
    setObjectName(QStringLiteral("desktop-layout-editor-deselect"));
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    page_.viewModel().selectWidgetAt(std::nullopt);
    // The layer's parent is the frame and the frame's parent is the canvas. Giving the canvas the
    // focus takes it out of an inspector field, where handleKey() would leave the keys to the
    // field.
    if (auto* canvas = parentWidget() != nullptr ? parentWidget()->parentWidget() : nullptr) canvas->setFocus();
    event->accept();
  }

 private:
  DesktopLayoutEditorPage& page_;
};

// The black rounded frame the preview and the editing layer fill.
class LayoutEditorFrame final : public QWidget {
 public:
  explicit LayoutEditorFrame(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("desktop-layout-editor-frame"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawRoundedRect(rect(), 8, 8);
  }
};

}  // namespace

// --- Canvas ---

LayoutEditorCanvas::LayoutEditorCanvas(DesktopLayoutEditorPage& page, QWidget* parent)
    : QWidget(parent), page_(page) {
  setObjectName(QStringLiteral("layout-editor-canvas"));
  setFocusPolicy(Qt::StrongFocus);
  frame_ = new LayoutEditorFrame(this);
  // The preview is created before the layer and siblings stack in creation order, so the outlines
  // lie over the picture. Both are children of the frame and are laid over its whole area by
  // placeFrame().
  preview_ = new video_overlay::VideoOverlayStaticPreview(page.viewModel().document(), frame_);
  preview_->setAttribute(Qt::WA_TransparentForMouseEvents);
  layer_ = new LayoutEditingLayer(page, frame_);
  refresh();
}

void LayoutEditorCanvas::setMargin(int margin) {
  if (margin == margin_) return;
  margin_ = margin;
  placeFrame();
}

void LayoutEditorCanvas::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeFrame();
}

void LayoutEditorCanvas::mousePressEvent(QMouseEvent* event) {
  // A press beside the frame gives the keys back to the canvas.
  setFocus(Qt::MouseFocusReason);
  event->accept();
}

// Fits the largest 16:9 or 9:16 box into the area inside the margins and centres it. With an area
// of 976 by 576, landscape gives 976 by 549; portrait would need a height of 1735, so the height
// becomes 576 and the width 324.
void LayoutEditorCanvas::placeFrame() {
  const QRectF area = QRectF(rect()).adjusted(margin_, margin_, -margin_, -margin_);
  const double aspect = isPortrait(page_.viewModel().document()) ? 9.0 / 16.0 : 16.0 / 9.0;
  double w = std::max(0.0, area.width());
  double h = w / aspect;
  if (h > area.height()) {
    h = std::max(0.0, area.height());
    w = h * aspect;
  }
  const QRect box(static_cast<int>(std::lround(area.center().x() - w / 2)),
                  static_cast<int>(std::lround(area.center().y() - h / 2)), static_cast<int>(std::lround(w)),
                  static_cast<int>(std::lround(h)));
  frame_->setGeometry(box);
  preview_->setGeometry(frame_->rect());
  layer_->setGeometry(frame_->rect());
  // The outlines and the handle are placed in pixels of the layer, so they have to be laid out
  // again after its size changed.
  refresh();
}

// Brings preview, outlines and handle in line with the model. It may be called at any time after
// construction and reuses the widgets it has, so a target in the middle of a drag keeps the mouse.
void LayoutEditorCanvas::refresh() {
  const auto& model = page_.viewModel();
  const auto& document = model.document();
  if (preview_->layout() != document) preview_->setLayout(document);
  // Outlines are added and removed at the end of the list, which keeps each one's index equal to
  // its position. deleteLater() leaves a removed outline alive through a mouse handler of its own
  // that may still be on the stack.
  while (outlines_.size() > document->widgets.size()) {
    outlines_.back()->hide();
    outlines_.back()->deleteLater();
    outlines_.pop_back();
  }
  while (outlines_.size() < document->widgets.size()) {
    outlines_.push_back(new LayoutWidgetOutline(page_, layer_, outlines_.size()));
  }
  const double w = layer_->width();
  const double h = layer_->height();
  const auto selected = model.selectedIndex();
  // Raising in draw order makes the stacking of the outlines match the picture: where two widgets
  // overlap, the press reaches the one drawn later.
  for (const std::size_t index : overlay_layouts::widgetIndexesInDrawOrder(*document)) {
    const auto& widget = document->widgets[index];
    const auto box = overlay_layouts::resolveWidgetRect(widget, w, h);
    auto* outline = static_cast<LayoutWidgetOutline*>(outlines_[index]);
    // toAlignedRect() rounds outwards, so the outline covers the whole widget. A left edge of 10.4
    // with width 20.2 becomes 10 to 31.
    outline->setGeometry(QRectF(box.left, box.top, box.width, box.height).toAlignedRect());
    outline->setLook(selected == index, widget.visible);
    outline->show();
    outline->raise();
  }
  const bool hasSelection = selected && *selected < document->widgets.size();
  // The handle carries the index it was made with, so another selection needs a new handle. With
  // the same selection it stays, and a running resize goes on with it.
  if (handle_ != nullptr && (!hasSelection || handleIndex_ != *selected)) {
    handle_->hide();
    handle_->deleteLater();
    handle_ = nullptr;
  }
  if (!hasSelection) return;
  if (handle_ == nullptr) {
    handle_ = new LayoutResizeHandle(page_, layer_, *selected);
    handleIndex_ = *selected;
  }
  const auto box = overlay_layouts::resolveWidgetRect(document->widgets[*selected], w, h);
  // The handle is centred on the bottom right corner but kept inside the layer. On a layer 600
  // wide, a widget ending at 600 would put it at 590, and the clamp moves it to 580. The inner max
  // keeps the upper bound from falling below 0 on a layer smaller than the handle, as std::clamp
  // requires.
  const double x = std::clamp(box.left + box.width - kHandleSize / 2.0, 0.0, std::max(0.0, w - kHandleSize));
  const double y = std::clamp(box.top + box.height - kHandleSize / 2.0, 0.0, std::max(0.0, h - kHandleSize));
  handle_->move(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
  handle_->show();
  // Raised after all outlines, otherwise the outline below would take the press meant for
  // resizing.
  handle_->raise();
}

// --- Page ---

DesktopLayoutEditorPage::DesktopLayoutEditorPage(Inputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("desktop-layout-editor-page"));
  // The model has to exist before the canvas and the inspector are built: the canvas constructor
  // already reads its document.
  viewModel_ = std::shared_ptr<ViewModel>(ViewModel::preset(inputs_.presetDocument, inputs_.repository).release());
  // The reference for isDirty(). It moves on after a successful save and is what a discard goes
  // back to.
  savedDocument_ = viewModel_->document();
  connect(viewModel_.get(), &ViewModel::changed, this, &DesktopLayoutEditorPage::handleViewModelChanged);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  canvas_ = new LayoutEditorCanvas(*this, this);
  divider_ = new QWidget(this);
  divider_->setFixedWidth(1);
  divider_->setAutoFillBackground(true);
  divider_->setStyleSheet(QStringLiteral("background: %1;").arg(cssColor(desktopTheme().colors().outline)));
  inspector_ = new LayoutEditorInspector(*this, this);
  inspector_->setFixedWidth(kInspectorWidth);
  row->addWidget(canvas_, 1);
  row->addWidget(divider_);
  row->addWidget(inspector_);

  openInspector_ = new QToolButton(this);
  openInspector_->setObjectName(QStringLiteral("desktop-layout-editor-open-inspector"));
  openInspector_->setFixedSize(30, 30);
  openInspector_->setIcon(desktopIcon(DesktopIconName::dashboardCustomize, false, desktopTheme().colors().text, 16));
  openInspector_->setToolTip(layoutText(l10n::appLocalizationsOrSystem(this)->videoLayoutOptions()));
  openInspector_->setStyleSheet(QStringLiteral("QToolButton { border-radius: 6px; background: %1; }")
                                    .arg(cssColor(desktopTheme().colors().containerSurface)));
  connect(openInspector_, &QToolButton::clicked, this, &DesktopLayoutEditorPage::openInspectorOverlay);

  if (inputs_.unsavedWorkGuard != nullptr) {
    QPointer<DesktopLayoutEditorPage> self(this);
    // The handler can be asked after the page is gone and then gives no answer (nullopt), as
    // opposed to false, which means that the user or the page refused.
    inputs_.unsavedWorkGuard->setHandler([self]() -> QCoro::Task<std::optional<bool>> {
      if (!self) co_return std::nullopt;
      auto asking = self->confirmExternalDiscard();
      co_return co_await std::move(asking);
    });
  }
  attachTo(inputs_.controller);
  // attach() does not carry the flags, so they are published right after it.
  publish();
  arrange();
  QPointer<LayoutEditorCanvas> canvas(canvas_);
  // The page is not shown yet inside its constructor, so the focus is requested on a later turn of
  // the event loop. Keys the canvas does not use then travel up to keyPressEvent() of the page.
  QTimer::singleShot(0, this, [canvas] {
    if (canvas) canvas->setFocus(Qt::OtherFocusReason);
  });
}

// Cuts the ways back into the page first: guard, controller, then the model's signals, which are
// disconnected before dispose() so that nothing it emits reaches a page being destroyed. The
// overlays are children of the window and not of the page, so they have to be deleted by hand.
DesktopLayoutEditorPage::~DesktopLayoutEditorPage() {
  if (inputs_.unsavedWorkGuard != nullptr) inputs_.unsavedWorkGuard->clearHandler();
  if (inputs_.controller) inputs_.controller->detach();
  disconnect(viewModel_.get(), nullptr, this, nullptr);
  viewModel_->dispose();
  if (overlay_) overlay_->deleteLater();
  if (leavingOverlay_) delete leavingOverlay_.data();
}

// After a discard the page counts as clean at once, whatever the model still holds. The next
// recorded edit, or a change that leaves the model on another document than the saved one, lifts
// that.
bool DesktopLayoutEditorPage::isDirty() const {
  return !justDiscarded_ && viewModel_->document() != savedDocument_;
}

// savePending_ spans the whole save, including the fallback to a new preset that goes to the
// repository directly; the model's own flag is asked as well.
bool DesktopLayoutEditorPage::isSaving() const { return savePending_ || viewModel_->isSaving(); }

EditorFrameSize DesktopLayoutEditorPage::referenceFrameSize() const {
  return isPortrait(viewModel_->document()) ? EditorFrameSize{1080, 1920} : EditorFrameSize{1920, 1080};
}

void DesktopLayoutEditorPage::attachTo(DesktopLayoutEditorController* controller) {
  if (controller == nullptr) return;
  QPointer<DesktopLayoutEditorPage> self(this);
  // The order is close, redo, save, undo. Redo and undo have the same type, so swapping them would
  // still compile. The callbacks hold a QPointer because the controller can keep them longer than
  // the page lives.
  controller->attach(
      [self]() -> QCoro::Task<void> {
        if (!self) co_return;
        auto closing = self->close();
        co_await std::move(closing);
      },
      [self] {
        if (self) self->redo();
      },
      [self]() -> QCoro::Task<void> {
        if (!self) co_return;
        auto saving = self->save();
        co_await std::move(saving);
      },
      [self] {
        if (self) self->undo();
      });
}

void DesktopLayoutEditorPage::setController(QPointer<DesktopLayoutEditorController> controller) {
  if (controller == inputs_.controller) return;
  // The old controller is released first, which also clears its flags; the new one then gets the
  // callbacks and the present flags.
  if (inputs_.controller) inputs_.controller->detach();
  inputs_.controller = controller;
  attachTo(controller);
  publish();
}

void DesktopLayoutEditorPage::publish() {
  if (inputs_.controller) inputs_.controller->update(!redo_.empty(), !undo_.empty(), isDirty(), isSaving());
}

// Takes the document from before the edit, after the edit was made. A new edit ends the redo
// branch, and beyond kUndoLimit entries the oldest one is dropped.
void DesktopLayoutEditorPage::recordMutation(SessionVideoLayoutDocumentPtr before) {
  justDiscarded_ = false;
  undo_.push_back(std::move(before));
  if (undo_.size() > kUndoLimit) undo_.erase(undo_.begin());
  redo_.clear();
  publish();
}

void DesktopLayoutEditorPage::mutate(const Operation& operation) {
  if (isSaving()) return;
  const auto before = viewModel_->document();
  operation(*viewModel_);
  // An operation that left the document as it was, such as one that changes just the selection,
  // adds no undo entry and keeps the redo stack.
  if (viewModel_->document() != before) recordMutation(before);
}

void DesktopLayoutEditorPage::beginContinuousMutation() {
  // A second begin inside a running gesture keeps the first start, so the undo entry reaches back
  // to where the gesture began.
  if (isSaving() || continuousStart_) return;
  continuousStart_ = viewModel_->document();
}

void DesktopLayoutEditorPage::updateContinuousMutation(const Operation& operation) {
  if (isSaving()) return;
  // Without a begin this is an ordinary edit with an undo entry of its own. That also covers a
  // step arriving after save() has ended the gesture and finished.
  if (!continuousStart_) {
    mutate(operation);
    return;
  }
  operation(*viewModel_);
}

void DesktopLayoutEditorPage::endContinuousMutation() {
  // The start is cleared before anything else, so the page counts as out of the gesture from here
  // on. With no gesture running it is null and nothing is recorded, which lets save() call this
  // unconditionally.
  auto start = std::move(continuousStart_);
  continuousStart_ = nullptr;
  if (start && viewModel_->document() != start) recordMutation(std::move(start));
  // Catches up on the rebuilds that handleViewModelChanged() held back during the gesture.
  inspector_->requestRebuild();
  if (overlayInspector_) overlayInspector_->requestRebuild();
}

void DesktopLayoutEditorPage::undo() { travel(undo_, redo_); }

void DesktopLayoutEditorPage::redo() { travel(redo_, undo_); }

// Undo and redo: the current document goes onto one stack (without the limit and without clearing the other)
// and the last of the other becomes the working document.
void DesktopLayoutEditorPage::travel(std::vector<SessionVideoLayoutDocumentPtr>& from,
                                     std::vector<SessionVideoLayoutDocumentPtr>& to) {
  if (isSaving() || from.empty()) return;
  // With undo holding A and B, C as the working document and redo empty, an undo leaves A on the
  // undo stack, B as the working document and C on the redo stack. A redo runs the same steps with
  // the stacks swapped.
  to.push_back(viewModel_->document());
  auto next = std::move(from.back());
  from.pop_back();
  viewModel_->restoreWorkingDocument(std::move(next));
  publish();
}

void DesktopLayoutEditorPage::restoreSavedDocument() {
  // Set before the model is restored, so that a publish() set off by the restore already reports a
  // clean page.
  justDiscarded_ = true;
  if (viewModel_->document() != savedDocument_) viewModel_->restoreWorkingDocument(savedDocument_);
  undo_.clear();
  redo_.clear();
  publish();
}

void DesktopLayoutEditorPage::handleViewModelChanged() {
  // Restoring the saved document leaves the flag alone, because the two are equal then.
  if (viewModel_->document() != savedDocument_) justDiscarded_ = false;
  canvas_->refresh();
  // During a gesture the inspector waits for its end, so that a dragged slider is not rebuilt under the pointer.
  if (!continuousStart_) {
    inspector_->requestRebuild();
    if (overlayInspector_) overlayInspector_->requestRebuild();
  }
  publish();
}

QCoro::Task<bool> DesktopLayoutEditorPage::confirmDiscard() {
  if (!isDirty()) co_return true;
  const auto texts = l10n::appLocalizationsOrSystem(this);
  auto asking = confirmLayoutQuestion(QPointer<QWidget>(this), layoutText(texts->discardChangesQuestion()), {},
                                      layoutText(texts->discard()),
                                      QStringLiteral("desktop-layout-editor-discard-confirm"));
  co_return co_await std::move(asking);
}

// Tests the flag again after each saveFinished, so the caller goes on when no save is pending or
// the page is gone. Callers have to check their own pointer afterwards.
QCoro::Task<void> DesktopLayoutEditorPage::waitForSave() {
  QPointer<DesktopLayoutEditorPage> self(this);
  while (self && savePending_) co_await qCoro(self.data(), &DesktopLayoutEditorPage::saveFinished);
}

// Waits for a running save first, since its result decides whether there is anything left to
// discard. A refused question leaves the page open with its edits. onClose comes last because the
// owner may destroy the page in it.
QCoro::Task<void> DesktopLayoutEditorPage::close() {
  QPointer<DesktopLayoutEditorPage> self(this);
  auto waiting = waitForSave();
  co_await std::move(waiting);
  if (!self) co_return;
  const bool wasDirty = isDirty();
  if (wasDirty) {
    auto asking = confirmDiscard();
    const bool discard = co_await std::move(asking);
    if (!self || !discard) co_return;
    restoreSavedDocument();
  }
  if (inputs_.onClose) inputs_.onClose();
}

// Answers the guard: true lets the other action go on, false holds it back. A clean page agrees
// without a question and without onDiscard; after a confirmed discard the document is restored
// before onDiscard is told.
QCoro::Task<std::optional<bool>> DesktopLayoutEditorPage::confirmExternalDiscard() {
  QPointer<DesktopLayoutEditorPage> self(this);
  auto waiting = waitForSave();
  co_await std::move(waiting);
  if (!self) co_return false;
  if (!isDirty()) co_return true;
  auto asking = confirmDiscard();
  const bool discard = co_await std::move(asking);
  if (!self) co_return false;
  if (!discard) co_return false;
  restoreSavedDocument();
  if (inputs_.onDiscard) inputs_.onDiscard();
  co_return true;
}

QCoro::Task<void> DesktopLayoutEditorPage::save() {
  QPointer<DesktopLayoutEditorPage> self(this);
  // A second call joins the running save and returns with it; it does not start another one.
  if (savePending_) {
    auto waiting = waitForSave();
    co_await std::move(waiting);
    co_return;
  }
  // A half-typed inspector value counts: leaving its field commits it before the document is read.
  if (auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget()); field != nullptr && isAncestorOf(field)) {
    if (auto* percent = qobject_cast<LayoutPercentField*>(field)) {
      percent->commitNow();
    } else {
      field->clearFocus();
    }
  }
  // Committing the field or taking its focus runs other handlers, so the page is checked again
  // before its members are used.
  if (!self) co_return;
  // Closes a gesture still open, so that its edits get their undo entry before the flag below
  // makes the page refuse changes.
  endContinuousMutation();
  if (!isDirty()) co_return;
  // Set before the first await of the actual save: from here mutate(), undo and redo are refused
  // and the document handed over stays the working one as far as this page is concerned.
  savePending_ = true;
  publish();
  auto performing = performSave(viewModel_->document());
  co_await std::move(performing);
  if (!self) co_return;
  savePending_ = false;
  publish();
  // The flag has to be down before the signal, or waitForSave() would wait for another one.
  // Nothing follows the signal, because a waiting close() may go on from here and end the page.
  emit saveFinished();
}

QCoro::Task<void> DesktopLayoutEditorPage::performSave(SessionVideoLayoutDocumentPtr document) {
  QPointer<DesktopLayoutEditorPage> self(this);
  // The view model outlives a page closed mid-save: the save finishes, its answer is dropped.
  const std::shared_ptr<ViewModel> model = viewModel_;
  auto saving = model->savePresetChanges(inputs_.presetDocument->name, inputs_.presetDocument->id);
  auto result = co_await std::move(saving);
  if (!self) co_return;
  // Any result other than saved tries the new preset; saveAsNewPreset() itself finds out whether
  // the opened preset is really gone and returns false if it is not.
  if (result != VideoLayoutEditorSaveResult::saved) {
    auto adding = saveAsNewPreset(document);
    const bool added = co_await std::move(adding);
    if (!self) co_return;
    if (added) result = VideoLayoutEditorSaveResult::saved;
  }
  const auto texts = l10n::appLocalizationsOrSystem(this);
  if (result == VideoLayoutEditorSaveResult::saved) {
    // The document passed in becomes the reference, not the model's present one. If the two differ
    // by now, the page stays dirty and keeps its undo and redo history.
    savedDocument_ = document;
    justDiscarded_ = false;
    if (model->document() == document) {
      undo_.clear();
      redo_.clear();
    }
    publish();
    if (inputs_.showMessage) inputs_.showMessage(layoutText(texts->videoLayoutPresetUpdated()));
  } else {
    publish();
    if (inputs_.showMessage) inputs_.showMessage(layoutText(texts->videoLayoutPresetUpdateFailed()));
  }
}

QCoro::Task<bool> DesktopLayoutEditorPage::saveAsNewPreset(SessionVideoLayoutDocumentPtr document) {
  QPointer<DesktopLayoutEditorPage> self(this);
  const auto repository = inputs_.repository;
  // Held locally, like the repository, because the code after an await may run without the page.
  const auto opened = inputs_.presetDocument;
  overlay_layouts::SessionVideoLayoutLibraryPtr library;
  try {
    auto loading = repository->loadLibrary();
    library = co_await std::move(loading);
  } catch (const std::exception& error) {
    AppLog::of("video_layout_editor").warning(std::string("Reading the library failed: ") + error.what());
  }
  // Still there: the save failed for another reason.
  if (!library || library->presetById(opened->id)) co_return false;
  if (library->presets.size() >= overlay_layouts::VideoLayoutsViewModel::kPresetLimit) {
    if (self && inputs_.showMessage) {
      inputs_.showMessage(QString::fromStdString(l10n::appLocalizationsOrSystem(this)->videoLayoutLimitReached(
          static_cast<std::int64_t>(overlay_layouts::VideoLayoutsViewModel::kPresetLimit))));
    }
    co_return false;
  }
  // The id comes from the clock in microseconds. If it is taken, the loop counts up from a fresh
  // reading until one is free: at 1003 it tries layout-1004, then layout-1005.
  std::string id = "layout-" + std::to_string(Clock::current().nowMicros());
  for (std::int64_t micros = Clock::current().nowMicros(); library->presetById(id) != nullptr;) {
    id = "layout-" + std::to_string(++micros);
  }
  const std::int64_t now = Clock::current().nowMs();
  // The copy keeps the name of the opened preset and takes the edited content under the new id.
  const auto added = document->copyWith({.id = id, .name = opened->name, .updatedAt = now});
  auto presets = library->presets;
  presets.push_back(added);
  const auto next = library->copyWith({.presets = std::move(presets), .updatedAt = now});
  bool stored = false;
  try {
    auto storing = repository->saveLibrary(next);
    co_await std::move(storing);
    stored = true;
  } catch (const std::exception& error) {
    AppLog::of("video_layout_editor").warning(std::string("Saving as a new preset failed: ") + error.what());
  }
  if (!stored) co_return false;
  AppLog::of("video_layout_editor").info("Preset deleted elsewhere saved as a new preset: id=" + id);
  // The library is stored by now whether or not the page still exists. A living page switches to
  // the added preset, so that the next save is addressed to its id.
  if (self) {
    inputs_.presetDocument = added;
    if (inputs_.onSavedAsNew) inputs_.onSavedAsNew(id);
  }
  co_return true;
}

void DesktopLayoutEditorPage::nudge(double dx, double dy) {
  const auto frame = referenceFrameSize();
  // Move and snap run in one mutate(), so a key press is undone as a whole. With nothing selected
  // the operation returns early and no entry is made.
  mutate([dx, dy, frame](ViewModel& model) {
    const auto* widget = model.selectedWidget();
    if (widget == nullptr) return;
    // A placement without bounds needs beginInteractionAt() before it is moved. It gets the fixed
    // reference frame here, so the result of a key press does not depend on the window size as a
    // drag's may.
    if (!overlay_layouts::boundsOf(widget->placement)) model.beginInteractionAt(*model.selectedIndex(), frame);
    model.moveSelected(dx, dy);
    model.snapSelected();
  });
}

// Returns true when the key is used up. A focused line edit keeps its own keys, so Backspace there
// deletes a character and not the selected widget.
bool DesktopLayoutEditorPage::handleKey(QKeyEvent* event) {
  if (qobject_cast<QLineEdit*>(QApplication::focusWidget()) != nullptr) return false;
  const int key = event->key();
  const bool command = event->modifiers().testFlag(Qt::ControlModifier) || event->modifiers().testFlag(Qt::MetaModifier);
  const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
  const bool saving = isSaving();
  if (command && key == Qt::Key_Z) {
    // During a save the shortcut does nothing but still counts as used, so it does not travel on
    // to a parent. Delete and the arrows are treated the same way below.
    if (!saving) shift ? redo() : undo();
    return true;
  }
  if (command && key == Qt::Key_Y) {
    if (!saving) redo();
    return true;
  }
  const bool removal = key == Qt::Key_Delete || key == Qt::Key_Backspace;
  const bool arrow = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
  if (!removal && !arrow) return false;
  if (saving) return true;
  // Without a selection the key is passed on to the base class.
  if (!viewModel_->selectedIndex()) return false;
  if (removal) {
    if (viewModel_->selectedIsRemovable()) mutate([](ViewModel& model) { model.removeSelected(); });
    return true;
  }
  const double step = shift ? kShiftNudgeStep : kNudgeStep;
  switch (key) {
    case Qt::Key_Left: nudge(-step, 0); break;
    case Qt::Key_Right: nudge(step, 0); break;
    case Qt::Key_Up: nudge(0, -step); break;
    // Just Down is left here, since the test for arrow keys above let no other key through.
    default: nudge(0, step); break;
  }
  return true;
}

void DesktopLayoutEditorPage::keyPressEvent(QKeyEvent* event) {
  if (handleKey(event)) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void DesktopLayoutEditorPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  arrange();
}

void DesktopLayoutEditorPage::arrange() {
  // Larger text needs more room, so the limits are compared with the width divided by the text
  // scale. A width of 1000 at scale 1.25 counts as 800 and gets the margin of 12. A scale below 1
  // is taken as 1.
  const double usable = width() / std::max(1.0, desktopTheme().textScale());
  canvas_->setMargin(usable >= 840 ? 24 : 12);
  narrow_ = usable < kNarrowWidth;
  inspector_->setVisible(!narrow_);
  divider_->setVisible(!narrow_);
  openInspector_->setVisible(narrow_);
  if (narrow_) {
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // The button is placed by hand 8 pixels from the trailing edge: in a page 500 wide it stands
    // at 462, and at 8 when the direction is right to left.
    openInspector_->move(rtl ? 8 : width() - 8 - openInspector_->width(), 8);
    openInspector_->raise();
  } else {
    // Back at full width the fixed inspector is visible again, so the compact one goes.
    closeInspectorOverlay();
  }
}

namespace {

// The dimmed window behind the compact inspector: the scrim colour at 24 % as the panel comes in.
class InspectorScrim final : public QWidget {
 public:
  explicit InspectorScrim(QWidget* parent) : QWidget(parent) {}
  void setProgress(double progress) {
    progress_ = progress;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QColor dim(0, 0, 0);
    // setAlphaF() takes 0 to 1, so the progress is clamped before it is scaled.
    dim.setAlphaF(0.24 * std::clamp(progress_, 0.0, 1.0));
    painter.fillRect(rect(), dim);
  }

 private:
  double progress_ = 0;
};

// The compact inspector's panel: the container surface, set apart by a line on its leading edge.
QString inspectorPanelStyle(bool rtl) {
  return QStringLiteral("#desktop-layout-editor-inspector-overlay { background: %1; border-%2: 1px solid %3; }")
      .arg(cssColor(desktopTheme().colors().containerSurface), rtl ? QStringLiteral("right") : QStringLiteral("left"),
           cssColor(desktopTheme().colors().outline));
}

}  // namespace

// Lays out a scrim and its panel for a progress from 0 (hidden) to 1 (open). The scrim is passed
// in because the open panel and a leaving one are moved by separate animations. It must be an
// InspectorScrim, since the cast at the end is unchecked.
void DesktopLayoutEditorPage::placeInspectorOverlay(QWidget* scrim, double progress) const {
  auto* panel = scrim->findChild<QWidget*>(QStringLiteral("desktop-layout-editor-inspector-overlay"),
                                           Qt::FindDirectChildrenOnly);
  if (panel == nullptr) return;
  QWidget* host = scrim->parentWidget();
  scrim->setGeometry(host->rect());
  const int panelWidth = std::min(kInspectorPanelWidth, host->width());
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  // Towards the trailing side while hidden.
  const double offset = (1.0 - progress) * 0.04 * panelWidth * (rtl ? -1.0 : 1.0);
  // In a window 500 wide with a panel of 300, progress 0 gives an offset of 12 and x 212, progress
  // 1 gives x 200. From right to left the panel moves from -12 to 0.
  const int x = (rtl ? 0 : host->width() - panelWidth) + static_cast<int>(std::lround(offset));
  panel->setGeometry(x, 0, panelWidth, host->height());
  if (auto* fade = qobject_cast<QGraphicsOpacityEffect*>(panel->graphicsEffect())) fade->setOpacity(progress);
  static_cast<InspectorScrim*>(scrim)->setProgress(progress);
}

void DesktopLayoutEditorPage::openInspectorOverlay() {
  if (overlay_) return;
  // The scrim hangs on the window and not on the page, so that it dims everything in it, including
  // what lies around the page.
  QWidget* host = window();
  auto* scrim = new InspectorScrim(host);
  scrim->setObjectName(QStringLiteral("desktop-layout-editor-inspector-scrim"));
  scrim->setAccessibleName(QCoreApplication::translate("QWidget", "Dismiss"));
  auto* panel = new QWidget(scrim);
  panel->setObjectName(QStringLiteral("desktop-layout-editor-inspector-overlay"));
  panel->setAttribute(Qt::WA_StyledBackground);
  panel->setStyleSheet(inspectorPanelStyle(layoutDirection() == Qt::RightToLeft));
  panel->setGraphicsEffect(new QGraphicsOpacityEffect(panel));
  auto* column = new QHBoxLayout(panel);
  column->setContentsMargins(0, 0, 0, 0);
  overlayInspector_ = new LayoutEditorInspector(*this, panel);
  column->addWidget(overlayInspector_);
  // A press on the dimmed area closes the panel.
  class ScrimCloser : public QObject {
   public:
    ScrimCloser(DesktopLayoutEditorPage* page, QWidget* scrim) : QObject(scrim), page_(page), scrim_(scrim) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (watched == scrim_ && event->type() == QEvent::MouseButtonPress && page_) {
        // Closing waits for the next turn of the event loop, so the scrim is not taken down from
        // inside its own event filter. The page is the timer's context, so a destroyed page
        // cancels the call.
        QTimer::singleShot(0, page_.data(), [page = page_] {
          if (page) page->closeInspectorOverlay();
        });
        return true;
      }
      // Follows the window's size. The comparison with overlay_ leaves out a panel on its way out,
      // which has a progress of its own and would jump if given the page's.
      if (watched == scrim_->parentWidget() && event->type() == QEvent::Resize && page_ && page_->overlay_ == scrim_) {
        page_->placeInspectorOverlay(scrim_, page_->overlayProgress_);
      }
      return false;
    }
   private:
    QPointer<DesktopLayoutEditorPage> page_;
    QWidget* scrim_;
  };
  // The closer is a child of the scrim; when the scrim is deleted, Qt also drops the filter from
  // the window.
  auto* closer = new ScrimCloser(this, scrim);
  scrim->installEventFilter(closer);
  host->installEventFilter(closer);
  overlay_ = scrim;
  // One animation serves each opening and is made at the first. It moves whatever overlay_ holds
  // at the time, so it has to be stopped before another panel is set up.
  if (overlayMotion_ == nullptr) {
    overlayMotion_ = new QVariantAnimation(this);
    overlayMotion_->setDuration(kInspectorPanelMotionMs);
    connect(overlayMotion_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
      overlayProgress_ = value.toDouble();
      if (overlay_) placeInspectorOverlay(overlay_, overlayProgress_);
    });
  }
  overlayMotion_->stop();
  const bool still = desktopPrefersReducedMotion();
  // With reduced motion the panel stands at its final place at once and no animation starts.
  overlayProgress_ = still ? 1.0 : 0.0;
  placeInspectorOverlay(scrim, overlayProgress_);
  scrim->show();
  scrim->raise();
  if (!still) {
    overlayMotion_->setEasingCurve(QEasingCurve::OutCubic);
    overlayMotion_->setStartValue(0.0);
    overlayMotion_->setEndValue(1.0);
    overlayMotion_->start();
  }
}

void DesktopLayoutEditorPage::closeInspectorOverlay() {
  if (!overlay_) return;
  if (overlayMotion_ != nullptr) overlayMotion_->stop();
  // At most one panel is on its way out: one still sliding from an earlier close is deleted before
  // this one takes its place.
  if (leavingOverlay_) delete leavingOverlay_.data();
  QPointer<QWidget> leaving = overlay_;
  leavingOverlay_ = leaving;
  // Cleared before the slide begins, so a new panel can be opened meanwhile and the page sends no
  // more rebuilds to the leaving inspector.
  overlay_ = nullptr;
  overlayInspector_ = nullptr;
  // The leaving panel takes no more input; it slides out (easing in) and then goes.
  leaving->setAttribute(Qt::WA_TransparentForMouseEvents);
  const double from = overlayProgress_;
  overlayProgress_ = 0;
  // A panel still at progress 0 has nothing to slide back.
  if (desktopPrefersReducedMotion() || from <= 0) {
    leaving->hide();
    leaving->deleteLater();
    return;
  }
  // The animation belongs to the leaving panel and ends with it. It starts at the progress
  // reached, and its duration shrinks in proportion: a panel closed at 0.5 takes half the time.
  auto* out = new QVariantAnimation(leaving);
  out->setDuration(static_cast<int>(std::lround(kInspectorPanelMotionMs * from)));
  out->setEasingCurve(QEasingCurve::InCubic);
  out->setStartValue(from);
  out->setEndValue(0.0);
  QPointer<DesktopLayoutEditorPage> self(this);
  connect(out, &QVariantAnimation::valueChanged, leaving, [self, leaving](const QVariant& value) {
    // Passes the animation's own value and leaves overlayProgress_ to a panel that may have been
    // opened since.
    if (self && leaving) self->placeInspectorOverlay(leaving, value.toDouble());
  });
  connect(out, &QVariantAnimation::finished, leaving, [leaving] {
    if (!leaving) return;
    leaving->hide();
    leaving->deleteLater();
  });
  out->start();
}

// A change of direction moves what is placed by hand: the button that opens the compact inspector and the
// open inspector's panel.
void DesktopLayoutEditorPage::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The direction can change before the constructor has made the button, and arrange() needs it.
  if (event->type() != QEvent::LayoutDirectionChange || openInspector_ == nullptr) return;
  arrange();
  if (!overlay_) return;
  if (auto* panel = overlay_->findChild<QWidget*>(QStringLiteral("desktop-layout-editor-inspector-overlay"),
                                                  Qt::FindDirectChildrenOnly)) {
    // The style text names the side of the border, so it has to be built anew for the other
    // direction.
    panel->setStyleSheet(inspectorPanelStyle(layoutDirection() == Qt::RightToLeft));
  }
  placeInspectorOverlay(overlay_, overlayProgress_);
}

void DesktopLayoutEditorPage::retranslate() {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  openInspector_->setToolTip(layoutText(texts->videoLayoutOptions()));
  // The inspectors hold translated texts of their own and are rebuilt directly here, not through
  // requestRebuild().
  inspector_->rebuild();
  if (overlayInspector_) overlayInspector_->rebuild();
}

}  // namespace quorvane::desktop
