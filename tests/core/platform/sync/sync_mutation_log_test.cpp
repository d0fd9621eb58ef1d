/*
 * Exercises a log that notes which ids were upserted or deleted and which fields were edited,
 * along with its JSON form and its stored form. The record functions take a log and return a log,
 * so the tests chain them and can branch twice from one state. An id is dirty or has a tombstone,
 * not both, and a base belongs to a dirty id. The plain tests cover recording and JSON; the
 * fixture tests save and load through an in-memory preferences store.
 */
#include "core/platform/sync/sync_mutation_log.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/platform/json/json_text.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::sync {
namespace {

using Upserts = std::vector<std::pair<std::string, std::optional<Json>>>;

// The 250 ms are there to show up in the JSON form: this instant is written as 1772443800250,
// milliseconds since the epoch.
const DateTime kMonday = DateTime::utc(2026, 3, 2, 9, 30, 0, 250);
const DateTime kTuesday = DateTime::utc(2026, 3, 3, 9, 30);

Json parsed(const char* text) { return *parseJsonText(text); }

// A missing field set or name gives a default LogValue, so a comparison with the expected value
// fails instead of reading through null.
LogValue fieldOf(const DiagnosticLogEntry& entry, const char* name) {
  const LogValue* value = entry.fields ? entry.fields->find(name) : nullptr;
  return value ? *value : LogValue();
}

TEST(SyncMutationLogTest, RecordingKeepsDirtyAndDeletedApartAndTheFirstBase) {
  auto log = SyncMutationLog::empty();
  log = SyncMutationLog::recordUpserts(log, {{"b", parsed(R"({"v":1})")}, {"a", std::nullopt}});
  // b is already dirty, so v 2 leaves its base alone, and c joins at the end: ids keep the order
  // of first recording, b, a, c.
  log = SyncMutationLog::recordUpserts(log, {{"b", parsed(R"({"v":2})")}, {"c", parsed(R"({"v":3})")}});
  EXPECT_EQ(log->dirty(), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(log->bases().at("b"), parsed(R"({"v":1})"));  // the first base stays
  EXPECT_FALSE(log->bases().contains("a"));

  // Upsert, then delete: a tombstone, no dirty entry, no base.
  auto deleted = SyncMutationLog::recordDeletes(log, {"b"}, kMonday);
  EXPECT_EQ(deleted->dirty(), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(deleted->deleted().at("b"), kMonday);
  EXPECT_FALSE(deleted->bases().contains("b"));

  // Delete, then upsert: dirty again, the tombstone gone, the new base taken.
  auto revived = SyncMutationLog::recordUpserts(deleted, {{"b", parsed(R"({"v":9})")}});
  EXPECT_TRUE(revived->isDirty("b"));
  EXPECT_TRUE(revived->deleted().empty());
  // The delete threw away the base v 1, so the revived id starts over with the value given now.
  EXPECT_EQ(revived->bases().at("b"), parsed(R"({"v":9})"));

  // A later delete replaces an older tombstone.
  auto again = SyncMutationLog::recordDeletes(deleted, {"b"}, kTuesday);
  EXPECT_EQ(again->deleted().at("b"), kTuesday);
}

TEST(SyncMutationLogTest, NothingToRecordGivesBackTheSameLog) {
  auto log = SyncMutationLog::recordFieldEdits(SyncMutationLog::empty(), {"units", "theme"});
  EXPECT_EQ(SyncMutationLog::recordUpserts(log, {}), log);
  EXPECT_EQ(SyncMutationLog::recordDeletes(log, {}, kMonday), log);
  EXPECT_EQ(SyncMutationLog::recordFieldEdits(log, {"theme", "units"}), log);
  EXPECT_EQ(SyncMutationLog::recordFieldEdits(log, {}), log);
  auto more = SyncMutationLog::recordFieldEdits(log, {"theme", "language"});
  EXPECT_NE(more, log);
  EXPECT_EQ(more->fields(), (std::vector<std::string>{"units", "theme", "language"}));
}

TEST(SyncMutationLogTest, JsonFormSortsAndLeavesOutEmptyFieldsAndBases) {
  auto log = SyncMutationLog::recordUpserts(SyncMutationLog::empty(), {{"z", std::nullopt}, {"B", std::nullopt}});
  log = SyncMutationLog::recordDeletes(log, {"gone"}, kMonday);
  EXPECT_EQ(jsonCompactText(log->toJson()), R"({"dirty":["B","z"],"deleted":{"gone":1772443800250}})");

  auto full = SyncMutationLog::recordFieldEdits(log, {"units", "Theme"});
  full = SyncMutationLog::recordUpserts(full, {{"a", parsed(R"({"name":"x"})")}});
  // The ids were recorded as z, B, a. Sorting is case-sensitive, capitals first, which puts B
  // before a; ignoring case would give a, B, z.
  EXPECT_EQ(jsonCompactText(full->toJson()),
            R"({"dirty":["B","a","z"],"deleted":{"gone":1772443800250},"fields":["Theme","units"],)"
            R"("bases":{"a":{"name":"x"}}})");
  EXPECT_EQ(jsonCompactText(SyncMutationLog::empty()->toJson()), R"({"dirty":[],"deleted":{}})");

  // The form reads back as the same log.
  auto back = SyncMutationLog::fromJson(full->toJson());
  // Compared as JSON, since in memory full lists its ids in recording order while the text it is
  // read from is sorted.
  EXPECT_EQ(back->toJson(), full->toJson());
  EXPECT_EQ(back->deleted().at("gone"), kMonday);
}

TEST(SyncMutationLogTest, ReadingSkipsMalformedEntriesOneByOne) {
  // Must be in place before the loop, as the warning checked at the end is raised inside it.
  testing::ScopedAppLogging logging;
  struct Case {
    const char* json;
    const char* expected;  // the log read, in its JSON form
  };
  // Among the times, 1e3 is refused for its notation although its value is whole. The edge,
  // -8640000000000000 ms, lies 100,000,000 days before the epoch and is still accepted;
  // 8640000000000001 is one past the same distance after it and is skipped.
  const Case cases[] = {
      {R"([1,2])", R"({"dirty":[],"deleted":{}})"},
      {R"("text")", R"({"dirty":[],"deleted":{}})"},
      {R"({"dirty":"a","deleted":[],"fields":{"x":1}})", R"({"dirty":[],"deleted":{}})"},
      {R"({"dirty":["a",1,null,"b"],"fields":["f",true]})", R"({"dirty":["a","b"],"deleted":{},"fields":["f"]})"},
      // Times written as decimals or text are skipped; the others survive.
      {R"({"deleted":{"a":1.5,"b":"12","c":12,"d":1e3}})", R"({"dirty":[],"deleted":{"c":12}})"},
      // A tombstone of a dirty id and a base of an id that is not dirty are dropped; bases must be objects.
      {R"({"dirty":["a","b"],"deleted":{"a":5,"c":6},"bases":{"a":{"v":1},"b":[1],"c":{"v":3}}})",
       R"({"dirty":["a","b"],"deleted":{"c":6},"bases":{"a":{"v":1}}})"},
      // Times beyond the range of instants are skipped like any malformed entry.
      {R"({"deleted":{"far":8640000000000001,"edge":-8640000000000000,"ok":0}})",
       R"({"dirty":[],"deleted":{"edge":-8640000000000000,"ok":0}})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(jsonCompactText(SyncMutationLog::fromJson(parsed(c.json))->toJson()), c.expected) << c.json;
  }
  // One record over the whole table: times of the wrong type are dropped without this message.
  const auto warned = logging.recordsOf("sync_mutation_log", "Skipped a tombstone whose time is out of range");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(fieldOf(warned[0], "key"), LogValue("far")) << warned[0].toJsonLine();
}

class SyncMutationLogStoreTest : public ::testing::Test {
 protected:
  // Has to be declared before store, because members are initialized in declaration order and
  // store takes this pointer.
  std::shared_ptr<InMemoryPreferencesStore> preferences = std::make_shared<InMemoryPreferencesStore>();
  SyncMutationLogStore store{preferences, "videoLayouts.sync.mutationLog"};
};

TEST_F(SyncMutationLogStoreTest, SavesLoadsAndAnswersTheSameLogWhileTheTextIsUnchanged) {
  EXPECT_EQ(store.load(), SyncMutationLog::empty());
  auto log = SyncMutationLog::recordFieldEdits(SyncMutationLog::empty(), {"name"});
  ASSERT_TRUE(store.save(*log));
  auto first = store.load();
  EXPECT_EQ(first->fields(), (std::vector<std::string>{"name"}));
  // The same handle again, so an unchanged text is not turned into a second log.
  EXPECT_EQ(store.load(), first);

  auto next = SyncMutationLog::recordDeletes(first, {"p1"}, kMonday);
  ASSERT_TRUE(store.save(*next));
  auto second = store.load();
  EXPECT_NE(second, first);
  EXPECT_EQ(second->deleted().size(), 1u);

  ASSERT_TRUE(store.clear());
  EXPECT_FALSE(preferences->contains(store.key()));
  EXPECT_EQ(store.load(), SyncMutationLog::empty());
}

TEST_F(SyncMutationLogStoreTest, ALogOfOnlyBasesCountsAsEmptyAndSavingItRemovesTheKey) {
  auto log = SyncMutationLog::recordUpserts(SyncMutationLog::empty(), {{"p", parsed(R"({"v":1})")}});
  // Fills the key first; otherwise its absence below would not prove a removal.
  ASSERT_TRUE(store.save(*log));
  ASSERT_TRUE(preferences->contains(store.key()));
  // Only a decoded log can hold bases without dirty ids; its file form reads back the same way.
  auto onlyBases = SyncMutationLog::fromJson(parsed(R"({"bases":{"p":{"v":1}}})"));
  EXPECT_TRUE(onlyBases->isEmpty());
  ASSERT_TRUE(store.save(*onlyBases));
  EXPECT_FALSE(preferences->contains(store.key()));
}

TEST_F(SyncMutationLogStoreTest, TextThatIsNotJsonReadsAsEmptyAndStaysStored) {
  testing::ScopedAppLogging logging;
  preferences->setString(store.key(), "{\"dirty\":[\"secret-id\"");
  EXPECT_EQ(store.load(), SyncMutationLog::empty());
  EXPECT_EQ(preferences->getString(store.key()), "{\"dirty\":[\"secret-id\"");
  const auto warned =
      logging.recordsOf("sync_mutation_log", "Stored sync mutation log is not JSON; reading it as empty");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(fieldOf(warned[0], "key"), LogValue("videoLayouts.sync.mutationLog")) << warned[0].toJsonLine();
  // Counts the characters of the stored text: 10 up to and including the bracket, then 11 for the
  // quoted id.
  EXPECT_EQ(fieldOf(warned[0], "length"), LogValue(std::int64_t{21}));
  // The warning may carry the key and the length but no piece of the text, which holds ids.
  EXPECT_EQ(warned[0].toJsonLine().find("secret-id"), std::string::npos);

  // An empty string is nothing stored, and a JSON value that is not an object is the empty log.
  preferences->setString(store.key(), "");
  EXPECT_EQ(store.load(), SyncMutationLog::empty());
  preferences->setString(store.key(), "[]");
  EXPECT_TRUE(store.load()->isEmpty());
}

}  // namespace
}  // namespace quorvane::sync
