/*
 * Shows the session's layout choices in a combo box and passes a pick back to the view model. A
 * pick goes from the activated index to an entry's id and on to the model; the model's changed
 * signal refills the box and refreshes the notice beside it. Both widgets hold the model by a
 * pointer that turns null when it is destroyed, so they check it before use.
 */
#include "desktop/features/overlay_layouts/desktop_video_layout_dropdown.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QLabel>

#include "desktop/features/overlay_layouts/desktop_video_layout_choices.h"
#include "desktop/features/overlay_layouts/unrecorded_overlay_channels_notice.h"
#include "l10n/labels/domain_labels.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {

std::string desktopVideoLayoutLabel(const l10n::AppLocalizations& texts,
                                    const overlay_layouts::SessionVideoLayoutDocument& layout) {
  if (layout.id == "default") return std::string(texts.videoLayoutDefaultPreset());
  if (auto builtIn = l10n::builtInVideoLayoutName(texts, layout.id)) return *builtIn;
  return layout.name;
}

DesktopVideoLayoutDropdown::DesktopVideoLayoutDropdown(SessionVideoViewModel* model, QWidget* parent)
    : QComboBox(parent), model_(model) {
  setObjectName("desktop-session-layout-picker");
  setFixedWidth(kWidth);
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  view()->setTextElideMode(Qt::ElideRight);
  connect(this, &QComboBox::activated, this, [this](int index) {
    // The item index also addresses `entries_`, because rebuild adds one item per entry in the
    // same order.
    if (!rebuilding_ && index >= 0 && index < static_cast<int>(entries_.size())) chooseId(entries_[index]->id);
  });
  if (model_) connect(model_, &SessionReviewSource::changed, this, [this] { rebuild(); });
  rebuild();
}

void DesktopVideoLayoutDropdown::chooseId(const std::string& id) {
  if (!model_ || !model_->compositionLoaded()) return;
  for (const auto& entry : entries_) {
    if (entry->id == id) {
      model_->chooseLayout(entry);
      // Stops at the match: a changed signal raised by the choice would run rebuild, which
      // replaces `entries_` under the loop.
      return;
    }
  }
}

void DesktopVideoLayoutDropdown::rebuild() {
  if (!model_) return;
  rebuilding_ = true;
  entries_ = desktopVideoLayoutDropdownEntries(model_->defaultLayout(), model_->builtInLayoutChoices(),
                                               model_->libraryLayoutChoices(), model_->layout());
  const auto texts = l10n::appLocalizationsOrSystem(this);
  clear();
  // Stays -1, which shows no selection, when the model has no layout; otherwise the layout in use
  // is among the entries and its id matches.
  int selected = -1;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    addItem(QString::fromStdString(desktopVideoLayoutLabel(*texts, *entries_[i])),
            QString::fromStdString(entries_[i]->id));
    if (model_->layout() && entries_[i]->id == model_->layout()->id) selected = static_cast<int>(i);
  }
  setCurrentIndex(selected);
  setEnabled(model_->compositionLoaded());
  rebuilding_ = false;
}

void DesktopVideoLayoutPickerRow::applyTexts() {
  caption_->setText(QString::fromStdString(std::string(l10n::appLocalizationsOrSystem(this)->videoLayoutOverlayLayout())));
}

void DesktopVideoLayoutPickerRow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Reparenting the row sends ParentChange to the row and not to its children, so the dropdown is
  // rebuilt from here to take on the new window's language.
  if (event->type() != QEvent::ParentChange && event->type() != QEvent::LanguageChange) return;
  applyTexts();
  dropdown_->rebuild();
}

DesktopVideoLayoutPickerRow::DesktopVideoLayoutPickerRow(SessionVideoViewModel* model, QWidget* parent)
    : QWidget(parent), model_(model), dropdown_(new DesktopVideoLayoutDropdown(model, this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* caption = new QLabel(this);
  // Must be set before applyTexts, which writes through it.
  caption_ = caption;
  applyTexts();
  caption->setForegroundRole(QPalette::PlaceholderText);
  QFont small = caption->font();
  // A 10 point font becomes 8.5 points.
  small.setPointSizeF(small.pointSizeF() * 0.85);
  caption->setFont(small);
  row->addWidget(caption);
  row->addSpacing(8);
  row->addWidget(dropdown_);
  noticeSlot_ = new UnrecordedOverlayChannelsNoticeSlot(true, {}, this);
  noticeSlot_->setContentsMargins(4, 0, 0, 0);
  row->addWidget(noticeSlot_);
  row->addStretch(0);
  if (model_) connect(model_, &SessionReviewSource::changed, this, &DesktopVideoLayoutPickerRow::refreshNotice);
  // The signal covers later changes only, so the model's present channels are fetched once here,
  // after the slot exists.
  refreshNotice();
}

UnrecordedOverlayChannelsNotice* DesktopVideoLayoutPickerRow::notice() const { return noticeSlot_->notice(); }

void DesktopVideoLayoutPickerRow::refreshNotice() {
  if (model_) noticeSlot_->setChannelIds(model_->unrecordedOverlayChannelIds());
}

}  // namespace quorvane::desktop
