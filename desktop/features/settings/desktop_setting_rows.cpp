/*
 * Builds settings rows and titled groups, and arranges them with two QLayout subclasses that place
 * exactly one label and one control, or an optional title and one content column. A widget creates
 * its children and hands them to its layout. When asked for a height or given a rectangle, the
 * layout applies the shared width rules with the current text scale. heightForWidth and
 * setGeometry repeat the same arithmetic, so a change to one must be made in the other, or
 * children overlap or leave gaps. Boxes are computed left to right and mirrored at the end for
 * right-to-left windows.
 */
#include "desktop/features/settings/desktop_setting_rows.h"

#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "desktop/features/settings/desktop_settings_layout_rules.h"
#include "desktop/theme/desktop_icons.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_section_header.h"

namespace quorvane::desktop {
namespace {

// Counted twice in a row's height, above and below, so a control 40 high gives a row of at least
// 60.
constexpr int kRowVerticalPadding = 10;
constexpr int kLabelControlSpacing = 16;
constexpr int kStackedControlGap = 8;
constexpr int kGroupDividerPadding = 16;
// The title of a group whose rows hold a fixed-width control moves down as far as that row's label.
constexpr int kGroupTitleAlignOffset = 8;

// Zero for a missing item lets an untitled group use the same sums as a titled one. A hidden
// widget's item is empty too and takes no height.
int itemHeightAt(QLayoutItem* item, int width) {
  if (item == nullptr || item->isEmpty()) return 0;
  return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
}

// Places a row's label column and its control; see DesktopSettingRow.
class SettingRowLayout final : public QLayout {
 public:
  // Passing the owner to QLayout installs this layout on the row. addChildWidget then makes both
  // widgets children of that row, and the items are created by hand because addItem keeps nothing.
  SettingRowLayout(QWidget* owner, QWidget* label, QWidget* control, DesktopSettingRow::Options options)
      : QLayout(owner), options_(options) {
    addChildWidget(label);
    addChildWidget(control);
    label_ = new QWidgetItem(label);
    control_ = new QWidgetItem(control);
    setContentsMargins(0, kRowVerticalPadding, 0, kRowVerticalPadding);
  }
  // A QWidgetItem does not own its widget, so this frees just the two wrappers; the widgets go
  // with their parent row.
  ~SettingRowLayout() override {
    delete label_;
    delete control_;
  }

  // With a fixed control width and text scale 1, a row 543 wide stacks and one 544 wide does not.
  // A row without a control width stays side by side however narrow it is.
  bool stacks(int width) const {
    return options_.controlWidth.has_value() && settingControlStacks(width, currentSettingsTextScale());
  }

  // The pair is fixed at construction. An item offered later is deleted, since a layout takes
  // ownership of what it is given.
  void addItem(QLayoutItem* item) override { delete item; }
  int count() const override { return 2; }
  QLayoutItem* itemAt(int index) const override { return index == 0 ? label_ : index == 1 ? control_ : nullptr; }
  // Nothing can be taken out, so the destructor stays the one place that deletes the two items.
  QLayoutItem* takeAt(int) override { return nullptr; }
  Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
  bool hasHeightForWidth() const override { return true; }

  // With a 360 control in a width of 600, the label gets 600 − 360 − 16 = 224 and may wrap to more
  // lines there. The taller side sets the height. At 500 the same row stacks, and the two heights
  // add up with the 8 px gap between them.
  int heightForWidth(int width) const override {
    const QMargins m = contentsMargins();
    const int w = std::max(0, width - m.left() - m.right());
    int height = 0;
    if (stacks(w)) {
      height = itemHeightAt(label_, w) + kStackedControlGap + itemHeightAt(control_, w);
    } else {
      const int cw = controlWidthFor(w);
      const int lw = std::max(0, w - cw - kLabelControlSpacing);
      height = std::max(int(options_.labelTopPadding) + itemHeightAt(label_, lw), itemHeightAt(control_, cw));
    }
    return height + m.top() + m.bottom();
  }

