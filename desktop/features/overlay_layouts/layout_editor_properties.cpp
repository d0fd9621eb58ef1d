/*
 * Builds the side column of the layout editor as plain Qt widgets, from a snapshot of the page's
 * view model. The column runs from the layer list through the selected widget's geometry,
 * stacking, background and kind settings to the add menus. Controls are not updated in place: a
 * rebuild makes a new column and swaps it in, and requests for one are gathered into a single
 * deferred pass. Handlers hold the values or indices read at build time and send document edits
 * through the page's mutate or continuous-mutation calls, so they stay correct only while the
 * column matches the document.
 */
#include "desktop/features/overlay_layouts/desktop_layout_editor_page.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "core/features/overlay_layouts/domain/overlay_widget_geometry.h"
#include "core/features/video_overlay/presentation/session_overlay_channel_reader.h"
#include "desktop/features/overlay_layouts/layout_dialogs.h"
#include "desktop/features/overlay_layouts/layout_editor_fields.h"
#include "desktop/theme/desktop_icons.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_elided_label.h"
#include "desktop/widgets/desktop_section_header.h"
#include "desktop/widgets/mnemonic_text.h"
#include "l10n/labels/domain_labels.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {

namespace ol = overlay_layouts;
using ViewModel = ol::VideoLayoutEditorViewModel;

namespace {

// Returned without a parent; the layout that receives the line gives it one, and with it an owner.
QFrame* inspectorDivider() {
  auto* line = new QFrame();
  line->setFrameShape(QFrame::HLine);
  line->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().outline)));
  return line;
}

QWidget* inspectorSectionHeader(const QString& title) {
  auto* header = new DesktopSectionHeader(title, false);
  header->setMinimumHeight(28);
  return header;
}

QLabel* inspectorHint(const QString& text) {
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  label->setFont(desktopTheme().font(DesktopTextRole::bodySmall));
  label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().mutedText)));
  return label;
}

// One button of a segmented row. The chosen flag is the state at build time, and choose may be
// left empty for a button that does nothing.
struct SegmentChoice {
  QString label;
  QString value;
  bool chosen = false;
  std::function<void()> choose;
};

// Exactly one chosen value; each button is keyed by the control's key and its value. Side by side, or one
// under the other in the stacked form.
QWidget* segmentedChoice(const QString& key, const std::vector<SegmentChoice>& choices, bool enabled = true) {
  // Disabling the box is enough to disable the row, because Qt disables children that are placed
  // in a disabled parent.
  auto* box = new QWidget();
  box->setObjectName(key);
  box->setEnabled(enabled);
  // The cast gives both branches of the conditional a common type, since QVBoxLayout and
  // QHBoxLayout do not convert to each other.
  QBoxLayout* row = layoutInspectorStacked(desktopTheme().textScale()) ? static_cast<QBoxLayout*>(new QVBoxLayout(box))
                                                                       : new QHBoxLayout(box);
  row->setContentsMargins(0, 2, 0, 2);
  row->setSpacing(0);
  // A button group is exclusive by default, so checking one button unchecks the others and a click
  // on the checked button cannot clear it. As a child of the box it is deleted with the row.
  auto* group = new QButtonGroup(box);
  for (const auto& choice : choices) {
    auto* button = new QPushButton(choice.label);
    // The name joins key and value with a dash, so the key "desktop-layout-editor-camera-fit" with
    // the value "cover" gives "desktop-layout-editor-camera-fit-cover".
    button->setObjectName(key + QLatin1Char('-') + choice.value);
    button->setCheckable(true);
    button->setChecked(choice.chosen);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    group->addButton(button);
    // A click on the value that was already chosen is dropped, so it causes no edit. The
    // comparison uses the flag captured at build time, not the button's present check state.
    QObject::connect(button, &QPushButton::clicked, button, [choose = choice.choose, chosen = choice.chosen] {
      if (!chosen && choose) choose();
    });
    row->addWidget(button);
  }
  return box;
}

// Two overlapping cards, the front one (bring forward) or the back one (send backward) filled.
QIcon stackingIcon(bool front) {
  // The colour is captured by value below, so the painting code does not read the theme itself; a
  // new theme colour needs a new icon.
  const QColor color = desktopTheme().colors().text;
  return desktopPaintedIcon(LayoutInspectorButton::kIconSize, [color, front](QPainter& p) {
    // Both cards are 7.5 units wide and offset by 3.5, so they share the square from 5 to 9 on
    // each axis.
    const QRectF back(1.5, 1.5, 7.5, 7.5);
    const QRectF ahead(5, 5, 7.5, 7.5);
    p.setPen(QPen(color, 1.3));
    p.setBrush(Qt::NoBrush);
    // Both branches draw the back card before the front one, so the front outline lies on top;
    // what differs is which card gets the filled brush.
    if (front) {
      p.drawRoundedRect(back, 1.5, 1.5);
      p.setBrush(color);
      p.drawRoundedRect(ahead, 1.5, 1.5);
    } else {
      p.setBrush(color);
      p.drawRoundedRect(back, 1.5, 1.5);
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(ahead, 1.5, 1.5);
    }
  });
}

