/*
 * Places a page's header, bar, body, mode bar and inspector by hand instead of through a layout.
 * Resizes, child layout requests, splitter drags, slide steps and controller changes end in
 * relayout, which picks one of three arrangements: bench and inspector side by side, inspector
 * below the bench, or a scrolling list that holds a stacked body and the inspector. The inspector
 * content is moved between its hosts, not copied. Whether it is collapsed comes from the workspace
 * controller found by attachToController, and factor_ is the shown share of its width, from 0 to
 * 1.
 */
#include "desktop/shell/desktop_workbench.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>
#include <utility>

#include "desktop/shell/desktop_pane_splitter.h"
#include "desktop/shell/desktop_shell_layout_rules.h"
#include "desktop/shell/desktop_workspace_scope.h"
#include "desktop/theme/desktop_motion.h"
#include "desktop/theme/desktop_scroll_behavior.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_elided_label.h"
#include "desktop/widgets/desktop_inspector_parts.h"
#include "desktop/widgets/desktop_page_back_button.h"
#include "desktop/widgets/desktop_wrap_layout.h"

namespace quorvane::desktop {
namespace desktop_workbench {

constexpr int kPad = 24;
constexpr int kGap = 20;
constexpr int kCommandHeight = 30;
// This distance lies between commands and also between the title and the commands beside it, so
// arrange and sizeHint have to agree on it.
constexpr int kCommandSpacing = 12;
constexpr int kCommandLineSpacing = 8;
constexpr int kCommandsBelowGap = 8;

// A null part takes no height, so callers can measure an absent part without a check. A part that
// wraps is measured at the width it will get, because its size hint may assume another width.
int heightOf(QWidget* w, int width) {
  if (w == nullptr) return 0;
  return w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
}

// A 16 × 16 ring with a stroke of 2, three quarters drawn, turned by angle.
QIcon spinnerIcon(const QColor& color, double angle) {
  return desktopPaintedIcon(16, [&](QPainter& p) {
    // The 2 px pen is centred on a 14 px circle, so the stroke reaches the edges of the 16 px
    // icon. Qt counts arc angles in sixteenths of a degree, counter-clockwise; the minus sign
    // turns the ring clockwise.
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(1, 1, 14, 14), static_cast<int>(-angle * 16), 270 * 16);
  });
}

}  // namespace desktop_workbench

// ---- command

DesktopWorkbenchCommand::DesktopWorkbenchCommand(Spec spec, QWidget* parent)
    : QPushButton(parent), spec_(std::move(spec)) {
  setObjectName(spec_.key);
  setProperty("variant", spec_.filled ? QStringLiteral("filled") : QStringLiteral("tonal"));
  setIconSize({16, 16});
  setFixedHeight(desktop_workbench::kCommandHeight);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(spec_.label);
  if (spec_.compact) {
    setToolTip(spec_.label);
    setStyleSheet(QStringLiteral("QPushButton { min-width: 30px; padding: 0 8px; }"));
    setMinimumWidth(30);
  } else {
    setText(spec_.label);
  }
  connect(this, &QPushButton::clicked, this, [this] {
    if (spec_.onPressed && !spec_.busy) spec_.onPressed();
  });
  // Called even when not busy: it sets the enabled state and draws the first icon.
  setBusy(spec_.busy);
}

// The spinner is made on the first busy call and kept for later ones. A call while it runs leaves
// its turn unbroken, since start does nothing on a running animation. With reduced motion the ring
// is drawn but stands still.
void DesktopWorkbenchCommand::setBusy(bool busy) {
  spec_.busy = busy;
  setEnabled(!busy && static_cast<bool>(spec_.onPressed));
  if (busy && spinner_ == nullptr) {
    spinner_ = new QVariantAnimation(this);
    spinner_->setStartValue(0.0);
    spinner_->setEndValue(360.0);
    spinner_->setDuration(900);
    spinner_->setLoopCount(-1);
    connect(spinner_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
      spinAngle_ = v.toDouble();
      refreshIcon();
    });
  }
  if (spinner_ != nullptr) {
    if (busy && !desktopPrefersReducedMotion()) {
      spinner_->start();
    } else {
      spinner_->stop();
    }
  }
  // setEnabled reaches refreshIcon through changeEvent only if the enabled state changed; a
  // command without a handler stays disabled, so its icon needs this call.
  refreshIcon();
}