  // 10'000 stands for ample room, so the cap in controlWidthFor does not bite and the control
  // counts at its fixed or preferred width.
  QSize sizeHint() const override {
    const int width = label_->sizeHint().width() + kLabelControlSpacing + controlWidthFor(10'000);
    return {width, heightForWidth(width)};
  }
  // 120 is below the stacking width, so a row with a fixed control width reports its stacked
  // height here.
  QSize minimumSize() const override { return {120, heightForWidth(120)}; }

  void setGeometry(const QRect& rect) override {
    QLayout::setGeometry(rect);
    const QRect r = rect.marginsRemoved(contentsMargins());
    const Qt::LayoutDirection direction = parentWidget() ? parentWidget()->layoutDirection() : Qt::LeftToRight;
    // Boxes are given as if for left to right; visualRect mirrors them inside r. In a row 600
    // wide, a control at x 240 and 360 wide lands at x 0 in a right-to-left window.
    auto place = [&](QLayoutItem* item, QRect box) { item->setGeometry(QStyle::visualRect(direction, r, box)); };
    if (stacks(r.width())) {
      const int lh = itemHeightAt(label_, r.width());
      place(label_, {r.left(), r.top(), r.width(), lh});
      place(control_, {r.left(), r.top() + lh + kStackedControlGap, r.width(), itemHeightAt(control_, r.width())});
      return;
    }
    const int cw = controlWidthFor(r.width());
    const int lw = std::max(0, r.width() - cw - kLabelControlSpacing);
    // lh includes the top padding so that centring treats padding and text as one block. The
    // padding is taken off again when the label is placed.
    const int lh = itemHeightAt(label_, lw) + int(options_.labelTopPadding);
    const int ch = itemHeightAt(control_, cw);
    const int rowHeight = std::max(lh, ch);
    const int labelTop = r.top() + (options_.centreVertically ? (rowHeight - lh) / 2 : 0);
    // In a centred row 48 high, a control 20 high starts 14 px down.
    const int controlTop = r.top() + (options_.centreVertically ? (rowHeight - ch) / 2 : 0);
    place(label_, {r.left(), labelTop + int(options_.labelTopPadding), lw, lh - int(options_.labelTopPadding)});
    // QRect::right() is the last pixel inside, hence the + 1: for r from 0 to 599 and a control of
    // 360, x is 240.
    place(control_, {r.right() + 1 - cw, controlTop, cw, ch});
  }

 private:
  // The cap keeps the control inside the row when less room is available than it wants.
  int controlWidthFor(int available) const {
    if (options_.controlWidth) return std::min(int(*options_.controlWidth), available);
    return std::min(control_->sizeHint().width(), available);
  }

  DesktopSettingRow::Options options_;
  QLayoutItem* label_;
  QLayoutItem* control_;
};

// Places a group's title and rows; see SettingsGroup.
class SettingsGroupBoxLayout final : public QLayout {
 public:
  // The title may be null. title_ then stays null, and count, itemAt and the height sums treat the
  // content as the sole item.
  SettingsGroupBoxLayout(QWidget* owner, QWidget* title, QWidget* content, bool divider,
                         std::optional<double> controlWidth)
      : QLayout(owner), divider_(divider), controlWidth_(controlWidth) {
    if (title != nullptr) {
      addChildWidget(title);
      title_ = new QWidgetItem(title);
    }
    addChildWidget(content);
    content_ = new QWidgetItem(content);
    setContentsMargins(0, 0, 0, 0);
  }
  ~SettingsGroupBoxLayout() override {
    delete title_;
    delete content_;
  }

  // Worked out afresh at each call, so a changed text scale takes effect at the next layout pass
  // without a stored copy to refresh.
  SettingsGroupLayout rule(int width) const { return layOutSettingsGroup(width, currentSettingsTextScale()); }

  void addItem(QLayoutItem* item) override { delete item; }
  int count() const override { return title_ ? 2 : 1; }
  QLayoutItem* itemAt(int index) const override {
    if (title_ == nullptr) return index == 0 ? content_ : nullptr;
    return index == 0 ? title_ : index == 1 ? content_ : nullptr;
  }
  QLayoutItem* takeAt(int) override { return nullptr; }
  Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
  bool hasHeightForWidth() const override { return true; }