// A plus in a box (add widget), or a small bar chart with a plus (add metric).
QIcon addIcon(bool chart) {
  const QColor color = desktopTheme().colors().text;
  return desktopPaintedIcon(16, [color, chart](QPainter& p) {
    p.setPen(QPen(color, 1.4));
    p.setBrush(Qt::NoBrush);
    // Three bars rise from a common baseline at y 13, with heights of 5, 8 and 4. The plus is
    // centred on (12.5, 4.5), to the upper right of them.
    if (chart) {
      p.drawLine(QPointF(3, 13), QPointF(3, 8));
      p.drawLine(QPointF(6.5, 13), QPointF(6.5, 5));
      p.drawLine(QPointF(10, 13), QPointF(10, 9));
      p.drawLine(QPointF(12.5, 2), QPointF(12.5, 7));
      p.drawLine(QPointF(10, 4.5), QPointF(15, 4.5));
      return;
    }
    // The box runs from 2 to 14 and the plus crosses at (8, 8), the middle of the 16 unit icon.
    p.drawRoundedRect(QRectF(2, 2, 12, 12), 2, 2);
    p.drawLine(QPointF(8, 5), QPointF(8, 11));
    p.drawLine(QPointF(5, 8), QPointF(11, 8));
  });
}

// The button is also the context object of the connection, so the callback is dropped together
// with the button. Qt leaves out the checked argument of clicked, which lets a callback without
// parameters be connected.
LayoutInspectorButton* pairButton(const QString& key, const QString& label, const QIcon& icon, bool enabled,
                                  std::function<void()> run) {
  auto* button = new LayoutInspectorButton(label, icon);
  button->setObjectName(key);
  button->setEnabled(enabled);
  QObject::connect(button, &QPushButton::clicked, button, std::move(run));
  return button;
}

// Sets a complete style sheet on the button; a caller that wants a different colour has to repeat
// this base style, as the delete button does.
QPushButton* inspectorButton(const QString& key, const QString& label, bool enabled, std::function<void()> run) {
  auto* button = new QPushButton(label);
  button->setObjectName(key);
  button->setEnabled(enabled);
  button->setToolTip(label);
  button->setStyleSheet(desktopOutlinedButtonStyle());
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  QObject::connect(button, &QPushButton::clicked, button, std::move(run));
  return button;
}

// The widget's bounds, or the bounds its formula gives at the frame size (shown, never stored).
ol::OverlayBoundsPlacement editablePlacement(const ol::SessionVideoLayoutWidget& widget, ol::EditorFrameSize frame) {
  // Stored bounds win over the formula. They are returned as a copy, so the caller may keep them
  // after the widget in the document changes.
  if (const auto* bounds = ol::boundsOf(widget.placement)) return *bounds;
  return ol::materializeFormulaPlacement(widget.type, frame.width, frame.height);
}

// Tells the shared geometry handler which of the four numbers was typed.
enum class GeometryAxis { x, y, width, height };

// The track and date card's or the intro title's config with one content switch (layout name, car, date,
// day of week, in that order) set.
template <typename Config>
Config withContentRow(const Config& config, int row, bool on) {
  // At most one field of the change set is filled: row 2 with on false sets showDate to false and
  // touches nothing else. A row outside 0 to 3 sets no field. The numbering has to match the order
  // in which contentRows lists its switches.
  typename Config::Changes changes;
  if (row == 0) changes.showLayoutName = on;
  if (row == 1) changes.showCar = on;
  if (row == 2) changes.showDate = on;
  if (row == 3) changes.showDayOfWeek = on;
  return config.copyWith(changes);
}

}  // namespace

// The page is kept by reference and read at once by the rebuild at the end, so its view model and
// document must be ready before the inspector is made, and the page must outlive it.
LayoutEditorInspector::LayoutEditorInspector(DesktopLayoutEditorPage& page, QWidget* parent)
    : QScrollArea(parent), page_(page) {
  setObjectName(QStringLiteral("desktop-layout-editor-inspector"));
  // The content follows the width of the viewport. With the horizontal scroll bar switched off, a
  // fixed content width could leave controls out of reach.
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  rebuild();
}

// Gathers several requests made before the event loop runs again into one rebuild. The delay also
// means that a control asking for a rebuild from its own signal handler is not replaced while that
// handler runs.
void LayoutEditorInspector::requestRebuild() {
  if (rebuildPending_) return;
  rebuildPending_ = true;
  QPointer<LayoutEditorInspector> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    // The flag is cleared before the rebuild, so a request made during it schedules another pass
    // instead of being swallowed.
    self->rebuildPending_ = false;
    self->rebuild();
  });
}

// Assembles the new column completely before the old one is taken out. The model is read once per
// section, and nothing is carried over from the old controls except the scroll offset.
void LayoutEditorInspector::rebuild() {
  // Read before the swap, because the old content is what the offset belongs to; it is put back as
  // the last step.
  const int scrolled = verticalScrollBar() != nullptr ? verticalScrollBar()->value() : 0;
  auto* content = new QWidget();
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(12, 12, 12, 16);
  column->setSpacing(4);
  const auto& model = page_.viewModel();
  buildLayers(column);
  const auto selected = model.selectedIndex();
  // The selection may be empty or point past the end of the list. This check is what allows
  // buildSelection and buildKindSettings to index the widgets without a test of their own.
  if (selected && *selected < model.document()->widgets.size()) {
    column->addWidget(inspectorDivider());
    buildSelection(column, *selected);
  }
  column->addWidget(inspectorDivider());
  // Tests for a missing selection, not for a missing section: an index past the end shows neither
  // the settings nor this hint.
  if (!selected) {
    column->addWidget(inspectorHint(layoutText(l10n::appLocalizationsOrSystem(this)->videoLayoutEditorNothingSelected())));
  }
  buildAddSection(column);
  // The stretch takes up spare height, so a short column keeps its rows at the top instead of
  // spreading them out.
  column->addStretch(1);
  // takeWidget detaches the old content and hands over its ownership. Without it, setWidget would
  // delete the old content on the spot; deleteLater leaves it alive until control is back in the
  // event loop.
  if (QWidget* old = takeWidget()) old->deleteLater();
  setWidget(content);
  // The scroll bar limits the value to its current range, so an offset too large for shorter
  // content ends up at the last position.
  verticalScrollBar()->setValue(scrolled);
}

