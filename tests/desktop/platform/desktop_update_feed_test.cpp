#include "desktop/platform/desktop_update_feed.h"

#include <gtest/gtest.h>

namespace quorvane::desktop {
namespace {

TEST(DesktopUpdateFeedTest, FeedAddressOfEachTrack) {
  struct Case {
    std::string base;
    DesktopUpdateTrack track;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases{
      {"https://updates.example.org/updates", DesktopUpdateTrack::stable,
       "https://updates.example.org/updates/appcast-linux.xml"},
      {"https://updates.example.org/updates", DesktopUpdateTrack::beta,
       "https://updates.example.org/updates/appcast-linux-beta.xml"},
      {" https://updates.example.org/updates/ ", DesktopUpdateTrack::stable,
       "https://updates.example.org/updates/appcast-linux.xml"},
      {"http://127.0.0.1:8080/updates", DesktopUpdateTrack::stable, "http://127.0.0.1:8080/updates/appcast-linux.xml"},
      {"http://[::1]/updates/", DesktopUpdateTrack::beta, "http://[::1]/updates/appcast-linux-beta.xml"},
      {"", DesktopUpdateTrack::stable, std::nullopt},
      {"   ", DesktopUpdateTrack::beta, std::nullopt},
      // Plain http off this computer, other schemes and credentials in the address are never read.
      {"http://updates.example.org/updates", DesktopUpdateTrack::stable, std::nullopt},
      {"ftp://updates.example.org/updates", DesktopUpdateTrack::stable, std::nullopt},
      {"https://user:secret@updates.example.org/updates", DesktopUpdateTrack::stable, std::nullopt},
      {"updates.example.org/updates", DesktopUpdateTrack::stable, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(desktopUpdateFeedUrl(c.track, c.base), c.expected) << c.base << " " << nameOf(c.track);
  }
  EXPECT_EQ(desktopUpdateTrackNamed("beta"), DesktopUpdateTrack::beta);
  EXPECT_EQ(desktopUpdateTrackNamed("Beta"), std::nullopt);
}

TEST(DesktopUpdateFeedTest, BuildVersionsCompareByNumericParts) {
  struct Case {
    std::string left;
    std::string right;
    std::optional<int> expected;
  };
  const std::vector<Case> cases{
      {"202612011200", "202611031317", 1},
      {"202611031317", "202611031317", 0},
      {"1.10", "1.9", 1},  // numbers, not text
      {"1.2", "1.2.0", 0},
      {"1.2", "1.2.1", -1},
      {"18446744073709551615", "1", std::nullopt},  // beyond a whole number
      {"1.2-beta", "1", std::nullopt},
      {"1..2", "1", std::nullopt},
      {"", "1", std::nullopt},
      {"v2", "1", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compareBuildVersions(c.left, c.right), c.expected) << c.left << " vs " << c.right;
  }
}

QByteArray appcast(const QByteArray& items, const QByteArray& prologue = {}) {
  return prologue + "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
                    "<channel><title>Quorvane</title>" +
         items + "</channel></rss>";
}

QByteArray item(const QByteArray& version, const QByteArray& display, const QByteArray& link) {
  return "<item><title>Quorvane " + display + "</title><sparkle:version>" + version +
         "</sparkle:version><sparkle:shortVersionString>" + display +
         "</sparkle:shortVersionString><sparkle:releaseNotesLink>" + link + "</sparkle:releaseNotesLink></item>";
}

TEST(DesktopUpdateFeedTest, ReadsTheNewestReleaseNewerThanThisBuild) {
  const std::string build = "202611031317";
  const QByteArray older = item("202610010000", "0.3.17", "https://example.org/r/0.3.17");
  const QByteArray same = item("202611031317", "0.3.18", "https://example.org/r/0.3.18");
  const QByteArray newer = item("202612011200", "0.4.0", "https://example.org/r/0.4.0");
  const QByteArray newest = item("202612150900", "0.4.1", "https://example.org/r/0.4.1");
  struct Case {
    std::string name;
    QByteArray feed;
    std::optional<DesktopAppcastItem> expected;
  };
  const std::vector<Case> cases{
      {"newer", appcast(older + newer), DesktopAppcastItem{"202612011200", "0.4.0", "https://example.org/r/0.4.0"}},
      {"newest of several, in any order", appcast(newer + newest + same),
       DesktopAppcastItem{"202612150900", "0.4.1", "https://example.org/r/0.4.1"}},
      {"equal", appcast(same), std::nullopt},
      {"older", appcast(older), std::nullopt},
      {"an http release page is not offered", appcast(item("202612011200", "0.4.0", "http://example.org/r/0.4.0")),
       DesktopAppcastItem{"202612011200", "0.4.0", std::nullopt}},
      {"versions on the enclosure, the item's link as its page",
       appcast("<item><link>https://example.org/r/0.4.0</link><enclosure url=\"https://example.org/q.deb\" "
               "sparkle:version=\"202612011200\" sparkle:shortVersionString=\"0.4.0\"/></item>"),
       DesktopAppcastItem{"202612011200", "0.4.0", "https://example.org/r/0.4.0"}},
      {"no display version", appcast("<item><sparkle:version>202612011200</sparkle:version></item>"),
       DesktopAppcastItem{"202612011200", "202612011200", std::nullopt}},
      {"unusable items next to a usable one", appcast("<item><sparkle:version>next</sparkle:version></item>" + same),
       std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readDesktopAppcast(c.feed, build).newer, c.expected) << c.name;
  }
}

TEST(DesktopUpdateFeedTest, RefusesFeedsItCannotTrust) {
  struct Case {
    std::string name;
    QByteArray feed;
  };
  const QByteArray newer = item("202612011200", "0.4.0", "https://example.org/r/0.4.0");
  const std::vector<Case> cases{
      {"malformed", appcast(newer).left(120)},
      {"not XML", "{\"version\": \"202612011200\"}"},
      {"document type", appcast(newer, "<?xml version=\"1.0\"?><!DOCTYPE rss>")},
      {"entity declaration",
       appcast("<item><sparkle:version>&v;</sparkle:version></item>",
               "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY v \"202612011200\">]>")},
      {"external entity",
       appcast("<item><title>&x;</title></item>" + newer,
               "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>")},
      {"undeclared entity", appcast("<item><title>&x;</title></item>" + newer)},
      {"oversize", appcast(newer + QByteArray(kDesktopUpdateFeedMaxBytes, ' '))},
      {"no item", appcast("")},
      {"no usable version", appcast("<item><sparkle:version>0.4.0-beta</sparkle:version></item>")},
      {"a version outside Sparkle's namespace", appcast("<item><version>202612011200</version></item>")},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(readDesktopAppcast(c.feed, "202611031317"), DesktopUpdateFeedError) << c.name;
  }
}

}  // namespace
}  // namespace quorvane::desktop