  int heightForWidth(int width) const override {
    const auto g = rule(width);
    const int top = divider_ ? kGroupDividerPadding : 0;
    // An untitled group is split in the same way, which keeps its rows in line with those of
    // titled groups of the same width.
    if (g.sideBySide) {
      return top + std::max(titleOffset(g) + itemHeightAt(title_, int(g.labelWidth)),
                            itemHeightAt(content_, int(g.contentWidth)));
    }
    return top + itemHeightAt(title_, int(g.width)) + itemHeightAt(content_, int(g.width));
  }
  QSize sizeHint() const override { return {int(kSettingsGroupMaxWidth), heightForWidth(int(kSettingsGroupMaxWidth))}; }
  // At 160 the label column alone takes 160 and the gutter 24, leaving −24 for the content, so
  // this is the height with the title above the rows.
  QSize minimumSize() const override { return {160, heightForWidth(160)}; }

  void setGeometry(const QRect& rect) override {
    QLayout::setGeometry(rect);
    const auto g = rule(rect.width());
    const Qt::LayoutDirection direction = parentWidget() ? parentWidget()->layoutDirection() : Qt::LeftToRight;
    // Mirroring is done in the full rectangle, not in the group's width. In a right-to-left window
    // wider than 872 the group therefore hugs the right edge, where paintEvent draws the divider.
    auto place = [&](QLayoutItem* item, QRect box) {
      if (item != nullptr) item->setGeometry(QStyle::visualRect(direction, rect, box));
    };
    const int top = rect.top() + (divider_ ? kGroupDividerPadding : 0);
    const int x = rect.left();
    if (g.sideBySide) {
      place(title_, {x, top + titleOffset(g), int(g.labelWidth), itemHeightAt(title_, int(g.labelWidth))});
      // At full width this is 200 + 32 = 232 from the leading edge, with 640 left for the rows.
      place(content_, {x + int(g.labelWidth + g.gutter), top, int(g.contentWidth),
                       itemHeightAt(content_, int(g.contentWidth))});
      return;
    }
    const int th = itemHeightAt(title_, int(g.width));
    place(title_, {x, top, int(g.width), th});
    place(content_, {x, top + th, int(g.width), itemHeightAt(content_, int(g.width))});
  }

  bool sideBySide() const { return rule(geometry().width()).sideBySide; }

 private:
  // Uses the same test as the rows, on the width they receive. A group of 872 gives them 640, so
  // the title moves down by 8. A group of 700 gives them 516: the title is still beside the rows,
  // but their controls stack and the offset is 0.
  int titleOffset(const SettingsGroupLayout& g) const {
    return controlWidth_ && !settingControlStacks(g.contentWidth, currentSettingsTextScale()) ? kGroupTitleAlignOffset
                                                                                             : 0;
  }

