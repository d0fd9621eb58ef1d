/*
 * Checks how the loader chooses between a cached catalogue on disk and the built-in asset, and how
 * the result reaches the runtime registry. The loader asks the cache store for an entry, parses
 * its text and, when that fails, tries to clear the files and serves the asset instead. The
 * fixture watches the side effects of this path: log warnings, reported errors and events, and the
 * files left on disk. The observability backend is global, so it is installed before and removed
 * after a test. The last tests follow populateRuntimeTrackCatalog, which fills a registry that is
 * still empty.
 */
#include "core/features/tracks/data/shared_track_catalog.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <cstdlib>
#include <filesystem>

#include "core/features/tracks/data/track_catalog_text.h"
#include "core/platform/async/completer.h"
#include "core/platform/observability/app_observability.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_files.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::await;
using testing::writeFileText;

// A usable body with one venue that the built-in asset lacks, so the ids of the result show which
// source was served.
const std::string kCachedCatalog =
    R"({"catalogVersion":40,"schemaVersion":1,"tracks":[{"id":"cached-venue","name":"Cached","layouts":[)"
    R"({"id":"gp","isDefault":true,"startFinishLine":{"latitude":47.2,"longitude":8.6,"bearingDegrees":0,"widthMetres":20}}]}]})";

// QUORVANE_SOURCE_DIR must be set in the environment, because getenv gives null otherwise and a
// path cannot be built from null.
std::string fixtureAsset() {
  return (fs::path(std::getenv("QUORVANE_SOURCE_DIR")) / "tests/fixtures/track_catalog/synthetic_venues.json").string();
}

std::vector<std::string> selectionIds(const std::vector<TestTrackPtr>& tracks) {
  std::vector<std::string> ids;
  for (const auto& track : tracks) ids.push_back(track->selectionId());
  return ids;
}

// These must follow the order in which the loader returns the fixture's records, since the vectors
// are compared element by element.
const std::vector<std::string> kBuiltIn{"synthetic-ring/full", "synthetic-ring/club", "synthetic-kart/default-layout"};
const std::vector<std::string> kCached{"cached-venue/gp"};

struct NonFatal {
  std::string reason;
  std::optional<LogFields> parameters;
};

// Keeps what the code under test reports so that tests can compare it. For errors just the reason
// is stored; the exception and stack trace are dropped, as are custom keys and user ids.
class RecordingBackend final : public ObservabilityBackend {
 public:
  std::vector<std::string> errors;
  std::vector<NonFatal> events;

  QCoro::Task<void> setCustomKey(std::string, LogValue) override { co_return; }
  QCoro::Task<void> setTelemetryUserId(std::optional<std::string>) override { co_return; }
  QCoro::Task<void> logEvent(std::string name, std::optional<LogFields> parameters) override {
    events.push_back({std::move(name), std::move(parameters)});
    co_return;
  }
  QCoro::Task<void> recordError(std::exception_ptr, StackTrace, std::string reason) override {
    errors.push_back(std::move(reason));
    co_return;
  }
};

// Counts the loader's reads and can rewrite the metadata right after one, as a refresh would.
class WatchedStore final : public TrackCatalogCacheStore {
 public:
  using TrackCatalogCacheStore::TrackCatalogCacheStore;
  int reads = 0;
  // Stays set after use, so a second read through the same store would queue the write again.
  std::optional<std::pair<std::string, TrackCatalogCacheMetadata>> writeAfterRead;

  QCoro::Task<TrackCatalogCacheEntry> readEntryIfMetadataWins() override {
    ++reads;
    // The read is started here but awaited at the end, which gives it its place in the store's
    // queue ahead of the write below. The small lambda takes the write task as a parameter, so its
    // coroutine frame owns the task while it runs.
    auto reading = TrackCatalogCacheStore::readEntryIfMetadataWins();
    if (writeAfterRead) {
      // Queued behind the read, so it lands before the loader's clear.
      [](QCoro::Task<void> writing) -> QCoro::Task<void> { co_await std::move(writing); }(
          write(writeAfterRead->first, writeAfterRead->second));
    }
    co_return co_await std::move(reading);
  }
};