void DesktopWorkbenchCommand::refreshIcon() {
  const auto& c = desktopTheme().colors();
  // A disabled command draws its glyph muted, like its label.
  const QColor color = !isEnabled() ? c.mutedText : (spec_.filled ? c.onPrimary : c.text);
  if (spec_.busy) {
    setIcon(desktop_workbench::spinnerIcon(color, spinAngle_));
  } else {
    setIcon(desktopIcon(spec_.icon, false, color, 16, layoutDirection() == Qt::RightToLeft));
  }
}

void DesktopWorkbenchCommand::changeEvent(QEvent* event) {
  QPushButton::changeEvent(event);
  if (event->type() == QEvent::EnabledChange || event->type() == QEvent::LayoutDirectionChange) refreshIcon();
}

// ---- header

DesktopWorkbenchHeader::DesktopWorkbenchHeader(const QString& title, const QString& subtitle,
                                               std::function<void()> back, const QString& backTooltip,
                                               std::vector<QWidget*> commands, QWidget* parent)
    : QWidget(parent) {
  const auto& c = desktopTheme().colors();
  titleBox_ = new QWidget(this);
  auto* row = new QHBoxLayout(titleBox_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  if (back) {
    row->addWidget(new DesktopPageBackButton(std::move(back), backTooltip, titleBox_));
    row->addSpacing(8);
  }
  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  auto* titleLabel = new QLabel(title, titleBox_);
  titleLabel_ = titleLabel;
  titleLabel->setObjectName(QStringLiteral("desktop-workbench-title"));
  // Titles are names people typed (tracks, layouts): never read as markup.
  titleLabel->setTextFormat(Qt::PlainText);
  titleLabel->setFont(desktopTheme().font(DesktopTextRole::headlineSmall, 700));
  titleLabel->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(c.text)));
  column->addWidget(titleLabel);
  if (!subtitle.isEmpty()) {
    // Drawn at the start edge of the layout even when the text itself (digits, names) runs left to right.
    auto* sub = new DesktopElidedLabel(subtitle, titleBox_);
    sub->setObjectName(QStringLiteral("desktop-workbench-subtitle"));
    sub->setFont(desktopTheme().fontOfSize(13, 400, QStringLiteral("JetBrainsMono")));
    sub->setColor(c.mutedText);
    column->addWidget(sub);
  }
  row->addLayout(column, 1);
  if (!commands.empty()) {
    commandsBox_ = new QWidget(this);
    commandsBox_->setObjectName(QStringLiteral("desktop-workbench-commands"));
    commandsLayout_ =
        new DesktopWrapLayout(desktop_workbench::kCommandSpacing, desktop_workbench::kCommandLineSpacing, commandsBox_);
    for (auto* command : commands) commandsLayout_->addWidget(command);
  }
  // QWidget::hasHeightForWidth answers from this policy, and heightOf depends on it to give the
  // header more height when the commands wrap.
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  alignTitle();
}

// A QLabel aligns by its text's own direction: a track's Latin name would sit at the far left of a
// right-to-left page, away from the back arrow. The title keeps to the layout's start edge.
void DesktopWorkbenchHeader::alignTitle() {
  titleLabel_->setAlignment(QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft) | Qt::AlignVCenter);
}

void DesktopWorkbenchHeader::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LayoutDirectionChange) alignTitle();
}

