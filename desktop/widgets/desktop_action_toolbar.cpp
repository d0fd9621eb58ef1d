/*
 * Builds a horizontally scrolling row of buttons and thin dividers. The caller creates the widgets
 * and passes them in display order; the toolbar's layout then makes the row their parent. A button
 * takes its look and its click handler from one Spec at construction.
 */
#include "desktop/widgets/desktop_action_toolbar.h"

#include <QHBoxLayout>
#include <QPainter>

#include "desktop/theme/desktop_scroll_behavior.h"
#include "desktop/theme/desktop_theme.h"

namespace quorvane::desktop {

// The base class is built first, so the label is read before spec is moved into the member.
DesktopActionToolbarButton::DesktopActionToolbarButton(Spec spec, QWidget* parent)
    : QPushButton(spec.label, parent), spec_(std::move(spec)) {
  const auto& c = desktopTheme().colors();
  setObjectName(spec_.buttonKey);
  setProperty("outerKey", spec_.outerKey);
  setProperty("variant", spec_.filled ? "filled" : "text");
  setProperty("destructive", spec_.destructive);
  setFont(desktopTheme().font(DesktopTextRole::labelMedium));
  setMinimumHeight(26);
  const QColor iconColor = spec_.destructive ? c.error : (spec_.filled ? c.onPrimary : c.primary);
  setIcon(desktopIcon(spec_.icon, spec_.filled, iconColor, 14));
  setIconSize(QSize(14, 14));
  // Calling an empty std::function throws, so the test that disables the button also guards the
  // connection below.
  setEnabled(static_cast<bool>(spec_.onPressed));
  setCursor(spec_.onPressed ? Qt::PointingHandCursor : Qt::ArrowCursor);
  if (spec_.onPressed) connect(this, &QPushButton::clicked, this, [this] { spec_.onPressed(); });
}

DesktopActionToolbarSpacer::DesktopActionToolbarSpacer(QWidget* parent) : QWidget(parent) { setFixedSize(9, 18); }

void DesktopActionToolbarSpacer::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Column 4 of 0 to 8 leaves four clear pixels on either side.
  p.fillRect(QRect(4, 0, 1, height()), desktopTheme().colors().outline);
}

DesktopActionToolbar::DesktopActionToolbar(const std::vector<QWidget*>& buttons, const QString& rowKey,
                                           QWidget* parent)
    : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setMinimumHeight(34);
  setWidgetResizable(true);
  DesktopScrollBehavior::applyHorizontal(this);
  auto* row = new QWidget(this);
  row->setObjectName(rowKey);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 4, 0, 4);
  layout->setSpacing(4);
  for (auto* b : buttons) layout->addWidget(b);
  layout->addStretch(1);
  setWidget(row);
}

}  // namespace quorvane::desktop
