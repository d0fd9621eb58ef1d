/*
 * Shows the layout library as a list with a detail pane, and hosts the editor for one preset at a
 * time. Nearly every state change ends in rebuild, which throws the list and detail away and
 * builds them again from rows(), selectedRow() and the narrow_ flag; the editor widget alone is
 * carried over from one build to the next. Presses, keys, menu items and toolbar buttons meet in
 * runPrimaryAction and runAction, which start coroutines that ask the user, call the view model
 * and come back through afterCreation, write or reportFailure. The view model exists from the
 * first show onwards, so code that can run earlier checks for it. Work that would replace widgets
 * from inside their own callbacks is put off with a zero timer or deleteLater.
 */
#include "desktop/features/overlay_layouts/desktop_layouts_page.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <chrono>

#include "core/features/overlay_layouts/domain/default_video_overlay_layouts.h"
#include "core/platform/logging/app_log.h"
#include "desktop/features/overlay_layouts/desktop_layout_editor_page.h"
#include "desktop/features/overlay_layouts/layout_dialogs.h"
#include "desktop/features/overlay_layouts/layout_editor_fields.h"
#include "desktop/shell/desktop_workspace_trail.h"
#include "desktop/theme/desktop_icons.h"
#include "desktop/theme/desktop_motion.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_action_toolbar.h"
#include "desktop/widgets/desktop_busy_indicator.h"
#include "desktop/widgets/desktop_elided_label.h"
#include "desktop/widgets/desktop_page_back_button.h"
#include "desktop/widgets/desktop_select_or_open.h"
#include "desktop/widgets/desktop_snack_bar_host.h"
#include "desktop/widgets/desktop_table_keys.h"
#include "desktop/widgets/mnemonic_text.h"
#include "l10n/labels/domain_labels.h"
#include "l10n/localization_scope.h"
#include "overlay/previews/video_overlay_static_preview.h"

namespace quorvane::desktop {

namespace ol = overlay_layouts;
using Orientation = ol::VideoOverlayLayoutOrientation;
using Action = LayoutLibraryAction;

namespace {

// Taken from the view model's constant, so that the number quoted in the limit message cannot
// drift from it.
constexpr std::size_t kShownPresetLimit = ol::VideoLayoutsViewModel::kPresetLimit;

// Width divided by height: 0.5625 for portrait, about 1.78 for landscape. Multiply a height by it
// to get a width, divide a width by it to get a height.
double aspectOf(Orientation orientation) { return orientation == Orientation::portrait ? 9.0 / 16.0 : 16.0 / 9.0; }

// Builds the preview without a parent; the caller must put it in a layout or a stage, which then
// owns it. Both widgets let mouse events through, so a press on a thumbnail lands on the library
// row below it and still selects that row.
QWidget* layoutPreview(const ol::SessionVideoLayoutDocumentPtr& document, Orientation orientation, double radius,
                       const QString& key) {
  auto* preview = new video_overlay::VideoOverlayStaticPreview(document);
  preview->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* composite = new video_overlay::VideoOverlayCompositePreview(aspectOf(orientation), nullptr, preview, radius);
  composite->setObjectName(key);
  composite->setAttribute(Qt::WA_TransparentForMouseEvents);
  return composite;
}

// The tinted stage of the read-only detail: the layout's preview centred in it at the frame size the stage's
// inner area allows.
class LayoutPreviewStage final : public QWidget {
 public:
  // Reparenting makes the stage the owner of the preview. No layout manages it, so resizeEvent is
  // what gives it a place and a size.
  LayoutPreviewStage(QWidget* preview, Orientation orientation, int margin)
      : preview_(preview), orientation_(orientation), margin_(margin) {
    preview_->setParent(this);
  }

  // With a margin of 16 the hint is 192 by 122, while the minimum is just the margins, 32 by 32.
  // The stage can therefore shrink until no inner area is left, in which case the frame comes out
  // as zero by zero.
  QSize sizeHint() const override { return {2 * margin_ + 160, 2 * margin_ + 90}; }
  QSize minimumSizeHint() const override { return {2 * margin_, 2 * margin_}; }

 protected:
  // Example: a 400 by 300 stage with margin 16 has an inner area of 368 by 268. A landscape frame
  // fits as 368 by 207, and centring on (200, 150) puts its corner at x 16, y 46.5.
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    const QRectF inner = QRectF(rect()).adjusted(margin_, margin_, -margin_, -margin_);
    const QSizeF frame = layoutPreviewFrameSize(inner.size(), orientation_);
    const QRectF placed(inner.center().x() - frame.width() / 2, inner.center().y() - frame.height() / 2, frame.width(),
                        frame.height());
    preview_->setGeometry(placed.toRect());
  }

 private:
  QWidget* preview_;
  Orientation orientation_;
  int margin_;
};

// A small closed padlock: the mark of a read-only row.
QIcon lockIcon(const QColor& color) {
  return desktopPaintedIcon(12, [color](QPainter& p) {
    p.setPen(QPen(color, 1.3));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so 180 *
    // 16 draws the upper half of the ellipse. It ends at y 4.5, where the two straight legs take
    // over and run down behind the body.
    p.drawArc(QRectF(3, 1, 6, 7), 0, 180 * 16);
    p.drawLine(QPointF(3, 4.5), QPointF(3, 6));
    p.drawLine(QPointF(9, 4.5), QPointF(9, 6));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(1.5, 5.5, 9, 6), 1.5, 1.5);
  });
}

QLabel* sectionBand(const QString& text) {
  auto* band = new QLabel(text);
  band->setFont(desktopTheme().font(DesktopTextRole::labelMedium, 600));
  band->setContentsMargins(12, 12, 12, 4);
  band->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().mutedText)));
  return band;
}

DesktopIconName actionIcon(Action action) {
  switch (action) {
    case Action::edit: return DesktopIconName::dashboardCustomize;
    case Action::setLandscapeDefault:
    case Action::setPortraitDefault: return DesktopIconName::cloudDone;
    case Action::duplicate: return DesktopIconName::download;
    case Action::rename: return DesktopIconName::settings;
    case Action::remove: return DesktopIconName::deleteBin;
  }
  // Reached when no case matches, so that the function still returns a usable icon.
  return DesktopIconName::settings;
}

// These are the full texts the row menu shows. The detail toolbar takes its texts from here too,
// except that its set-default button uses one shared label, since a row offers that action for its
// own orientation alone.
QString actionLabel(Action action, const l10n::AppLocalizations& t) {
  switch (action) {
    case Action::edit: return layoutText(t.videoLayoutEdit());
    case Action::setLandscapeDefault: return layoutText(t.videoLayoutSetLandscapeDefault());
    case Action::setPortraitDefault: return layoutText(t.videoLayoutSetPortraitDefault());
    case Action::duplicate: return layoutText(t.videoLayoutDuplicate());
    case Action::rename: return layoutText(t.videoLayoutRename());
    case Action::remove: return layoutText(t.deleteAction());
  }
  return {};
}