// Lists the widgets in document order, first one on top. Object names count from 0, while the
// number shown to the user counts from 1.
void LayoutEditorInspector::buildLayers(QVBoxLayout* column) {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto& model = page_.viewModel();
  column->addWidget(inspectorSectionHeader(layoutText(texts->videoLayoutOverlayLayout())));
  const auto& widgets = model.document()->widgets;
  // Handlers capture this pointer and not the inspector, so they depend on the page being alive.
  DesktopLayoutEditorPage* page = &page_;
  for (std::size_t i = 0; i < widgets.size(); ++i) {
    const auto& widget = widgets[i];
    // The row is itself a button with a layout inside. The eye button is a child that handles its
    // own clicks, so pressing it does not also select the row.
    auto* row = new QPushButton();
    row->setObjectName(QStringLiteral("desktop-layout-editor-layer-%1").arg(i));
    row->setFlat(true);
    row->setMinimumHeight(32);
    row->setCheckable(true);
    // An empty selection compares unequal to any index, so no row is checked when nothing is
    // selected.
    row->setChecked(model.selectedIndex() == i);
    row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; border-radius: 6px; }"
                                      "QPushButton:checked { background: %1; }")
                           .arg(cssColor(desktopTheme().colors().secondaryContainer)));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(2, 0, 6, 0);
    auto* eye = new QToolButton();
    eye->setObjectName(QStringLiteral("desktop-layout-editor-layer-visibility-%1").arg(i));
    eye->setFixedSize(28, 28);
    eye->setAutoRaise(true);
    eye->setText(widget.visible ? QStringLiteral("\u25C9") : QStringLiteral("\u25CB"));
    // The symbol shows the present state, while the tooltip names what a click will do.
    eye->setToolTip(layoutText(widget.visible ? texts->videoLayoutHideWidget() : texts->videoLayoutShowWidget()));
    // The view model toggles the selected widget only through the selection, so the handler
    // borrows it inside one mutation. With widget 3 selected, a click on the eye of widget 1
    // selects 1, toggles it and selects 3 again; an empty selection is restored the same way. The
    // captured index refers to the order at build time.
    QObject::connect(eye, &QToolButton::clicked, eye, [page, i] {
      page->mutate([i](ViewModel& m) {
        const auto remembered = m.selectedIndex();
        m.selectWidgetAt(i);
        m.toggleSelectedVisibility();
        m.selectWidgetAt(remembered);
      });
    });
    auto* name = new DesktopElidedLabel(QString::fromStdString(l10n::overlayWidgetLabel(*texts, widget)));
    if (!widget.visible) name->setColor(desktopTheme().colors().mutedText);
    auto* number = new QLabel(QString::number(i + 1));
    number->setFont(desktopTheme().font(DesktopTextRole::labelSmall));
    line->addWidget(eye);
    // The stretch factor gives the name the spare width and pushes the number to the right edge.
    line->addWidget(name, 1);
    line->addWidget(number);
    // Selecting goes straight to the view model, unlike the document edits in this column, which
    // pass through the page's mutation calls.
    QObject::connect(row, &QPushButton::clicked, row, [page, i] { page->viewModel().selectWidgetAt(i); });
    column->addWidget(row);
  }
}

