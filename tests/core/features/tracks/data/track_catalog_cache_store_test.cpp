/*
 * Exercises the on-disk cache of the catalogue: a JSON body and a small metadata file that
 * describes it. The first tests cover the metadata's text form and its comparison, on which the
 * store's guarded clears depend. The rest drive the store through reading, writing and clearing in
 * a temporary home. Metadata is judged before the body is read, writes leave no temporary file
 * behind, and operations wait in a queue that survives a failure.
 */
#include "core/features/tracks/data/track_catalog_cache_store.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/features/tracks/data/track_catalog_text.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_files.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::await;
using testing::readFileText;
using testing::writeFileText;

// Metadata with neither tag nor fetch time, which is enough where version and schema decide.
TrackCatalogCacheMetadata metadata(std::int64_t version, std::int64_t schema = 1) {
  return TrackCatalogCacheMetadata{version, schema, std::nullopt, std::nullopt};
}

// Both versions are required and must be JSON integers: 40.0, "40" or a missing schemaVersion void
// the whole record. A bad etag or fetchedAt loses just that field, so a numeric tag still leaves
// version 40 readable.
TEST(TrackCatalogCacheMetadataTest, ReadsOnlyIntegerVersionsAndDropsUnreadableOptionalFields) {
  struct Case {
    const char* text;
    bool present;
    bool hasEtag;
    bool hasFetchedAt;
  };
  const Case cases[] = {
      {R"({"catalogVersion":40,"schemaVersion":1,"etag":"\"abc\"","fetchedAt":"2026-12-01T10:00:00.000"})", true, true,
       true},
      {R"({"catalogVersion":40,"schemaVersion":1,"etag":7,"fetchedAt":"yesterday"})", true, false, false},
      {R"({"catalogVersion":40.0,"schemaVersion":1})", false, false, false},
      {R"({"catalogVersion":"40","schemaVersion":1})", false, false, false},
      {R"({"catalogVersion":40})", false, false, false},
      {R"([40,1])", false, false, false},
      {R"({"catalogVersion":40,"schemaVersion":1)", false, false, false},
      {"", false, false, false},
  };
  for (const auto& c : cases) {
    const auto read = trackCatalogCacheMetadataFromJson(c.text);
    ASSERT_EQ(read.has_value(), c.present) << c.text;
    // Rows that expect nothing end here, as there is no value to look into.
    if (!read) continue;
    EXPECT_EQ(read->catalogVersion, 40) << c.text;
    EXPECT_EQ(read->etag.has_value(), c.hasEtag) << c.text;
    EXPECT_EQ(read->fetchedAt.has_value(), c.hasFetchedAt) << c.text;
  }
}

TEST(TrackCatalogCacheMetadataTest, WritesCompactKeysInOrderAndReadsBackTheSame) {
  // The 250 milliseconds and 125 microseconds are written as one fraction, .250125, so the time
  // survives the round trip in full.
  TrackCatalogCacheMetadata full{41, 1, "W/\"e1\"", DateTime::local(2026, 12, 1, 10, 5, 7, 250, 125)};
  EXPECT_EQ(trackCatalogCacheMetadataToJson(full),
            R"({"catalogVersion":41,"schemaVersion":1,"etag":"W/\"e1\"","fetchedAt":"2026-12-01T10:05:07.250125"})");
  // Absent optional fields are left out of the text and not written as null.
  EXPECT_EQ(trackCatalogCacheMetadataToJson(metadata(39)), R"({"catalogVersion":39,"schemaVersion":1})");
  EXPECT_TRUE(isSameTrackCatalogCacheMetadata(trackCatalogCacheMetadataFromJson(trackCatalogCacheMetadataToJson(full)),
                                              full));

  // The variants show that equality covers tag, time and schema as well as the version: a shift of
  // 1 millisecond is enough to differ. A clear based on this comparison therefore spares a copy
  // that shares the version but came from another fetch.
  auto otherTag = full;
  otherTag.etag = std::nullopt;
  auto otherTime = full;
  otherTime.fetchedAt = full.fetchedAt->plusMilliseconds(1);
  auto utcTime = full;
  utcTime.fetchedAt = full.fetchedAt->toUtc();  // the same instant, but not both local
  for (const auto& other : {otherTag, otherTime, utcTime, metadata(41), metadata(41, 2)}) {
    EXPECT_FALSE(isSameTrackCatalogCacheMetadata(full, other));
  }
  // Absent metadata does not equal present metadata.
  EXPECT_FALSE(isSameTrackCatalogCacheMetadata(std::nullopt, full));
}

// The names are spelled out here instead of taken from the store's constants, so a changed file
// name fails these tests; caches already on disk would no longer be found under it.
class TrackCatalogCacheStoreTest : public ::testing::Test {
 protected:
  fs::path folder() const { return home_.path() / "track_catalog"; }
  fs::path catalogFile() const { return folder() / "track_catalog.json"; }
  fs::path metadataFile() const { return folder() / "track_catalog_meta.json"; }
  void putMetadata(const std::string& text) { writeFileText(metadataFile(), text); }
  void putCatalog(const std::string& text) { writeFileText(catalogFile(), text); }

  testing::TempHome home_;
  // Built from home_'s path, so it must stay declared after home_.
  TrackCatalogCacheStore store_{TrackCatalogCacheStore::folderIn(home_.path())};
};

TEST_F(TrackCatalogCacheStoreTest, AnEmptyFolderHoldsNothing) {
  const auto status = await(store_.readStatus());
  EXPECT_FALSE(status.metadata.has_value());
  EXPECT_FALSE(status.catalogFileExists);
  const auto entry = await(store_.readEntryIfMetadataWins());
  EXPECT_FALSE(entry.metadata.has_value());
  EXPECT_FALSE(entry.text.has_value());
}