// Measures the header for a width and, with apply set, also places its boxes. Both uses share one
// path, so the height reported by heightForWidth is the one resizeEvent lays out.
int DesktopWorkbenchHeader::arrange(int width, bool apply) {
  const int titleWidth = titleBox_->sizeHint().width();
  const int titleHeight = titleBox_->sizeHint().height();
  if (commandsBox_ == nullptr) {
    if (apply) titleBox_->setGeometry(0, 0, width, titleHeight);
    return titleHeight;
  }
  const int commandsWidth = commandsLayout_->sizeHint().width();
  const bool below = layout::headerCommandsBelow(width, titleWidth, commandsWidth);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  // Rectangles are worked out left to right and mirrored here. At width 600 with commands 200
  // wide, the title gets 0 to 388 and the commands start at 400; right to left the commands start
  // at 600 - 400 - 200 = 0.
  const auto put = [&](QWidget* w, QRect r) {
    w->setGeometry(rtl ? QRect(width - r.x() - r.width(), r.y(), r.width(), r.height()) : r);
  };
  if (!below) {
    const int commandsHeight = commandsLayout_->heightForWidth(commandsWidth);
    // The shorter of the two is centred on the taller: a 40 px title beside 30 px commands puts
    // the commands at y 5.
    const int height = std::max(titleHeight, commandsHeight);
    if (apply) {
      commandsBelow_ = false;
      put(titleBox_, QRect(0, (height - titleHeight) / 2, width - commandsWidth - desktop_workbench::kCommandSpacing,
                           titleHeight));
      put(commandsBox_, QRect(width - commandsWidth, (height - commandsHeight) / 2, commandsWidth, commandsHeight));
    }
    return height;
  }
  // On their own line the commands may wrap, so they are measured at the full header width.
  const int commandsHeight = commandsLayout_->heightForWidth(width);
  if (apply) {
    commandsBelow_ = true;
    put(titleBox_, QRect(0, 0, width, titleHeight));
    put(commandsBox_, QRect(0, titleHeight + desktop_workbench::kCommandsBelowGap, width, commandsHeight));
  }
  return titleHeight + desktop_workbench::kCommandsBelowGap + commandsHeight;
}

int DesktopWorkbenchHeader::heightForWidth(int width) const {
  // With apply false, arrange changes no member and no geometry, which is what lets a const method
  // call it.
  return const_cast<DesktopWorkbenchHeader*>(this)->arrange(width, false);
}

QSize DesktopWorkbenchHeader::sizeHint() const {
  const int commands =
      commandsBox_ != nullptr ? desktop_workbench::kCommandSpacing + commandsLayout_->sizeHint().width() : 0;
  const int width = titleBox_->sizeHint().width() + commands;
  return {width, heightForWidth(width)};
}

QSize DesktopWorkbenchHeader::minimumSizeHint() const { return {0, titleBox_->sizeHint().height()}; }

void DesktopWorkbenchHeader::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  arrange(width(), true);
}

// ---- workbench

DesktopWorkbench::DesktopWorkbench(Parts parts, DesktopShellLayoutStore* layoutStore, QWidget* parent)
    : QWidget(parent), parts_(std::move(parts)), layoutStore_(layoutStore) {
  if (layoutStore_ != nullptr) inspectorWidth_ = layoutStore_->readInspectorWidth();
  for (auto* w : {parts_.header, parts_.bar, parts_.modeBar, parts_.body}) {
    if (w != nullptr) w->setParent(this);
  }
  if (parts_.body != nullptr) parts_.body->setObjectName(parts_.benchKey);

  // The side pane keeps its full width inside a box that clips it while it slides.
  inspectorClip_ = new QWidget(this);
  inspectorClip_->setObjectName(QStringLiteral("desktop-workbench-inspector-box"));
  inspectorScroll_ = new QScrollArea;
  inspectorScroll_->setObjectName(parts_.inspectorKey);
  inspectorScroll_->setWidgetResizable(true);
  inspectorScroll_->setFrameShape(QFrame::NoFrame);
  DesktopScrollBehavior::applyVertical(inspectorScroll_);
  inspectorPane_ = new DesktopInspectorPane(inspectorScroll_, inspectorClip_);

  // The list is made only for pages with a stacked body, ready or still to be built. When
  // stackList_ is null, relayout uses the other stacked form, with the inspector below the body.
  if (parts_.stackedBody != nullptr || parts_.makeStackedBody) {
    stackList_ = new QScrollArea(this);
    stackList_->setObjectName(parts_.stackKey);
    stackList_->setWidgetResizable(true);
    stackList_->setFrameShape(QFrame::NoFrame);
    DesktopScrollBehavior::applyVertical(stackList_);
    // A scroll area builds its whole column, so everything beyond the view is there already.
    stackColumn_ = new QWidget;
    auto* column = new QVBoxLayout(stackColumn_);
    column->setContentsMargins(desktop_workbench::kPad, 0, desktop_workbench::kPad, desktop_workbench::kPad);
    column->setSpacing(desktop_workbench::kGap);
    if (parts_.stackedBody != nullptr) column->addWidget(parts_.stackedBody);
    stackedPane_ = new DesktopInspectorPane(nullptr, stackColumn_);
    stackedPane_->setObjectName(parts_.inspectorKey);
    column->addWidget(stackedPane_);
    column->addStretch(1);
    stackList_->setWidget(stackColumn_);
    // setWidget turns auto-fill on, so this has to come after it.
    stackColumn_->setAutoFillBackground(false);
    stackList_->hide();
  }
  // Both inspector forms wait hidden as children of the workbench until showInspectorContent gives
  // one to a host.
  for (auto* w : {parts_.inspector, parts_.stackedInspector}) {
    if (w != nullptr) {
      w->setParent(this);
      w->hide();
    }
  }

  splitter_ = new DesktopPaneSplitter(DesktopPaneAxis::horizontal, DesktopPaneEdge::leading, false, this);
  splitter_->setObjectName(parts_.seamKey);
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp
  // requires, when there is too little room for the minimum. Changes during a drag only lay out;
  // the width is stored once, when the drag ends.
  splitter_->setOnChanged([this](double w) {
    inspectorWidth_ =
        std::clamp(w, layout::kInspectorMinWidth, std::max(layout::kInspectorMinWidth, maxInspectorWidth_));
    relayout();
  });
  splitter_->setOnChangeEnd([this](double w) {
    inspectorWidth_ =
        std::clamp(w, layout::kInspectorMinWidth, std::max(layout::kInspectorMinWidth, maxInspectorWidth_));
    relayout();
    if (layoutStore_ != nullptr) layoutStore_->writeInspectorWidth(inspectorWidth_);
  });

  slide_ = new QVariantAnimation(this);
  slide_->setDuration(kInspectorAnimationMs);
  slide_->setEasingCurve(QEasingCurve::OutCubic);
  connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    factor_ = v.toDouble();
    relayout();
  });
}

