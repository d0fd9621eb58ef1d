/*
 * Builds the headings, sections, label-value rows and outer pane of an inspector from themed
 * labels and Qt layouts. The field is the one widget here that sets its children's geometry by
 * hand, on each resize, because its value group is capped at a share of the row. A section never
 * flips itself: a click on its header row runs the owner's callback, and the child and chevron
 * change when setExpanded is called. Fonts and label colours are read from the theme at
 * construction, while the rule looks its colour up at each paint.
 */
#include "desktop/widgets/desktop_inspector_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

#include "desktop/theme/desktop_icons.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_elided_label.h"
#include "desktop/widgets/desktop_wrap_layout.h"

namespace quorvane::desktop {
namespace desktop_inspector_parts {

QFont smallCapsFont() {
  QFont f = desktopTheme().fontOfSize(11, 600);
  f.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
  return f;
}

// The upper-casing is done on the text itself, not by the font, so the label holds the converted
// string. The Ignored width keeps a long title from widening the panel: the label takes what the
// row has left.
DesktopElidedLabel* smallCapsHeading(const QString& title, QWidget* parent) {
  auto* label = new DesktopElidedLabel(title.toUpper(), parent);
  label->setFont(smallCapsFont());
  label->setColor(desktopTheme().colors().mutedText);
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  return label;
}

// A trailing view whose text, unless it says otherwise, is small, muted and monospaced.
QWidget* monoTrailing(QWidget* trailing) {
  // Lets callers pass an optional view straight through. Font and palette go on the view itself,
  // and Qt hands them down to children that set none of their own.
  if (trailing == nullptr) return nullptr;
  trailing->setFont(desktopTheme().fontOfSize(11, 400, QStringLiteral("JetBrainsMono")));
  QPalette p = trailing->palette();
  // Labels draw with WindowText and text-entry or item views with Text, so both roles are muted.
  p.setColor(QPalette::WindowText, desktopTheme().colors().mutedText);
  p.setColor(QPalette::Text, desktopTheme().colors().mutedText);
  trailing->setPalette(p);
  return trailing;
}

// A header row that reports clicks.
class ClickableRow : public QWidget {
 public:
  ClickableRow(std::function<void()> onClick, QWidget* parent) : QWidget(parent), onClick_(std::move(onClick)) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    // Runs on release, so moving off the row before letting go calls the click off. An empty
    // callback leaves the row inert.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onClick_) {
      // The copy keeps the callable alive even if running it destroys this row and its member;
      // nothing may touch the row after the call.
      auto action = onClick_;  // the owner may rebuild the section
      action();
    }
  }

 private:
  std::function<void()> onClick_;
};

}  // namespace desktop_inspector_parts

double desktopInspectorValueGroupWidth(double rowWidth, double naturalWidth) {
  // An infinite or NaN row width sets no limit, so the natural width stands.
  if (!std::isfinite(rowWidth)) return naturalWidth;
  // In a row of 300 the cap is 216: a natural width of 250 becomes 216, one of 100 stays 100. A
  // negative row width counts as 0.
  return std::min(naturalWidth, std::max(0.0, rowWidth * kDesktopInspectorValueShare));
}

