/*
 * Lays out the top strip and swaps its parts as the page changes. Each setter takes its own input
 * and then reruns the shared step that depends on it: refreshIcons, updateSeparator or
 * updateStacking. Page actions live in one box that moves between the leading row and a second row
 * below it, depending on the number of actions, the width and the text scale. Breadcrumb segments
 * and action buttons are rebuilt on each call, whereas the fixed buttons are only shown or hidden.
 * The two toggles just emit signals; their look changes when the owner calls the setters.
 */
#include "desktop/shell/desktop_toolbar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "desktop/shell/desktop_shell_layout_rules.h"
#include "desktop/theme/desktop_icons.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_elided_label.h"
#include "desktop/widgets/desktop_layout_clearing.h"

namespace quorvane::desktop {
namespace {

QWidget* plainSegment(const QString& text, QWidget* parent) {
  auto* label = new DesktopElidedLabel(text, parent);
  label->setObjectName(QStringLiteral("desktop-breadcrumb-text"));
  label->setFont(desktopTheme().font(DesktopTextRole::bodyMedium));
  return label;
}

QToolButton* iconButton(QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setAutoRaise(true);
  b->setCursor(Qt::PointingHandCursor);
  // Tab reaches the button, but a click does not give it focus.
  b->setFocusPolicy(Qt::TabFocus);
  b->setIconSize(QSize(20, 20));
  b->setMinimumSize(30, 30);
  return b;
}

}  // namespace

DesktopBreadcrumbLink::DesktopBreadcrumbLink(const QString& label, std::function<void()> onTap, QWidget* parent)
    : QLabel(label, parent), onTap_(std::move(onTap)) {
  setObjectName(QStringLiteral("desktop-breadcrumb-link-") + label);
  setTextFormat(Qt::PlainText);
  setFont(desktopTheme().font(DesktopTextRole::bodyMedium));
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(label);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  restyle();
}

// Colour follows hover or focus, the underline follows focus alone. The border is there in both
// states and only turns transparent, so the text does not shift by a pixel when focus arrives.
void DesktopBreadcrumbLink::restyle() {
  const auto& c = desktopTheme().colors();
  const QColor color = (hovered_ || focused_) ? c.primary : c.mutedText;
  setStyleSheet(QStringLiteral("color: %1; border-bottom: 1px solid %2;")
                    .arg(cssColor(color), focused_ ? cssColor(c.primary) : QStringLiteral("transparent")));
}

void DesktopBreadcrumbLink::enterEvent(QEnterEvent*) {
  hovered_ = true;
  restyle();
}

void DesktopBreadcrumbLink::leaveEvent(QEvent*) {
  hovered_ = false;
  restyle();
}

void DesktopBreadcrumbLink::focusInEvent(QFocusEvent* event) {
  QLabel::focusInEvent(event);
  focused_ = true;
  restyle();
}

void DesktopBreadcrumbLink::focusOutEvent(QFocusEvent* event) {
  QLabel::focusOutEvent(event);
  focused_ = false;
  restyle();
}

void DesktopBreadcrumbLink::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
    event->accept();
    if (onTap_) onTap_();
    return;
  }
  QLabel::keyPressEvent(event);
}

void DesktopBreadcrumbLink::mouseReleaseEvent(QMouseEvent* event) {
  // A release outside the link, or of another button, does not run the action.
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) {
    QLabel::mouseReleaseEvent(event);
    return;
  }
  event->accept();
  if (onTap_) onTap_();
}

double DesktopToolbar::minimumHeightFor(double textScale) { return layout::toolbarMinimumHeight(textScale); }

