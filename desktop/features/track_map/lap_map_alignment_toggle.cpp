/*
 * Shows two flat buttons, one of them the current alignment, and reports clicks on the other. A
 * click goes through choose(), which emits alignmentChosen and leaves alignment_ as it is. The
 * emphasis moves when setAlignment() is called with the new value, so the caller stays the owner
 * of the choice.
 */
#include "desktop/features/track_map/lap_map_alignment_toggle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>

#include "desktop/theme/desktop_theme.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {

using lap_timing::LapComparisonAlignment;

LapMapAlignmentToggle::LapMapAlignmentToggle(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  byPosition_ = new QPushButton(this);
  byPosition_->setObjectName(QStringLiteral("desktop-track-map-by-position"));
  byTime_ = new QPushButton(this);
  byTime_->setObjectName(QStringLiteral("desktop-track-map-by-time"));
  // With tab focus alone the buttons can be reached from the keyboard, while a mouse click does
  // not take the focus from another widget.
  for (auto* option : {byPosition_, byTime_}) {
    option->setFlat(true);
    option->setFocusPolicy(Qt::TabFocus);
    row->addWidget(option);
  }
  connect(byPosition_, &QPushButton::clicked, this, [this] { choose(LapComparisonAlignment::position); });
  connect(byTime_, &QPushButton::clicked, this, [this] { choose(LapComparisonAlignment::time); });
  applyTexts();
  applyStyles();
}

void LapMapAlignmentToggle::setAlignment(LapComparisonAlignment alignment) {
  if (alignment == alignment_) return;
  alignment_ = alignment;
  applyStyles();
}

void LapMapAlignmentToggle::choose(LapComparisonAlignment alignment) {
  // The current option has no action.
  if (alignment == alignment_) return;
  // alignment_ is not set here: until setAlignment() brings the value back, a second click on the
  // same option emits again.
  emit alignmentChosen(alignment);
}

void LapMapAlignmentToggle::applyTexts() {
  const auto catalogue = l10n::appLocalizationsOrSystem(this);
  byPosition_->setText(QString::fromUtf8(catalogue->desktopLapAnalysisMapByPosition()));
  byTime_->setText(QString::fromUtf8(catalogue->desktopLapAnalysisMapByTime()));
}

void LapMapAlignmentToggle::applyStyles() {
  const auto& c = desktopTheme().colors();
  const auto style = [&c](bool current) {
    return QStringLiteral("QPushButton { border: none; padding: 2px 4px; background: transparent; color: %1;"
                          " font-size: 12px; font-weight: %2; }")
        .arg(cssColor(current ? c.primary : c.mutedText), current ? QStringLiteral("700") : QStringLiteral("400"));
  };
  // Both buttons are restyled from one flag, so exactly one is bold with an arrow cursor.
  const bool position = alignment_ == LapComparisonAlignment::position;
  byPosition_->setStyleSheet(style(position));
  byTime_->setStyleSheet(style(!position));
  byPosition_->setCursor(position ? Qt::ArrowCursor : Qt::PointingHandCursor);
  byTime_->setCursor(position ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void LapMapAlignmentToggle::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The catalogue is looked up from this widget, so a new parent can put it under another one.
  if (event->type() == QEvent::ParentChange) applyTexts();
}

}  // namespace quorvane::desktop
