/*
 * Builds and drives the shell's side column: a wordmark, a scrolling list of destination rows
 * under section titles, and a footer with the account, update and optional bug buttons. A click or
 * key press on a row emits tapped, which the sidebar forwards to actions_.select; the highlight
 * moves only through setCurrent, so the owner decides whether a tap changes the page. The task
 * source's signal refreshes the number on the tasks row, and the updater's signal refreshes the
 * footer. setCollapsed spreads the collapsed state to rows, titles, wordmark and footer, while a
 * resize can rearrange the footer alone.
 */
#include "desktop/shell/desktop_sidebar.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "desktop/shell/desktop_account_label.h"
#include "desktop/shell/desktop_shell_layout_rules.h"
#include "desktop/shell/desktop_sidebar_label.h"
#include "desktop/shell/desktop_toolbar.h"
#include "desktop/theme/desktop_scroll_behavior.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/mnemonic_text.h"

namespace quorvane::desktop {
namespace {

// An expanded row's label starts at 12 + 16 + 8 = 36. The gap of 8 is written out in
// heightForWidth, wholeLabelWidth and paintEvent, so change it in all three.
constexpr int kItemHeight = 32;
constexpr int kIconSize = 16;
constexpr int kItemPadding = 12;

QWidget* divider(QWidget* parent) {
  auto* line = new QWidget(parent);
  line->setFixedHeight(1);
  // A plain QWidget paints its palette's Window colour only with this set; without it the line
  // would not show.
  line->setAutoFillBackground(true);
  QPalette p = line->palette();
  p.setColor(QPalette::Window, desktopTheme().colors().outline);
  line->setPalette(p);
  return line;
}

QToolButton* footerButton(QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setAutoRaise(true);
  b->setCursor(Qt::PointingHandCursor);
  b->setIconSize(QSize(20, 20));
  b->setMinimumSize(30, 30);
  return b;
}

// The round avatar with the member's initials.
QIcon avatarIcon(const QString& initials) {
  const auto& c = desktopTheme().colors();
  return desktopPaintedIcon(28, [&](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(c.primary);
    p.drawEllipse(QRectF(0, 0, 28, 28));
    p.setPen(c.onPrimary);
    p.setFont(desktopTheme().fontOfSize(12, 700));
    p.drawText(QRectF(0, 0, 28, 28), Qt::AlignCenter, initials);
  });
}

}  // namespace

// The row takes keyboard focus by Tab but not by a click. Its size policy announces height for
// width, without which a layout would not ask heightForWidth and large labels could not grow the
// row.
DesktopSidebarItem::DesktopSidebarItem(DesktopIconName icon, const QString& label, QWidget* parent)
    : QWidget(parent), icon_(icon), label_(label) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setMinimumHeight(28);
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setAccessibleName(label);
  refresh();
}

bool DesktopSidebarItem::isLargeLabel() const {
  return layout::isLargeText(desktopTheme().textScale(), collapsed_);
}

QString DesktopSidebarItem::wrappedLabel() const {
  return breakableSidebarLabel(label_, layoutDirection() == Qt::RightToLeft);
}

// Only large labels wrap; otherwise the row is 32 high at any width. At a width of 240 the label
// gets 240 - 24 - 16 - 8 = 192, and two lines with a line spacing of 24 make a row of 2 * 24 + 12
// = 60.
int DesktopSidebarItem::heightForWidth(int width) const {
  if (!isLargeLabel()) return kItemHeight;
  // Measured in the selected row's weight even when unselected, so selecting a row does not change
  // its height.
  const QFontMetrics fm(desktopTheme().font(DesktopTextRole::bodyMedium, 600));
  const int textWidth = std::max(1, width - 2 * kItemPadding - kIconSize - 8);
  const QRect bounds = fm.boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap, wrappedLabel());
  // At least one line and at most six count. The inner max keeps a font that reports no line
  // spacing from causing a division by zero.
  const int lines = std::min(6, std::max(1, bounds.height() / std::max(1, fm.lineSpacing())));
  return std::max(kItemHeight, lines * fm.lineSpacing() + 12);
}