DesktopToolbar::DesktopToolbar(const ShellTexts& texts, QWidget* parent) : QWidget(parent), texts_(texts) {
  setObjectName(QStringLiteral("desktop-toolbar"));
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, desktopTheme().colors().containerSurface);
  setPalette(pal);
  setMinimumHeight(static_cast<int>(std::ceil(minimumHeightFor(desktopTheme().textScale()))));

  outer_ = new QVBoxLayout(this);
  outer_->setContentsMargins(4, 0, 8, 0);
  outer_->setSpacing(4);

  leadingRow_ = new QWidget(this);
  // Reads the minimum set on the toolbar above, so a single row fills the bar and a second row
  // adds to the height.
  leadingRow_->setMinimumHeight(minimumHeight());
  leadingLayout_ = new QHBoxLayout(leadingRow_);
  leadingLayout_->setContentsMargins(0, 0, 0, 0);
  leadingLayout_->setSpacing(0);

  sidebarToggle_ = iconButton(leadingRow_);
  sidebarToggle_->setObjectName(QStringLiteral("desktop-toolbar-sidebar-toggle"));
  connect(sidebarToggle_, &QToolButton::clicked, this, &DesktopToolbar::sidebarToggleRequested);
  leadingLayout_->addWidget(sidebarToggle_);

  separator_ = new QWidget(leadingRow_);
  separator_->setObjectName(QStringLiteral("desktop-toolbar-separator"));
  // 17 px holds the 8 px left margin, the 1 px line and 8 px after it.
  separator_->setFixedSize(17, 16);
  separator_->setStyleSheet(QStringLiteral("border: none; border-left: 1px solid %1; margin-left: 8px;")
                                .arg(cssColor(desktopTheme().colors().outline)));
  // Has the plain widget paint its style sheet border, which is the line itself.
  separator_->setAttribute(Qt::WA_StyledBackground);
  leadingLayout_->addSpacing(0);
  leadingLayout_->addWidget(separator_);
  leadingLayout_->addSpacing(0);

  backButton_ = iconButton(leadingRow_);
  backButton_->setObjectName(QStringLiteral("desktop-toolbar-back"));
  backButton_->setIconSize(QSize(18, 18));
  // back_ is read at click time, so setBackAction can replace it without a new connection.
  connect(backButton_, &QToolButton::clicked, this, [this] {
    if (back_) back_();
  });
  leadingLayout_->addWidget(backButton_);
  // The gap is a widget and not layout spacing, so that it can be hidden together with the back
  // button.
  backGap_ = new QWidget(leadingRow_);
  backGap_->setFixedWidth(4);
  leadingLayout_->addWidget(backGap_);

  breadcrumb_ = new QWidget(leadingRow_);
  breadcrumb_->setObjectName(QStringLiteral("desktop-breadcrumb"));
  breadcrumbLayout_ = new QHBoxLayout(breadcrumb_);
  breadcrumbLayout_->setContentsMargins(0, 0, 0, 0);
  breadcrumbLayout_->setSpacing(6);
  leadingLayout_->addWidget(breadcrumb_, 1);

  actionsBox_ = new QWidget(this);
  actionsBox_->setObjectName(QStringLiteral("desktop-toolbar-actions"));
  actionsLayout_ = new QHBoxLayout(actionsBox_);
  actionsLayout_->setContentsMargins(0, 0, 0, 0);
  actionsLayout_->setSpacing(8);
  inspectorToggle_ = iconButton(actionsBox_);
  inspectorToggle_->setObjectName(QStringLiteral("desktop-toolbar-inspector-toggle"));
  connect(inspectorToggle_, &QToolButton::clicked, this, &DesktopToolbar::inspectorToggleRequested);
  actionsLayout_->addWidget(inspectorToggle_);
  inspectorToggle_->hide();
  leadingLayout_->addWidget(actionsBox_);

  outer_->addWidget(leadingRow_);
  stackedRow_ = new QWidget(this);
  stackedLayout_ = new QHBoxLayout(stackedRow_);
  stackedLayout_->setContentsMargins(0, 0, 0, 8);
  stackedLayout_->addStretch(1);
  outer_->addWidget(stackedRow_);
  stackedRow_->hide();

  // These run last because they touch the buttons, gap and separator made above. They set the
  // starting state: no back button, an expanded sidebar and an empty breadcrumb.
  setBackAction(nullptr);
  setSidebarCollapsed(false);
  setBreadcrumb({}, QString());
}

// Redraws the three glyphs that depend on layout direction or on a collapsed state. Colour and
// direction are given when an icon is made, so a change of either input has to come through here.
void DesktopToolbar::refreshIcons() {
  const auto& c = desktopTheme().colors();
  sidebarToggle_->setIcon(
      desktopIcon(sidebarCollapsed_ ? DesktopIconName::menuOpen : DesktopIconName::menu, false, c.text, 20,
                  layoutDirection() == Qt::RightToLeft && sidebarCollapsed_));
  backButton_->setIcon(desktopIcon(DesktopIconName::arrowBack, false, c.text, 18, layoutDirection() == Qt::RightToLeft));
  // The marked panel sits on the side where the inspector is: the end edge.
  inspectorToggle_->setIcon(desktopIcon(DesktopIconName::sidePanel, !inspectorCollapsed_, c.text, 20,
                                        layoutDirection() == Qt::LeftToRight));
}

void DesktopToolbar::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LayoutDirectionChange) refreshIcons();
}

void DesktopToolbar::setSidebarCollapsed(bool collapsed) {
  sidebarCollapsed_ = collapsed;
  sidebarToggle_->setToolTip(collapsed ? texts_.desktopSidebarExpand() : texts_.desktopSidebarCollapse());
  // The button has no text, so the tooltip doubles as its accessible name.
  sidebarToggle_->setAccessibleName(sidebarToggle_->toolTip());
  refreshIcons();
}

void DesktopToolbar::setBackAction(std::function<void()> back) {
  back_ = std::move(back);
  backButton_->setVisible(static_cast<bool>(back_));
  backGap_->setVisible(static_cast<bool>(back_));
  backButton_->setToolTip(texts_.back());
  backButton_->setAccessibleName(texts_.back());
  updateSeparator();
}