// A library row: thumbnail, name and facts; press selects, a second press within 300 ms opens, a right
// press selects and opens the menu. Inert while a preset is edited.
class LayoutLibraryRowWidget final : public QWidget {
 public:
  // The clock handed to the gesture is the steady one, so a change of the system time cannot
  // stretch or shrink the interval between two presses. The callbacks may be called after the page
  // has gone, so the page guards them itself.
  LayoutLibraryRowWidget(bool selected, bool interactive, std::function<void()> select, std::function<void()> open,
                         std::function<void(QPoint)> menu)
      : selected_(selected),
        gesture_([] {
          using namespace std::chrono;
          return static_cast<std::int64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
        }) {
    // Makes Qt repaint the row when the pointer enters or leaves; the hover tint in paintEvent
    // depends on it.
    setAttribute(Qt::WA_Hover);
    setCursor(interactive ? Qt::PointingHandCursor : Qt::ArrowCursor);
    gesture_.setEnabled(interactive);
    // The gesture's menu action carries no position, so the wrapper reads lastGlobal_ at the
    // moment it runs. Capturing this is sound because the gesture is a member and dies with the
    // row.
    gesture_.setActions({std::move(select), std::move(open), [this, menu = std::move(menu)] {
                           if (menu) menu(lastGlobal_);
                         }});
  }

 protected:
  // The position is stored before the gesture sees the press, so it is current if the press leads
  // to the menu. Selecting rebuilds the page while this handler is still on the stack; the row
  // survives to reach accept() because rebuild deletes old content later, not at once.
  void mousePressEvent(QMouseEvent* event) override {
    lastGlobal_ = event->globalPosition().toPoint();
    gesture_.press(event->button() == Qt::LeftButton, event->button() == Qt::RightButton,
                   desktopPointerKindOf(*event));
    event->accept();
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) gesture_.tapRelease(desktopPointerKindOf(*event));
    event->accept();
  }
  // Selection takes precedence over hover, so the two tints never add up. The accent bar sits on
  // the leading edge: at x 0 left to right, and at x 197 in a row 200 wide laid out right to left.
  // A row that is not interactive gets no hover tint.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const auto& colors = desktopTheme().colors();
    if (selected_) {
      QColor tint = colors.primary;
      tint.setAlphaF(0.12);
      painter.fillRect(rect(), tint);
      const bool rtl = layoutDirection() == Qt::RightToLeft;
      painter.fillRect(QRect(rtl ? width() - 3 : 0, 0, 3, height()), colors.primary);
    } else if (underMouse() && gesture_.isEnabled()) {
      QColor tint = colors.text;
      tint.setAlphaF(0.04);
      painter.fillRect(rect(), tint);
    }
  }

 private:
  bool selected_;
  DesktopSelectOrOpen gesture_;
  QPoint lastGlobal_;
};

}  // namespace

// Fits by width first and falls back to height if that is too tall. Example: 1000 by 400 in
// landscape starts at the 880 cap, which would need a height of 495, so it becomes 400 high and
// about 711 wide; in portrait the same area gives 225 by 400. Negative sizes count as zero and
// yield an empty frame.
QSizeF layoutPreviewFrameSize(QSizeF available, Orientation orientation) {
  constexpr double kWidest = 880;
  const double aspect = aspectOf(orientation);
  const double availableWidth = std::max(0.0, available.width());
  const double availableHeight = std::max(0.0, available.height());
  double width = std::min(availableWidth, kWidest);
  double height = width / aspect;
  if (height > availableHeight) {
    height = availableHeight;
    width = aspect * height;
  }
  return {width, height};
}

// These names become parts of widget and menu item object names, so changing one changes what a
// lookup by name finds. Callers pass data() on as a C string, which works because each result is a
// string literal with its terminator; a view into a longer string would not do.
std::string_view layoutLibraryActionName(LayoutLibraryAction action) {
  switch (action) {
    case Action::edit: return "edit";
    case Action::setLandscapeDefault: return "setLandscapeDefault";
    case Action::setPortraitDefault: return "setPortraitDefault";
    case Action::duplicate: return "duplicate";
    case Action::rename: return "rename";
    case Action::remove: return "delete";
  }
  return "";
}

// The order here is the order of the row menu; the detail toolbar uses this list as a filter and
// has its own order. A landscape preset gets edit, set landscape default, duplicate, rename and
// remove, while a read-only landscape row gets set landscape default and duplicate.
std::vector<LayoutLibraryAction> layoutLibraryActionsFor(const LayoutLibraryRow& row) {
  std::vector<Action> actions;
  if (row.isPreset()) actions.push_back(Action::edit);
  actions.push_back(row.orientation == Orientation::portrait ? Action::setPortraitDefault : Action::setLandscapeDefault);
  actions.push_back(Action::duplicate);
  if (row.isPreset()) {
    actions.push_back(Action::rename);
    actions.push_back(Action::remove);
  }
  return actions;
}

// Canonical and built-in rows are named in the current language, presets by the name stored in
// their document. A built-in whose key has no translated name falls back to its document's name.
QString layoutLibraryRowName(const LayoutLibraryRow& row, const l10n::AppLocalizations& texts) {
  switch (row.kind) {
    case LayoutLibraryRow::Kind::canonical:
      return QString::fromStdString(texts.videoLayoutDefaultRowTitle(
          texts.videoLayoutDefaultPreset(), l10n::videoOverlayOrientationLabel(texts, row.orientation)));
    case LayoutLibraryRow::Kind::builtIn:
      if (const auto name = l10n::builtInVideoLayoutName(texts, row.rowKey)) return QString::fromStdString(*name);
      return QString::fromStdString(row.document->name);
    case LayoutLibraryRow::Kind::preset: return QString::fromStdString(row.document->name);
  }
  return {};
}

std::optional<QString> layoutLibraryRowSubtitle(const LayoutLibraryRow& row, const l10n::AppLocalizations& texts) {
  if (row.kind != LayoutLibraryRow::Kind::builtIn) return std::nullopt;
  if (const auto subtitle = l10n::builtInVideoLayoutSubtitle(texts, row.rowKey)) return QString::fromStdString(*subtitle);
  return std::nullopt;
}

// Builds just the frame: the trail with an empty holder that rebuild fills later. The view model
// waits for the first show, so until then rebuild returns at once and the holder stays empty.
DesktopLayoutsPage::DesktopLayoutsPage(Inputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), controller_(new DesktopLayoutEditorController(this)) {
  setObjectName(QStringLiteral("desktop-layouts-page"));
  // The page itself takes keyboard focus, because keyPressEvent moves the selection here and not
  // in the list's widgets, which are replaced by each rebuild.
  setFocusPolicy(Qt::StrongFocus);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  holder_ = new QWidget();
  auto* holderLayout = new QVBoxLayout(holder_);
  holderLayout->setContentsMargins(0, 0, 0, 0);
  trail_ = new DesktopWorkspaceTrail(nullptr, {}, holder_, this);
  layout->addWidget(trail_);
  // A change in the editor refreshes just the header, toolbar and trail. Going through rebuild
  // instead would take the editor out of its place and put it back each time its state changes.
  connect(controller_.data(), &DesktopLayoutEditorController::changed, this, &DesktopLayoutsPage::refreshEditorChrome);
  listScrollAnimation_ = new QVariantAnimation(this);
  listScrollAnimation_->setDuration(kRevealMs);
  listScrollAnimation_->setEasingCurve(QEasingCurve::InOutQuad);
  // The animation writes listScroll_ first and then whichever list is current. A rebuild during
  // the animation therefore does not end it: the next step moves the new list.
  connect(listScrollAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    listScroll_ = value.toInt();
    if (list_) list_->verticalScrollBar()->setValue(listScroll_);
  });
}

// The editor is deleted by hand because rebuild can leave it without a parent, for instance while
// the loading indicator is shown, and then no widget tree would free it. It also goes first, while
// the view model and the page's other members still exist.
DesktopLayoutsPage::~DesktopLayoutsPage() {
  if (editor_) delete editor_.data();
  if (viewModel_) viewModel_->dispose();
}

