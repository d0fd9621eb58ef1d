/*
 * Builds a warning text for a list of channel ids and shows it as an icon button or as an icon
 * beside a wrapping line. The notice's constructor picks one of the two forms, and applyTexts
 * later rewrites the text of whichever form exists, after a change of parent or language and
 * before a show. The slot holds one current notice at most and replaces it whole when its list
 * changes, so the ids of a notice stay fixed for its life.
 */
#include "desktop/features/overlay_layouts/unrecorded_overlay_channels_notice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QToolTip>

#include "desktop/theme/desktop_icons.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/labels/domain_labels.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {

QString unrecordedOverlayChannelsMessage(const std::vector<std::string>& channelIds,
                                         const l10n::AppLocalizations& texts) {
  QStringList lines;
  lines << QString::fromStdString(texts.videoLayoutChannelsNotRecorded(static_cast<std::int64_t>(channelIds.size())));
  for (const auto& id : channelIds) lines << QString::fromStdString(l10n::overlayChannelLabel(texts, id));
  return lines.join(QLatin1Char('\n'));
}

UnrecordedOverlayChannelsNotice::UnrecordedOverlayChannelsNotice(std::vector<std::string> channelIds, bool compact,
                                                                 QWidget* parent)
    : QWidget(parent), channelIds_(std::move(channelIds)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  // Without ids neither button_ nor line_ is made, and applyTexts returns early for the same
  // reason.
  if (channelIds_.empty()) {
    hide();
    return;
  }
  // A first version only: applyTexts looks the catalogue up again from the widget itself once it
  // is placed or shown.
  message_ = unrecordedOverlayChannelsMessage(channelIds_, *l10n::appLocalizationsOrSystem(parent));
  const QColor amber = desktopTheme().colors().tertiary;
  if (compact) {
    auto* button = new QToolButton(this);
    button->setObjectName(QStringLiteral("unrecorded-overlay-channels-button"));
    button->setIcon(desktopIcon(DesktopIconName::error, false, amber, 20));
    button->setIconSize({20, 20});
    button->setAutoRaise(true);
    button->setToolTip(message_);
    button->setAccessibleName(message_);
    // The lambda reads message_ at the click, so it shows the text applyTexts set last. With the
    // button as context, the connection ends when the button does.
    connect(button, &QToolButton::clicked, button, [button, this] {
      QToolTip::showText(button->mapToGlobal(QPoint(0, button->height())), message_, button);
    });
    button_ = button;
    row->addWidget(button);
    return;
  }
  setObjectName(QStringLiteral("unrecorded-overlay-channels-line"));
  auto* icon = new QLabel(this);
  icon->setPixmap(desktopIcon(DesktopIconName::error, false, amber, 20).pixmap(20, 20));
  icon->setAlignment(Qt::AlignTop);
  auto* text = new QLabel(message_, this);
  line_ = text;
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignTop | Qt::AlignLeading);
  text->setFont(desktopTheme().font(DesktopTextRole::bodySmall));
  row->setSpacing(8);
  row->addWidget(icon, 0, Qt::AlignTop);
  row->addWidget(text, 1);
}

void UnrecordedOverlayChannelsNotice::applyTexts() {
  if (channelIds_.empty()) return;
  const QString message = unrecordedOverlayChannelsMessage(channelIds_, *l10n::appLocalizationsOrSystem(this));
  // A show without a change of catalogue ends here and leaves the child widgets alone.
  if (message == message_) return;
  message_ = message;
  if (button_ != nullptr) {
    button_->setToolTip(message_);
    button_->setAccessibleName(message_);
  }
  if (line_ != nullptr) line_->setText(message_);
}

void UnrecordedOverlayChannelsNotice::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::LanguageChange) applyTexts();
}

void UnrecordedOverlayChannelsNotice::showEvent(QShowEvent* event) {
  applyTexts();
  QWidget::showEvent(event);
}

UnrecordedOverlayChannelsNoticeSlot::UnrecordedOverlayChannelsNoticeSlot(bool compact, QString noticeKey, QWidget* parent)
    : QWidget(parent), compact_(compact), noticeKey_(std::move(noticeKey)) {
  auto* slot = new QHBoxLayout(this);
  slot->setContentsMargins(0, 0, 0, 0);
}

void UnrecordedOverlayChannelsNoticeSlot::setChannelIds(const std::vector<std::string>& channelIds) {
  // Setting the same ids in the same order keeps the widget; another order counts as another list.
  if ((notice_ != nullptr || channelIds.empty()) && channelIds == ids_) return;
  ids_ = channelIds;
  if (notice_ != nullptr) {
    // deleteLater waits for the event loop, so the old notice is hidden first; otherwise it would
    // share the row with its successor until then.
    notice_->hide();
    notice_->deleteLater();
    notice_ = nullptr;
  }
  if (ids_.empty()) return;
  notice_ = new UnrecordedOverlayChannelsNotice(ids_, compact_, this);
  // Replaces the name the line form gave itself; the button of the compact form keeps its own.
  if (!noticeKey_.isEmpty()) notice_->setObjectName(noticeKey_);
  layout()->addWidget(notice_);
}

}  // namespace quorvane::desktop
