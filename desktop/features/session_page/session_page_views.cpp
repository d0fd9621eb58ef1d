#include "desktop/features/session_page/session_page_views.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "desktop/theme/desktop_icons.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace {

QString viewText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

constexpr double kCardRadius = 10;
constexpr double kTabRadius = 6;
constexpr int kTabIcon = 16;

QRectF insetHalf(const QRectF& r) { return r.adjusted(0.5, 0.5, -0.5, -0.5); }

}  // namespace

// ---- Icons the shared set lacks.

void paintSessionPageIcon(QPainter& p, const QRectF& box, SessionPageIcon icon, const QColor& colour) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const double stroke = std::max(1.2, box.width() / 12.0);
  p.setPen(QPen(colour, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  const QRectF b = box.adjusted(stroke, stroke, -stroke, -stroke);
  const auto at = [&](double x, double y) { return QPointF(b.left() + b.width() * x, b.top() + b.height() * y); };
  switch (icon) {
    case SessionPageIcon::plus:
      p.drawLine(at(0.5, 0.12), at(0.5, 0.88));
      p.drawLine(at(0.12, 0.5), at(0.88, 0.5));
      break;
    case SessionPageIcon::cameraOff: {
      p.drawRoundedRect(QRectF(at(0.05, 0.28), at(0.68, 0.78)), 2, 2);
      QPolygonF lens{at(0.68, 0.45), at(0.95, 0.3), at(0.95, 0.76), at(0.68, 0.61)};
      p.drawPolygon(lens);
      p.drawLine(at(0.05, 0.08), at(0.92, 0.95));
      break;
    }
    case SessionPageIcon::share:
      p.drawEllipse(at(0.78, 0.2), b.width() * 0.12, b.width() * 0.12);
      p.drawEllipse(at(0.22, 0.5), b.width() * 0.12, b.width() * 0.12);
      p.drawEllipse(at(0.78, 0.8), b.width() * 0.12, b.width() * 0.12);
      p.drawLine(at(0.32, 0.44), at(0.68, 0.26));
      p.drawLine(at(0.32, 0.56), at(0.68, 0.74));
      break;
  }
  p.restore();
}

QIcon sessionPageIcon(SessionPageIcon icon, const QColor& colour, int size) {
  return desktopPaintedIcon(size, [=](QPainter& p) { paintSessionPageIcon(p, QRectF(0, 0, size, size), icon, colour); });
}

void paintSessionModeIcon(QPainter& p, const QRectF& box, SessionVideoWorkspaceTab mode, const QColor& colour) {
  switch (mode) {
    case SessionVideoWorkspaceTab::sync: paintDesktopIcon(p, box, DesktopIconName::sync, false, colour); return;
    case SessionVideoWorkspaceTab::exportTab: paintDesktopIcon(p, box, DesktopIconName::movie, false, colour); return;
    default: break;
  }
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const double stroke = std::max(1.2, box.width() / 12.0);
  p.setPen(QPen(colour, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  const QRectF b = box.adjusted(stroke, stroke, -stroke, -stroke);
  const auto at = [&](double x, double y) { return QPointF(b.left() + b.width() * x, b.top() + b.height() * y); };
  if (mode == SessionVideoWorkspaceTab::view) {
    // A play mark in a circle.
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(b);
    p.setBrush(colour);
    p.drawPolygon(QPolygonF{at(0.4, 0.3), at(0.72, 0.5), at(0.4, 0.7)});
  } else {
    // Three sliders with their knobs at different places.
    const double knob = b.width() * 0.1;
    int i = 0;
    for (double y : {0.2, 0.5, 0.8}) {
      p.setBrush(Qt::NoBrush);
      p.drawLine(at(0.05, y), at(0.95, y));
      p.setBrush(colour);
      p.drawEllipse(at(std::array{0.3, 0.7, 0.45}[i++], y), knob, knob);
    }
  }
  p.restore();
}

QString sessionModeLabel(SessionVideoWorkspaceTab mode, const QWidget* context) {
  const auto texts = l10n::appLocalizationsOrSystem(context);
  switch (mode) {
    case SessionVideoWorkspaceTab::view: return viewText(texts->desktopSessionModeReview());
    case SessionVideoWorkspaceTab::sync: return viewText(texts->videoSyncButton());
    case SessionVideoWorkspaceTab::manage: return viewText(texts->videoTabManage());
    case SessionVideoWorkspaceTab::exportTab: return viewText(texts->videoTabExport());
  }
  return {};
}

// ---- Panel.

SessionPagePanel::SessionPagePanel(const QString& title, QWidget* child, QWidget* trailing, bool scrollable,
                                   QWidget* parent)
    : QWidget(parent), child_(child), scrollable_(scrollable) {
  const auto& theme = desktopTheme();
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(1, 1, 1, 1);
  column->setSpacing(0);
  auto* titleLine = new QWidget(this);
  titleLine->setObjectName(QStringLiteral("desktop-session-panel-title"));
  auto* row = new QHBoxLayout(titleLine);
  row->setContentsMargins(14, 10, 14, 6);
  auto* label = new QLabel(title, titleLine);
  label->setTextFormat(Qt::PlainText);
  label->setFont(theme.font(DesktopTextRole::labelLarge, 600));
  label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(theme.colors().mutedText)));
  row->addWidget(label, 1);
  if (trailing) row->addWidget(trailing);
  column->addWidget(titleLine);
  if (child) {
    child->setParent(this);
    column->addWidget(child, scrollable ? 1 : 0);
  }
  if (!scrollable) column->addStretch(0);
  setSizePolicy(QSizePolicy::Preferred, scrollable ? QSizePolicy::Expanding : QSizePolicy::Maximum);
}

void SessionPagePanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const auto& colors = desktopTheme().colors();
  p.setPen(QPen(colors.outline, 1));
  p.setBrush(colors.containerSurface);
  p.drawRoundedRect(insetHalf(rect()), kCardRadius, kCardRadius);
}