class SharedTrackCatalogTest : public ::testing::Test {
 protected:
  void SetUp() override { AppObservability::setBackend(backend_); }
  // The backend setting outlives the fixture; without the reset, later tests would still report
  // into this one's recorder.
  void TearDown() override { AppObservability::setBackend(nullptr); }

  fs::path folder() const { return TrackCatalogCacheStore::folderIn(home_.path()); }
  fs::path catalogFile() const { return folder() / TrackCatalogCacheStore::kCatalogFileName; }
  fs::path metadataFile() const { return folder() / TrackCatalogCacheStore::kMetadataFileName; }

  // The catalogue's records at one level since the mark.
  std::vector<DiagnosticLogEntry> catalogEntries(DiagnosticLogLevel level) {
    // Filters a snapshot of the visible log by scope and level, starting at the mark. With the
    // mark at its initial 0, the whole snapshot is searched.
    std::vector<DiagnosticLogEntry> out;
    const auto entries = logging_.log().visibleEntriesSnapshot();
    for (std::size_t i = mark_; i < entries.size(); ++i) {
      if (entries[i].scope == "track_catalog" && entries[i].level == level) out.push_back(entries[i]);
    }
    return out;
  }
  void markLog() { mark_ = logging_.log().visibleEntriesSnapshot().size(); }

  std::size_t mark_ = 0;

  testing::TempHome home_;
  testing::ScopedAppLogging logging_;
  std::shared_ptr<RecordingBackend> backend_ = std::make_shared<RecordingBackend>();
  // The initialiser calls folder(), which reads home_, so home_ has to be declared earlier.
  std::shared_ptr<WatchedStore> store_ = std::make_shared<WatchedStore>(folder());
};

// Two kinds of rejection are told apart. Metadata that does not win (version 38, schema 2, or a
// version written as 40.0) leaves the files alone and logs nothing. Winning metadata with an
// unusable or missing body costs a warning and both files.
TEST_F(SharedTrackCatalogTest, ServesTheCacheOnlyWhenItIsNewerAndUsable) {
  const std::string meta40 = R"({"catalogVersion":40,"schemaVersion":1})";
  struct Case {
    const char* name;
    std::optional<std::string> metadata;
    std::optional<std::string> body;
    std::vector<std::string> tracks;
    std::optional<std::string> warning;
    // Whether files that were written for the case should still be there after the load.
    bool filesKept;
  };
  // A hundred opened and closed brackets are well-formed JSON, so this body is refused for its
  // depth and not for its syntax.
  std::string deep(100, '[');
  deep += std::string(100, ']');
  const Case cases[] = {
      {"empty folder", std::nullopt, std::nullopt, kBuiltIn, std::nullopt, true},
      {"version 38", R"({"catalogVersion":38,"schemaVersion":1})", kCachedCatalog, kBuiltIn, std::nullopt, true},
      {"schema 2", R"({"catalogVersion":40,"schemaVersion":2})", kCachedCatalog, kBuiltIn, std::nullopt, true},
      {"version as a decimal", R"({"catalogVersion":40.0,"schemaVersion":1})", kCachedCatalog, kBuiltIn, std::nullopt,
       true},
      {"version 40", meta40, kCachedCatalog, kCached, std::nullopt, true},
      {"version 40, body not JSON", meta40, "<html>", kBuiltIn, "Cached catalog unusable; cleared, serving bundle",
       false},
      {"version 40, body not UTF-8", meta40, "{\"tracks\":[], \"x\":\"\xC3\x28\"}", kBuiltIn,
       "Cached catalog unusable; cleared, serving bundle", false},
      {"version 40, body nested too deep", meta40, "{\"tracks\":[],\"x\":" + deep + "}", kBuiltIn,
       "Cached catalog unusable; cleared, serving bundle", false},
      {"version 40, body not an object", meta40, "[]", kBuiltIn, "Cached catalog unusable; cleared, serving bundle",
       false},
      {"version 40, body missing", meta40, std::nullopt, kBuiltIn, "Catalog cache body missing; serving bundle", false},
  };
  for (const auto& c : cases) {
    // Files, recorded reports and the log mark are reset per case, so leftovers of one row cannot
    // satisfy or break the next.
    fs::remove_all(folder());
    if (c.metadata) writeFileText(metadataFile(), *c.metadata);
    if (c.body) writeFileText(catalogFile(), *c.body);
    backend_->errors.clear();
    backend_->events.clear();
    markLog();

    // A loader keeps its first successful result, so reusing one would answer later cases from
    // memory without looking at the disk.
    TrackCatalogLoader loader{AssetTrackCatalog(fixtureAsset())};
    loader.setCacheStore(store_);
    EXPECT_EQ(selectionIds(await(loader.loadTracks())), c.tracks) << c.name;

    const auto warnings = catalogEntries(DiagnosticLogLevel::Warning);
    if (c.warning) {
      // Stops the test here if there is no warning, as the next lines index the first element.
      ASSERT_EQ(warnings.size(), 1u) << c.name;
      EXPECT_EQ(warnings[0].message, *c.warning) << c.name;
      EXPECT_EQ(*warnings[0].fields->find("catalogVersion"), LogValue(40)) << c.name;
    } else {
      EXPECT_TRUE(warnings.empty()) << c.name;
    }
    // A missing body is warned about but not reported as an error; a body that is present and
    // cannot be used is both.
    const bool reported = c.warning && c.body;
    EXPECT_EQ(backend_->errors, reported ? std::vector<std::string>{"cache_expand_failed"} : std::vector<std::string>{})
        << c.name;
    if (reported) {
      ASSERT_EQ(backend_->events.size(), 1u);
      EXPECT_EQ(*backend_->events[0].parameters->find("stale_cache_cleared"), LogValue(true)) << c.name;
      EXPECT_EQ(*backend_->events[0].parameters->find("scope"), LogValue("track_catalog")) << c.name;
    }
    // A file is expected when the case wrote it and the load kept it. With the body missing, the
    // metadata is removed too, so the next load does not meet the same winning metadata again.
    EXPECT_EQ(fs::exists(metadataFile()), c.metadata.has_value() && c.filesKept) << c.name;
    EXPECT_EQ(fs::exists(catalogFile()), c.body.has_value() && c.filesKept) << c.name;
  }
}

