#include "desktop/features/community/community_avatar_loader.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageWriter>

#include "desktop/features/community/community_widgets.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/main_loop.h"

namespace quorvane::desktop {
namespace {

using quorvane::testing::await;
using quorvane::testing::LoopbackHttpServer;

QByteArray png(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

TEST(CommunityAvatarRulesTest, OnlyHttpsAddressesWithAHostAndNoCredentials) {
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://photos.example.com/a.png", true},
      {"https://photos.example.com:8443/a.png?size=64", true},
      {"http://photos.example.com/a.png", false},
      {"file:///home/alice/a.png", false},
      {"ftp://photos.example.com/a.png", false},
      {"data:image/png;base64,iVBORw0KGgo=", false},
      {"https:///a.png", false},
      {"https://user:secret@photos.example.com/a.png", false},
      {"/a.png", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(communityAvatarUrlAllowed(QUrl(QString::fromLatin1(c.url))), c.allowed) << c.url;
}

TEST(CommunityAvatarRulesTest, OnlyPublicAddressesMayServeAPhoto) {
  const struct {
    const char* address;
    bool allowed;
  } cases[] = {
      {"93.184.216.34", true},
      {"2606:2800:220:1:248:1893:25c8:1946", true},
      {"::ffff:93.184.216.34", true},
      {"127.0.0.1", false},
      {"127.8.9.10", false},
      {"::1", false},
      {"::ffff:127.0.0.1", false},
      {"10.1.2.3", false},
      {"172.16.0.1", false},
      {"172.31.255.254", false},
      {"192.168.1.1", false},
      {"::ffff:192.168.1.1", false},
      {"100.64.0.1", false},
      {"169.254.169.254", false},
      {"0.0.0.0", false},
      {"::", false},
      {"224.0.0.1", false},
      {"255.255.255.255", false},
      {"fe80::1", false},
      {"fc00::1", false},
      {"fd12:3456::1", false},
      {"ff02::1", false},
      {"64:ff9b::a00:1", false},
      {"2002:a00:1::1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(communityAvatarAddressAllowed(QHostAddress(QString::fromLatin1(c.address))), c.allowed) << c.address;
  }
  EXPECT_FALSE(communityAvatarAddressAllowed(QHostAddress()));
}

// The fetch reaches the loopback server only because the test lets loopback through both checks; the
// application's own checks refuse it (last case).
class CommunityAvatarFetchTest : public ::testing::Test {
 protected:
  static CommunityAvatarFetchRules loopbackRules() {
    CommunityAvatarFetchRules rules;
    rules.urlAllowed = [](const QUrl& url) { return url.scheme() == QLatin1String("http"); };
    rules.addressAllowed = [](const QHostAddress& address) { return address.isLoopback(); };
    rules.timeout = std::chrono::milliseconds(300);
    return rules;
  }

  LoopbackHttpServer server;
};

TEST_F(CommunityAvatarFetchTest, APhotoArrivesAndEveryFailureGivesNoImage) {
  server.set("/ok.png", {200, png(48, 32)});
  server.set("/big.png", {200, QByteArray(CommunityAvatarFetchRules::kMaxBytes + 1, 'x')});
  server.set("/wide.png", {200, png(CommunityAvatarFetchRules::kMaxSide + 1, 1)});
  server.set("/text", {200, QByteArray("<html>not a picture</html>")});
  LoopbackHttpServer::Response hanging;
  hanging.hang = true;
  server.set("/hang.png", hanging);

  CommunityAvatarLoader loader(loopbackRules());
  const QImage ok = await(loader.load(server.url("/ok.png")));
  EXPECT_EQ(ok.size(), QSize(48, 32));
  const struct {
    const char* path;
    const char* why;
  } failures[] = {
      {"/big.png", "more than 2 MiB"},
      {"/wide.png", "wider than the decoder may go"},
      {"/text", "not an image"},
      {"/missing.png", "404"},
      {"/hang.png", "no answer within the time allowed"},
  };
  for (const auto& f : failures) {
    EXPECT_TRUE(await(loader.load(server.url(QString::fromLatin1(f.path)))).isNull()) << f.why;
  }

  // Asked again, each address answers from what its one fetch gave.
  const auto requests = server.requests().size();
  EXPECT_FALSE(await(loader.load(server.url("/ok.png"))).isNull());
  EXPECT_TRUE(await(loader.load(server.url("/text"))).isNull());
  EXPECT_EQ(server.requests().size(), requests);

  CommunityAvatarLoader strict;
  EXPECT_TRUE(await(strict.load(server.url("/ok.png"))).isNull());
  EXPECT_EQ(server.requests().size(), requests) << "refused before any request";
}

TEST(CommunityAvatarDecodeTest, TheDeclaredSizeDecidesBeforeDecoding) {
  EXPECT_EQ(CommunityAvatarLoader::decode(png(64, 64)).size(), QSize(64, 64));
  EXPECT_TRUE(CommunityAvatarLoader::decode(png(65, 8), 64).isNull());
  EXPECT_TRUE(CommunityAvatarLoader::decode(png(64, 64).left(40)).isNull()) << "a cut-off file";
  EXPECT_TRUE(CommunityAvatarLoader::decode(QByteArray()).isNull());
}

TEST(CommunityAvatarWidgetTest, ARefusedPhotoLeavesTheInitial) {
  CommunityAvatar avatar(QStringLiteral("bob"), 32);
  avatar.setPhotoUrl(std::string("http://127.0.0.1:9/a.png"));
  quorvane::testing::drainEvents();
  EXPECT_FALSE(avatar.showsPhoto());
  EXPECT_EQ(avatar.initial(), QStringLiteral("B"));
  avatar.setPhotoUrl(std::nullopt);
  EXPECT_FALSE(avatar.showsPhoto());
}

}  // namespace
}  // namespace quorvane::desktop