// Qt sends this event on every show, so started_ keeps the view model and its first load to a
// single creation. The rebuild before the load puts something on screen while the load is still
// pending.
void DesktopLayoutsPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (started_) return;
  started_ = true;
  viewModel_ = std::make_unique<ol::VideoLayoutsViewModel>(inputs_.layouts.repository, inputs_.layouts.catalogSource);
  connect(viewModel_.get(), &ol::VideoLayoutsViewModel::changed, this, &DesktopLayoutsPage::rebuild);
  rebuild();
  // The page and model go in as parameters, not captures: parameters are copied into the
  // coroutine's frame, while captures would live in the lambda object, which is gone once
  // showEvent returns. The page may be destroyed during the wait, hence the QPointer test before
  // it is touched again.
  auto starting = [](QPointer<DesktopLayoutsPage> self, ol::VideoLayoutsViewModel* model) -> QCoro::Task<void> {
    try {
      auto loading = model->load();
      co_await std::move(loading);
    } catch (const std::exception& error) {
      // The lists stay as they were; the canonical rows are always there.
      AppLog::of("video_layouts").warning(std::string("Layout library load failed: ") + error.what());
    }
    if (self) self->rebuild();
  }(QPointer<DesktopLayoutsPage>(this), viewModel_.get());
}

// The shell builds the page before placing it under the window's catalogue, and the window can switch
// language live: the list, the detail, the editor's toolbar and the editor read their texts again.
void DesktopLayoutsPage::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::ParentChange) return;
  // The editor needs a call of its own because rebuild moves the existing editor and does not make
  // a new one. Before the first show the rebuild does nothing, and the first real one reads the
  // texts that apply then.
  l10n::followLocalizationScope(this, followedScope_, [this] {
    rebuild();
    if (editor_) editor_->retranslate();
  });
}

// Lists the landscape and portrait canonical rows, then built-ins, then presets. Two rules hang on
// this: the list is never empty, which selectedRow needs for its fallback, and no read-only row
// follows a preset, which buildList needs to place its section headings.
std::vector<LayoutLibraryRow> DesktopLayoutsPage::rows() const {
  std::vector<LayoutLibraryRow> list;
  for (const auto orientation : {Orientation::landscape, Orientation::portrait}) {
    // Canonical rows carry no layout id. That absence has a meaning: isDefault compares it with
    // the view model's chosen id, so the canonical row is the marked one when no id has been
    // chosen.
    list.push_back({LayoutLibraryRow::Kind::canonical, "canonical-" + std::string(ol::wireName(orientation)),
                    std::nullopt, orientation, ol::defaultVideoOverlayLayoutFor(orientation)});
  }
  if (!viewModel_) return list;
  // The built-ins may not be there, in which case the list simply goes on with the presets.
  if (const auto& builtIns = viewModel_->builtIns()) {
    for (const auto& builtIn : *builtIns) {
      list.push_back({LayoutLibraryRow::Kind::builtIn, builtIn.id(), builtIn.id(), builtIn.orientation, builtIn.document});
    }
  }
  for (const auto& preset : viewModel_->library()->presets) {
    list.push_back({LayoutLibraryRow::Kind::preset, preset->id, preset->id, preset->orientation, preset});
  }
  // A preset deleted elsewhere while the editor holds unsaved work on it keeps its row until saved or closed.
  if (editingLayoutId_ && editingDocument_ && !viewModel_->library()->presetById(editingLayoutId_)) {
    list.push_back({LayoutLibraryRow::Kind::preset, *editingLayoutId_, editingLayoutId_, editingDocument_->orientation,
                    editingDocument_});
  }
  return list;
}

// Returns a copy, since the rows are built on the spot and gone afterwards. A key that matches no
// row, such as that of a deleted preset, falls back to the landscape canonical row; the stored key
// is kept, so the selection returns if the row does.
LayoutLibraryRow DesktopLayoutsPage::selectedRow() const {
  const auto all = rows();
  if (selectedRowKey_) {
    for (const auto& row : all) {
      if (row.rowKey == *selectedRowKey_) return row;
    }
  }
  return all.front();
}

DesktopLayoutEditorPage* DesktopLayoutsPage::editor() const { return editor_.data(); }

// Both parts must hold. Callers rely on this to dereference editingLayoutId_ straight after a true
// answer.
bool DesktopLayoutsPage::isEditing() const { return editingLayoutId_.has_value() && editor_ != nullptr; }

// The orientation is compared first because both canonical rows have an empty id. With no
// landscape default chosen, the landscape canonical row matches as empty equals empty, and without
// the first test the portrait one would match as well.
bool DesktopLayoutsPage::isDefault(const LayoutLibraryRow& row, Orientation orientation) const {
  if (row.orientation != orientation) return false;
  const auto chosen = viewModel_ ? viewModel_->defaultLayoutIdFor(orientation) : std::nullopt;
  return chosen == row.layoutId;
}

// Messages go to the host's callback if one was given; otherwise the page makes its own snack bar
// on the first message and reuses it.
void DesktopLayoutsPage::showMessage(const QString& text) {
  if (inputs_.showMessage) {
    inputs_.showMessage(text);
    return;
  }
  if (ownMessages_ == nullptr) ownMessages_ = new DesktopSnackBarHost(*this);
  ownMessages_->showMessage(text);
}

// Compares the width as measured in text size, so enlarged text switches to the narrow form
// sooner: 1200 pixels at a scale of 1.5 count as 800. Scales below 1 count as 1. Before the first
// show the result is just recorded for the first build.
void DesktopLayoutsPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const double scale = std::max(1.0, desktopTheme().textScale());
  const bool narrow = width() / scale < kNarrowWidth;
  if (narrow != narrow_ && started_) {
    // Must be set before the call, since rebuild and buildList read narrow_ to choose their form.
    narrow_ = narrow;
    rebuild();
  }
  narrow_ = narrow;
}

