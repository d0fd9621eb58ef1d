/*
 * Runs the catalogue refresh from request to cache: TrackCatalogRefresher decides whether a check
 * is due, HttpTrackCatalogClient downloads from a loopback server, and the store keeps the result.
 * The tests look at four outcomes together: the returned status, the requests the server saw, the
 * log records and the cached metadata. Time for due checks comes from the fixture's clock, which
 * tests move by hand, while the download limits run in real time. A last test covers which origins
 * yield a catalogue address at all.
 */
#include "core/features/tracks/data/http_track_catalog_client.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/features/tracks/data/shared_track_catalog.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/track_catalog_refresh_fixture.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using testing::await;
using testing::downloadedCatalogText;
using Response = testing::LoopbackHttpServer::Response;
using Status = TrackCatalogRefreshStatus;

// The server answers at this path, and the client must arrive at the same one from the origin
// alone.
const QString kPath = QStringLiteral("/catalog/v1/track_catalog.json");

Response answer(int status, QByteArray body = {}, QByteArray etag = {}) {
  Response response;
  response.status = status;
  response.body = std::move(body);
  // An empty tag means no ETag header at all, not a header with an empty value.
  if (!etag.isEmpty()) response.headers.emplace_back("ETag", etag);
  return response;
}

Response catalogue(std::int64_t version, QByteArray etag = "\"new\"", std::int64_t schema = 1) {
  return answer(200, QByteArray::fromStdString(downloadedCatalogText(version, schema)), std::move(etag));
}

// The refresh policy over the real download: a loopback server publishes the catalogue. Answers are
// waited for with the real bounds, so a loaded machine never turns one into a stall; the stalls are
// given short waits so they show within a test.
class HttpTrackCatalogRefreshTest : public testing::TrackCatalogRefreshFixture {
 protected:
  // Must be declared before the refresher, whose initialiser already needs the server's address.
  testing::LoopbackHttpServer server;
  std::unique_ptr<TrackCatalogRefresher> refresher = makeRefresher();

  static BoundedHttpGetLimits shortLimits() {
    BoundedHttpGetLimits limits;
    limits.connect = 2s;
    // The waits for the head and between chunks are what a stalled answer runs into; connecting
    // keeps a longer limit, since no test here stalls it.
    limits.head = 300ms;
    limits.chunkGap = 300ms;
    return limits;
  }

  std::unique_ptr<TrackCatalogRefresher> makeRefresher(BoundedHttpGetLimits limits = {}) {
    const auto url = HttpTrackCatalogClient::catalogUrlForOrigin(server.url().toStdString());
    EXPECT_TRUE(url);
    return std::make_unique<TrackCatalogRefresher>(store, std::make_shared<HttpTrackCatalogClient>(*url, limits),
                                                   preferences, clock);
  }
  TrackCatalogRefreshResult refresh() { return await(refresher->refreshResultIfDue()); }
  // The entity tag the last request carried, or none.
  std::optional<std::string> lastEntityTag() const {
    // Looks at the most recent request. Header names do not depend on case, so the comparison uses
    // a lower-case copy, but the value is cut from the original line. 14 is the length of
    // "if-none-match:", and trimming removes the carriage return.
    if (server.heads().empty()) return std::nullopt;
    for (const QByteArray& line : server.heads().back().split('\n')) {
      const QByteArray trimmed = line.trimmed();
      if (trimmed.toLower().startsWith("if-none-match:")) return trimmed.mid(14).trimmed().toStdString();
    }
    return std::nullopt;
  }
};

TEST_F(HttpTrackCatalogRefreshTest, DueChecksFollowTheStoredTime) {
  struct Case {
    const char* name;
    std::optional<std::chrono::milliseconds> storedAgo;
    bool requested;
  };
  // The limit lies between 23 and 25 hours. A stored time in the future counts as due; otherwise a
  // clock that was once set ahead would hold checks back until that time came round.
  const Case cases[] = {{"never checked", std::nullopt, true},
                        {"23 hours ago", 23h, false},
                        {"25 hours ago", 25h, true},
                        {"in the future", -1h, true}};
  server.set(kPath, answer(304));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The check before has stored its own time, which would carry over into this case.
    preferences->remove(TrackCatalogRefresher::kLastCheckedAtKey);
    // For -1h the subtraction adds an hour, placing the stored time ahead of the clock.
    if (c.storedAgo) preferences->setInt(TrackCatalogRefresher::kLastCheckedAtKey, clock->nowMs() - c.storedAgo->count());
    // A new refresher has no earlier attempt behind it, so the stored time alone decides whether
    // the check is due.
    refresher = makeRefresher();
    const std::size_t before = server.requests().size();
    EXPECT_EQ(refresh().status, c.requested ? Status::upToDate : Status::notDue);
    EXPECT_EQ(server.requests().size(), before + (c.requested ? 1 : 0));
  }
  // The cache is empty, so no request was conditional.
  EXPECT_FALSE(lastEntityTag());
  EXPECT_EQ(server.requests().front(), kPath);
}

