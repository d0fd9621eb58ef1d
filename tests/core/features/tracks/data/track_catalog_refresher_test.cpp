/*
 * Drives the catalogue refresher through its decisions: whether a check is due, what the server's
 * answer means, and whether the cache is rewritten. A scripted client stands in for the network,
 * while the store, preferences, clock and log records come from the shared fixture. A test seeds
 * the cache if it needs one, queues an answer, runs a refresh to its end, then looks at the
 * status, the stored check time, the cached metadata and the log. The answer has to be queued
 * before the refresh, because the client takes it during the call.
 */
#include "core/features/tracks/data/track_catalog_refresher.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

#include "core/platform/observability/app_observability.h"
#include "tests/support/track_catalog_refresh_fixture.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
using testing::await;
using Status = TrackCatalogRefreshStatus;

// Schema version 1 is the one the refresher accepts; the tests pass 2 to get a catalogue it must
// refuse.
std::string catalogText(std::int64_t catalogVersion, std::int64_t schemaVersion = 1) {
  return testing::downloadedCatalogText(catalogVersion, schemaVersion);
}

// Answers from a queue and remembers the entity tag of every request.
class ScriptedClient final : public IoRemoteTrackCatalogClient {
 public:
  std::deque<RemoteTrackCatalogResult> answers;
  std::vector<std::optional<std::string>> requests;

  // The request is recorded before the answer is chosen, so the tests can count requests even when
  // nothing was queued. With an empty queue the caller gets a default-constructed result.
  QCoro::Task<RemoteTrackCatalogResult> fetch(std::optional<std::string> entityTag) override {
    requests.push_back(std::move(entityTag));
    RemoteTrackCatalogResult answer;
    if (!answers.empty()) {
      answer = answers.front();
      answers.pop_front();
    }
    co_return answer;
  }
};

// Carries a tag unless told otherwise. The quotes belong to the entity tag itself and are part of
// what gets stored.
RemoteTrackCatalogResult ok(std::string body, std::optional<std::string> etag = "\"v\"") {
  return {RemoteTrackCatalogStatus::success, std::move(body), std::move(etag), std::nullopt};
}

class TrackCatalogRefresherTest : public testing::TrackCatalogRefreshFixture {
 protected:
  // Declared before the refresher, because members are initialised in declaration order and the
  // refresher is handed this pointer.
  std::shared_ptr<ScriptedClient> client = std::make_shared<ScriptedClient>();
  TrackCatalogRefresher refresher{store, client, preferences, clock};

  // Waits for the coroutine to finish, so the assertions after it see the final cache and
  // preferences.
  TrackCatalogRefreshResult refresh() { return await(refresher.refreshResultIfDue()); }
};