TEST_F(SharedTrackCatalogTest, AnOversizedCachedBodyIsClearedAndTheBuiltInServed) {
  writeFileText(metadataFile(), R"({"catalogVersion":40,"schemaVersion":1})");
  writeFileText(catalogFile(), kCachedCatalog);
  // Growing the file pads it with zero bytes to one byte past the limit.
  fs::resize_file(catalogFile(), kTrackCatalogMaxBytes + 1);
  TrackCatalogLoader loader{AssetTrackCatalog(fixtureAsset())};
  loader.setCacheStore(store_);
  EXPECT_EQ(selectionIds(await(loader.loadTracks())), kBuiltIn);
  EXPECT_EQ(backend_->errors, std::vector<std::string>{"cache_expand_failed"});
  EXPECT_FALSE(fs::exists(catalogFile()));
}

// Plays out a race. The loader reads the broken version 40 text, then a write stores version 41,
// and then the loader's parse fails. Its clear must notice the changed metadata and leave the new
// copy in place. This load still serves the built-in tracks, because the text it holds is the
// broken one.
TEST_F(SharedTrackCatalogTest, ACopyWrittenAfterTheReadSurvivesTheFailedParse) {
  writeFileText(metadataFile(), R"({"catalogVersion":40,"schemaVersion":1})");
  writeFileText(catalogFile(), "not json");
  // The body still says version 40 inside while the metadata says 41; the store writes both as
  // given, and the checks below rely on 41 to recognise the new copy.
  store_->writeAfterRead.emplace(kCachedCatalog, TrackCatalogCacheMetadata{41, 1, "\"new\"", std::nullopt});
  TrackCatalogLoader loader{AssetTrackCatalog(fixtureAsset())};
  loader.setCacheStore(store_);
  EXPECT_EQ(selectionIds(await(loader.loadTracks())), kBuiltIn);

  const auto warnings = catalogEntries(DiagnosticLogLevel::Warning);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].message, "Stale catalog parse failed after cache replacement; serving bundle");
  ASSERT_EQ(backend_->events.size(), 1u);
  // False records that the clear was declined, unlike the unusable bodies in the table test above.
  EXPECT_EQ(*backend_->events[0].parameters->find("stale_cache_cleared"), LogValue(false));
  EXPECT_EQ(testing::readFileText(catalogFile()), kCachedCatalog);
  EXPECT_EQ(await(store_->readStatus()).metadata->catalogVersion, 41);
}