// Needs an index that is in range and equal to the model's selection: the texts and values come
// from the widget at the index, while the capability tests and edits address the selected widget.
// The one caller, rebuild, ensures both.
void LayoutEditorInspector::buildSelection(QVBoxLayout* column, std::size_t index) {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto& model = page_.viewModel();
  // A copy, so the values shown and captured below belong to one state of the widget even if the
  // document changes later.
  const auto widget = model.document()->widgets[index];
  DesktopLayoutEditorPage* page = &page_;
  // The same frame size serves the displayed bounds and the later edits, so a formula placement is
  // converted for the size that the user saw.
  const auto frame = page_.referenceFrameSize();
  column->addWidget(inspectorSectionHeader(QString::fromStdString(l10n::overlayWidgetLabel(*texts, widget))));

  // Geometry: a typed value is applied as typed (no snap), within the limits of moving and resizing.
  const auto placement = editablePlacement(widget, frame);
  const bool heightLocked = model.selectedResizesWidthOnly();
  // Turns a typed percentage into an edit of one axis. Position is sent as a difference from the
  // placement captured at build time: with x at 0.20, typing 35 gives 0.35 and moves the widget by
  // 0.15, with 0 for the other axis. Size is sent as the new value itself.
  auto setGeometry = [page, frame, placement](GeometryAxis axis, double percent) {
    page->mutate([axis, percent, frame, placement](ViewModel& m) {
      // A widget without stored bounds is first passed to beginInteractionAt, with the frame size
      // from which its shown placement was computed. This must come before the move or resize
      // below.
      if (const auto* selected = m.selectedWidget(); selected != nullptr && !ol::boundsOf(selected->placement)) {
        m.beginInteractionAt(*m.selectedIndex(), frame);
      }
      // Limits the typed value to the frame before it is used: 120 becomes 1.0 and a negative
      // number becomes 0.
      const double f = std::clamp(percent / 100.0, 0.0, 1.0);
      switch (axis) {
        case GeometryAxis::x: m.moveSelected(f - placement.x, 0); break;
        case GeometryAxis::y: m.moveSelected(0, f - placement.y); break;
        case GeometryAxis::width: m.setSelectedSize(f, std::nullopt); break;
        case GeometryAxis::height:
          // Asked again at the time of the edit, so the height is left alone for a width-only
          // widget even though the field is already disabled when built.
          if (!m.selectedResizesWidthOnly()) m.setSelectedSize(std::nullopt, f);
          break;
      }
    });
  };
  const QLocale locale = layoutNumberLocale(this);
  auto* grid = new QGridLayout();
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(6);
  // One row of the table below. The short label is what the field shows, the accessible text is
  // its full description, and the name ends its object name.
  struct Axis {
    GeometryAxis axis;
    const char* name;
    const char* shortLabel;
    std::string_view accessible;
    double value;
  };
  // Placements are fractions of the frame and the fields show percentages, so 0.25 appears as 25;
  // setGeometry divides by 100 on the way back.
  const Axis axes[] = {
      {GeometryAxis::x, "x", "X", texts->videoLayoutGeometryHorizontalPosition(), placement.x * 100},
      {GeometryAxis::y, "y", "Y", texts->videoLayoutGeometryVerticalPosition(), placement.y * 100},
      {GeometryAxis::width, "width", "W", texts->videoLayoutGeometryWidth(), placement.width * 100},
      {GeometryAxis::height, "height", "H", texts->videoLayoutGeometryHeight(), placement.height * 100},
  };
  // Two columns, or one in the stacked form.
  const bool stacked = layoutInspectorStacked(desktopTheme().textScale());
  const int columns = stacked ? 1 : 2;
  int cell = 0;
  for (const auto& axis : axes) {
    // Height is the one axis that can be locked; the other three fields stay enabled.
    const bool enabled = axis.axis != GeometryAxis::height || !heightLocked;
    auto* field = new LayoutPercentField(locale, QString::fromLatin1(axis.shortLabel), layoutText(axis.accessible), axis.value,
                                         enabled, [setGeometry, a = axis.axis](double v) { setGeometry(a, v); });
    field->setObjectName(QStringLiteral("desktop-layout-editor-geometry-") + QString::fromLatin1(axis.name));
    // With two columns the cells 0 to 3 fill X and Y in the first row, then W and H in the second.
    // With one column the division gives rows 0 to 3 and the remainder is 0.
    grid->addWidget(field, cell / columns, cell % columns);
    ++cell;
  }
  column->addLayout(grid);

  // One flag covers both directions, so the two buttons are enabled or disabled together.
  const bool canRestack = model.selectedCanChangeZOrder();
  auto* stacking = layoutInspectorPair(
      pairButton(QStringLiteral("desktop-layout-editor-send-backward"), layoutText(texts->videoLayoutSendBackward()),
                 stackingIcon(false), canRestack,
                 [page] { page->mutate([](ViewModel& m) { m.sendSelectedBackward(); }); }),
      pairButton(QStringLiteral("desktop-layout-editor-bring-forward"), layoutText(texts->videoLayoutBringForward()),
                 stackingIcon(true), canRestack,
                 [page] { page->mutate([](ViewModel& m) { m.bringSelectedForward(); }); }),
      stacked);
  stacking->setObjectName(QStringLiteral("desktop-layout-editor-stacking"));
  column->addWidget(stacking);

  // A switch names the state it turns on and keeps that name: "Hide widget" is on while the widget is hidden.
  auto* visible = new LayoutSwitchRow(layoutText(texts->videoLayoutHideWidget()), !widget.visible,
                                      [page](bool) { page->mutate([](ViewModel& m) { m.toggleSelectedVisibility(); }); });
  visible->setObjectName(QStringLiteral("desktop-layout-editor-visible"));
  column->addWidget(visible);
  if (model.selectedSupportsLabelToggle()) {
    // The switch shows the opposite of showLabel. Its new value is ignored, because the edit
    // toggles the model's own state rather than setting it.
    auto* label = new LayoutSwitchRow(
        layoutText(texts->videoLayoutHideLabel()), !widget.showLabel,
        [page, frame](bool) { page->mutate([frame](ViewModel& m) { m.toggleSelectedLabel(frame); }); });
    label->setObjectName(QStringLiteral("desktop-layout-editor-label"));
    column->addWidget(label);
  }

  // The background plate.
  column->addWidget(inspectorDivider());
  column->addWidget(inspectorSectionHeader(layoutText(texts->videoLayoutBackground())));
  const auto background = widget.background;
  // Copies the captured background and changes one field, so opacity and corner radius survive
  // switching the plate off and on.
  auto* plate = new LayoutSwitchRow(layoutText(texts->videoLayoutBackgroundShow()), background.visible,
                                    [page, background](bool on) {
                                      auto next = background;
                                      next.visible = on;
                                      page->mutate([next](ViewModel& m) { m.setSelectedBackground(next); });
                                    });
  plate->setObjectName(QStringLiteral("desktop-layout-editor-background-visible"));
  column->addWidget(plate);
  if (background.visible) {
    // Builds the three callbacks of a slider: begin, update and end of one continuous mutation.
    // Each update starts again from the background captured at build time and sets a single field,
    // so steps of a drag replace one another instead of adding up.
    auto continuous = [page](std::function<void(ol::OverlayWidgetBackground&, double)> apply,
                             ol::OverlayWidgetBackground start) {
      return LayoutSliderRow::Actions{
          [page] { page->beginContinuousMutation(); },
          [page, apply, start](double value) {
            auto next = start;
            apply(next, value);
            page->updateContinuousMutation([next](ViewModel& m) { m.setSelectedBackground(next); });
          },
          [page] { page->endContinuousMutation(); }};
    };
    auto* opacity = new LayoutSliderRow(
        locale, layoutText(texts->videoLayoutBackgroundOpacity()), background.opacity, 1.0,
        continuous([](ol::OverlayWidgetBackground& b, double v) { b.opacity = v; }, background));
    opacity->setObjectName(QStringLiteral("desktop-layout-editor-background-opacity"));
    column->addWidget(opacity);
    // The radius is optional. An unset one is shown as 0, and the first movement of the slider
    // stores an actual number.
    auto* radius = new LayoutSliderRow(
        locale, layoutText(texts->videoLayoutBackgroundCornerRadius()), background.cornerRadius.value_or(0.0), 0.5,
        continuous([](ol::OverlayWidgetBackground& b, double v) { b.cornerRadius = v; }, background));
    radius->setObjectName(QStringLiteral("desktop-layout-editor-background-radius"));
    column->addWidget(radius);
  }

  buildKindSettings(column, index);

  column->addWidget(inspectorDivider());
  // The button stays in place but disabled for a widget that cannot be removed, so the column does
  // not change shape.
  auto* remove = inspectorButton(QStringLiteral("desktop-layout-editor-delete"), layoutText(texts->deleteAction()),
                                 model.selectedIsRemovable(),
                                 [page] { page->mutate([](ViewModel& m) { m.removeSelected(); }); });
  // Setting a style sheet replaces the previous one, so the outlined style is repeated in front of
  // the colour rule. The rule is limited to the enabled state, which leaves the disabled look to
  // the base style.
  remove->setStyleSheet(desktopOutlinedButtonStyle() +
                        QStringLiteral("QPushButton:enabled { color: %1; }").arg(cssColor(desktopTheme().colors().error)));
  column->addWidget(remove);
}