// The wait between checks lies between 23 and 25 hours. A stored time ahead of the clock also
// counts as due; otherwise a clock set back would hold off checks until it caught up.
TEST_F(TrackCatalogRefresherTest, DueCheckFollowsTheStoredTimeAndAClockSetBack) {
  struct Case {
    const char* name;
    std::optional<std::chrono::milliseconds> storedAgo;
    bool requested;
  };
  const Case cases[] = {{"never checked", std::nullopt, true},
                        {"23 hours ago", 23h, false},
                        {"25 hours ago", 25h, true},
                        {"in the future", -1h, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // New preferences, client and refresher for each case, so neither a stored time nor a recent
    // attempt carries over into the next one.
    auto prefs = std::make_shared<InMemoryPreferencesStore>();
    auto scripted = std::make_shared<ScriptedClient>();
    scripted->answers.push_back({RemoteTrackCatalogStatus::notModified});
    // A case without a stored time leaves the key unset. The negative hour is subtracted, so -1h
    // stores a time 3,600,000 ms ahead of now.
    if (c.storedAgo) prefs->setInt(TrackCatalogRefresher::kLastCheckedAtKey, clock->nowMs() - c.storedAgo->count());
    TrackCatalogRefresher fresh{store, scripted, prefs, clock};
    const auto result = await(fresh.refreshResultIfDue());
    EXPECT_EQ(scripted->requests.size(), c.requested ? 1u : 0u);
    EXPECT_EQ(result.status, c.requested ? Status::upToDate : Status::notDue);
  }
}

TEST_F(TrackCatalogRefresherTest, AFirstCheckOverAnEmptyCacheSendsNoEntityTag) {
  client->answers.push_back({RemoteTrackCatalogStatus::notModified});
  refresh();
  ASSERT_EQ(client->requests.size(), 1u);
  // With nothing cached there is no tag to send.
  EXPECT_FALSE(client->requests[0]);
  // A "not modified" answer completes the check, so the time is stored although nothing was
  // written to the cache.
  EXPECT_EQ(lastChecked(), clock->nowMs());
}

TEST_F(TrackCatalogRefresherTest, ANetworkFailureLeavesTheCheckDueAndSpacesAttempts) {
  client->answers.push_back({RemoteTrackCatalogStatus::networkError});
  EXPECT_EQ(refresh().status, Status::failed);
  // A network failure stores no check time, so the long wait does not start. What holds back the
  // next request is a shorter spacing between attempts.
  EXPECT_FALSE(lastChecked());
  clock->advance(5min);
  EXPECT_EQ(refresh().status, Status::notDue);
  EXPECT_EQ(client->requests.size(), 1u);
  // 5 and 11 minutes make 16 since the failed attempt, which is past the spacing; 5 minutes alone
  // were not.
  clock->advance(11min);
  client->answers.push_back({RemoteTrackCatalogStatus::notModified});
  EXPECT_EQ(refresh().status, Status::upToDate);
  EXPECT_EQ(client->requests.size(), 2u);
}

TEST_F(TrackCatalogRefresherTest, AnswersThatEndTheCheckWithoutTouchingTheCache) {
  struct Case {
    const char* name;
    RemoteTrackCatalogResult answer;
    Status status;
    bool recorded;
    const char* message;
  };
  // Once the server has answered, the check counts as done even when the answer is a failure: 503,
  // an oversized body and an HTML page all store the time, unlike a network error.
  const Case cases[] = {
      {"304", {RemoteTrackCatalogStatus::notModified}, Status::upToDate, true, "Catalog check: not modified"},
      {"503", {RemoteTrackCatalogStatus::httpError, {}, std::nullopt, 503}, Status::failed, true,
       "Catalog check failed"},
      {"too large", {RemoteTrackCatalogStatus::tooLarge}, Status::failed, true, "Catalog check failed"},
      {"nothing published", {RemoteTrackCatalogStatus::notPublished}, Status::upToDate, true,
       "No track catalogue is published on this cloud; the built-in catalogue stays in use."},
      {"html page", ok("<html>Service unavailable</html>"), Status::failed, true, "Catalog check failed"},
      {"newer schema", ok(catalogText(50, 2)), Status::appUpdateRequired, true,
       "Catalog update skipped: unsupported schema"},
      {"same version", ok(catalogText(41), "\"new\""), Status::upToDate, true,
       "Catalog update skipped: not newer than cache"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One refresher serves the whole loop, so the state has to be reset for each case: without a
    // stored time the check is due, the cache is back at version 41, and 16 minutes step over the
    // attempt spacing.
    preferences->remove(TrackCatalogRefresher::kLastCheckedAtKey);
    seedCache(41);
    clock->advance(16min);
    client->answers.push_back(c.answer);
    // The log keeps growing over the loop and three cases share one message, so only the
    // difference is compared.
    const std::size_t before = records(c.message);
    EXPECT_EQ(refresh().status, c.status);
    EXPECT_EQ(lastChecked().has_value(), c.recorded);
    EXPECT_EQ(records(c.message), before + 1);
    ASSERT_TRUE(cachedMetadata());
    EXPECT_EQ(cachedMetadata()->catalogVersion, 41);
    // The "same version" case arrives with the tag "new", yet the cached tag stays, since a
    // download that is not newer writes nothing here.
    EXPECT_EQ(cachedMetadata()->etag, "\"cached\"");
  }
  const auto categories = logging.recordsOf("track_catalog", "Catalog check failed");
  // The three failures in the table, in its order: 503, too large, HTML page. The category field
  // tells them apart where the message does not.
  ASSERT_EQ(categories.size(), 3u);
  std::vector<LogValue> seen;
  for (const auto& entry : categories) seen.push_back(*entry.fields->find("category"));
  EXPECT_EQ(seen, (std::vector<LogValue>{LogValue("http_503"), LogValue("too_large"), LogValue("not_json")}));
  EXPECT_EQ(client->requests.back(), "\"cached\"");
  EXPECT_EQ(records("catalog_download_invalid"), 0u);  // an error page is not worth an error report
}

TEST_F(TrackCatalogRefresherTest, DownloadValidationCategories) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> category;
  };
  // The brackets balance, so this is well-formed JSON. It is refused for its depth alone and falls
  // into the same category as text that does not parse.
  const std::string deep = std::string(100, '[') + std::string(100, ']');
  // The cases go from the outside in: text, root, schema version, catalogue version, tracks, then
  // expanding the tracks. Numbers must be JSON integers, so the text "1" and the double 40.0 count
  // as missing.
  const Case cases[] = {
      {"html", "<html></html>", "not_json"},
      {"too deep", deep, "not_json"},
      {"array root", "[1]", "root_not_object"},
      {"schema as text", R"({"schemaVersion":"1"})", "schema_version_missing"},
      {"catalogue version 0", R"({"schemaVersion":1,"catalogVersion":0,"tracks":[{}]})", "catalog_version_missing"},
      {"catalogue version as double", R"({"schemaVersion":1,"catalogVersion":40.0,"tracks":[{}]})",
       "catalog_version_missing"},
      {"no tracks", R"({"schemaVersion":1,"catalogVersion":40,"tracks":[]})", "tracks_missing"},
      {"track without line", R"({"schemaVersion":1,"catalogVersion":40,"tracks":[{"id":"a"}]})", "expand_failed"},
      {"valid", catalogText(40), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(validateTrackCatalogDownload(c.text).failureCategory, c.category);
  }
  // A newer schema has its own flag, which lets the refresher ask for an app update where other
  // faults give a failed check.
  EXPECT_TRUE(validateTrackCatalogDownload(catalogText(40, 2)).unsupportedSchema);
}

TEST_F(TrackCatalogRefresherTest, AnInvalidCatalogueThatParsesIsReportedAndLeavesTheCache) {
  seedCache(41);
  // Unlike an HTML error page, this text is JSON with the right schema and a version of 0, so an
  // error report is expected.
  client->answers.push_back(ok(R"({"schemaVersion":1,"catalogVersion":0,"tracks":[]})"));
  EXPECT_EQ(refresh().status, Status::failed);
  EXPECT_EQ(records("catalog_download_invalid"), 1u);
  EXPECT_EQ(cachedMetadata()->catalogVersion, 41);
}

TEST_F(TrackCatalogRefresherTest, TheBuiltInVersionOverAnEmptyCacheIsWrittenButNotNewer) {
  client->answers.push_back(ok(catalogText(kBuiltInTrackCatalogVersion)));
  // A version equal to the built-in one fills the empty cache, but it does not win over the
  // built-in catalogue, so there is nothing new to activate and the status is upToDate.
  EXPECT_EQ(refresh().status, Status::upToDate);
  ASSERT_TRUE(cachedMetadata());
  EXPECT_EQ(cachedMetadata()->catalogVersion, kBuiltInTrackCatalogVersion);
  EXPECT_FALSE(cachedTrackCatalogWins(*cachedMetadata()));
}

TEST_F(TrackCatalogRefresherTest, ANewerCatalogueIsCachedWithItsTag) {
  seedCache(40);
  client->answers.push_back(ok(catalogText(41), "\"forty-one\""));
  // refreshIfDue gives the version that is ready for use, where refreshResultIfDue gives a status.
  EXPECT_EQ(await(refresher.refreshIfDue()), 41);
  EXPECT_EQ(client->requests.at(0), "\"cached\"");
  EXPECT_EQ(cachedMetadata()->catalogVersion, 41);
  EXPECT_EQ(cachedMetadata()->etag, "\"forty-one\"");
  EXPECT_EQ(records("Catalog update ready for same-launch activation"), 1u);
}

TEST_F(TrackCatalogRefresherTest, AnEntityTagWithControlBytesIsNeitherKeptNorSent) {
  // The line break makes the tag unusable. The catalogue is still accepted and cached; only its
  // tag is dropped.
  client->answers.push_back(ok(catalogText(41), "\"a\"\r\nx-injected: 1"));
  EXPECT_EQ(await(refresher.refreshIfDue()), 41);
  EXPECT_FALSE(cachedMetadata()->etag);
  // A weak tag is kept unchanged, with its W/ prefix. Bytes outside ASCII make a tag unusable just
  // as control bytes do.
  EXPECT_EQ(usableEntityTag("W/\"ok\""), "W/\"ok\"");
  EXPECT_FALSE(usableEntityTag("caf\xc3\xa9"));
}

TEST_F(TrackCatalogRefresherTest, OrphanedMetadataIsRepairedAndTheWholeCatalogueRequested) {
  seedCache(41);
  // Removes the catalogue file and leaves the metadata with its tag behind.
  std::filesystem::remove(store->directory() / TrackCatalogCacheStore::kCatalogFileName);
  client->answers.push_back(ok(catalogText(42)));
  EXPECT_EQ(await(refresher.refreshIfDue()), 42);
  // The cached tag must not be sent in this state: a "not modified" answer would leave the cache
  // without a body.
  EXPECT_FALSE(client->requests.at(0));
  EXPECT_EQ(records("Catalog metadata had no cache body; requesting a full repair"), 1u);
  const auto status = await(store->readStatus());
  EXPECT_TRUE(status.catalogFileExists);
  EXPECT_EQ(status.metadata->catalogVersion, 42);
}

}  // namespace
}  // namespace quorvane