// The order matters: first decide whether the editor stays, then note the scroll offset, lift the
// editor out, drop the old content, build the new one, and last restore the offset and publish the
// trail. It runs on view model changes, selection changes and language changes, so it must cope
// with being called at any of these moments.
void DesktopLayoutsPage::rebuild() {
  if (!viewModel_) return;
  const auto texts = l10n::appLocalizationsOrSystem(this);
  // The preset open in the editor went away (deleted on another machine): the editor closes, unless it holds
  // unsaved work, which stays open to be saved as a new layout.
  if (editingLayoutId_ && !viewModel_->library()->presetById(editingLayoutId_)) {
    if (editor_ && editor_->isDirty()) {
      // editingDocument_ is still null the first time the loss is noticed, so the message appears
      // once. Later rebuilds stay silent and just take over the editor's latest document, from
      // which rows() keeps the row alive.
      if (!editingDocument_) showMessage(layoutText(texts->videoLayoutDeletedWhileEditing()));
      editingDocument_ = editor_->viewModel().document();
    } else {
      editingLayoutId_.reset();
      editingDocument_ = nullptr;
      if (editor_) {
        editor_->hide();
        editor_->deleteLater();
        editor_ = nullptr;
      }
    }
  }
  // While the list scrolls into place the animation's value stands, not the old list's.
  if (list_ && listScrollAnimation_->state() != QAbstractAnimation::Running) {
    listScroll_ = list_->verticalScrollBar()->value();
  }
  // Without this the editor would still be a child of the old content and be destroyed along with
  // it, taking the unsaved edits too. Clearing the parent also hides it, which is why
  // buildEditingDetail shows it again.
  if (editor_) editor_->setParent(nullptr);
  // The old content leaves the page at once (a lookup never finds its stale controls) and goes after the event.
  if (content_) {
    content_->hide();
    content_->setParent(nullptr);
    content_->deleteLater();
  }
  auto* content = new QWidget();
  auto* box = new QHBoxLayout(content);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);
  // During a load neither list nor detail is built, and an open editor waits without a parent
  // until a later rebuild places it.
  if (viewModel_->isLoading()) {
    box->addWidget(new DesktopBusyIndicator(), 0, Qt::AlignCenter);
  } else if (narrow_) {
    content->setObjectName(QStringLiteral("desktop-layouts-narrow"));
    box->addWidget(buildList(), 1);
  } else {
    content->setObjectName(QStringLiteral("desktop-layouts-wide"));
    const double scale = std::max(1.0, desktopTheme().textScale());
    auto* master = buildList();
    master->setObjectName(QStringLiteral("desktop-layouts-master"));
    // The wide list also follows the text scale: at 1.5, a page 1260 wide counts as 840 and gets
    // 320 pixels, while one 1200 wide counts as 800 and gets 288.
    master->setFixedWidth(width() / scale >= 840 ? 320 : 288);
    auto* divider = new QWidget();
    divider->setFixedWidth(1);
    divider->setAttribute(Qt::WA_StyledBackground);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(cssColor(desktopTheme().colors().outline)));
    auto* detailArea = new QWidget();
    detailArea->setObjectName(QStringLiteral("desktop-layouts-detail"));
    auto* detailBox = new QVBoxLayout(detailArea);
    detailBox->setContentsMargins(0, 0, 0, 0);
    const auto row = selectedRow();
    // isEditing() has to come first, as it guarantees that editingLayoutId_ holds a value. The
    // selected row and the edited one must agree before the editor is placed here.
    const bool editingThis = isEditing() && row.rowKey == *editingLayoutId_;
    detailBox->addWidget(editingThis ? buildEditingDetail(row, false) : buildDetail(row, false));
    box->addWidget(master);
    box->addWidget(divider);
    box->addWidget(detailArea, 1);
  }
  holder_->layout()->addWidget(content);
  content_ = content;
  if (list_) {
    QPointer<DesktopLayoutsPage> self(this);
    QPointer<QScrollArea> list = list_;
    // A new scroll area has no scroll range until it has been laid out, so setting the value now
    // would be clamped to the top. The offset is read when the timer fires, so a scroll made in
    // between is respected, and the list is guarded because another rebuild may have replaced it.
    QTimer::singleShot(0, this, [self, list] {
      if (self && list) list->verticalScrollBar()->setValue(self->listScroll_);
    });
  }
  publishTrail();
}