// Adds at most one block, picked by the first capability test that holds; a widget that passes
// none gets no block. Most handlers keep a copy of the whole config, change one field with
// copyWith and store the result, so a row built from an outdated config would write the old values
// of the other fields back.
void LayoutEditorInspector::buildKindSettings(QVBoxLayout* column, std::size_t index) {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto& model = page_.viewModel();
  const auto widget = model.document()->widgets[index];
  DesktopLayoutEditorPage* page = &page_;
  auto t = [](std::string_view s) { return layoutText(s); };
  // This helper and the next two capture local variables by reference, so they may be called only
  // while this method runs and must not be stored in a handler.
  auto block = [&](std::string_view title) {
    column->addWidget(inspectorDivider());
    column->addWidget(inspectorSectionHeader(t(title)));
  };
  auto switchRow = [&](std::string_view label, const char* key, bool value, std::function<void(bool)> change) {
    auto* row = new LayoutSwitchRow(t(label), value, std::move(change));
    row->setObjectName(QString::fromLatin1(key));
    column->addWidget(row);
  };
  // The four content switches of the track and date card and of the intro title.
  auto contentRows = [&](const QString& prefix, bool layoutName, bool car, bool date, bool dayOfWeek,
                         std::function<void(int, bool)> set) {
    struct Row {
      std::string_view label;
      const char* suffix;
      bool value;
    };
    // The position in this list is the row number that withContentRow understands: layout name 0,
    // car 1, date 2, day of week 3. Reordering one side without the other would make a switch
    // change the wrong field.
    std::vector<Row> rows = {{texts->videoLayoutShowLayoutName(), "-layout-name", layoutName},
                             {texts->videoLayoutShowCar(), "-car", car},
                             {texts->videoLayoutShowDate(), "-date", date}};
    // Offered only while the date is shown. Being last, it can be absent without shifting the
    // numbers of the rows before it.
    if (date) rows.push_back({texts->videoLayoutShowDayOfWeek(), "-day-of-week", dayOfWeek});
    for (std::size_t i = 0; i < rows.size(); ++i) {
      auto* row = new LayoutSwitchRow(t(rows[i].label), rows[i].value,
                                      [set, i](bool on) { set(static_cast<int>(i), on); });
      row->setObjectName(prefix + QString::fromLatin1(rows[i].suffix));
      column->addWidget(row);
    }
  };

  if (model.selectedSupportsLapTimeLogConfig()) {
    const auto config = widget.lapTimeLogConfig;
    block(texts->videoLayoutLapTimeLogSettings());
    switchRow(texts->videoLayoutLapTimeLogShowTitle(), "desktop-layout-editor-laptime-title", config.showTitle,
              [page, config](bool on) {
                page->mutate([c = config.copyWith({.showTitle = on})](ViewModel& m) { m.setSelectedLapTimeLogConfig(c); });
              });
  } else if (model.selectedSupportsInputTelemetryConfig()) {
    const auto config = widget.inputTelemetryConfig;
    block(texts->videoLayoutWidgetInputTelemetry());
    switchRow(texts->videoLayoutInputTelemetryShowGear(), "desktop-layout-editor-input-telemetry-gear",
              config.showGear, [page, config](bool on) {
                page->mutate([c = config.copyWith(on)](ViewModel& m) { m.setSelectedInputTelemetryConfig(c); });
              });
  } else if (model.selectedSupportsRevLightsConfig()) {
    const auto config = widget.revLightsConfig;
    block(texts->videoLayoutRevLightsSettings());
    // Makes one handler per shape. The finished config is computed when the row is built and
    // stored in the handler, so a click merely applies it.
    auto choose = [page, config](ol::RevLightsLedShape shape) {
      return [page, c = config.copyWith(shape)] { page->mutate([c](ViewModel& m) { m.setSelectedRevLightsConfig(c); }); };
    };
    column->addWidget(segmentedChoice(
        QStringLiteral("desktop-layout-editor-revlights-shape"),
        {{t(texts->videoLayoutRevLightsShapeCircular()), QStringLiteral("circle"),
          config.shape == ol::RevLightsLedShape::circle, choose(ol::RevLightsLedShape::circle)},
         {t(texts->videoLayoutRevLightsShapeRectangular()), QStringLiteral("rectangle"),
          config.shape == ol::RevLightsLedShape::rectangle, choose(ol::RevLightsLedShape::rectangle)}}));
  } else if (model.selectedSupportsHeartRateConfig()) {
    const auto config = widget.heartRateConfig;
    block(texts->videoLayoutHeartRateSettings());
    auto choose = [page, config](ol::HeartRateOverlayMode mode) {
      return [page, c = config.copyWith(mode)] { page->mutate([c](ViewModel& m) { m.setSelectedHeartRateConfig(c); }); };
    };
    column->addWidget(segmentedChoice(
        QStringLiteral("desktop-layout-editor-heartrate-mode"),
        {{t(texts->videoLayoutHeartRateModeGraph()), QStringLiteral("full"),
          config.mode == ol::HeartRateOverlayMode::full, choose(ol::HeartRateOverlayMode::full)},
         {t(texts->videoLayoutHeartRateModeMini()), QStringLiteral("mini"),
          config.mode == ol::HeartRateOverlayMode::mini, choose(ol::HeartRateOverlayMode::mini)}}));
  } else if (model.selectedSupportsTrackDateConfig()) {
    const auto config = widget.trackDateConfig;
    // The one route by which controls of this block store their config. It captures just the page
    // pointer, so it can be copied into each handler.
    auto apply = [page](ol::TrackDateOverlayConfig c) {
      page->mutate([c](ViewModel& m) { m.setSelectedTrackDateConfig(c); });
    };
    block(texts->videoLayoutWidgetTrackDate());
    auto style = [apply, config](ol::TrackDateOverlayStyle s) { return [apply, c = config.copyWith({.style = s})] { apply(c); }; };
    column->addWidget(segmentedChoice(
        QStringLiteral("desktop-layout-editor-track-date-style"),
        {{t(texts->videoLayoutTrackDateStyleCard()), QStringLiteral("card"),
          config.style == ol::TrackDateOverlayStyle::card, style(ol::TrackDateOverlayStyle::card)},
         {t(texts->videoLayoutTrackDateStylePill()), QStringLiteral("pill"),
          config.style == ol::TrackDateOverlayStyle::pill, style(ol::TrackDateOverlayStyle::pill)}}));
    contentRows(QStringLiteral("desktop-layout-editor-track-date"), config.showLayoutName, config.showCar,
                config.showDate, config.showDayOfWeek,
                [apply, config](int row, bool on) { apply(withContentRow(config, row, on)); });
    column->addWidget(inspectorSectionHeader(t(texts->videoLayoutTrackTime())));
    auto time = [apply, config](ol::OverlayTrackTimeMode mode) {
      return [apply, c = config.copyWith({.timeMode = mode})] { apply(c); };
    };
    using Mode = ol::OverlayTrackTimeMode;
    column->addWidget(segmentedChoice(
        QStringLiteral("desktop-layout-editor-track-date-time"),
        {{t(texts->videoLayoutTrackTimeOff()), QStringLiteral("off"), config.timeMode == Mode::off, time(Mode::off)},
         {t(texts->videoLayoutTrackTimeStart()), QStringLiteral("startTime"), config.timeMode == Mode::startTime,
          time(Mode::startTime)},
         {t(texts->videoLayoutTrackTimeLive()), QStringLiteral("liveClock"), config.timeMode == Mode::liveClock,
          time(Mode::liveClock)}}));
    // With the time off there is nothing to explain. Otherwise the first hint depends on the mode,
    // and the second note applies to both the start time and the live clock.
    if (config.timeMode != Mode::off) {
      column->addWidget(inspectorHint(t(config.timeMode == Mode::liveClock ? texts->videoLayoutTrackTimeLiveHint()
                                                                           : texts->videoLayoutTrackTimeStartHint())));
      column->addWidget(inspectorHint(t(texts->videoLayoutTrackTimeOptimalNote())));
    }
    column->addWidget(inspectorSectionHeader(t(texts->videoLayoutTextAlignment())));
    using Align = ol::OverlayTextAlignment;
    auto align = [apply, config](Align a) { return [apply, c = config.copyWith({.alignment = a})] { apply(c); }; };
    // The pill style disables the alignment row instead of hiding it. The stored alignment is
    // untouched and still marked, and the hint below explains why it cannot be changed.
    const bool pill = config.style == ol::TrackDateOverlayStyle::pill;
    column->addWidget(segmentedChoice(
        QStringLiteral("desktop-layout-editor-track-date-alignment"),
        {{t(texts->videoLayoutTextAlignLeft()), QStringLiteral("left"), config.alignment == Align::left,
          align(Align::left)},
         {t(texts->videoLayoutTextAlignCentre()), QStringLiteral("center"), config.alignment == Align::center,
          align(Align::center)},
         {t(texts->videoLayoutTextAlignRight()), QStringLiteral("right"), config.alignment == Align::right,
          align(Align::right)}},
        !pill));
    if (pill) column->addWidget(inspectorHint(t(texts->videoLayoutTextAlignmentCardOnlyHint())));
  } else if (model.selectedSupportsIntroTitleConfig()) {
    const auto config = widget.introTitleConfig;
    auto apply = [page](ol::IntroTitleOverlayConfig c) {
      page->mutate([c](ViewModel& m) { m.setSelectedIntroTitleConfig(c); });
    };
    block(texts->videoLayoutWidgetIntroTitle());
    contentRows(QStringLiteral("desktop-layout-editor-intro-title"), config.showLayoutName, config.showCar,
                config.showDate, config.showDayOfWeek,
                [apply, config](int row, bool on) { apply(withContentRow(config, row, on)); });
    column->addWidget(inspectorSectionHeader(t(texts->videoLayoutTrackTime())));
    using Mode = ol::OverlayTrackTimeMode;
    // This row offers two choices for a mode with three values, so any mode other than off is
    // shown as the start time. Clicking that already chosen segment changes nothing, as
    // segmentedChoice drops the click.
    const bool timeOn = config.timeMode != Mode::off;
    column->addWidget(segmentedChoice(
        QStringLiteral("desktop-layout-editor-intro-title-time"),
        {{t(texts->videoLayoutTrackTimeOff()), QStringLiteral("off"), !timeOn,
          [apply, c = config.copyWith({.timeMode = Mode::off})] { apply(c); }},
         {t(texts->videoLayoutTrackTimeStart()), QStringLiteral("startTime"), timeOn,
          [apply, c = config.copyWith({.timeMode = Mode::startTime})] { apply(c); }}}));
    column->addWidget(inspectorSectionHeader(t(texts->videoLayoutIntroDuration())));
    // The set sorts the seconds and removes duplicates, and including the current value ensures
    // that exactly one segment is chosen. A duration of 5 gives 3, 5, 8; a duration of 6 gives 3,
    // 5, 6, 8.
    std::set<int> durations = {3, 5, 8, config.durationSeconds};
    std::vector<SegmentChoice> choices;
    for (const int seconds : durations) {
      choices.push_back({QString::fromStdString(texts->videoLayoutIntroDurationSeconds(seconds)),
                         QString::number(seconds), seconds == config.durationSeconds,
                         [apply, c = config.copyWith({.durationSeconds = seconds})] { apply(c); }});
    }
    column->addWidget(segmentedChoice(QStringLiteral("desktop-layout-editor-intro-title-duration"), choices));
    column->addWidget(inspectorHint(t(texts->videoLayoutIntroDurationHint())));
  } else if (model.selectedSupportsCameraConfig()) {
    const auto config = widget.cameraConfig;
    block(texts->videoLayoutCameraSource());
    // The stored source id is reduced to its tile kind first, because the rows below offer kinds
    // and compare against them.
    const std::string kind = ol::CameraOverlayConfig::tileKindOf(config.sourceId);
    for (const auto& tileKind : ViewModel::cameraTileKinds()) {
      const QString label = ol::CameraOverlayConfig::takesAnyVideo(tileKind)
                                ? t(texts->cameraTileAnyVideo())
                                : QString::fromStdString(l10n::cameraSourceLabel(*texts, tileKind));
      auto* row = new LayoutChoiceRow(label, tileKind == kind, [page, tileKind] {
        page->mutate([tileKind](ViewModel& m) { m.updateCameraSource(tileKind); });
      });
      row->setObjectName(QStringLiteral("desktop-layout-editor-camera-source-") + QString::fromStdString(tileKind));
      column->addWidget(row);
    }
    // Source and fit go through update calls of their own, so these handlers carry just the new
    // value and no copy of the camera config.
    auto fit = [page](ol::CameraOverlayFit f) {
      return [page, f] { page->mutate([f](ViewModel& m) { m.updateCameraFit(f); }); };
    };
    column->addWidget(segmentedChoice(
        QStringLiteral("desktop-layout-editor-camera-fit"),
        {{t(texts->videoLayoutCameraFitCover()), QStringLiteral("cover"), config.fit == ol::CameraOverlayFit::cover,
          fit(ol::CameraOverlayFit::cover)},
         {t(texts->videoLayoutCameraFitContain()), QStringLiteral("contain"),
          config.fit == ol::CameraOverlayFit::contain, fit(ol::CameraOverlayFit::contain)}}));
    // These two are actions, not choices: neither marks a current preset, and both stay enabled.
    column->addWidget(layoutInspectorPair(
        pairButton(QStringLiteral("desktop-layout-editor-camera-pip"), t(texts->videoLayoutCameraPresetPip()), QIcon(),
                   true, [page] { page->mutate([](ViewModel& m) { m.cyclePictureInPictureCorner(); }); }),
        pairButton(QStringLiteral("desktop-layout-editor-camera-rearview"), t(texts->videoLayoutCameraPresetRearview()),
                   QIcon(), true, [page] { page->mutate([](ViewModel& m) { m.applyRearviewMirrorPreset(); }); }),
        layoutInspectorStacked(desktopTheme().textScale())));
  }
}