DesktopWorkbench::~DesktopWorkbench() {
  if (controller_) controller_->removeInspectorHost(this);
}

// A page without a controller always shows its inspector.
bool DesktopWorkbench::inspectorShown() const { return !(controller_ && controller_->inspectorCollapsed().value()); }

bool DesktopWorkbench::event(QEvent* event) {
  // The controller is looked up from the surroundings, so the search is repeated whenever the
  // parent changes or the widget is shown.
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) attachToController();
  // The parts are placed by hand at their size hints: a part whose hint changed (a bar re-arranged into two
  // rows, a header whose commands wrapped) asks its parent for a new layout, and gets it here.
  if (event->type() == QEvent::LayoutRequest) relayout();
  return QWidget::event(event);
}

void DesktopWorkbench::attachToController() {
  auto* found = DesktopWorkspaceScope::maybeOf(this);
  // Show events may come again and again, and going on with the same controller would cut off a
  // slide in progress.
  if (found == controller_.data()) return;
  if (controller_) {
    controller_->removeInspectorHost(this);
    disconnect(collapsedConnection_);
  }
  controller_ = found;
  if (controller_) {
    controller_->addInspectorHost(this);
    collapsedConnection_ = connect(&controller_->inspectorCollapsed(), &ObservableFlag::changed, this,
                                   &DesktopWorkbench::collapsedChanged);
  }
  // A new controller's value is taken as it stands, without sliding.
  slide_->stop();
  factor_ = inspectorShown() ? 1 : 0;
  relayout();
}

void DesktopWorkbench::collapsedChanged() {
  const double target = inspectorShown() ? 1 : 0;
  slide_->stop();
  if (desktopPrefersReducedMotion() || !isVisible()) {
    factor_ = target;
    relayout();
    return;
  }
  // Starting from the present factor lets a toggle in mid-slide turn back from where the pane is:
  // stopped at 0.4, it goes on from 0.4 without a jump.
  slide_->setStartValue(factor_);
  slide_->setEndValue(target);
  slide_->start();
  // The seam depends on the flag and not on factor_, so it appears or goes with this call, without
  // waiting for the slide.
  relayout();
}

void DesktopWorkbench::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