// Version 39 wins and 38 does not, while schema 0 is accepted and 2 refused at version 40. The
// metadata is returned in either case; just the text is withheld.
TEST_F(TrackCatalogCacheStoreTest, TheTextIsReadOnlyWhenTheMetadataWins) {
  struct Case {
    std::int64_t version;
    std::int64_t schema;
    bool textRead;
  };
  for (const Case c : {Case{39, 1, true}, Case{38, 1, false}, Case{40, 2, false}, Case{40, 0, true}}) {
    putCatalog("cached text");
    putMetadata(trackCatalogCacheMetadataToJson(metadata(c.version, c.schema)));
    const auto entry = await(store_.readEntryIfMetadataWins());
    ASSERT_TRUE(entry.metadata.has_value());
    EXPECT_EQ(entry.metadata->catalogVersion, c.version);
    EXPECT_EQ(entry.text.has_value(), c.textRead) << c.version << "/" << c.schema;
  }
  // Winning metadata without its file, and a file too large to be a catalogue.
  fs::remove(catalogFile());
  putMetadata(trackCatalogCacheMetadataToJson(metadata(40)));
  auto entry = await(store_.readEntryIfMetadataWins());
  EXPECT_FALSE(entry.text.has_value());
  // Missing and oversized both leave the text empty, and this flag is what tells them apart.
  EXPECT_FALSE(entry.textTooLarge);
  // The comma expression creates the empty file first, because resize_file fails on a path that
  // does not exist.
  fs::resize_file((putCatalog(""), catalogFile()), kTrackCatalogMaxBytes + 1);
  entry = await(store_.readEntryIfMetadataWins());
  EXPECT_FALSE(entry.text.has_value());
  EXPECT_TRUE(entry.textTooLarge);
}

TEST_F(TrackCatalogCacheStoreTest, WritesBothFilesOverALeftoverTemporaryFile) {
  // A write must replace such a leftover and rename it away, or a single interrupted write would
  // stand in the way of later ones.
  writeFileText(catalogFile().string() + ".tmp", "half a catalogue from an interrupted write");
  TrackCatalogCacheMetadata written{40, 1, "\"e\"", DateTime::local(2026, 12, 16, 9, 0, 0, 1)};
  await(store_.write("{\"tracks\":[]}", written));
  EXPECT_EQ(readFileText(catalogFile()), "{\"tracks\":[]}");
  EXPECT_FALSE(fs::exists(catalogFile().string() + ".tmp"));
  const auto status = await(store_.readStatus());
  EXPECT_TRUE(status.catalogFileExists);
  EXPECT_TRUE(isSameTrackCatalogCacheMetadata(status.metadata, written));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder())) names.push_back(entry.path().filename().string());
  // Directory iteration has no set order, so the names are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"track_catalog.json", "track_catalog_meta.json"}));
}

// The two clears differ when no metadata is on disk: clearIfMetadataMatches needs a match and
// declines, while clearUnlessMetadataReplaced finds no replacement and removes the body. With
// metadata present, both clear on equality and decline on a difference.
TEST_F(TrackCatalogCacheStoreTest, ClearsCompareTheMetadataFirst) {
  const auto current = metadata(40);
  const auto other = metadata(41);
  struct Case {
    const char* name;
    bool metadataOnDisk;
    bool ifMatches;  // clearIfMetadataMatches, else clearUnlessMetadataReplaced
    TrackCatalogCacheMetadata expected;
    bool cleared;
  };
  const Case cases[] = {
      {"matches, same", true, true, current, true},
      {"matches, other", true, true, other, false},
      {"matches, none on disk", false, true, current, false},
      {"unless replaced, same", true, false, current, true},
      {"unless replaced, replaced", true, false, other, false},
      {"unless replaced, none on disk", false, false, current, true},
  };
  for (const auto& c : cases) {
    putCatalog("text");
    // Removes the previous row's metadata; the call does not fail when the file is already gone.
    fs::remove(metadataFile());
    if (c.metadataOnDisk) putMetadata(trackCatalogCacheMetadataToJson(current));
    const bool cleared =
        c.ifMatches ? await(store_.clearIfMetadataMatches(c.expected)) : await(store_.clearUnlessMetadataReplaced(c.expected));
    EXPECT_EQ(cleared, c.cleared) << c.name;
    EXPECT_EQ(fs::exists(catalogFile()), !c.cleared) << c.name;
    // The file can remain only where the row wrote it and the clear was declined.
    EXPECT_EQ(fs::exists(metadataFile()), c.metadataOnDisk && !c.cleared) << c.name;
  }
}

TEST_F(TrackCatalogCacheStoreTest, OperationsQueuedBehindAFailedWriteStillRun) {
  // An empty folder where the catalogue file belongs fails the first write at its rename; the
  // clear queued behind it removes that folder, so the write after it succeeds.
  fs::create_directories(catalogFile());
  // All three operations are started before the first is awaited, so they queue up in this order
  // and the later ones have to get past the failure.
  auto failing = store_.write("first", metadata(40));
  auto clearing = store_.clearUnlessMetadataReplaced(metadata(40));
  auto second = store_.write("second", metadata(41));
  EXPECT_ANY_THROW(await(std::move(failing)));
  // The clear expects version 40, the same as the failed write's. It goes ahead whether that write
  // left no metadata or its own, so the result does not hang on how far the write got.
  EXPECT_TRUE(await(std::move(clearing)));
  await(std::move(second));
  EXPECT_EQ(readFileText(catalogFile()), "second");
  EXPECT_EQ(await(store_.readStatus()).metadata->catalogVersion, 41);
}

}  // namespace
}  // namespace quorvane