// Built whether or not a widget is selected, since adding widgets and mirroring the main video do
// not depend on the selection.
void LayoutEditorInspector::buildAddSection(QVBoxLayout* column) {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto& model = page_.viewModel();
  DesktopLayoutEditorPage* page = &page_;
  const auto frame = page_.referenceFrameSize();
  auto t = [](std::string_view s) { return layoutText(s); };

  auto* widgetMenu = new QMenu(this);
  // Qt reads an ampersand in action text as a shortcut mark, so labels go through
  // literalMnemonicText first. The menu is the context of the connection, and the action is
  // returned for callers that want to add a tooltip.
  auto addItem = [](QMenu* menu, const QString& key, const QString& label, bool enabled, std::function<void()> run) {
    QAction* action = menu->addAction(literalMnemonicText(label));
    action->setObjectName(key);
    action->setEnabled(enabled);
    QObject::connect(action, &QAction::triggered, menu, std::move(run));
    return action;
  };
  addItem(widgetMenu, QStringLiteral("desktop-layout-editor-add-panel"), t(texts->videoLayoutAddPanel()),
          !model.hasPanel(), [page] { page->mutate([](ViewModel& m) { m.addPanel(); }); });
  addItem(widgetMenu, QStringLiteral("desktop-layout-editor-add-camera"), t(texts->videoLayoutAddCamera()),
          model.canAddCamera(), [page] { page->mutate([](ViewModel& m) { m.addCamera(); }); });
  // A QMenu does not show the tooltips of its actions by default; without this the reason given
  // for a disabled entry below would stay hidden.
  widgetMenu->setToolTipsVisible(true);
  for (const auto kind : ViewModel::singleInstanceKinds()) {
    // The label function takes a whole widget, so a temporary one with just its type set stands
    // in; it is never added to the document.
    ol::SessionVideoLayoutWidget sample;
    sample.type = kind;
    const bool enabled = model.canAddOrRestoreWidget(kind);
    // fromUtf8 reads up to a terminating zero here, so the text behind wireName has to be
    // null-terminated. The same holds for the metric names below.
    QAction* action = addItem(widgetMenu,
                              QStringLiteral("desktop-layout-editor-add-") + QString::fromUtf8(ol::wireName(kind).data()),
                              QString::fromStdString(l10n::overlayWidgetLabel(*texts, sample)), enabled,
                              [page, kind] { page->mutate([kind](ViewModel& m) { m.addOrRestoreWidget(kind); }); });
    if (!enabled) action->setToolTip(t(texts->videoLayoutWidgetAlreadyAdded()));
  }
  column->addWidget(layoutCommandMenuButton(QStringLiteral("desktop-layout-editor-add-widget-menu"),
                                            t(texts->videoLayoutAddWidget()), addIcon(false), widgetMenu, nullptr));
  column->addSpacing(6);

  auto* metricMenu = new QMenu(this);
  // The index is cast straight to the enum, which requires the metric values to run from 0 without
  // gaps and to match the length of the name table.
  for (std::size_t i = 0; i < ol::kOverlayMetricNames.size(); ++i) {
    const auto metric = static_cast<ol::OverlayMetric>(i);
    addItem(metricMenu, QStringLiteral("desktop-layout-editor-metric-") + QString::fromUtf8(ol::wireName(metric).data()),
            QString::fromStdString(l10n::overlayMetricLabel(*texts, metric)), true,
            [page, metric, frame] { page->mutate([metric, frame](ViewModel& m) { m.addMetric(metric, frame); }); });
  }
  QMenu* channels = metricMenu->addMenu(literalMnemonicText(t(texts->videoLayoutVehicleChannels())));
  channels->setObjectName(QStringLiteral("desktop-layout-editor-metric-channels"));
  // This entry calls a method of the inspector itself, so it holds a guarded pointer and does
  // nothing once the inspector is gone.
  QPointer<LayoutEditorInspector> self(this);
  addItem(channels, QStringLiteral("desktop-layout-editor-metric-other-channel"), t(texts->videoLayoutOtherChannel()),
          true, [self] {
            if (self) self->addOtherChannel();
          });
  channels->addSeparator();
  for (const auto& id : video_overlay::recordedOverlayChannelOptions()) {
    // The channel id serves three purposes: it ends the object name, selects the label and is the
    // key passed to addChannelMetric.
    addItem(channels, QStringLiteral("desktop-layout-editor-metric-channel-") + QString::fromStdString(id),
            QString::fromStdString(l10n::overlayChannelLabel(*texts, id)), true, [page, id, frame] {
              page->mutate([id, frame](ViewModel& m) { m.addChannelMetric(id, frame); });
            });
  }
  column->addWidget(layoutCommandMenuButton(QStringLiteral("desktop-layout-editor-add-metric-menu"),
                                            t(texts->videoLayoutAddMetric()), addIcon(true), metricMenu, nullptr));
  column->addSpacing(8);
  column->addWidget(inspectorSectionHeader(t(texts->videoLayoutBackgroundVideo())));
  // The mirror flag belongs to the document and not to a widget, so the switch sits outside the
  // selection's settings.
  const bool mirrored = model.document()->mainCameraMirrorImage;
  auto* mirror = new LayoutSwitchRow(t(texts->videoLayoutMirrorImage()), mirrored, [page](bool on) {
    page->mutate([on](ViewModel& m) { m.updateMainCameraMirrorImage(on); });
  });
  mirror->setObjectName(QStringLiteral("desktop-layout-editor-main-camera-mirror"));
  column->addWidget(mirror);
}