// A server that answers its head and then stalls, or never answers, is network trouble: the check
// stays due, and the next attempt waits for the 15 minutes to pass.
TEST_F(HttpTrackCatalogRefreshTest, AStalledDownloadLeavesTheCheckDueUntilTheNextSpacedAttempt) {
  // Both ways of stalling must end the same: in the first the head limit is met and the body never
  // follows, in the second nothing arrives.
  for (const bool headFirst : {true, false}) {
    SCOPED_TRACE(headFirst ? "head, then a stall" : "no head");
    Response stalled = catalogue(41);
    stalled.stallAfterHead = headFirst;
    stalled.hang = !headFirst;
    server.set(kPath, stalled);
    refresher = makeRefresher(shortLimits());
    const std::size_t before = server.requests().size();
    EXPECT_EQ(refresh().status, Status::failed);
    // No check time is stored after network trouble, unlike after an answer with an error status,
    // so the daily wait does not start.
    EXPECT_FALSE(lastChecked());
    // Five minutes after the failure the check is still due, but the attempt is held back and no
    // request goes out.
    clock->advance(5min);
    EXPECT_EQ(refresh().status, Status::notDue);
    EXPECT_EQ(server.requests().size(), before + 1);
    // 5 and 11 minutes make 16, just past the 15 minute spacing.
    clock->advance(11min);
    server.set(kPath, answer(304));
    refresher = makeRefresher();  // the answer is waited for with the real bounds
    EXPECT_EQ(refresh().status, Status::upToDate);
    EXPECT_EQ(server.requests().size(), before + 2);
    // The successful check stored its time, which would make the second round not due.
    preferences->remove(TrackCatalogRefresher::kLastCheckedAtKey);
  }
  // One record for each of the two stalls; the attempts held back add none.
  EXPECT_EQ(records("Catalog check skipped"), 2u);
}