// Used by both forms. In the narrow form the detail or the editor is inserted right below the
// selected row and scrolls with the list; in the wide form rebuild places it beside the list.
QWidget* DesktopLayoutsPage::buildList() {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  auto* column = new QWidget();
  auto* columnBox = new QVBoxLayout(column);
  columnBox->setContentsMargins(0, 0, 0, 0);
  columnBox->setSpacing(0);
  auto* scroll = new QScrollArea();
  scroll->setObjectName(QStringLiteral("desktop-layout-library-list"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* inner = new QWidget();
  auto* list = new QVBoxLayout(inner);
  list->setContentsMargins(0, 0, 0, 8);
  list->setSpacing(0);
  const auto all = rows();
  const auto selected = selectedRow();
  list->addWidget(sectionBand(layoutText(texts->videoLayoutBuiltInLayoutsSection())));
  // One flag is enough for the second heading because presets come last in rows(). If no preset
  // appears, the heading is added after the loop, so that the section is visible even when empty.
  bool presetsStarted = false;
  for (const auto& row : all) {
    if (row.isPreset() && !presetsStarted) {
      presetsStarted = true;
      list->addWidget(sectionBand(layoutText(texts->videoLayoutMyLayoutsSection())));
    }
    const bool isSelected = row.rowKey == selected.rowKey;
    list->addWidget(buildRow(row, isSelected));
    if (narrow_ && isSelected) {
      const bool editingThis = isEditing() && row.rowKey == *editingLayoutId_;
      list->addWidget(editingThis ? buildEditingDetail(row, true) : buildDetail(row, true));
    }
  }
  if (!presetsStarted) list->addWidget(sectionBand(layoutText(texts->videoLayoutMyLayoutsSection())));
  list->addStretch(1);
  scroll->setWidget(inner);
  list_ = scroll;
  columnBox->addWidget(scroll, 1);

  auto* footer = new QWidget();
  footer->setObjectName(QStringLiteral("desktop-layout-library-footer"));
  auto* footerBox = new QHBoxLayout(footer);
  footerBox->setContentsMargins(12, 8, 12, 8);
  // Counts all rows, read-only ones included: two canonical rows, three built-ins and four presets
  // show as nine.
  auto* count = new QLabel(QString::fromStdString(texts->videoLayoutLibraryItemCount(static_cast<std::int64_t>(all.size()))));
  count->setObjectName(QStringLiteral("desktop-layout-library-count"));
  footerBox->addWidget(count, 1);
  QPointer<DesktopLayoutsPage> self(this);
  // Stays empty while a preset is being edited, so the button has nothing to run. createLayout
  // checks the same condition again when it starts.
  std::function<void()> create;
  if (!isEditing()) {
    create = [self] {
      if (self) auto creating = self->createLayout();
    };
  }
  auto* add = new DesktopActionToolbarButton({layoutText(texts->videoLayoutNew()), DesktopIconName::dashboardCustomize,
                                              create, QStringLiteral("desktop-layouts-new"), {}, true});
  footerBox->addWidget(add);
  columnBox->addWidget(footer);
  return column;
}

// The callbacks take copies of the key and the row, because the reference points into a list that
// buildList drops when it returns.
QWidget* DesktopLayoutsPage::buildRow(const LayoutLibraryRow& row, bool selected) {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const QString key = QString::fromStdString(row.rowKey);
  QPointer<DesktopLayoutsPage> self(this);
  const bool interactive = !isEditing();
  auto* widget = new LayoutLibraryRowWidget(
      selected, interactive, [self, key = row.rowKey] { if (self) self->selectRow(key); },
      [self, row] { if (self) self->runPrimaryAction(row); },
      [self, row](QPoint at) { if (self) self->openRowMenu(row, at); });
  // revealSelected finds the row by this exact name, so the two must change together.
  widget->setObjectName(QStringLiteral("desktop-layout-row-") + key);
  widget->setAccessibleName(layoutLibraryRowName(row, *texts));
  auto* line = new QHBoxLayout(widget);
  line->setContentsMargins(12, 8, 12, 8);
  line->setSpacing(10);
  auto* thumbnail = new QWidget();
  thumbnail->setObjectName(QStringLiteral("desktop-layout-thumbnail-") + key);
  thumbnail->setFixedSize(64, 40);
  auto* thumbBox = new QVBoxLayout(thumbnail);
  thumbBox->setContentsMargins(0, 0, 0, 0);
  thumbBox->addWidget(layoutPreview(row.document, row.orientation, 3, QString()));
  line->addWidget(thumbnail);
  auto* text = new QVBoxLayout();
  text->setSpacing(2);
  auto* name = new DesktopElidedLabel(layoutLibraryRowName(row, *texts));
  name->setFont(desktopTheme().font(DesktopTextRole::bodyMedium, 600));
  text->addWidget(name);
  auto* meta = new QHBoxLayout();
  meta->setSpacing(6);
  // Elided, like every text of the row, so that large text never widens the row past the list.
  auto small = [](const QString& s, const QColor& color) {
    auto* label = new DesktopElidedLabel(s);
    label->setFont(desktopTheme().font(DesktopTextRole::labelSmall));
    label->setColor(color);
    return label;
  };
  meta->addWidget(small(QString::fromStdString(l10n::videoOverlayOrientationLabel(*texts, row.orientation)),
                        desktopTheme().colors().mutedText));
  if (!row.isPreset()) {
    auto* lock = new QLabel();
    lock->setPixmap(lockIcon(desktopTheme().colors().mutedText).pixmap(12, 12));
    lock->setObjectName(QStringLiteral("desktop-layout-read-only-") + key);
    lock->setToolTip(layoutText(texts->readOnly()));
    meta->addWidget(lock);
  }
  if (const auto subtitle = layoutLibraryRowSubtitle(row, *texts)) {
    // Elided, so that a long subtitle never widens the row past the list.
    auto* line = new DesktopElidedLabel(*subtitle);
    line->setFont(desktopTheme().font(DesktopTextRole::labelSmall));
    line->setColor(desktopTheme().colors().mutedText);
    meta->addWidget(line, 1);
  }
  // The loop tries both orientations, but a row can carry at most one mark, because isDefault
  // rejects an orientation other than the row's own.
  for (const auto orientation : {Orientation::landscape, Orientation::portrait}) {
    if (!isDefault(row, orientation)) continue;
    meta->addWidget(small(QStringLiteral("\u2713 ") + layoutText(orientation == Orientation::landscape
                                                                    ? texts->videoLayoutLandscapeDefault()
                                                                    : texts->videoLayoutPortraitDefault()),
                          desktopTheme().colors().primary));
  }
  meta->addStretch(1);
  text->addLayout(meta);
  line->addLayout(text, 1);
  return widget;
}

// The read-only view of a row: header, actions and preview. compact is the form placed inside the
// narrow list, with smaller margins and a stage of fixed height.
QWidget* DesktopLayoutsPage::buildDetail(const LayoutLibraryRow& row, bool compact) {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  auto* pane = new QWidget();
  auto* column = new QVBoxLayout(pane);
  column->setContentsMargins(compact ? 12 : 20, 12, compact ? 12 : 20, 12);
  column->setSpacing(10);

  auto* header = new QWidget();
  header->setObjectName(QStringLiteral("desktop-layout-detail-header"));
  auto* headerBox = new QVBoxLayout(header);
  headerBox->setContentsMargins(0, 0, 0, 0);
  auto* name = new DesktopElidedLabel(layoutLibraryRowName(row, *texts));
  name->setFont(desktopTheme().font(DesktopTextRole::titleMedium, 700));
  headerBox->addWidget(name);
  QStringList facts;
  facts << QString::fromStdString(l10n::videoOverlayOrientationLabel(*texts, row.orientation));
  const bool landscapeDefault = isDefault(row, Orientation::landscape);
  const bool portraitDefault = isDefault(row, Orientation::portrait);
  if (landscapeDefault) facts << layoutText(texts->videoLayoutLandscapeDefault());
  if (portraitDefault) facts << layoutText(texts->videoLayoutPortraitDefault());
  if (!row.isPreset()) facts << layoutText(texts->readOnly());
  auto* factLine = new DesktopElidedLabel(facts.join(QStringLiteral(" · ")));
  factLine->setObjectName(QStringLiteral("desktop-layout-detail-facts"));
  factLine->setColor(desktopTheme().colors().mutedText);
  headerBox->addWidget(factLine);
  column->addWidget(header);

  // The toolbar: set-default, Duplicate, Rename, [separator] Edit, Delete — each only when the row has it.
  const auto actions = layoutLibraryActionsFor(row);
  // The same choice runPrimaryAction makes for opening a row. It decides below which button goes
  // through that method and which goes straight to runAction.
  const Action primary = row.isPreset() ? Action::edit : Action::duplicate;
  QPointer<DesktopLayoutsPage> self(this);
  std::vector<QWidget*> buttons;
  for (const Action action : {Action::setLandscapeDefault, Action::setPortraitDefault, Action::duplicate,
                              Action::rename, Action::edit, Action::remove}) {
    if (std::ranges::find(actions, action) == actions.end()) continue;
    // Edit exists for presets alone, so read-only rows get no separator.
    if (action == Action::edit && !buttons.empty()) {
      auto* spacer = new DesktopActionToolbarSpacer();
      spacer->setObjectName(QStringLiteral("desktop-layout-action-group-spacer"));
      buttons.push_back(spacer);
    }
    // Setting a default that is already set is pointless, so that button gets an empty callback.
    // All other actions stay enabled.
    bool enabled = true;
    if (action == Action::setLandscapeDefault) enabled = !landscapeDefault;
    if (action == Action::setPortraitDefault) enabled = !portraitDefault;
    std::function<void()> run;
    if (enabled) {
      // The route makes a difference for Duplicate: on a read-only row it is the primary action
      // and opens the copy in the editor, while on a preset it goes through runAction and just
      // selects the copy.
      if (action == primary) {
        run = [self, row] { if (self) self->runPrimaryAction(row); };
      } else {
        run = [self, row, action] { if (self) self->runAction(row, action); };
      }
    }
    const bool setsDefault = action == Action::setLandscapeDefault || action == Action::setPortraitDefault;
    const QString name = QString::fromUtf8(layoutLibraryActionName(action).data());
    buttons.push_back(new DesktopActionToolbarButton(
        {setsDefault ? layoutText(texts->videoLayoutSetDefault()) : actionLabel(action, *texts), actionIcon(action), run,
         QStringLiteral("desktop-layout-action-") + name, QStringLiteral("desktop-layout-action-pointer-") + name, false,
         action == Action::remove}));
  }
  auto* toolbar = new DesktopActionToolbar(buttons, QStringLiteral("desktop-layout-detail-toolbar-content"));
  toolbar->setObjectName(QStringLiteral("desktop-layout-detail-toolbar"));
  column->addWidget(toolbar);

  // The preview stage: the layout at its aspect, at most 880 wide.
  auto* stage = new QWidget();
  stage->setObjectName(QStringLiteral("desktop-layout-preview-stage"));
  stage->setAttribute(Qt::WA_StyledBackground);
  // The selector by object name keeps the background and rounded corners on the stage; a bare rule
  // would be inherited by the preview widgets inside it.
  stage->setStyleSheet(QStringLiteral("#desktop-layout-preview-stage { background: %1; border-radius: 8px; }")
                           .arg(cssColor(desktopTheme().colors().containerSurface)));
  auto* stageBox = new QVBoxLayout(stage);
  stageBox->setContentsMargins(0, 0, 0, 0);
  stageBox->addWidget(new LayoutPreviewStage(
      layoutPreview(row.document, row.orientation, 8, QStringLiteral("desktop-layout-preview")), row.orientation,
      compact ? 12 : 16));
  if (compact) {
    // Inside the scrolling list there is no spare height to stretch into, so the stage needs a
    // fixed one. In portrait, 240 less two margins of 12 leaves 216, which gives a frame 121.5
    // wide.
    stage->setFixedHeight(row.orientation == Orientation::portrait ? 240 : 180);
    column->addWidget(stage);
  } else {
    column->addWidget(stage, 1);
  }
  return pane;
}

// Makes an empty chrome holder above a surface and puts the existing editor into the surface. It
// is called anew on each rebuild while editing, so it must not create editor state of its own.
QWidget* DesktopLayoutsPage::buildEditingDetail(const LayoutLibraryRow& row, bool compact) {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  auto* pane = new QWidget();
  pane->setObjectName(QStringLiteral("desktop-layout-editing-detail"));
  auto* column = new QVBoxLayout(pane);
  column->setContentsMargins(compact ? 8 : 12, 8, compact ? 8 : 12, 8);
  column->setSpacing(6);
  auto* chrome = new QWidget();
  auto* chromeBox = new QVBoxLayout(chrome);
  chromeBox->setContentsMargins(0, 0, 0, 0);
  column->addWidget(chrome);
  // Has to be set before refreshEditorChrome runs at the end, since that method fills whatever
  // holder this points to.
  editorChrome_ = chrome;

  auto* surface = new QWidget();
  surface->setObjectName(compact ? QStringLiteral("desktop-layout-editor-inline-stage")
                                 : QStringLiteral("desktop-layout-editor-surface"));
  auto* surfaceBox = new QVBoxLayout(surface);
  surfaceBox->setContentsMargins(0, 0, 0, 0);
  if (compact) {
    const int windowHeight = window() != nullptr ? window()->height() : 800;
    // Leaves 140 pixels of the window for the rest, within limits: a window 600 high gives 460,
    // one 800 high would give 660 and is cut to 520, and one 450 high would give 310 and is raised
    // to 360.
    surface->setFixedHeight(std::clamp(windowHeight - 140, 360, 520));
  }
  if (editor_) {
    // Adding it to the layout makes the surface its parent again. show() is needed because
    // rebuild's setParent(nullptr) hid it.
    surfaceBox->addWidget(editor_);
    editor_->show();
  }
  column->addWidget(surface, 1);
  Q_UNUSED(row);
  refreshEditorChrome();
  return pane;
}

// Replaces the header and toolbar above the editor and leaves the editor itself alone. The trail
// is published first and in all cases, because whether its first segment can be tapped depends on
// the same controller state.
void DesktopLayoutsPage::refreshEditorChrome() {
  publishTrail();
  if (!editorChrome_ || !isEditing()) return;
  const auto texts = l10n::appLocalizationsOrSystem(this);
  auto* box = editorChrome_->layout();
  // takeAt hands the layout item to the caller, so it is deleted here. The widget goes later,
  // because the change being shown may have been caused by a click on one of these very buttons,
  // whose handler is still running.
  while (auto* item = box->takeAt(0)) {
    if (auto* w = item->widget()) {
      w->hide();
      w->setParent(nullptr);
      w->deleteLater();
    }
    delete item;
  }
  const auto row = selectedRow();
  auto* header = new QWidget();
  header->setObjectName(QStringLiteral("desktop-layout-detail-header"));
  auto* headerBox = new QHBoxLayout(header);
  headerBox->setContentsMargins(0, 0, 0, 0);
  QPointer<DesktopLayoutEditorController> controller = controller_;
  std::function<void()> back;
  // The callback exists just while the controller allows finishing; without it the button is
  // disabled. It goes through the controller's done(), not closeEditor, so the editor decides how
  // the work ends.
  if (controller_->canFinish()) {
    back = [controller] {
      if (controller) auto closing = controller->done();
    };
  }
  auto* backButton = new DesktopPageBackButton(back, layoutText(texts->back()));
  backButton->setEnabled(static_cast<bool>(back));
  headerBox->addWidget(backButton);
  auto* titles = new QVBoxLayout();
  // editingDocument_ is set once the preset has gone from the library, and then supplies the name;
  // otherwise the row does.
  const QString name = editingDocument_ ? QString::fromStdString(editingDocument_->name) : layoutLibraryRowName(row, *texts);
  auto* title = new DesktopElidedLabel(name);
  title->setFont(desktopTheme().font(DesktopTextRole::titleMedium, 700));
  titles->addWidget(title);
  QStringList facts;
  facts << QString::fromStdString(l10n::videoOverlayOrientationLabel(*texts, row.orientation));
  if (isDefault(row, Orientation::landscape)) facts << layoutText(texts->videoLayoutLandscapeDefault());
  if (isDefault(row, Orientation::portrait)) facts << layoutText(texts->videoLayoutPortraitDefault());
  auto* factLine = new DesktopElidedLabel(facts.join(QStringLiteral(" · ")));
  factLine->setColor(desktopTheme().colors().mutedText);
  titles->addWidget(factLine);
  headerBox->addLayout(titles, 1);
  box->addWidget(header);

  // Undo, Redo, separator, Save, Done.
  std::vector<QWidget*> buttons;
  bool previousProminent = false;
  for (const auto& action : controller_->actions(*texts)) {
    // Puts the separator where plain actions give way to filled ones. For two plain actions
    // followed by two filled ones it lands before the third, and the fourth gets none because
    // previousProminent is then true.
    if (action.filled && !previousProminent && !buttons.empty()) buttons.push_back(new DesktopActionToolbarSpacer());
    previousProminent = action.filled;
    // Cuts off the first 14 characters without looking at them, so the controller's action ids
    // have to start with this prefix.
    const QString id = action.id.mid(QStringLiteral("layout-editor-").size());
    buttons.push_back(new DesktopActionToolbarButton({action.label, action.icon, action.onPressed,
                                                      QStringLiteral("desktop-layout-editor-action-") + id, {},
                                                      action.filled, false}));
  }
  auto* toolbar = new DesktopActionToolbar(buttons, QStringLiteral("desktop-layout-editor-toolbar-content"));
  toolbar->setObjectName(QStringLiteral("desktop-layout-editor-toolbar"));
  box->addWidget(toolbar);
}

// Outside the editor the trail is a single segment that cannot be tapped. While editing, the first
// segment leads back through the controller's done(), under the same canFinish() condition as the
// back button, and the second names the layout.
void DesktopLayoutsPage::publishTrail() {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  std::vector<DesktopBreadcrumbSegment> segments;
  const QString layouts = layoutText(texts->navLayouts());
  if (isEditing()) {
    QPointer<DesktopLayoutEditorController> controller = controller_;
    std::function<void()> tap;
    if (controller_->canFinish()) {
      tap = [controller] {
        if (controller) auto closing = controller->done();
      };
    }
    segments.push_back({layouts, tap});
    // The library's copy wins, so a new name shows up here; the document kept by rebuild stands in
    // when the preset has been deleted. If there is neither, the segment's text is empty.
    const auto preset = viewModel_ ? viewModel_->library()->presetById(editingLayoutId_) : nullptr;
    const auto& shown = preset ? preset : editingDocument_;
    segments.push_back({shown ? QString::fromStdString(shown->name) : QString(), nullptr});
  } else {
    segments.push_back({layouts, nullptr});
  }
  trail_->setTrail(makeBreadcrumb(std::move(segments)));
}

// For selection by pointer or menu, where the row was under the pointer: it scrolls only if the
// row's top is above the visible part. The keyboard uses chooseRow and passes its own direction.
void DesktopLayoutsPage::selectRow(const std::string& rowKey) {
  chooseRow(rowKey);
  revealSelected(false);
}

// Taking the focus here means that the arrow keys work straight after a click on a row. The key is
// stored before rebuild, which reads it through selectedRow.
void DesktopLayoutsPage::chooseRow(const std::string& rowKey) {
  setFocus(Qt::OtherFocusReason);
  selectedRowKey_ = rowKey;
  rebuild();
}

// The reference stays valid across the rebuild in selectRow, because the old row widgets, whose
// callbacks own the copy, are deleted later, and the key handler passes a row from its own list.
// Read-only rows cannot be edited, so opening one makes a copy and edits that.
void DesktopLayoutsPage::runPrimaryAction(const LayoutLibraryRow& row) {
  selectRow(row.rowKey);
  if (row.isPreset()) {
    runAction(row, Action::edit);
  } else {
    auto duplicating = duplicate(row, true);
  }
}

// The tasks are kept in locals but not awaited: QCoro starts a task at once and lets it run on
// after its handle is gone. This method therefore returns while the dialog or the write is still
// pending.
void DesktopLayoutsPage::runAction(const LayoutLibraryRow& row, LayoutLibraryAction action) {
  switch (action) {
    case Action::edit:
      if (row.isPreset()) openEditor(row.rowKey);
      break;
    case Action::setLandscapeDefault: {
      // A canonical row passes an empty id, the same value by which isDefault recognises it.
      auto selecting = selectDefault(Orientation::landscape, row.layoutId);
      break;
    }
    case Action::setPortraitDefault: {
      auto selecting = selectDefault(Orientation::portrait, row.layoutId);
      break;
    }
    case Action::duplicate: {
      auto duplicating = duplicate(row, false);
      break;
    }
    case Action::rename: {
      auto renaming = rename(row);
      break;
    }
    case Action::remove: {
      auto deleting = confirmDelete(row);
      break;
    }
  }
}

void DesktopLayoutsPage::openRowMenu(const LayoutLibraryRow& row, const QPoint& globalPos) {
  if (isEditing()) return;
  selectRow(row.rowKey);
  const auto texts = l10n::appLocalizationsOrSystem(this);
  // The parent is the page, not the row, because selectRow has just replaced the row widgets and
  // the old ones are about to be deleted. popup returns at once, so the menu must free itself on
  // closing, and its callbacks hold copies of the row.
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("desktop-layout-row-menu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<DesktopLayoutsPage> self(this);
  for (const Action action : layoutLibraryActionsFor(row)) {
    QAction* item = menu->addAction(literalMnemonicText(actionLabel(action, *texts)));
    item->setObjectName(QStringLiteral("desktop-layout-row-") + QString::fromStdString(row.rowKey) +
                        QStringLiteral("-action-") + QString::fromUtf8(layoutLibraryActionName(action).data()));
    connect(item, &QAction::triggered, this, [self, row, action] {
      if (self) self->runAction(row, action);
    });
  }
  menu->popup(globalPos);
}

// While a preset is edited, table keys are left to normal handling, so the selection cannot move
// away from the edited row.
void DesktopLayoutsPage::keyPressEvent(QKeyEvent* event) {
  if (isEditing() || !viewModel_ || !isDesktopTableKey(*event)) {
    QWidget::keyPressEvent(event);
    return;
  }
  const auto all = rows();
  const auto selected = selectedRow();
  int index = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].rowKey == selected.rowKey) index = static_cast<int>(i);
  }
  QPointer<DesktopLayoutsPage> self(this);
  // Both callbacks borrow the local list by reference, so they have to run before this method
  // returns. The list is a snapshot, so the rebuild they trigger does not disturb the indices.
  const bool handled = handleDesktopTableKey(
      *event, index,
      [self, &all, index](int next) {
        if (!self) return;
        // Steps past either end stop at the last row: with five rows, 5 becomes 4 and -1 becomes
        // 0.
        const int clamped = std::clamp(next, 0, static_cast<int>(all.size()) - 1);
        self->chooseRow(all[static_cast<std::size_t>(clamped)].rowKey);
        // Equal indices count as upward, so a step blocked at the bottom does not ask for a
        // downward scroll.
        self->revealSelected(clamped > index);
      },
      [self, &all, index] {
        if (self) self->runPrimaryAction(all[static_cast<std::size_t>(index)]);
      },
      static_cast<int>(all.size()));
  if (handled) {
    event->accept();
  } else {
    QWidget::keyPressEvent(event);
  }
}

