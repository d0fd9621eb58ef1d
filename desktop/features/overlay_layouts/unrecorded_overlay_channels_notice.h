#pragma once

#include <QString>
#include <QWidget>
#include <string>
#include <vector>

#include "l10n/app_localizations.h"

class QAbstractButton;
class QLabel;

namespace quorvane::desktop {

// The warning that metrics of a layout stay blank because the session did not record their channels: the
// counted first line, then one line per channel id in the given order (a recorded channel by its label,
// any other id by its readable form).
QString unrecordedOverlayChannelsMessage(const std::vector<std::string>& channelIds,
                                         const l10n::AppLocalizations& texts);

// Nothing without ids; compact, a warning icon button whose tooltip (also shown on a click) is the message
// ("unrecorded-overlay-channels-button"); otherwise the icon and the message on a wrapping line
// ("unrecorded-overlay-channels-line").
class UnrecordedOverlayChannelsNotice : public QWidget {
  Q_OBJECT

 public:
  UnrecordedOverlayChannelsNotice(std::vector<std::string> channelIds, bool compact, QWidget* parent = nullptr);

  const QString& message() const { return message_; }
  QAbstractButton* button() const { return button_; }

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // The message in the catalogue of where the notice stands now: it is often made before it is placed.
  void applyTexts();

  std::vector<std::string> channelIds_;
  QString message_;
  QAbstractButton* button_ = nullptr;
  QLabel* line_ = nullptr;
};

// The place of a notice that follows a changing list of channel ids: empty while the list is, else the
// notice for the list (named `noticeKey`), made again only when the list changes.
class UnrecordedOverlayChannelsNoticeSlot : public QWidget {
  Q_OBJECT

 public:
  UnrecordedOverlayChannelsNoticeSlot(bool compact, QString noticeKey, QWidget* parent = nullptr);

  void setChannelIds(const std::vector<std::string>& channelIds);
  UnrecordedOverlayChannelsNotice* notice() const { return notice_; }

 private:
  bool compact_;
  QString noticeKey_;
  UnrecordedOverlayChannelsNotice* notice_ = nullptr;
  std::vector<std::string> ids_;
};

}  // namespace quorvane::desktop