// Replaces the whole trail. A segment with an onTap becomes a link and one without becomes plain
// text, with a slash before each but the first: two segments give three widgets and the closing
// stretch.
void DesktopToolbar::setBreadcrumb(const std::vector<DesktopBreadcrumbSegment>& segments,
                                   const QString& destinationTitle) {
  clearLayoutLater(breadcrumbLayout_);
  if (segments.empty()) {
    breadcrumbLayout_->addWidget(plainSegment(destinationTitle, breadcrumb_));
  } else {
    for (size_t i = 0; i < segments.size(); ++i) {
      if (i > 0) {
        auto* slash = new QLabel(QStringLiteral("/"), breadcrumb_);
        slash->setFont(desktopTheme().font(DesktopTextRole::bodyMedium));
        slash->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().mutedText)));
        breadcrumbLayout_->addWidget(slash);
      }
      const auto& s = segments[i];
      if (s.onTap) {
        breadcrumbLayout_->addWidget(new DesktopBreadcrumbLink(s.label, s.onTap, breadcrumb_));
      } else {
        breadcrumbLayout_->addWidget(plainSegment(s.label, breadcrumb_));
      }
    }
  }
  breadcrumbLayout_->addStretch(1);
  // Shown now, with the old segments hidden: left to the layout they would show a turn later.
  for (int i = 0; i < breadcrumbLayout_->count(); ++i) {
    if (auto* w = breadcrumbLayout_->itemAt(i)->widget()) w->show();
  }
  breadcrumbEmpty_ = segments.empty();
  updateSeparator();
}

void DesktopToolbar::setActions(const std::vector<DesktopWorkspaceAction>& actions) {
  // Keep the inspector toggle, which always comes last.
  while (actionsLayout_->count() > 1) {
    // Buttons are taken from the front until one item, the toggle, is left. deleteLater matters
    // when a button's own click leads here: the button must outlive its signal.
    auto* item = actionsLayout_->takeAt(0);
    if (auto* w = item->widget()) w->deleteLater();
    delete item;
  }
  // Inserting at a running index puts the buttons in order ahead of the toggle: two actions take
  // places 0 and 1 and the toggle moves to 2.
  int index = 0;
  const auto& c = desktopTheme().colors();
  for (const auto& a : actions) {
    QAbstractButton* button = nullptr;
    // filled wins when both flags are set; with neither, the label appears only as tooltip and
    // accessible name.
    if (a.filled || a.outlined) {
      auto* b = new QPushButton(a.label, actionsBox_);
      b->setProperty("variant", a.filled ? "filled" : "outlined");
      b->setIcon(desktopIcon(a.icon, a.filled, a.filled ? c.onPrimary : c.primary, 16));
      b->setIconSize(QSize(16, 16));
      button = b;
    } else {
      auto* b = iconButton(actionsBox_);
      b->setIcon(desktopIcon(a.icon, false, c.text, 20));
      b->setToolTip(a.label);
      button = b;
    }
    button->setObjectName(QStringLiteral("desktop-workspace-action-") + a.id);
    button->setAccessibleName(a.label);
    button->setCursor(Qt::PointingHandCursor);
    button->setEnabled(static_cast<bool>(a.onPressed));
    // The lambda owns a copy of the handler, so the actions vector may go away after this call.
    // The button is also the context object, which ends the connection with it.
    if (a.onPressed) connect(button, &QAbstractButton::clicked, button, [f = a.onPressed] { f(); });
    actionsLayout_->insertWidget(index++, button);
  }
  actionCount_ = static_cast<int>(actions.size());
  updateStacking();
}

void DesktopToolbar::setInspectorToggle(bool shown, bool inspectorCollapsed) {
  inspectorCollapsed_ = inspectorCollapsed;
  inspectorToggle_->setVisible(shown);
  inspectorToggle_->setToolTip(inspectorCollapsed ? texts_.desktopInspectorShow() : texts_.desktopInspectorHide());
  inspectorToggle_->setAccessibleName(inspectorToggle_->toolTip());
  refreshIcons();
}

// The line divides the sidebar toggle from what follows it; a bare destination title without a
// back button goes without the line.
void DesktopToolbar::updateSeparator() { separator_->setVisible(!breadcrumbEmpty_ || static_cast<bool>(back_)); }

void DesktopToolbar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  updateStacking();
}

// Moves the actions box, with the inspector toggle in it, between the two rows. It runs on each
// resize and each setActions, so it returns at once when the box already sits in the right row.
void DesktopToolbar::updateStacking() {
  const bool stacked = layout::toolbarStacked(actionCount_, width(), desktopTheme().textScale());
  if (stacked == stacked_ && actionsBox_->parentWidget() == (stacked ? stackedRow_ : leadingRow_)) return;
  stacked_ = stacked;
  if (stacked) {
    leadingLayout_->removeWidget(actionsBox_);
    actionsBox_->setParent(stackedRow_);
    stackedLayout_->addWidget(actionsBox_);
    stackedRow_->show();
  } else {
    stackedLayout_->removeWidget(actionsBox_);
    actionsBox_->setParent(leadingRow_);
    leadingLayout_->addWidget(actionsBox_);
    stackedRow_->hide();
  }
  // setParent hides a widget, so the box has to be shown again after either move.
  actionsBox_->show();
}

}  // namespace quorvane::desktop