// Waits for the next turn of the event loop, when the list made by the rebuild is in place.
// Example with a viewport of 400 scrolled to 100: moving down to a row at 480 that is 56 high
// needs 536, so the target is 136; moving up to a row at 40 makes the target 40.
void DesktopLayoutsPage::revealSelected(bool downward) {
  QPointer<DesktopLayoutsPage> self(this);
  QTimer::singleShot(0, this, [self, downward] {
    if (!self || !self->list_) return;
    auto* row = self->list_->findChild<QWidget*>(QStringLiteral("desktop-layout-row-") +
                                                 QString::fromStdString(self->selectedRow().rowKey));
    if (row == nullptr) return;
    // Forces the pending layout to run now; otherwise the position and height read below could
    // still be those of widgets that have not been placed.
    if (auto* rows = self->list_->widget()->layout()) rows->activate();
    const int top = row->mapTo(self->list_->widget(), QPoint(0, 0)).y();
    const int viewport = self->list_->viewport()->height();
    // Uses the page's own offset, not the scroll bar, since a freshly built list may not have been
    // moved to its old position yet.
    const int shown = self->listScroll_;
    if (downward && top + row->height() > shown + viewport) {
      self->scrollListTo(top + row->height() - viewport);
    } else if (top < shown) {
      self->scrollListTo(top);
    }
  });
}