// Asks for a channel name without blocking and adds the readout when the answer arrives. The
// method itself returns while the dialog may still be open, so the rest of the work runs in a
// coroutine that does not touch the inspector.
void LayoutEditorInspector::addOtherChannel() {
  QPointer<DesktopLayoutEditorPage> page(&page_);
  // The page is passed as a parameter rather than captured. Parameters are copied into the
  // coroutine's own frame, whereas captures would live in the temporary lambda object, which is
  // gone once this statement ends.
  auto adding = [](QPointer<DesktopLayoutEditorPage> page) -> QCoro::Task<void> {
    auto asking = showOverlayChannelNameDialog(QPointer<QWidget>(page.data()));
    const auto name = co_await std::move(asking);
    // Checked after the wait, because the page can be destroyed while the dialog is open. An empty
    // result or a vanished page ends the coroutine without an edit.
    if (!name || !page) co_return;
    // Read after the answer, so the new readout uses the frame size of that moment and not the one
    // from when the dialog opened.
    const auto frame = page->referenceFrameSize();
    // The typed name is the channel's key as it stands; it only ever names a readout.
    page->mutate([channel = name->toStdString(), frame](ViewModel& m) { m.addChannelMetric(channel, frame); });
  }(page);
}

}  // namespace quorvane::desktop