QSize DesktopSidebarItem::sizeHint() const {
  return {collapsed_ ? 48 : 200, isLargeLabel() ? heightForWidth(width() > 0 ? width() : 200) : kItemHeight};
}
// A row may be squeezed far below its label; the width that keeps labels whole is asked for by
// DesktopSidebar::minimumSizeHint.
QSize DesktopSidebarItem::minimumSizeHint() const { return {32, kItemHeight}; }

int DesktopSidebarItem::wholeLabelWidth(bool roomForCount) const {
  // Measured in the selected row's weight, the wider of the two.
  const QFontMetrics text(desktopTheme().font(DesktopTextRole::bodyMedium, 600));
  // A label 100 wide needs 12 + 16 + 8 + 100 + 12 = 148.
  int width = kItemPadding + kIconSize + 8 + text.horizontalAdvance(label_) + kItemPadding;
  if (roomForCount || trailing_) {
    const QFontMetrics count(desktopTheme().font(DesktopTextRole::labelSmall, 700));
    const int shown = trailing_ ? count.horizontalAdvance(*trailing_) : 0;
    // Room for two digits is the least reserved, so a count no wider than "88" leaves the result
    // unchanged when it appears or grows.
    width += std::max(count.horizontalAdvance(QStringLiteral("88")), shown) + 8;
  }
  return width;
}

void DesktopSidebarItem::setSelected(bool selected) {
  selected_ = selected;
  refresh();
}

// Both the size hint and heightForWidth depend on collapsed_, so the layout must be told to ask
// again; a repaint alone would keep the old height.
void DesktopSidebarItem::setCollapsed(bool collapsed) {
  collapsed_ = collapsed;
  refresh();
  updateGeometry();
}

// An empty optional removes the text at the row's end. isAlert makes that text bold and gives it
// and the dot the error colour.
void DesktopSidebarItem::setTrailing(std::optional<QString> trailing, bool isAlert) {
  trailing_ = std::move(trailing);
  trailingIsAlert_ = isAlert;
  refresh();
}

void DesktopSidebarItem::refresh() {
  // The tooltip stands in for the label, which is not painted while collapsed.
  setToolTip(collapsed_ ? label_ : QString());
  setAccessibleDescription(selected_ ? QStringLiteral("selected") : QString());
  update();
}

void DesktopSidebarItem::paintEvent(QPaintEvent*) {
  const auto& c = desktopTheme().colors();
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRect r = rect();
  if (selected_) {
    QColor fill = c.primary;
    fill.setAlphaF(0.13);
    p.fillRect(r, fill);
    // The bar marks the start edge. QRect::right() is the last pixel inside, so in a right-to-left
    // row 240 wide the bar begins at 238 and covers 238 and 239.
    p.fillRect(rtl ? QRect(r.right() - 1, 0, 2, r.height()) : QRect(0, 0, 2, r.height()), c.primary);
  }
  const int iconX = collapsed_ ? (r.width() - kIconSize) / 2 : kItemPadding;
  QRect iconRect(iconX, (r.height() - kIconSize) / 2, kIconSize, kIconSize);
  // Mirrors the icon about the row's middle: at a width of 240, pixels 12 to 27 become 212 to 227.
  // The count and the label below are mirrored the same way, after being laid out left to right.
  if (rtl) iconRect.moveLeft(r.width() - iconRect.right() - 1);
  paintDesktopIcon(p, iconRect, icon_, selected_, selected_ ? c.primary : c.mutedText);

  if (showsDot()) {
    // 2 above and 3 beyond the icon's top end corner, ringed in the sidebar's colour.
    const double x = rtl ? iconRect.left() - 3 : iconRect.left() + kIconSize + 3 - 7;
    const QRectF dot(x, iconRect.top() - 2, 7, 7);
    p.setPen(QPen(c.containerSurface, 1));
    p.setBrush(trailingIsAlert_ ? c.error : c.primary);
    p.drawEllipse(dot);
  }
  // The highlight, icon and dot come before this return because a collapsed row needs them too;
  // the label and count belong to the expanded row.
  if (collapsed_) return;

  int textStart = kItemPadding + kIconSize + 8;
  int textEnd = r.width() - kItemPadding;
  if (trailing_) {
    QFont f = desktopTheme().font(DesktopTextRole::labelSmall, trailingIsAlert_ ? 700 : 400);
    p.setFont(f);
    const int w = QFontMetrics(f).horizontalAdvance(*trailing_);
    QRect tr(textEnd - w, 0, w, r.height());
    if (rtl) tr.moveLeft(r.width() - tr.right() - 1);
    p.setPen(trailingIsAlert_ ? c.error : c.mutedText);
    p.drawText(tr, Qt::AlignVCenter | Qt::AlignLeft, *trailing_);
    // The label ends 8 short of the count. In a row 240 wide with a count 14 wide, the end moves
    // from 228 to 206, which leaves 206 - 36 = 170 for the label.
    textEnd -= w + 8;
  }
  QFont f = desktopTheme().font(DesktopTextRole::bodyMedium, selected_ ? 600 : 400);
  p.setFont(f);
  p.setPen(selected_ ? c.text : c.mutedText);
  // A very narrow row could put the end before the start, hence the floor of 0.
  QRect lr(textStart, 0, std::max(0, textEnd - textStart), r.height());
  if (rtl) lr.moveLeft(r.width() - lr.right() - 1);
  const int align = Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft);
  if (isLargeLabel()) {
    // The 6 taken off above and below are the 12 that heightForWidth adds; change them together or
    // wrapped lines lose their room.
    p.drawText(lr.adjusted(0, 6, 0, -6), align | Qt::TextWordWrap, wrappedLabel());
    return;
  }
  const QString shown = QFontMetrics(f).elidedText(label_, Qt::ElideRight, lr.width());
  p.drawText(lr, align, shown);
}

