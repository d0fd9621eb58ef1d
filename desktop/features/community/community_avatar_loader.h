#pragma once

#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QImage>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "core/platform/async/completer.h"

namespace quorvane::desktop {

// Whether a member's photo address may be fetched at all: https with a host and no user name or password.
bool communityAvatarUrlAllowed(const QUrl& url);
// Whether a host address may serve a photo: public unicast only. Loopback, private, shared (100.64/10),
// link-local, unique-local, site-local, unspecified, multicast and broadcast addresses are refused, also
// when written as IPv4 inside IPv6.
bool communityAvatarAddressAllowed(const QHostAddress& address);

// What a photo fetch obeys. The defaults are the application's; tests replace the two checks to reach a
// loopback server.
struct CommunityAvatarFetchRules {
  static constexpr qint64 kMaxBytes = 2 * 1024 * 1024;
  // Neither side of a decoded photo may be longer.
  static constexpr int kMaxSide = 4096;

  std::function<bool(const QUrl&)> urlAllowed = communityAvatarUrlAllowed;
  std::function<bool(const QHostAddress&)> addressAllowed = communityAvatarAddressAllowed;
  qint64 maxBytes = kMaxBytes;
  // The whole fetch: resolving the host, connecting, and reading the answer.
  std::chrono::milliseconds timeout{10'000};
};

// Fetches members' photos (the profiles' `photoUrl`) for the community avatars: the address is checked, its
// host resolved and every address it resolves to checked, then at most 2 MiB are read within 10 s and
// decoded with the image's size checked before any pixel is. Any failure gives a null image, and the avatar
// shows the member's letter. One fetch per address for the life of the process, failures included; callers
// asking for the same address share it. Main loop.
class CommunityAvatarLoader {
 public:
  explicit CommunityAvatarLoader(CommunityAvatarFetchRules rules = {});

  // The loader every community avatar uses.
  static CommunityAvatarLoader& shared();

  QCoro::Task<QImage> load(QString url);
  // The photo when its fetch already ended.
  std::optional<QImage> cached(const QString& url) const;

  // Decodes a fetched body; null when it is not an image or is larger than the rules allow.
  static QImage decode(const QByteArray& bytes, int maxSide = CommunityAvatarFetchRules::kMaxSide);

 private:
  struct State {
    CommunityAvatarFetchRules rules;
    std::map<QString, SharedFuture<QImage>> fetches;
    std::map<QString, QImage> done;
  };

  static QCoro::Task<void> fetch(std::shared_ptr<State> state, QString url, Completer<QImage> result);
  static QCoro::Task<QImage> fetchBytes(CommunityAvatarFetchRules rules, QUrl url);

  std::shared_ptr<State> state_;
};

}  // namespace quorvane::desktop
