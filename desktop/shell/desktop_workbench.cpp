#include "desktop/shell/desktop_workbench.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "desktop/shell/desktop_pane_splitter.h"
#include "desktop/shell/desktop_shell_layout_rules.h"
#include "desktop/shell/desktop_workspace_scope.h"
#include "desktop/theme/desktop_scroll_behavior.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_page_back_button.h"

namespace quorvane::desktop {
namespace {

constexpr int kPad = 24;

int heightOf(QWidget* w, int width) {
  if (w == nullptr) return 0;
  return w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
}

}  // namespace

DesktopWorkbenchHeader::DesktopWorkbenchHeader(const QString& title, const QString& subtitle,
                                               std::function<void()> back, const QString& backTooltip,
                                               std::vector<QWidget*> commands, QWidget* parent)
    : QWidget(parent) {
  const auto& c = desktopTheme().colors();
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  if (back) {
    row->addWidget(new DesktopPageBackButton(std::move(back), backTooltip, this));
    row->addSpacing(8);
  }
  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  auto* titleLabel = new QLabel(title, this);
  titleLabel->setObjectName(QStringLiteral("desktop-workbench-title"));
  titleLabel->setFont(desktopTheme().font(DesktopTextRole::headlineSmall, 700));
  titleLabel->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(c.text)));
  column->addWidget(titleLabel);
  if (!subtitle.isEmpty()) {
    auto* sub = new QLabel(subtitle, this);
    sub->setFont(desktopTheme().fontOfSize(13, 400, QStringLiteral("JetBrainsMono")));
    sub->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(c.mutedText)));
    column->addWidget(sub);
  }
  row->addLayout(column, 1);
  for (size_t i = 0; i < commands.size(); ++i) {
    if (i > 0) row->addSpacing(12);
    row->addWidget(commands[i], 0, Qt::AlignVCenter);
  }
}

DesktopWorkbench::DesktopWorkbench(Parts parts, DesktopShellLayoutStore* layoutStore, QWidget* parent)
    : QWidget(parent), parts_(std::move(parts)), layoutStore_(layoutStore) {
  if (layoutStore_ != nullptr) inspectorWidth_ = layoutStore_->readInspectorWidth();
  for (auto* w : {parts_.header, parts_.bar, parts_.modeBar, parts_.body}) {
    if (w != nullptr) w->setParent(this);
  }
  if (parts_.body != nullptr) parts_.body->setObjectName(parts_.benchKey);

  inspectorPane_ = new QWidget(this);
  inspectorPane_->setObjectName(QStringLiteral("desktop-inspector-pane"));
  inspectorPane_->setAutoFillBackground(true);
  QPalette pal = inspectorPane_->palette();
  pal.setColor(QPalette::Window, desktopTheme().colors().containerSurface);
  inspectorPane_->setPalette(pal);
  auto* paneLayout = new QVBoxLayout(inspectorPane_);
  paneLayout->setContentsMargins(0, 0, 0, 0);
  inspectorScroll_ = new QScrollArea(inspectorPane_);
  inspectorScroll_->setObjectName(parts_.inspectorKey);
  inspectorScroll_->setWidgetResizable(true);
  inspectorScroll_->setFrameShape(QFrame::NoFrame);
  DesktopScrollBehavior::applyVertical(inspectorScroll_);
  if (parts_.inspector != nullptr) {
    inspectorScroll_->setWidget(parts_.inspector);
    // The scroll area makes its content opaque; the inspector lies on the pane's surface.
    parts_.inspector->setAutoFillBackground(false);
  }
  paneLayout->addWidget(inspectorScroll_);

  splitter_ = new DesktopPaneSplitter(DesktopPaneAxis::horizontal, DesktopPaneEdge::leading, false, this);
  splitter_->setObjectName(parts_.seamKey);
  splitter_->setOnChanged([this](double w) {
    inspectorWidth_ = std::clamp(w, layout::kInspectorMinWidth, std::max(layout::kInspectorMinWidth, maxInspectorWidth_));
    relayout();
  });
  splitter_->setOnChangeEnd([this](double w) {
    inspectorWidth_ = std::clamp(w, layout::kInspectorMinWidth, std::max(layout::kInspectorMinWidth, maxInspectorWidth_));
    relayout();
    if (layoutStore_ != nullptr) layoutStore_->writeInspectorWidth(inspectorWidth_);
  });
}