void DesktopSidebarItem::mouseReleaseEvent(QMouseEvent* event) {
  // Letting go outside the row cancels the tap, so a press can be taken back by dragging away.
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  event->accept();
  emit tapped();
}

void DesktopSidebarItem::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
    emit tapped();
    return;
  }
  QWidget::keyPressEvent(event);
}

// tasks and updater may be null: the tasks row then has no count and the update button stays
// hidden. The rows and footer buttons must exist before the refresh calls at the end, which use
// them.
DesktopSidebar::DesktopSidebar(const ShellTexts& texts, Actions actions, std::optional<DesktopAccount> account,
                               DesktopTaskStatusSource* tasks, DesktopUpdateOfferSource* updater, QWidget* parent)
    : QWidget(parent), texts_(texts), actions_(std::move(actions)), account_(std::move(account)), tasks_(tasks),
      updater_(updater) {
  setObjectName(QStringLiteral("desktop-sidebar"));
  const auto& c = desktopTheme().colors();
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, c.containerSurface);
  setPalette(pal);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  wordmark_ = new QLabel(QStringLiteral("QV"), this);
  wordmark_->setObjectName(QStringLiteral("desktop-sidebar-wordmark"));
  wordmark_->setFont(desktopTheme().fontOfSize(20, 700, QStringLiteral("ChakraPetch")));
  wordmark_->setStyleSheet(QStringLiteral("color: %1; padding: 0 16px;").arg(cssColor(c.primary)));
  // Rounded up so that the whole-pixel height is never below the toolbar's minimum at this text
  // scale.
  wordmark_->setFixedHeight(static_cast<int>(std::ceil(DesktopToolbar::minimumHeightFor(desktopTheme().textScale()))));
  column->addWidget(wordmark_);
  column->addWidget(divider(this));

  list_ = new QScrollArea(this);
  list_->setObjectName(QStringLiteral("desktop-sidebar-destinations-scrollable"));
  list_->setWidgetResizable(true);
  list_->setFrameShape(QFrame::NoFrame);
  DesktopScrollBehavior::applyHorizontal(list_);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The list lies on the sidebar's own surface.
  list_->setStyleSheet(QStringLiteral("QScrollArea, QWidget#qt_scrollarea_viewport, QWidget#desktop-sidebar-list-body "
                                      "{ background: %1; }")
                           .arg(cssColor(c.containerSurface)));
  auto* listBody = new QWidget(list_);
  // The style sheet above selects the body by this name; renaming it in one place only would lose
  // its background.
  listBody->setObjectName(QStringLiteral("desktop-sidebar-list-body"));
  DenseRegion::mark(listBody);
  auto* listLayout = new QVBoxLayout(listBody);
  listLayout->setContentsMargins(0, 4, 0, 4);
  listLayout->setSpacing(0);

  const auto addSection = [&](const QString& title) {
    auto* label = new QLabel(title.toUpper(), listBody);
    label->setFont(desktopTheme().font(DesktopTextRole::labelSmall));
    label->setStyleSheet(QStringLiteral("color: %1; padding: 12px 12px 4px 12px;").arg(cssColor(c.mutedText)));
    // Keeps the title as given, because collapsing blanks the label's text and expanding has to
    // restore it.
    label->setProperty("sectionTitle", title);
    sections_.push_back(label);
    listLayout->addWidget(label);
  };
  const auto addItem = [&](DesktopDestination d, DesktopIconName icon, const QString& key) {
    auto* item = new DesktopSidebarItem(icon, destinationTitle(d, texts_), listBody);
    item->setObjectName(key);
    // The destination is captured by value, as the lambda outlives this call. An unset select
    // action makes the tap do nothing.
    connect(item, &DesktopSidebarItem::tapped, this, [this, d] {
      if (actions_.select) actions_.select(d);
    });
    items_[d] = item;
    listLayout->addWidget(item);
  };
  addSection(texts_.desktopSidebarLibrary());
  addItem(DesktopDestination::sessions, DesktopIconName::timer, QStringLiteral("desktop-sidebar-sessions"));
  addItem(DesktopDestination::layouts, DesktopIconName::dashboardCustomize, QStringLiteral("desktop-sidebar-layouts"));
  addSection(texts_.desktopSidebarCommunity());
  addItem(DesktopDestination::community, DesktopIconName::leaderboard, QStringLiteral("desktop-sidebar-community"));
  addSection(texts_.desktopSidebarThisApp());
  addItem(DesktopDestination::tasks, DesktopIconName::pendingActions, QStringLiteral("desktop-sidebar-tasks"));
  addItem(DesktopDestination::settings, DesktopIconName::settings, QStringLiteral("desktop-sidebar-settings"));
  listLayout->addStretch(1);
  list_->setWidget(listBody);
  column->addWidget(list_, 1);
  column->addWidget(divider(this));

  footer_ = new QWidget(this);
  footerLayout_ = new QBoxLayout(QBoxLayout::LeftToRight, footer_);
  footerLayout_->setContentsMargins(8, 6, 8, 6);
  footerLayout_->setSpacing(4);
  // Without a reportBug action there is no button at all, so bugButton_ needs a null check
  // wherever it is used, while the click handler can call the action unchecked.
  if (actions_.reportBug) {
    bugButton_ = footerButton(footer_);
    bugButton_->setObjectName(QStringLiteral("desktop-sidebar-report-bug"));
    bugButton_->setIcon(desktopIcon(DesktopIconName::bugReport, false, c.text, 20));
    bugButton_->setToolTip(texts_.reportBug());
    connect(bugButton_, &QToolButton::clicked, this, [this] { actions_.reportBug(); });
  }
  // Made whether or not an update is on offer; refreshFooter shows and hides it as the offer
  // changes.
  updateButton_ = footerButton(footer_);
  updateButton_->setObjectName(QStringLiteral("desktop-sidebar-update"));
  updateButton_->setIcon(desktopIcon(DesktopIconName::systemUpdate, true, c.primary, 20));
  updateButton_->setToolTip(texts_.desktopUpdateAvailable());
  connect(updateButton_, &QToolButton::clicked, this, [this] {
    if (actions_.checkForUpdates) actions_.checkForUpdates();
  });

  accountButton_ = new QToolButton(footer_);
  accountButton_->setObjectName(QStringLiteral("desktop-sidebar-account"));
  accountButton_->setAutoRaise(true);
  accountButton_->setCursor(Qt::PointingHandCursor);
  accountButton_->setPopupMode(QToolButton::InstantPopup);
  accountButton_->setIcon(avatarIcon(accountInitials(account_)));
  accountButton_->setIconSize(QSize(28, 28));
  accountButton_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
  const auto label = accountLabel(account_);
  accountButton_->setToolTip(label.value_or(QString()));
  auto* menu = new QMenu(accountButton_);
  menu->setObjectName(QStringLiteral("desktop-sidebar-account-menu"));
  if (account_ && account_->email) {
    // Qt reads a single ampersand in a menu text as a shortcut mark, and an email address may
    // contain one. The entry is disabled because it only shows who is signed in.
    auto* email = menu->addAction(literalMnemonicText(*account_->email));
    email->setEnabled(false);
    menu->addSeparator();
  }
  auto* check = menu->addAction(desktopIcon(DesktopIconName::systemUpdate, false, c.mutedText, 20),
                                texts_.desktopCheckForUpdates());
  check->setObjectName(QStringLiteral("checkForUpdates"));
  connect(check, &QAction::triggered, this, [this] {
    if (actions_.checkForUpdates) actions_.checkForUpdates();
  });
  // A workspace opened without a member (its cloud could not be opened) has nobody to sign out.
  if (account_) {
    auto* out = menu->addAction(desktopIcon(DesktopIconName::logout, false, c.mutedText, 20), texts_.signOut());
    out->setObjectName(QStringLiteral("signOut"));
    connect(out, &QAction::triggered, this, [this] {
      if (actions_.signOut) actions_.signOut();
    });
  }
  // setMenu does not take ownership; the menu is freed with the button because it was made as its
  // child.
  accountButton_->setMenu(menu);
  column->addWidget(footer_);

  if (tasks_) connect(tasks_, &DesktopTaskStatusSource::changed, this, &DesktopSidebar::refreshTaskCount);
  if (updater_) connect(updater_, &DesktopUpdateOfferSource::offerChanged, this, &DesktopSidebar::refreshFooter);
  // The signals tell only of later changes, so the state at this moment has to be read once by
  // hand.
  refreshTaskCount();
  setCurrent(DesktopDestination::sessions);
  refreshFooter();
}