TEST_F(SharedTrackCatalogTest, ConcurrentFirstCallsShareOneReadAndTheResultIsKept) {
  writeFileText(metadataFile(), R"({"catalogVersion":40,"schemaVersion":1})");
  writeFileText(catalogFile(), kCachedCatalog);
  TrackCatalogLoader loader{AssetTrackCatalog(fixtureAsset())};
  loader.setCacheStore(store_);
  // Both calls start before either is awaited; awaiting the first at once would test the kept
  // result instead of the sharing of a load in progress.
  auto first = loader.loadSnapshot();
  auto second = loader.loadSnapshot();
  const auto a = await(std::move(first));
  const auto b = await(std::move(second));
  EXPECT_EQ(store_->reads, 1);
  EXPECT_EQ(selectionIds(a.tracks), kCached);
  ASSERT_EQ(b.tracks.size(), 1u);
  EXPECT_EQ(a.tracks[0], b.tracks[0]);  // the same records, not a second parse

  // A third call after completion is answered from the kept result, so the read count stays at 1.
  EXPECT_EQ(selectionIds(await(loader.loadTracks())), kCached);
  EXPECT_EQ(store_->reads, 1);
}

TEST_F(SharedTrackCatalogTest, AFailingBuiltInCatalogueIsNotRememberedAndLeavesTheRegistryEmpty) {
  const fs::path asset = home_.path() / "asset.json";
  // Valid JSON, but an array at the top where an object is needed, which gives a format error.
  writeFileText(asset, R"([{"id":"x"}])");
  TrackCatalogLoader loader{AssetTrackCatalog(asset.string())};
  auto registry = std::make_shared<RuntimeTrackCatalog>();
  QSignalSpy changes(registry.get(), &RuntimeTrackCatalog::changes);

  // A direct load passes the exception on, while populateRuntimeTrackCatalog turns the same
  // failure into a warning and leaves the registry untouched. Since the log mark is still 0, the
  // single warning found below covers both calls.
  EXPECT_THROW(await(loader.loadTracks()), TrackCatalogFormatError);
  await(populateRuntimeTrackCatalog(loader, registry));
  EXPECT_TRUE(registry->tracks().empty());
  EXPECT_EQ(changes.count(), 0);
  const auto warnings = catalogEntries(DiagnosticLogLevel::Warning);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].message, "Track catalogue load failed; layouts are named from sessions alone.");
  EXPECT_EQ(*warnings[0].fields->find("errorType"), LogValue("TrackCatalogFormatError"));

  // The same loader is used again after the asset is repaired, which shows that the failure was
  // not kept as its result.
  writeFileText(asset, testing::readFileText(fixtureAsset()));
  await(populateRuntimeTrackCatalog(loader, registry));
  EXPECT_EQ(selectionIds(registry->tracks()), kBuiltIn);
  EXPECT_EQ(changes.count(), 1);
  // One successful fill gives revision 1, so the failed attempt before it did not count.
  EXPECT_EQ(registry->revision(), 1);
}

TEST_F(SharedTrackCatalogTest, TheStartUpFillLeavesARegistryFilledMeanwhileAlone) {
  TrackCatalogLoader loader{AssetTrackCatalog(fixtureAsset())};
  auto registry = std::make_shared<RuntimeTrackCatalog>();
  const auto cached = trackCatalogFromText(kCachedCatalog).tracks;
  // Stands for another source that filled the registry before the start-up load finished its work.
  registry->replaceTracks(cached);
  await(populateRuntimeTrackCatalog(loader, registry));
  EXPECT_EQ(selectionIds(registry->tracks()), kCached);
  // A second replacement would have raised this to 2, even with equal records.
  EXPECT_EQ(registry->revision(), 1);
}

}  // namespace
}  // namespace quorvane