// The stacked forms a page left to be made when first wanted.
void DesktopWorkbench::makeStackedParts() {
  if (parts_.stackedBody == nullptr && parts_.makeStackedBody) {
    // The factory is emptied before it runs, so it is called once at most, even if it returns
    // null. Index 0 then puts the body above the inspector pane already in the column.
    parts_.stackedBody = std::exchange(parts_.makeStackedBody, nullptr)();
    if (parts_.stackedBody != nullptr) {
      static_cast<QVBoxLayout*>(stackColumn_->layout())->insertWidget(0, parts_.stackedBody);
    }
  }
  if (parts_.stackedInspector == nullptr && parts_.makeStackedInspector) {
    parts_.stackedInspector = std::exchange(parts_.makeStackedInspector, nullptr)();
    if (parts_.stackedInspector != nullptr) {
      parts_.stackedInspector->setParent(this);
      parts_.stackedInspector->hide();
    }
  }
}

// Moves the inspector content (or its stacked form) to where the layout shows it.
void DesktopWorkbench::showInspectorContent(bool inList, bool stacked) {
  QWidget* wanted = stacked && parts_.stackedInspector != nullptr ? parts_.stackedInspector : parts_.inspector;
  QWidget* forScroll = inList ? nullptr : wanted;
  QWidget* forList = inList ? wanted : nullptr;
  const auto park = [this](QWidget* w) {
    if (w == nullptr) return;
    w->hide();
    w->setParent(this);
  };
  // Taking out comes before putting in: a widget moving between the two hosts must have left the
  // first, and QScrollArea::setWidget deletes the widget it replaces.
  if (inspectorScroll_->widget() != forScroll) park(inspectorScroll_->takeWidget());
  if (stackedPane_ != nullptr && stackedPane_->content() != forList) park(stackedPane_->setContent(nullptr));
  if (forScroll != nullptr && inspectorScroll_->widget() != forScroll) {
    inspectorScroll_->setWidget(forScroll);
    // The scroll area makes its content opaque; the inspector lies on the pane's surface.
    forScroll->setAutoFillBackground(false);
    forScroll->show();
  }
  if (forList != nullptr && stackedPane_->content() != forList) {
    stackedPane_->setContent(forList);
    forList->show();
  }
}

// Returns the y where the next block starts. From y 24, a 40 px header and a 30 px bar put the bar
// at 24 + 40 + 12 = 76 and return 76 + 30 + 20 = 126.
int DesktopWorkbench::placeHeaderAndBar(int x, int y, int width, int horizontalPadding) {
  const int inner = std::max(0, width - 2 * horizontalPadding);
  if (parts_.header != nullptr) {
    const int h = desktop_workbench::heightOf(parts_.header, inner);
    parts_.header->setGeometry(x + horizontalPadding, y, inner, h);
    y += h + (parts_.bar != nullptr ? 12 : desktop_workbench::kGap);
  }
  if (parts_.bar != nullptr) {
    const int h = desktop_workbench::heightOf(parts_.bar, inner);
    parts_.bar->setGeometry(x + horizontalPadding, y, inner, h);
    y += h + desktop_workbench::kGap;
  }
  return y;
}

// Places header, bar, body and mode bar from y down to bottom; answers where the column ended.
int DesktopWorkbench::placeColumn(int x, int y, int width, int bottom, int horizontalPadding, bool bodyTakesRest) {
  const int inner = std::max(0, width - 2 * horizontalPadding);
  y = placeHeaderAndBar(x, y, width, horizontalPadding);
  const int modeBarHeight = desktop_workbench::heightOf(parts_.modeBar, width);
  // The space under the body is the page padding when no mode bar follows, 12 px when a mode bar
  // follows and the body takes the rest, and otherwise none. With bottom 800, y 126, a 36 px mode
  // bar and bodyTakesRest, the body gets 800 - 126 - 12 - 36 = 626.
  const int below = parts_.modeBar != nullptr ? (bodyTakesRest ? 12 : 0) : desktop_workbench::kPad;
  if (parts_.body != nullptr) {
    const int h = std::max(0, bottom - y - below - modeBarHeight);
    parts_.body->setGeometry(x + horizontalPadding, y, inner, h);
    y += h + below;
  }
  if (parts_.modeBar != nullptr) {
    parts_.modeBar->setGeometry(x, y, width, modeBarHeight);
    y += modeBarHeight;
  }
  return y;
}