  bool divider_;
  std::optional<double> controlWidth_;
  QLayoutItem* title_ = nullptr;
  QLayoutItem* content_ = nullptr;
};

}  // namespace

QString settingsText(std::string_view text) {
  // The size is passed because a string_view need not end in a null character.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

double currentSettingsTextScale() {
  return settingsTextScale(desktopTheme().style(DesktopTextRole::bodyLarge).size, DesktopTheme::systemTextScale());
}

DesktopSettingRow::DesktopSettingRow(const QString& title, const QString& description, QWidget* control,
                                     Options options, QWidget* parent)
    : QWidget(parent), control_(control) {
  const auto& theme = desktopTheme();
  auto* labelColumn = new QWidget(this);
  auto* column = new QVBoxLayout(labelColumn);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  title_ = new QLabel(title, labelColumn);
  title_->setObjectName(QStringLiteral("desktop-setting-title"));
  title_->setWordWrap(true);
  title_->setFont(theme.font(DesktopTextRole::bodyLarge));
  title_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(title_);
  description_ = new QLabel(description, labelColumn);
  description_->setObjectName(QStringLiteral("desktop-setting-description"));
  description_->setWordWrap(true);
  description_->setFont(theme.font(DesktopTextRole::bodySmall));
  description_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(theme.colors().mutedText)));
  description_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // A hidden label also drops the 2 px spacing above it, so a row without a description is no
  // taller than its title needs.
  description_->setVisible(!description.isEmpty());
  column->addWidget(description_);
  // No pointer is kept: the layout installs itself on this row, and layout() returns it. It also
  // makes the control a child of the row.
  new SettingRowLayout(this, labelColumn, control, options);
}

void DesktopSettingRow::setDescription(const QString& description) {
  description_->setText(description);
  description_->setVisible(!description.isEmpty());
  // The text and its visibility can change the row's height, so the layout must drop cached sizes
  // and the parent must ask again.
  if (layout() != nullptr) layout()->invalidate();
  updateGeometry();
}

bool DesktopSettingRow::controlStacked() const {
  // The cast relies on the constructor's layout staying in place. Passing the full width is right
  // because the row's left and right margins are 0.
  auto* rowLayout = static_cast<SettingRowLayout*>(layout());
  return rowLayout->stacks(width());
}

// The chevron label is the control, without a fixed width, so it stays beside the text and is
// centred against it. The cast below depends on this argument being a QLabel.
DesktopSettingNavigationRow::DesktopSettingNavigationRow(const QString& title, const QString& description,
                                                         std::function<void()> onTap, QWidget* parent)
    : DesktopSettingRow(title, description, new QLabel(), Options{std::nullopt, 0, true}, parent),
      onTap_(std::move(onTap)) {
  auto* chevron = static_cast<QLabel*>(control());
  chevron->setObjectName(QStringLiteral("desktop-setting-navigation-chevron"));
  chevron->setPixmap(desktopIcon(DesktopIconName::chevronRight, false, desktopTheme().colors().mutedText, 20,
                                 layoutDirection() == Qt::RightToLeft)
                         .pixmap(20, 20));
  chevron->setAccessibleName(QString());
  chevron->setFixedSize(20, 20);
  // One button: the texts are not selectable here and the row takes the focus and the click.
  titleLabel()->setTextInteractionFlags(Qt::NoTextInteraction);
  descriptionLabel()->setTextInteractionFlags(Qt::NoTextInteraction);
  // Clicks on the texts pass through to what lies beneath and so reach the row's own handler.
  titleLabel()->setAttribute(Qt::WA_TransparentForMouseEvents);
  descriptionLabel()->setAttribute(Qt::WA_TransparentForMouseEvents);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(description.isEmpty() ? title : title + QStringLiteral(". ") + description);
}

void DesktopSettingNavigationRow::mouseReleaseEvent(QMouseEvent* event) {
  // Acting on release inside the row lets a user cancel a click by dragging off it.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) {
    onTap_();
    return;
  }
  DesktopSettingRow::mouseReleaseEvent(event);
}

void DesktopSettingNavigationRow::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) && onTap_) {
    onTap_();
    return;
  }
  // Other keys go to the base class, so that Tab and shortcuts keep working.
  DesktopSettingRow::keyPressEvent(event);
}

SettingsGroup::SettingsGroup(const QString& title, std::vector<QWidget*> children, bool showDivider,
                             std::optional<double> controlWidth, QWidget* parent)
    : QWidget(parent), showDivider_(showDivider) {
  // An empty title makes no header, and the layout receives null.
  if (!title.isEmpty()) title_ = new DesktopSectionHeader(title, false, {}, this);
  content_ = new QWidget(this);
  content_->setObjectName(QStringLiteral("settings-group-content"));
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  for (QWidget* child : children) column->addWidget(child);
  new SettingsGroupBoxLayout(this, title_, content_, showDivider, controlWidth);
}

bool SettingsGroup::sideBySide() const { return static_cast<SettingsGroupBoxLayout*>(layout())->sideBySide(); }

void SettingsGroup::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  if (!showDivider_) return;
  QPainter painter(this);
  painter.setPen(desktopTheme().colors().outline);
  // The line lies in the 16 px that the layout reserves above the content. In a right-to-left
  // group 1000 wide, it starts at 128. drawLine includes its end point, hence the − 1.
  const int w = std::min(width(), int(kSettingsGroupMaxWidth));
  const int x = layoutDirection() == Qt::RightToLeft ? width() - w : 0;
  painter.drawLine(x, 0, x + w - 1, 0);
}

SettingsTitle::SettingsTitle(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setObjectName(QStringLiteral("settings-title"));
  setFont(desktopTheme().font(DesktopTextRole::headlineSmall, 700));
  setWordWrap(true);
}

}  // namespace quorvane::desktop
