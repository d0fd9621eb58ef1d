#pragma once

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/features/community/domain/friendship.h"

class QPushButton;

namespace quorvane::desktop {

// A catalogue text as the screens show it.
inline QString communityText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A label for member text (names, handles): shown as plain text whatever it holds.
QLabel* communityPlainLabel(const QString& text, QWidget* parent = nullptr);

// The content of an avatar circle: "?" for a blank label, else the first user-perceived character of the
// trimmed label, upper-cased.
QString communityInitial(const QString& label);

// The round avatar of a member: their photo once it has arrived, their initial until then and whenever the
// photo cannot be had (photos come through `CommunityAvatarLoader::shared()`).
class CommunityAvatar : public QWidget {
  Q_OBJECT

 public:
  explicit CommunityAvatar(const QString& label, int side = 36, QWidget* parent = nullptr);
  const QString& initial() const { return initial_; }
  QSize sizeHint() const override { return {side_, side_}; }
  // The profile's `photoUrl`; none or empty keeps the initial.
  void setPhotoUrl(const std::optional<std::string>& url);
  // The trimmed address of the photo asked for; empty when none was.
  const QString& photoUrl() const { return photoUrl_; }
  bool showsPhoto() const { return !photo_.isNull(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void showPhoto(const QImage& image);

  QString initial_;
  int side_;
  QString photoUrl_;
  QPixmap photo_;
};

// A friend's name: the profile's display name, else the other member's id.
QString communityFriendLabel(const community::Friend& f);
// "@" and the profile's shown handle; none without a profile.
std::optional<QString> communityFriendHandle(const community::Friend& f);

// A centred message at most 420 wide: an optional title, the body in the muted colour and an optional
// tonal button. The button (if any) is named "community-message-action".
QWidget* communityMessageView(const std::optional<QString>& title, const QString& body,
                              const std::optional<QString>& actionLabel, std::function<void()> action,
                              QWidget* parent = nullptr);

// The scale of text relative to the theme's body size, never below 1.
double communityTextScale();

}  // namespace quorvane::desktop