// A running animation is stopped first, or its next step would overwrite the jump. The new one
// starts from listScroll_, which follows each animation step, so a held arrow key continues from
// where the list is.
void DesktopLayoutsPage::scrollListTo(int target) {
  listScrollAnimation_->stop();
  if (desktopPrefersReducedMotion() || !isVisible()) {
    listScroll_ = target;
    if (list_) list_->verticalScrollBar()->setValue(target);
    return;
  }
  listScrollAnimation_->setStartValue(listScroll_);
  listScrollAnimation_->setEndValue(target);
  listScrollAnimation_->start();
}

// Deferred, because it is reached from callbacks of widgets that the rebuild replaces. The id is
// copied into the timer, and the preset is looked up again when it fires, as it may have been
// deleted by then.
void DesktopLayoutsPage::openEditor(const std::string& layoutId) {
  QPointer<DesktopLayoutsPage> self(this);
  QTimer::singleShot(0, this, [self, layoutId] {
    if (!self || !self->viewModel_) return;
    const auto preset = self->viewModel_->library()->presetById(layoutId);
    if (!preset) return;
    // Opening the layout that is already open keeps the editor, and with it the undo state and
    // unsaved work.
    if (self->editor_ && self->editingLayoutId_ == layoutId) return;
    if (self->editor_) delete self->editor_.data();
    self->editingDocument_ = nullptr;
    // Both ids must name the same row before the rebuild below, since the editor is placed only
    // where the selected row is the edited one.
    self->editingLayoutId_ = layoutId;
    self->selectedRowKey_ = layoutId;
    DesktopLayoutEditorPage::Inputs inputs;
    inputs.presetDocument = preset;
    inputs.repository = self->inputs_.layouts.repository;
    // The page's controller is shared with the editor: it is what the header, toolbar and trail
    // query and what the editor is driven through.
    inputs.controller = self->controller_;
    inputs.onClose = [self] { if (self) self->closeEditor(); };
    inputs.onDiscard = inputs.onClose;
    inputs.unsavedWorkGuard = self->inputs_.unsavedWorkGuard;
    inputs.showMessage = [self](const QString& text) { if (self) self->showMessage(text); };
    inputs.onSavedAsNew = [self](const std::string& id) {
      if (!self) return;
      self->editingLayoutId_ = id;
      self->selectedRowKey_ = id;
      self->editingDocument_ = nullptr;
      if (self->editor_) self->editor_->setObjectName(QStringLiteral("desktop-layout-editor-") + QString::fromStdString(id));
      QTimer::singleShot(0, self.data(), [self] {
        if (self) self->rebuild();
      });
    };
    // Made inside the page, so that it reads its texts from the window's catalogue; the rebuild places it.
    self->editor_ = new DesktopLayoutEditorPage(std::move(inputs), self.data());
    self->editor_->setObjectName(QStringLiteral("desktop-layout-editor-") + QString::fromStdString(layoutId));
    self->rebuild();
  });
}