DesktopWorkbench::~DesktopWorkbench() {
  if (controller_) controller_->removeInspectorHost(this);
}

bool DesktopWorkbench::inspectorShown() const { return !(controller_ && controller_->inspectorCollapsed().value()); }

bool DesktopWorkbench::event(QEvent* event) {
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) attachToController();
  return QWidget::event(event);
}

void DesktopWorkbench::attachToController() {
  auto* found = DesktopWorkspaceScope::maybeOf(this);
  if (found == controller_.data()) return;
  if (controller_) {
    controller_->removeInspectorHost(this);
    disconnect(collapsedConnection_);
  }
  controller_ = found;
  if (controller_) {
    controller_->addInspectorHost(this);
    collapsedConnection_ =
        connect(&controller_->inspectorCollapsed(), &ObservableFlag::changed, this, &DesktopWorkbench::relayout);
  }
  relayout();
}

void DesktopWorkbench::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

// Places header, bar, body and mode bar from y down to bottom; answers where the column ended.
int DesktopWorkbench::placeColumn(int x, int y, int width, int bottom, int horizontalPadding, bool bodyTakesRest) {
  const int inner = std::max(0, width - 2 * horizontalPadding);
  if (parts_.header != nullptr) {
    const int h = heightOf(parts_.header, inner);
    parts_.header->setGeometry(x + horizontalPadding, y, inner, h);
    y += h + (parts_.bar != nullptr ? 12 : 20);
  }
  if (parts_.bar != nullptr) {
    const int h = heightOf(parts_.bar, inner);
    parts_.bar->setGeometry(x + horizontalPadding, y, inner, h);
    y += h + 20;
  }
  const int modeBarHeight = heightOf(parts_.modeBar, width);
  const int below = parts_.modeBar != nullptr ? (bodyTakesRest ? 12 : 0) : kPad;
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
    if (rtl) r.moveLeft(w - r.right() - 1);
    return r;
  };
  const auto place = [&](QWidget* widget) {
    if (widget != nullptr) widget->setGeometry(mirrored(widget->geometry()));
  };

  if (stacked_) {
    splitter_->hide();
    const int inspectorHeight = static_cast<int>(layout::stackedInspectorHeight(h, scale));
    placeColumn(0, kPad, w, h - inspectorHeight, kPad, false);
    inspectorPane_->setGeometry(0, h - inspectorHeight, w, inspectorHeight);
    inspectorPane_->setVisible(true);
    for (auto* widget : {parts_.header, parts_.bar, parts_.body, parts_.modeBar}) place(widget);
    return;
  }

  const int shownInspector = collapsed ? 0 : static_cast<int>(std::round(inspectorWidth_));
  const int seam = collapsed ? 0 : static_cast<int>(layout::kSplitterThickness);
  const int benchWidth = std::max(0, w - shownInspector - seam);
  placeColumn(0, kPad, benchWidth, h, kPad, true);
  for (auto* widget : {parts_.header, parts_.bar, parts_.body, parts_.modeBar}) place(widget);
  splitter_->setVisible(!collapsed);
  splitter_->setValue(inspectorWidth_);
  splitter_->setGeometry(mirrored(QRect(benchWidth, 0, seam, h)));
  inspectorPane_->setVisible(!collapsed);
  inspectorPane_->setGeometry(mirrored(QRect(benchWidth + seam, 0, shownInspector, h)));
  splitter_->raise();
}

}  // namespace quorvane::desktop