void DesktopSidebar::setCurrent(DesktopDestination destination) {
  current_ = destination;
  // Visits all rows, which clears the old highlight and sets the new one in the same pass.
  for (auto& [d, item] : items_) item->setSelected(d == destination);
  revealSelected();
}

void DesktopSidebar::setCollapsed(bool collapsed) {
  collapsed_ = collapsed;
  applyAlignment();
  wordmark_->setStyleSheet(QStringLiteral("color: %1; padding: 0 %2px;")
                               .arg(cssColor(desktopTheme().colors().primary))
                               .arg(collapsed ? 0 : 16));
  for (auto* s : sections_) {
    auto* label = static_cast<QLabel*>(s);
    label->setText(collapsed ? QString() : label->property("sectionTitle").toString().toUpper());
    if (collapsed) {
      // Collapsed, an empty strip 8 high remains in place of the title and still separates the
      // groups.
      label->setFixedHeight(8);
    } else {
      // setFixedHeight set both the minimum and the maximum, so both must be released, or the
      // title would stay 8 high after expanding.
      label->setMinimumHeight(0);
      label->setMaximumHeight(QWIDGETSIZE_MAX);
    }
  }
  for (auto& [d, item] : items_) item->setCollapsed(collapsed);
  refreshFooter();
  revealSelected();
}

