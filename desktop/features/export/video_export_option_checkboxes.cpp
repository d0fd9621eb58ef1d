/*
 * Builds the two option rows, each a check box above an indented explanation. The starting state
 * is set before the change signal is connected, so building a row never calls onChanged. In the
 * intro title row a mixed box stands for an optional without a value, and the mapping runs both
 * ways: stateOf on the way in, the signal handler on the way out.
 */
#include "desktop/features/export/video_export_option_checkboxes.h"

#include <QLabel>
#include <QVBoxLayout>

#include "desktop/features/export/desktop_export_texts.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/app_localizations.h"

namespace quorvane::desktop {

namespace {

// The indicator's width plus its spacing, so the explanation lines up with the title.
constexpr int kHintIndent = 26;

// The box and the hint are created without a parent; adding them to the row's layout makes the row
// their owner. Both constructors therefore call this before they return early for a missing
// callback.
QVBoxLayout* optionColumn(QWidget* row, QCheckBox* box, QLabel* hint) {
  auto* column = new QVBoxLayout(row);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(box);
  hint->setWordWrap(true);
  hint->setFont(desktopTheme().font(DesktopTextRole::bodySmall));
  hint->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().mutedText)));
  hint->setContentsMargins(kHintIndent, 0, 0, 0);
  column->addWidget(hint);
  return column;
}

Qt::CheckState stateOf(std::optional<bool> value) {
  if (!value) return Qt::PartiallyChecked;
  return *value ? Qt::Checked : Qt::Unchecked;
}

}  // namespace

// Qt calls this on a click. A box without the mixed state keeps Qt's own toggle, as the cycle
// below would lead it into the mixed state.
void CyclingTriStateCheckBox::nextCheckState() {
  if (!isTristate()) {
    QCheckBox::nextCheckState();
    return;
  }
  switch (checkState()) {
    case Qt::Checked: setCheckState(Qt::PartiallyChecked); break;
    case Qt::PartiallyChecked: setCheckState(Qt::Unchecked); break;
    case Qt::Unchecked: setCheckState(Qt::Checked); break;
  }
}

// A row for one layout goes by introSeconds and ignores `value`. A row that follows each session's
// layout does the reverse and asks only whether `value` is set, so ticked and unticked share a
// text.
std::string startWithIntroTitleHint(const l10n::AppLocalizations& texts, std::optional<bool> value,
                                    std::optional<std::int64_t> introSeconds, bool followsEachSessionsLayout) {
  if (!followsEachSessionsLayout) {
    return introSeconds ? texts.videoExportStartWithIntroTitleLayoutHint(*introSeconds)
                        : texts.videoExportStartWithIntroTitleDefaultHint(5);
  }
  return value ? texts.videoExportStartWithIntroTitleEachSessionHint(5)
               : std::string(texts.videoExportStartWithIntroTitleEachLayoutHint());
}

StartWithIntroTitleCheckbox::StartWithIntroTitleCheckbox(const l10n::AppLocalizations& texts,
                                                         std::optional<bool> value,
                                                         std::function<void(std::optional<bool>)> onChanged,
                                                         std::optional<std::int64_t> introSeconds,
                                                         bool followsEachSessionsLayout, QWidget* parent)
    : QWidget(parent) {
  box_ = new CyclingTriStateCheckBox(exportText(texts.videoExportStartWithIntroTitle()));
  box_->setTristate(followsEachSessionsLayout);
  // Setting PartiallyChecked would make the box tristate again, so without the mixed state a none
  // is shown as unticked.
  box_->setCheckState(followsEachSessionsLayout ? stateOf(value) : stateOf(value.value_or(false)));
  box_->setEnabled(static_cast<bool>(onChanged));
  hint_ = new QLabel(exportText(startWithIntroTitleHint(texts, value, introSeconds, followsEachSessionsLayout)));
  optionColumn(this, box_, hint_);
  if (!onChanged) return;
  // Checked gives true, unchecked false and mixed none. The row is the connection's context, so
  // the callback is not called once the row is gone.
  connect(box_, &QCheckBox::stateChanged, this,
          [onChanged = std::move(onChanged), followsEachSessionsLayout](int state) {
            std::optional<bool> chosen;
            if (state != Qt::PartiallyChecked) chosen = state == Qt::Checked;
            if (!followsEachSessionsLayout && !chosen) chosen = false;
            onChanged(chosen);
          });
}

IncludeInAndOutLapsCheckbox::IncludeInAndOutLapsCheckbox(const l10n::AppLocalizations& texts, bool value, std::function<void(bool)> onChanged,
                                                         std::optional<QString> hint, QWidget* parent)
    : QWidget(parent) {
  box_ = new QCheckBox(exportText(texts.videoExportIncludeInAndOutLaps()));
  box_->setChecked(value);
  box_->setEnabled(static_cast<bool>(onChanged));
  hint_ = new QLabel(hint.value_or(exportText(texts.videoExportIncludeInAndOutLapsHint())));
  optionColumn(this, box_, hint_);
  if (!onChanged) return;
  // toggled is sent on a real change only, whether by click or through box(); setting the same
  // value again reports nothing.
  connect(box_, &QCheckBox::toggled, this, [onChanged = std::move(onChanged)](bool on) { onChanged(on); });
}

}  // namespace quorvane::desktop
