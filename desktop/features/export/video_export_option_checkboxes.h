#pragma once

// The two option rows the video export dialogs share: whether the video opens with an intro title, and
// whether the out lap before the first timed lap and the in lap after the last one stay in the video. Each is
// a compact row: the box at the start, the title, and an explanation under it. A row without a change
// callback is shown disabled with its current value.

#include <QCheckBox>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quorvane::l10n {
class AppLocalizations;
}

class QLabel;

namespace quorvane::desktop {

// A three-state box that cycles checked, mixed, unchecked (Qt's own order is unchecked, mixed, checked).
class CyclingTriStateCheckBox final : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;

 protected:
  void nextCheckState() override;
};

// The explanation under "Start with intro title".
std::string startWithIntroTitleHint(const l10n::AppLocalizations& texts, std::optional<bool> value,
                                    std::optional<std::int64_t> introSeconds, bool followsEachSessionsLayout);

class StartWithIntroTitleCheckbox final : public QWidget {
 public:
  // `value` none: mixed (only meaningful when `followsEachSessionsLayout`). Without the mixed state a none
  // reaches `onChanged` as false.
  StartWithIntroTitleCheckbox(const l10n::AppLocalizations& texts, std::optional<bool> value, std::function<void(std::optional<bool>)> onChanged,
                              std::optional<std::int64_t> introSeconds, bool followsEachSessionsLayout,
                              QWidget* parent = nullptr);
  QCheckBox* box() const { return box_; }
  QLabel* hint() const { return hint_; }

 private:
  QCheckBox* box_;
  QLabel* hint_;
};

class IncludeInAndOutLapsCheckbox final : public QWidget {
 public:
  // `hint` none: the default explanation.
  IncludeInAndOutLapsCheckbox(const l10n::AppLocalizations& texts, bool value, std::function<void(bool)> onChanged,
                              std::optional<QString> hint = std::nullopt, QWidget* parent = nullptr);
  QCheckBox* box() const { return box_; }
  QLabel* hint() const { return hint_; }

 private:
  QCheckBox* box_;
  QLabel* hint_;
};

}  // namespace quorvane::desktop