// Called back from the editor, so the teardown waits until that call has returned. selectedRowKey_
// is left alone, so the row stays selected and shows its read-only detail.
void DesktopLayoutsPage::closeEditor() {
  QPointer<DesktopLayoutsPage> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    self->editingLayoutId_.reset();
    self->editingDocument_ = nullptr;
    if (self->editor_) {
      self->editor_->hide();
      self->editor_->deleteLater();
      self->editor_ = nullptr;
    }
    self->rebuild();
  });
}

// Common end of creating and duplicating. The callers check that the page still exists before
// calling it.
void DesktopLayoutsPage::afterCreation(const ol::VideoLayoutsPresetCreation& creation, bool open) {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  if (creation.result == ol::VideoLayoutsActionResult::limitReached) {
    showMessage(QString::fromStdString(texts->videoLayoutLimitReached(static_cast<std::int64_t>(kShownPresetLimit))));
    return;
  }
  if (creation.result != ol::VideoLayoutsActionResult::done || !creation.presetId) return;
  // Selecting an id that the library does not hold would make selectedRow fall back to the first
  // row, so the selection is left as it is.
  if (!viewModel_->library()->presetById(creation.presetId)) return;
  selectedRowKey_ = *creation.presetId;
  rebuild();
  if (open) openEditor(*creation.presetId);
}

// Shows the message and then loads the library again, so that the list reflects what is stored and
// not the change that failed. The rebuild happens even if that load fails too.
void DesktopLayoutsPage::reportFailure() {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  showMessage(layoutText(texts->videoLayoutPresetUpdateFailed()));
  QPointer<DesktopLayoutsPage> self(this);
  auto reloading = [](QPointer<DesktopLayoutsPage> self) -> QCoro::Task<void> {
    if (!self || !self->viewModel_) co_return;
    try {
      auto loading = self->viewModel_->load();
      co_await std::move(loading);
    } catch (const std::exception& error) {
      AppLog::of("video_layouts").warning(std::string("Layout library reload failed: ") + error.what());
    }
    if (self) self->rebuild();
  }(self);
}

// Waits twice, first for the dialog and then for the view model, and the page can be destroyed
// during either, so self is tested after each. A cancelled dialog ends it without a message.
QCoro::Task<void> DesktopLayoutsPage::createLayout() {
  QPointer<DesktopLayoutsPage> self(this);
  if (isEditing() || !viewModel_) co_return;
  const auto texts = l10n::appLocalizationsOrSystem(this);
  auto asking = promptForLayoutName(QPointer<QWidget>(this), layoutText(texts->videoLayoutNew()), {}, true);
  const auto answer = co_await std::move(asking);
  if (!answer || !self) co_return;
  try {
    // The orientation in the answer is optional; landscape is used when none was given.
    auto creating = viewModel_->createPreset(answer->name.toStdString(), answer->orientation.value_or(Orientation::landscape));
    const auto creation = co_await std::move(creating);
    if (self) self->afterCreation(creation, true);
  } catch (const std::exception&) {
    if (self) self->reportFailure();
  }
}

// The row is taken by value, as are those of rename and confirmDelete, because the coroutine goes
// on after the caller's row may be gone.
QCoro::Task<void> DesktopLayoutsPage::duplicate(LayoutLibraryRow row, bool openAfterCreate) {
  QPointer<DesktopLayoutsPage> self(this);
  if (!viewModel_) co_return;
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const QString initial = QString::fromStdString(texts->videoLayoutCopyName(layoutLibraryRowName(row, *texts).toStdString()));
  auto asking = promptForLayoutName(QPointer<QWidget>(this), layoutText(texts->videoLayoutDuplicate()), initial, false);
  const auto answer = co_await std::move(asking);
  if (!answer || !self) co_return;
  try {
    std::optional<Orientation> orientation;
    // Both canonical rows have an empty layout id, so the orientation has to say which of them is
    // meant. Other rows are identified by their id alone.
    if (row.kind == LayoutLibraryRow::Kind::canonical) orientation = row.orientation;
    auto duplicating = viewModel_->duplicatePreset(row.layoutId, answer->name.toStdString(), orientation);
    const auto creation = co_await std::move(duplicating);
    if (self) self->afterCreation(creation, openAfterCreate);
  } catch (const std::exception&) {
    if (self) self->reportFailure();
  }
}

// Read-only rows are turned away here as well, whatever the caller offered. The dialog starts with
// the stored name, and row.rowKey can serve as the preset's id because rows() gives presets the
// same value for both.
QCoro::Task<void> DesktopLayoutsPage::rename(LayoutLibraryRow row) {
  QPointer<DesktopLayoutsPage> self(this);
  if (!viewModel_ || !row.isPreset()) co_return;
  const auto texts = l10n::appLocalizationsOrSystem(this);
  auto asking = promptForLayoutName(QPointer<QWidget>(this), layoutText(texts->videoLayoutRename()),
                                    QString::fromStdString(row.document->name), false);
  const auto answer = co_await std::move(asking);
  if (!answer || !self) co_return;
  auto renaming = write(viewModel_->renamePreset(row.rowKey, answer->name.toStdString()));
  co_await std::move(renaming);
}

// Nothing is deleted until the question is answered with yes. If the deleted row was selected,
// selectedRow falls back to the first one at the next rebuild.
QCoro::Task<void> DesktopLayoutsPage::confirmDelete(LayoutLibraryRow row) {
  QPointer<DesktopLayoutsPage> self(this);
  if (!viewModel_ || !row.isPreset()) co_return;
  const auto texts = l10n::appLocalizationsOrSystem(this);
  auto asking = confirmLayoutQuestion(QPointer<QWidget>(this), layoutText(texts->videoLayoutDeleteQuestion()),
                                      layoutText(texts->videoLayoutDeleteWarning()), layoutText(texts->deleteAction()),
                                      QStringLiteral("desktop-layout-delete-confirm"));
  const bool yes = co_await std::move(asking);
  if (!yes || !self) co_return;
  auto deleting = write(viewModel_->deletePreset(row.rowKey));
  co_await std::move(deleting);
}

// Needs no question and no page pointer: nothing of the page is touched after the wait, and write
// does its own check.
QCoro::Task<void> DesktopLayoutsPage::selectDefault(Orientation orientation, std::optional<std::string> layoutId) {
  if (!viewModel_) co_return;
  auto selecting = write(viewModel_->selectDefault(orientation, std::move(layoutId)));
  co_await std::move(selecting);
}

// Shared end of rename, delete and set-default. The change has already been started when it
// arrives; an exception it threw is stored in the task and comes out at the co_await, inside the
// try. There is no rebuild on success, because redrawing is left to the view model's changed
// signal.
QCoro::Task<void> DesktopLayoutsPage::write(QCoro::Task<ol::VideoLayoutsActionResult> change) {
  QPointer<DesktopLayoutsPage> self(this);
  try {
    co_await std::move(change);
  } catch (const std::exception&) {
    if (self) self->reportFailure();
  }
}

}  // namespace quorvane::desktop