DesktopInspectorRule::DesktopInspectorRule(QWidget* parent) : QWidget(parent) {
  setFixedHeight(1);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DesktopInspectorRule::paintEvent(QPaintEvent*) {
  QPainter(this).fillRect(rect(), desktopTheme().colors().outline);
}

DesktopInspectorTitle::DesktopInspectorTitle(const QString& title, const QString& subtitle, QWidget* trailing,
                                             const QString& titleKey, QWidget* parent)
    : QWidget(parent) {
  const auto& theme = desktopTheme();
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  title_ = new DesktopElidedLabel(title, this);
  title_->setObjectName(titleKey);
  title_->setFont(theme.font(DesktopTextRole::titleLarge, 700));
  title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  column->addWidget(title_);
  // Without a subtitle no label is made, so subtitleLabel() stays null and the column has no empty
  // second line.
  if (!subtitle.isEmpty()) {
    subtitle_ = new DesktopElidedLabel(subtitle, this);
    subtitle_->setFont(theme.font(DesktopTextRole::bodySmall));
    subtitle_->setColor(theme.colors().mutedText);
    subtitle_->setMaxLines(2);
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The subtitle's height depends on whether it wraps, so the layout must ask for the height at
    // the actual width; a fresh QSizePolicy has this off.
    policy.setHeightForWidth(true);
    subtitle_->setSizePolicy(policy);
    column->addWidget(subtitle_);
  }
  row->addLayout(column, 1);
  if (trailing != nullptr) row->addWidget(trailing, 0, Qt::AlignTop);
}

DesktopInspectorSectionHeader::DesktopInspectorSectionHeader(const QString& title, QWidget* trailing, QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  column->addWidget(new DesktopInspectorRule(this));
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  // Heading and trailing view may differ in font, so both are aligned by baseline rather than by
  // box. The heading alone stretches, which pushes the trailing view to the end.
  row->addWidget(desktop_inspector_parts::smallCapsHeading(title, this), 1, Qt::AlignBaseline);
  if (trailing != nullptr) row->addWidget(desktop_inspector_parts::monoTrailing(trailing), 0, Qt::AlignBaseline);
  column->addLayout(row);
}

DesktopInspectorSection::DesktopInspectorSection(Spec spec, QWidget* parent)
    : QWidget(parent), child_(spec.child), expanded_(spec.expanded) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  if (spec.rule) column->addWidget(new DesktopInspectorRule(this));
  headerRow_ = new desktop_inspector_parts::ClickableRow(std::move(spec.onToggle), this);
  headerRow_->setObjectName(spec.key);
  auto* row = new QHBoxLayout(headerRow_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  chevron_ = new QLabel(headerRow_);
  chevron_->setFixedSize(16, 16);
  row->addWidget(chevron_, 0, Qt::AlignVCenter);
  row->addWidget(desktop_inspector_parts::smallCapsHeading(spec.title, headerRow_), 1, Qt::AlignVCenter);
  if (spec.trailing != nullptr)
    row->addWidget(desktop_inspector_parts::monoTrailing(spec.trailing), 0, Qt::AlignVCenter);
  column->addWidget(headerRow_);
  // Adding the child to the layout also makes this section its parent. That has to come before
  // setExpanded, since making a parentless widget visible would open it as a window of its own.
  if (child_ != nullptr) column->addWidget(child_);
  setExpanded(expanded_);
}

// Does not run the toggle callback, so an owner can call it from inside that callback without
// looping. A section without a child still turns its chevron.
void DesktopInspectorSection::setExpanded(bool expanded) {
  expanded_ = expanded;
  if (child_ != nullptr) child_->setVisible(expanded_);
  refreshChevron();
}

void DesktopInspectorSection::refreshChevron() {
  // Down when open, towards the end edge when closed.
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  // The last argument mirrors the picture: only the closed chevron points sideways, so the open
  // one is never mirrored.
  const auto icon = desktopIcon(expanded_ ? DesktopIconName::expandMore : DesktopIconName::chevronRight, false,
                                desktopTheme().colors().mutedText, 16, !expanded_ && rtl);
  chevron_->setPixmap(icon.pixmap(16, 16));
}

DesktopInspectorField::DesktopInspectorField(Spec spec, QWidget* parent) : QWidget(parent) {
  const auto& theme = desktopTheme();
  label_ = new DesktopElidedLabel(spec.label, this);
  label_->setFont(theme.font(DesktopTextRole::bodySmall));
  label_->setColor(theme.colors().mutedText);
  value_ = new DesktopElidedLabel(spec.value, this);
  value_->setObjectName(spec.valueKey);
  value_->setFont(spec.monospace ? theme.fontOfSize(theme.style(DesktopTextRole::bodySmall).size, 400,
                                                    QStringLiteral("JetBrainsMono"))
                                 : theme.font(DesktopTextRole::bodySmall));
  value_->setColor(spec.valueColor.value_or(theme.colors().text));
  value_->setAlignment(Qt::AlignRight);
  // The suffix label exists only for a non-empty suffix; sizing and placing both test the pointer.
  if (!spec.suffix.isEmpty()) {
    suffix_ = new DesktopElidedLabel(spec.suffix, this);
    suffix_->setFont(theme.font(DesktopTextRole::labelSmall));
    suffix_->setColor(theme.colors().mutedText);
  }
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Uses the same gaps as place(): 8 between label and value, 4 before the suffix. Widths of 60, 80
// and 20 give 60 + 8 + 80 + 24 = 172. Change the gaps in both.
QSize DesktopInspectorField::sizeHint() const {
  const int suffix = suffix_ != nullptr ? 4 + suffix_->sizeHint().width() : 0;
  const int height = std::max({label_->sizeHint().height(), value_->sizeHint().height(),
                               suffix_ != nullptr ? suffix_->sizeHint().height() : 0});
  return {label_->sizeHint().width() + 8 + value_->sizeHint().width() + suffix, height};
}

// A minimum width of 0 lets the row shrink below its texts, which then share what there is, while
// the height is held.
QSize DesktopInspectorField::minimumSizeHint() const { return {0, sizeHint().height()}; }

void DesktopInspectorField::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place();
}

// Works out left-to-right boxes and mirrors them in put() for right-to-left. Runs from resizeEvent
// only, so valueGroupWidth() is 0 until the first resize.
void DesktopInspectorField::place() {
  const int w = width();
  const double suffixWidth = suffix_ != nullptr ? 4.0 + suffix_->sizeHint().width() : 0.0;
  const double natural = value_->sizeHint().width() + suffixWidth;
  valueGroupWidth_ = desktopInspectorValueGroupWidth(w, natural);
  const int group = static_cast<int>(std::floor(valueGroupWidth_));
  // On one baseline: each text sits so that its ascent ends on the row's.
  int ascent = 0;
  for (QWidget* t : {static_cast<QWidget*>(label_), static_cast<QWidget*>(value_), static_cast<QWidget*>(suffix_)}) {
    if (t != nullptr) ascent = std::max(ascent, t->fontMetrics().ascent());
  }
  // With ascents of 12 and 10 the row's ascent is 12, so the first text sits at 0 and the second
  // at 2.
  const auto top = [&](QWidget* t) { return ascent - t->fontMetrics().ascent(); };
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const auto put = [&](QWidget* t, int x, int width) {
    const QRect box(x, top(t), std::max(0, width), t->sizeHint().height());
    t->setGeometry(rtl ? QRect(w - box.x() - box.width(), box.y(), box.width(), box.height()) : box);
  };
  const int suffix = static_cast<int>(std::ceil(suffixWidth));
  // Take a row of 300, a value of 240 and a suffix of 20. The natural group is 264, capped to 216;
  // the label gets 300 - 216 - 8 = 76, the value starts at 84 with 216 - 24 = 192, and the suffix
  // starts at 280 with 20. Widths that would fall below 0 are clamped in put().
  put(label_, 0, w - group - (group > 0 ? 8 : 0));
  put(value_, w - group, group - suffix);
  if (suffix_ != nullptr) put(suffix_, w - suffix + 4, suffix - 4);
}

DesktopInspectorActions::DesktopInspectorActions(const std::vector<QWidget*>& actions, QWidget* parent)
    : QWidget(parent) {
  auto* wrap = new DesktopWrapLayout(8, 8, this);
  for (auto* action : actions) wrap->addWidget(action);
}

DesktopInspectorPane::DesktopInspectorPane(QWidget* content, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("desktop-inspector-pane"));
  // Without this a plain child widget does not paint its Window colour, and the surface set below
  // would not show.
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, desktopTheme().colors().containerSurface);
  setPalette(pal);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Must follow the creation of the layout, which setContent uses.
  setContent(content);
}

// The returned widget has no parent any more, so the caller has to keep or delete it. Null content
// empties the pane. Passing the current content changes nothing and returns null, so a caller that
// deletes the result cannot delete what is still shown.
QWidget* DesktopInspectorPane::setContent(QWidget* content) {
  QWidget* previous = content_;
  if (previous == content) return nullptr;
  if (previous != nullptr) {
    layout()->removeWidget(previous);
    previous->setParent(nullptr);
  }
  content_ = content;
  if (content_ != nullptr) layout()->addWidget(content_);
  return previous;
}

}  // namespace quorvane::desktop