// ---- Absent footage.

SessionAbsentFootageRow::SessionAbsentFootageRow(std::function<void()> addMedia, QWidget* parent, bool linked)
    : QWidget(parent) {
  setObjectName(QStringLiteral("desktop-session-video-absent"));
  const auto& theme = desktopTheme();
  const auto texts = l10n::appLocalizationsOrSystem(parent ? static_cast<const QObject*>(parent) : this);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 10, 10, 10);
  row->setSpacing(10);
  auto* icon = new QLabel(this);
  icon->setPixmap(sessionPageIcon(SessionPageIcon::cameraOff, theme.colors().mutedText, 18).pixmap(18, 18));
  row->addWidget(icon);
  // Only footage that was linked can be said not to be on this computer.
  auto* text = new QLabel(viewText(linked ? texts->desktopSessionVideoAbsent() : texts->videoCameraTileNoFootage()), this);
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  text->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(theme.colors().mutedText)));
  row->addWidget(text, 1);
  if (addMedia) {
    add_ = new QPushButton(sessionPageIcon(SessionPageIcon::plus, theme.colors().primary, 16),
                           viewText(texts->desktopAddMediaTitle()), this);
    add_->setObjectName(QStringLiteral("desktop-session-video-absent-add"));
    add_->setFlat(true);
    add_->setCursor(Qt::PointingHandCursor);
    add_->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 4px 8px; }")
                            .arg(cssColor(theme.colors().primary)));
    connect(add_, &QPushButton::clicked, this, [addMedia] { addMedia(); });
    row->addWidget(add_);
  }
}

void SessionAbsentFootageRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(desktopTheme().colors().outline, 1));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(insetHalf(rect()), kCardRadius, kCardRadius);
}

// ---- Sheet tabs and the mode bar.

void paintSessionSheetTab(QPainter& p, const QRectF& box, const std::optional<QColor>& fill,
                          const std::optional<QColor>& outline) {
  if (!fill && !outline) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // Open at the top: the path runs down one side, round the bottom corners and up the other.
  const auto sheet = [](const QRectF& r) {
    const double radius = std::min({kTabRadius, r.width() / 2, r.height()});
    QPainterPath path;
    path.moveTo(r.topLeft());
    path.lineTo(r.left(), r.bottom() - radius);
    path.quadTo(r.left(), r.bottom(), r.left() + radius, r.bottom());
    path.lineTo(r.right() - radius, r.bottom());
    path.quadTo(r.right(), r.bottom(), r.right(), r.bottom() - radius);
    path.lineTo(r.topRight());
    return path;
  };
  if (fill) {
    auto path = sheet(box);
    path.closeSubpath();
    p.fillPath(path, *fill);
  }
  if (outline) {
    p.setPen(QPen(*outline, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(sheet(box.adjusted(0.5, 0, -0.5, -0.5)));
  }
  p.restore();
}

SessionModeTab::SessionModeTab(SessionVideoWorkspaceTab mode, const QString& label, bool selected,
                               std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), mode_(mode) {
  setObjectName(QStringLiteral("session-video-tab-%1").arg(QLatin1String(sessionVideoWorkspaceTabName(mode))));
  setText(label);
  setAccessibleName(label);
  setCheckable(true);
  setChecked(selected);
  // Announced as one of a group of exclusive choices; the bar, not the click, decides which is selected.
  setAutoExclusive(true);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
  if (!selected) setCursor(Qt::PointingHandCursor);
  connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
    if (action) action();
  });
}

