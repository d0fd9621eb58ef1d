/*
 * Places the window's parts by hand, without a layout object: toolbar on top, status bar at the
 * bottom, and sidebar, seam and content between them. The setters, a resize, a change of layout
 * direction and replaced chrome all run relayout, which computes the positions anew from the
 * stored width and the collapsed state. A drag on the seam goes out through the owner's callbacks
 * and takes effect when the owner calls setSidebarWidth.
 */
#include "desktop/shell/desktop_shell_frame.h"

#include <QEvent>

#include "desktop/shell/desktop_pane_splitter.h"
#include "desktop/shell/desktop_shell_layout_rules.h"
#include "desktop/theme/desktop_theme.h"

namespace quorvane::desktop {

DesktopShellFrame::DesktopShellFrame(QWidget* toolbar, QWidget* sidebar, QWidget* content, QWidget* statusBar,
                                     QWidget* parent)
    : QWidget(parent), toolbar_(toolbar), sidebar_(sidebar), content_(content), statusBar_(statusBar) {
  setObjectName(QStringLiteral("desktop-shell-frame"));
  for (auto* w : {toolbar_, sidebar_, content_, statusBar_}) w->setParent(this);
  divider_ = new QWidget(this);
  divider_->setObjectName(QStringLiteral("desktop-shell-divider"));
  divider_->setAutoFillBackground(true);
  QPalette p = divider_->palette();
  p.setColor(QPalette::Window, desktopTheme().colors().outline);
  divider_->setPalette(p);
  // The sidebar's seam: at the sidebar's trailing edge, its line always visible.
  splitter_ = new DesktopPaneSplitter(DesktopPaneAxis::horizontal, DesktopPaneEdge::trailing, true, this);
  splitter_->setObjectName(QStringLiteral("desktop-sidebar-splitter"));
  // The callback members are read at the time of the drag, so the owner can set them after
  // construction.
  splitter_->setOnChanged([this](double w) {
    if (onWidthChanged_) onWidthChanged_(w);
  });
  splitter_->setOnChangeEnd([this](double w) {
    if (onWidthChangeEnd_) onWidthChangeEnd_(w);
  });
}

void DesktopShellFrame::replaceChrome(QWidget* toolbar, QWidget* sidebar, QWidget* statusBar) {
  QWidget* const incoming[] = {toolbar, sidebar, statusBar};
  QWidget** const held[] = {&toolbar_, &sidebar_, &statusBar_};
  for (std::size_t i = 0; i < 3; ++i) {
    QWidget* old = *held[i];
    *held[i] = incoming[i];
    incoming[i]->setParent(this);
    // A widget reparented into a visible window stays hidden until it is shown.
    incoming[i]->show();
    if (old != nullptr && old != incoming[i]) {
      old->hide();
      old->deleteLater();
    }
  }
  splitter_->raise();
  relayout();
}

void DesktopShellFrame::setSidebarWidth(double width) {
  storedWidth_ = width;
  relayout();
}

void DesktopShellFrame::setCollapsed(bool collapsed) {
  collapsed_ = collapsed;
  relayout();
}

int DesktopShellFrame::sidebarBoxWidth() const { return sidebar_->width(); }

bool DesktopShellFrame::sidebarResizable() const { return splitter_->isVisible(); }

void DesktopShellFrame::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

void DesktopShellFrame::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LayoutDirectionChange) relayout();
}

void DesktopShellFrame::relayout() {
  const int w = width();
  const int h = height();
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  // Boxes are computed left to right and flipped here. In a window 1000 wide, a 240 sidebar at 0
  // has right() 239 and moves to 760; QRect's right() is the last column inside, hence the extra
  // 1.
  const auto mirrored = [&](QRect r) {
    if (rtl) r.moveLeft(w - r.right() - 1);
    return r;
  };

  const int toolbarHeight = std::max(toolbar_->minimumHeight(), toolbar_->sizeHint().height());
  const int statusHeight = statusBar_->minimumHeight();
  toolbar_->setGeometry(0, 0, w, toolbarHeight);
  statusBar_->setGeometry(0, h - statusHeight, w, statusHeight);

  const auto box =
      layout::sidebarBox(storedWidth_, collapsed_, desktopTheme().textScale(), w, sidebar_->minimumSizeHint().width());
  const int sidebarWidth = static_cast<int>(std::round(box.width));
  const int rowTop = toolbarHeight;
  const int rowHeight = std::max(0, h - toolbarHeight - statusHeight);
  // A sidebar that cannot be resized gets a one-pixel divider in place of the splitter, and the
  // content starts right after whichever is used.
  const int seamWidth = box.resizable ? static_cast<int>(layout::kSplitterThickness) : 1;

  sidebar_->setGeometry(mirrored(QRect(0, rowTop, sidebarWidth, rowHeight)));
  const QRect seam = mirrored(QRect(sidebarWidth, rowTop, seamWidth, rowHeight));
  splitter_->setVisible(box.resizable);
  divider_->setVisible(!box.resizable);
  // The next drag starts from the width laid out here, which long labels can make wider than the
  // stored one.
  splitter_->setValue(box.width);
  (box.resizable ? static_cast<QWidget*>(splitter_) : divider_)->setGeometry(seam);
  content_->setGeometry(mirrored(QRect(sidebarWidth + seamWidth, rowTop, std::max(0, w - sidebarWidth - seamWidth), rowHeight)));
  splitter_->raise();
}

}  // namespace quorvane::desktop