TEST_F(HttpTrackCatalogRefreshTest, AnswersThatEndTheCheckWithoutTouchingTheCache) {
  struct Case {
    const char* name;
    Response response;
    Status status;
    const char* message;
    std::optional<const char*> category;
  };
  // The body arrives in slow pieces. The status is already known from the head, so the category
  // must still be http_503 and not one for a slow download.
  Response trickledError = answer(503, QByteArray(5000, 'x'));
  trickledError.trickleEvery = 200ms;
  // One byte past the largest body allowed. A later test sends exactly the maximum, so the two
  // together fix the limit on both sides.
  Response oneTooMany = answer(200, QByteArray(kBoundedHttpGetMaxBodyBytes + 1, ' '));
  const Case cases[] = {
      {"304", answer(304, {}, "\"cached\""), Status::upToDate, "Catalog check: not modified", std::nullopt},
      {"503", answer(503, "busy"), Status::failed, "Catalog check failed", "http_503"},
      {"503 trickled", trickledError, Status::failed, "Catalog check failed", "http_503"},
      {"one byte too many", oneTooMany, Status::failed, "Catalog check failed", "too_large"},
      {"html with 200", answer(200, "<html>Service unavailable</html>"), Status::failed, "Catalog check failed",
       "not_json"},
      {"newer schema", catalogue(50, "\"s2\"", 2), Status::appUpdateRequired,
       "Catalog update skipped: unsupported schema", std::nullopt},
      {"same version", catalogue(41), Status::upToDate, "Catalog update skipped: not newer than cache", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    preferences->remove(TrackCatalogRefresher::kLastCheckedAtKey);
    seedCache(41);
    // The refresher is kept from case to case here, so the clock has to pass the 15 minute spacing
    // as well as having the stored time removed.
    clock->advance(16min);
    server.set(kPath, c.response);
    // Several cases share this message, so counts are compared with those before the refresh.
    const auto failedBefore = logging.recordsOf("track_catalog", "Catalog check failed").size();
    const std::size_t before = records(c.message);
    EXPECT_EQ(refresh().status, c.status);
    EXPECT_EQ(lastEntityTag(), "\"cached\"");
    // Any answer from the server counts as a check, even an error, so the next one is not due
    // until the daily wait has passed.
    EXPECT_TRUE(lastChecked());
    EXPECT_EQ(records(c.message), before + 1);
    if (c.category) {
      const auto failed = logging.recordsOf("track_catalog", "Catalog check failed");
      ASSERT_EQ(failed.size(), failedBefore + 1);
      EXPECT_EQ(*failed.back().fields->find("category"), LogValue(*c.category));
    }
    ASSERT_TRUE(cachedMetadata());
    EXPECT_EQ(cachedMetadata()->catalogVersion, 41);
    // The cached tag must survive answers that bring their own, such as "new" or "s2". A new tag
    // stored beside the old catalogue would let the server answer 304 for content that was never
    // saved.
    EXPECT_EQ(cachedMetadata()->etag, "\"cached\"");
  }
  // An error page served with 200 is not worth an error report.
  EXPECT_EQ(records("catalog_download_invalid"), 0u);
}

TEST_F(HttpTrackCatalogRefreshTest, ACatalogueWithoutAVersionIsReportedAndNotWritten) {
  seedCache(41);
  // Valid JSON with a version of 0 counts as having none. Unlike an HTML page, which is merely
  // logged as not_json, this is reported, and the cached version 41 stays.
  server.set(kPath, answer(200, R"({"schemaVersion":1,"catalogVersion":0,"tracks":[{}]})"));
  EXPECT_EQ(refresh().status, Status::failed);
  const auto reported = logging.recordsOf("track_catalog", "catalog_download_invalid");
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(*reported[0].fields->find("category"), LogValue("catalog_version_missing"));
  EXPECT_EQ(cachedMetadata()->catalogVersion, 41);
}

TEST_F(HttpTrackCatalogRefreshTest, ACatalogueOfExactlyTheBoundIsWrittenWithItsTag) {
  std::string text = downloadedCatalogText(41);
  // JSON allows trailing spaces, so the text can be padded to the exact limit and stay readable.
  // The catalogue must be shorter than the limit, as the subtraction is unsigned.
  text.append(static_cast<std::size_t>(kBoundedHttpGetMaxBodyBytes) - text.size(), ' ');
  server.set(kPath, answer(200, QByteArray::fromStdString(text), "\"forty-one\""));
  // refreshIfDue gives the version that is ready to use, where refreshResultIfDue gives a status.
  EXPECT_EQ(await(refresher->refreshIfDue()), 41);
  ASSERT_TRUE(cachedMetadata());
  EXPECT_EQ(cachedMetadata()->catalogVersion, 41);
  EXPECT_EQ(cachedMetadata()->etag, "\"forty-one\"");
  EXPECT_EQ(records("Catalog update ready for same-launch activation"), 1u);
}

TEST_F(HttpTrackCatalogRefreshTest, TheBuiltInVersionOverAnEmptyCacheIsWrittenButTheNextLaunchKeepsTheBuiltIn) {
  server.set(kPath, catalogue(kBuiltInTrackCatalogVersion));
  EXPECT_EQ(refresh().status, Status::upToDate);
  ASSERT_TRUE(cachedMetadata());
  EXPECT_EQ(cachedMetadata()->catalogVersion, kBuiltInTrackCatalogVersion);
  // Being equal to the built-in version is enough to be written into an empty cache, but not to
  // win over the built-in catalogue at launch. That is also why the status is upToDate and not an
  // update.
  EXPECT_FALSE(cachedTrackCatalogWins(*cachedMetadata()));
}

TEST_F(HttpTrackCatalogRefreshTest, OrphanedMetadataIsRepairedWithAnUnconditionalRequest) {
  seedCache(41);
  // Leaves the metadata, with its entity tag, without the catalogue it describes.
  std::filesystem::remove(store->directory() / TrackCatalogCacheStore::kCatalogFileName);
  server.set(kPath, catalogue(42));
  EXPECT_EQ(await(refresher->refreshIfDue()), 42);
  // Sending the tag could bring a 304 and leave the cache without a catalogue, so the request must
  // go out without it and fetch the full text.
  EXPECT_FALSE(lastEntityTag());
  EXPECT_TRUE(await(store->readStatus()).catalogFileExists);
}

TEST(HttpTrackCatalogClientTest, OnlyAnHttpsOriginOrLoopbackInTestsNamesTheCatalogue) {
  struct Case {
    const char* origin;
    std::optional<const char*> url;
  };
  // HTTPS is accepted with or without a port, and a closing slash does not double up in the
  // result. Plain HTTP passes for the loopback address but not for a named host. A path, a query
  // or a user name makes the origin unusable, so nothing beyond scheme, host and port can reach
  // the address.
  const Case cases[] = {
      {"https://catalog.example.org", "https://catalog.example.org/catalog/v1/track_catalog.json"},
      {"https://catalog.example.org:8443/", "https://catalog.example.org:8443/catalog/v1/track_catalog.json"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/catalog/v1/track_catalog.json"},
      {"http://catalog.example.org", std::nullopt},
      {"https://catalog.example.org/other", std::nullopt},
      {"https://catalog.example.org/?x=1", std::nullopt},
      {"https://user:pw@catalog.example.org", std::nullopt},
      {"ftp://catalog.example.org", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin);
    const auto url = HttpTrackCatalogClient::catalogUrlForOrigin(c.origin);
    // Once both are known to agree on having a value, the expected address can be dereferenced
    // whenever the client gave one.
    ASSERT_EQ(url.has_value(), c.url.has_value());
    if (url) EXPECT_EQ(url->toString().toStdString(), *c.url);
  }
}

}  // namespace
}  // namespace quorvane