QSize SessionModeTab::sizeHint() const {
  const QFontMetrics metrics(desktopTheme().font(DesktopTextRole::bodyMedium, 700));
  return {16 + kTabIcon + 8 + metrics.horizontalAdvance(text()) + 16, std::max(36, metrics.height() + 16)};
}

void SessionModeTab::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const auto& theme = desktopTheme();
  const auto& colors = theme.colors();
  const QRectF box(0, 0, width(), height() - 4);
  if (isSelected()) {
    paintSessionSheetTab(p, box, colors.surface, colors.outline);
  } else if (hovered_) {
    QColor wash = colors.text;
    wash.setAlphaF(0.05);
    paintSessionSheetTab(p, box, wash, std::nullopt);
  }
  if (focused_) paintSessionSheetTab(p, box, std::nullopt, colors.primary);

  const QColor labelColour = isSelected() || hovered_ ? colors.text : colors.mutedText;
  const QFont font = theme.font(DesktopTextRole::bodyMedium, isSelected() ? 700 : 500);
  const QFontMetrics metrics(font);
  const int contentWidth = kTabIcon + 8 + metrics.horizontalAdvance(text());
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const double left = (width() - contentWidth) / 2.0;
  const double iconX = rtl ? left + contentWidth - kTabIcon : left;
  const double textX = rtl ? left : left + kTabIcon + 8;
  paintSessionModeIcon(p, QRectF(iconX, (box.height() - kTabIcon) / 2, kTabIcon, kTabIcon), mode_,
                       isSelected() ? colors.primary : labelColour);
  p.setFont(font);
  p.setPen(labelColour);
  p.drawText(QRectF(textX, 0, contentWidth - kTabIcon - 8, box.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

void SessionModeTab::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void SessionModeTab::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void SessionModeTab::focusInEvent(QFocusEvent* event) {
  // The highlight shows the keyboard's place, not a click's.
  focused_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason ||
             event->reason() == Qt::ShortcutFocusReason;
  update();
  QAbstractButton::focusInEvent(event);
}

void SessionModeTab::focusOutEvent(QFocusEvent* event) {
  focused_ = false;
  update();
  QAbstractButton::focusOutEvent(event);
}

void SessionModeTab::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

SessionModeBar::SessionModeBar(SessionVideoWorkspaceTab current, const std::vector<SessionVideoWorkspaceTab>& modes,
                               std::function<void(SessionVideoWorkspaceTab)> select, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("desktop-session-mode"));
  const auto texts = l10n::appLocalizationsOrSystem(parent ? static_cast<const QObject*>(parent) : this);
  setAccessibleName(viewText(texts->desktopSessionModeLabel()));
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 1, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  auto* row = new QWidget(scroll);
  auto* tabs = new QHBoxLayout(row);
  tabs->setContentsMargins(8, 0, 8, 0);
  tabs->setSpacing(2);
  tabs->addStretch(1);
  for (const auto mode : modes) {
    auto* tab = new SessionModeTab(mode, sessionModeLabel(mode, this), mode == current,
                                   [select, mode] {
                                     if (select) select(mode);
                                   },
                                   row);
    tabs_.push_back(tab);
    tabs->addWidget(tab);
  }
  tabs->addStretch(1);
  scroll->setWidget(row);
  outer->addWidget(scroll);
  setFixedHeight(44);
}

void SessionModeBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const auto& colors = desktopTheme().colors();
  p.fillRect(rect(), colors.containerSurface);
  p.fillRect(QRect(0, 0, width(), 1), colors.outline);
}

}  // namespace quorvane::desktop