void DesktopSidebar::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LayoutDirectionChange) applyAlignment();
}

// Labels hold their text at the start edge, which is the right edge in right-to-left layouts.
void DesktopSidebar::applyAlignment() {
  // Without AlignAbsolute Qt would mirror AlignRight in a right-to-left layout and put the text on
  // the left.
  const Qt::Alignment start = layoutDirection() == Qt::RightToLeft ? (Qt::AlignRight | Qt::AlignAbsolute) : Qt::AlignLeft;
  wordmark_->setAlignment(collapsed_ ? Qt::AlignCenter : (Qt::AlignVCenter | start));
  for (auto* s : sections_) static_cast<QLabel*>(s)->setAlignment(Qt::AlignBottom | start);
}

QSize DesktopSidebar::minimumSizeHint() const {
  // The footer and the wordmark fit any width the sidebar takes; only its labels set one.
  const QSize least = QWidget::minimumSizeHint();
  if (collapsed_) return least;
  int width = 0;
  for (const auto& [destination, item] : items_) {
    // The tasks row reserves room for a count even while it has none, so the first task to arrive
    // does not by itself widen the sidebar's minimum.
    width = std::max(width, item->wholeLabelWidth(destination == DesktopDestination::tasks));
  }
  // A section title can be wider than the rows, for example in a language with long words, so it
  // counts as well.
  for (auto* section : sections_) width = std::max(width, section->sizeHint().width());
  return {width, least.height()};
}

