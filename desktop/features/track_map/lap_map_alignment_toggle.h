#pragma once

// The two-option switch over the lap map: compared cars stand where their lap was at the same track
// position, or after the same elapsed time. The current option is emphasised and inert.

#include <QWidget>

#include "core/features/lap_timing/domain/lap_comparison_axis.h"

class QPushButton;

namespace quorvane::desktop {

class LapMapAlignmentToggle : public QWidget {
  Q_OBJECT

 public:
  explicit LapMapAlignmentToggle(QWidget* parent = nullptr);

  void setAlignment(lap_timing::LapComparisonAlignment alignment);
  lap_timing::LapComparisonAlignment alignment() const { return alignment_; }
  // Texts again from the catalogue the toggle now stands under.
  void retranslate() { applyTexts(); }

 signals:
  // Only for the option that is not the current one.
  void alignmentChosen(lap_timing::LapComparisonAlignment alignment);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void choose(lap_timing::LapComparisonAlignment alignment);
  void applyTexts();
  void applyStyles();

  lap_timing::LapComparisonAlignment alignment_ = lap_timing::LapComparisonAlignment::position;
  QPushButton* byPosition_ = nullptr;
  QPushButton* byTime_ = nullptr;
};

}  // namespace quorvane::desktop