void DesktopWorkbench::relayout() {
  const int w = width();
  const int h = height();
  const double scale = desktopTheme().textScale();
  const bool collapsed = !inspectorShown();
  const auto choice = layout::chooseWorkbenchLayout(w, inspectorWidth_, scale, parts_.minimumBenchWidth, collapsed);
  stacked_ = choice.stacked;
  maxInspectorWidth_ = choice.maxInspectorWidth;
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const auto mirrored = [&](QRect r) {
    // QRect::right is x + width - 1, hence the extra 1. In a width of 1000, a rectangle at 0 and
    // 700 wide moves to 1000 - 699 - 1 = 300.
    if (rtl) r.moveLeft(w - r.right() - 1);
    return r;
  };
  // Flips a part in place, so it may run once per layout and only after the part got a fresh
  // left-to-right rectangle.
  const auto place = [&](QWidget* widget) {
    if (widget != nullptr) widget->setGeometry(mirrored(widget->geometry()));
  };
  // The stacked forms have to exist before the content is chosen, since showInspectorContent falls
  // back to the normal inspector when there is no stacked one.
  if (stacked_) makeStackedParts();
  const bool inList = stacked_ && stackList_ != nullptr;
  showInspectorContent(inList, stacked_);
  if (stackList_ != nullptr) stackList_->setVisible(inList);
  if (parts_.body != nullptr) parts_.body->setVisible(!inList);

  if (inList) {
    splitter_->hide();
    inspectorClip_->hide();
    int y = placeHeaderAndBar(0, desktop_workbench::kPad, w, desktop_workbench::kPad);
    const int modeBarHeight = desktop_workbench::heightOf(parts_.modeBar, w);
    stackList_->setGeometry(0, y, w, std::max(0, h - y - modeBarHeight));
    y += stackList_->height();
    if (parts_.modeBar != nullptr) parts_.modeBar->setGeometry(0, y, w, modeBarHeight);
    for (auto* widget : {parts_.header, parts_.bar, parts_.modeBar}) place(widget);
    return;
  }

  if (stacked_) {
    splitter_->hide();
    const int inspectorHeight = static_cast<int>(layout::stackedInspectorHeight(h, scale));
    placeColumn(0, desktop_workbench::kPad, w, h - inspectorHeight, desktop_workbench::kPad, false);
    inspectorClip_->setGeometry(0, h - inspectorHeight, w, inspectorHeight);
    inspectorPane_->setGeometry(0, 0, w, inspectorHeight);
    inspectorClip_->setVisible(true);
    for (auto* widget : {parts_.header, parts_.bar, parts_.body, parts_.modeBar}) place(widget);
    return;
  }

  // The pane keeps the full width while the bench grows or shrinks with the shown one. At width
  // 320 and factor 0.5 the clip is 160 wide.
  const int fullInspector = static_cast<int>(std::round(inspectorWidth_));
  const int shownInspector = static_cast<int>(std::round(inspectorWidth_ * factor_));
  const int seam = collapsed ? 0 : static_cast<int>(layout::kSplitterThickness);
  const int benchWidth = std::max(0, w - shownInspector - seam);
  placeColumn(0, desktop_workbench::kPad, benchWidth, h, desktop_workbench::kPad, true);
  for (auto* widget : {parts_.header, parts_.bar, parts_.body, parts_.modeBar}) place(widget);
  splitter_->setVisible(!collapsed);
  splitter_->setValue(inspectorWidth_);
  splitter_->setGeometry(mirrored(QRect(benchWidth, 0, seam, h)));
  // Nothing is drawn at factor 0; otherwise the full pane shows from its start edge.
  inspectorClip_->setVisible(shownInspector > 0);
  inspectorClip_->setGeometry(mirrored(QRect(benchWidth + seam, 0, shownInspector, h)));
  // Right to left the start edge is the right one: with 160 of 320 px shown, the pane is placed at
  // -160, so its right edge meets that of the clip.
  inspectorPane_->setGeometry(rtl ? shownInspector - fullInspector : 0, 0, fullInspector, h);
  splitter_->raise();
}

}  // namespace quorvane::desktop