void DesktopSidebar::refreshTaskCount() {
  auto* item = items_.at(DesktopDestination::tasks);
  if (!tasks_) {
    item->setTrailing(std::nullopt, false);
    return;
  }
  const auto s = tasks_->snapshot();
  // Active tasks and those needing attention are added up: two active and one needing attention
  // show 3 in the alert style. A sum of 0 removes the number.
  const int count = static_cast<int>(s.activeTasks.size()) + s.attentionCount;
  item->setTrailing(count > 0 ? std::optional<QString>(QString::number(count)) : std::nullopt, s.attentionCount > 0);
}

void DesktopSidebar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The footer's arrangement depends on the width, so dragging the sidebar across 220 has to
  // switch it.
  refreshFooter();
}

// Visibility and the account text are updated at each call, while the buttons are laid out anew
// only when the arrangement changes. An expanded sidebar 240 wide has its footer in a row; a
// collapsed one, or one under 220, has it stacked.
void DesktopSidebar::refreshFooter() {
  updateButton_->setVisible(updater_ && updater_->updateOffered());
  const bool sideways = !collapsed_ && width() >= 220;
  const auto label = accountLabel(account_);
  accountButton_->setText(sideways && label ? *label : QString());
  accountButton_->setToolButtonStyle(sideways && label ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
  // The empty-layout test lets the first call through even if sideways_ already holds the wanted
  // value; otherwise the footer would never be filled.
  if (sideways == sideways_ && footerLayout_->count() > 0) return;
  // Deleting a layout item does not delete its widget. The buttons stay children of footer_ and
  // are added again below in the new order.
  sideways_ = sideways;
  while (footerLayout_->count() > 0) delete footerLayout_->takeAt(0);
  if (sideways) {
    footer_->setObjectName(QStringLiteral("desktop-sidebar-footer-sideways"));
    footerLayout_->setDirection(QBoxLayout::LeftToRight);
    // The stretch gives the account button the spare width and pushes the others to the far end.
    footerLayout_->addWidget(accountButton_, 1, Qt::AlignLeading);
    if (bugButton_) footerLayout_->addWidget(bugButton_);
    footerLayout_->addWidget(updateButton_);
  } else {
    footer_->setObjectName(QStringLiteral("desktop-sidebar-footer-stacked"));
    footerLayout_->setDirection(QBoxLayout::TopToBottom);
    if (bugButton_) footerLayout_->addWidget(bugButton_, 0, Qt::AlignHCenter);
    footerLayout_->addWidget(updateButton_, 0, Qt::AlignHCenter);
    footerLayout_->addWidget(accountButton_, 0, Qt::AlignHCenter);
  }
}

void DesktopSidebar::revealSelected() {
  // Calls made before the timer fires share one scroll, such as setCurrent followed directly by
  // setCollapsed.
  if (collapsed_ || revealPending_) return;
  revealPending_ = true;
  // Scrolling waits for the event loop, since rows just built or resized may not have their final
  // place yet. Passing this as context drops the call if the sidebar is destroyed first.
  QTimer::singleShot(0, this, [this] {
    revealPending_ = false;
    // The sidebar may have been collapsed since the timer was set, so this is tested again.
    // current_ is also read only now, so the latest destination wins.
    if (collapsed_) return;
    auto* item = items_.at(current_);
    if (!item->isSelected()) return;
    list_->ensureWidgetVisible(item, 0, 0);
  });
}

}  // namespace quorvane::desktop
