#include "core/platform/sync/sync_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/json/json_text.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::sync {
namespace {

Json parsed(const std::string& text) {
  auto json = parseJsonText(text);
  if (!json) throw std::runtime_error("bad fixture: " + text);
  return *json;
}

TEST(SyncJsonMergeTest, ThreeWayMergeFollowsTheRuleTable) {
  struct Case {
    const char* name;
    const char* base;
    const char* local;
    const char* remote;
    const char* merged;
    std::vector<std::string> conflicts;
  };
  const Case cases[] = {
      {"both sides agree", R"({"a":1})", R"({"a":2})", R"({"a":2})", R"({"a":2})", {}},
      {"only local changed", R"({"a":1,"b":1})", R"({"a":2,"b":1})", R"({"a":1,"b":1})", R"({"a":2,"b":1})", {}},
      {"only remote changed", R"({"a":1})", R"({"a":1})", R"({"a":3})", R"({"a":3})", {}},
      {"numbers compare by value", R"({"a":1})", R"({"a":1.0})", R"({"a":1})", R"({"a":1.0})", {}},
      {"both renamed", R"({"name":"A"})", R"({"name":"L"})", R"({"name":"R"})", R"({"name":"L"})", {"name"}},
      {"the worked example",
       R"({"id":"p","name":"A","widgets":[{"id":"w1","x":1},{"id":"w2","x":2}]})",
       R"({"id":"p","name":"A","widgets":[{"id":"w1","x":5},{"id":"w2","x":2}]})",
       R"({"id":"p","name":"B","widgets":[{"id":"w1","x":1},{"id":"w2","x":2},{"id":"w3","x":3}]})",
       R"({"id":"p","name":"B","widgets":[{"id":"w1","x":5},{"id":"w2","x":2},{"id":"w3","x":3}]})",
       {}},
      {"an element changed on both sides merges its fields, local winning a clash",
       R"({"w":[{"id":"1","x":1,"y":1}]})", R"({"w":[{"id":"1","x":2,"y":1}]})", R"({"w":[{"id":"1","x":3,"y":4}]})",
       R"({"w":[{"id":"1","x":2,"y":4}]})", {"w.1.x"}},
      {"local deleted an element the remote changed", R"({"w":[{"id":"1","x":1},{"id":"2"}]})",
       R"({"w":[{"id":"2"}]})", R"({"w":[{"id":"1","x":9},{"id":"2"}]})", R"({"w":[{"id":"2"},{"id":"1","x":9}]})", {}},
      {"an element removed on one side and unchanged on the other goes", R"({"w":[{"id":"1"},{"id":"2"}]})",
       R"({"w":[{"id":"1"},{"id":"2"}]})", R"({"w":[{"id":"2"}]})", R"({"w":[{"id":"2"}]})", {}},
      {"numeric ids and their paths", R"({"w":[{"id":7,"x":1}]})", R"({"w":[{"id":7,"x":2}]})",
       R"({"w":[{"id":7,"x":3}]})", R"({"w":[{"id":7,"x":2}]})", {"w.7.x"}},
      {"local removed an array the remote added to", R"({"w":[{"id":"1"}]})", R"({})",
       R"({"w":[{"id":"1"},{"id":"2"}]})", R"({"w":[{"id":"2"}]})", {}},
      {"local removed an array the remote only shrank", R"({"w":[{"id":"1"},{"id":"2"}]})", R"({})",
       R"({"w":[{"id":"1"}]})", R"({})", {}},
      {"remote removed an array in which local changed an element",
       R"({"w":[{"id":"1","x":1},{"id":"2","x":2}]})", R"({"w":[{"id":"1","x":5},{"id":"2","x":2}]})", R"({})",
       R"({"w":[{"id":"1","x":5}]})", {}},
      {"remote removed an array local only shrank", R"({"w":[{"id":"1"},{"id":"2"}]})", R"({"w":[{"id":"1"}]})",
       R"({})", R"({"w":[]})", {}},
      {"local removed a top-level object the remote changed", R"({"o":{"a":1,"b":2}})", R"({})",
       R"({"o":{"a":1,"b":3}})", R"({"o":{"b":3}})", {}},
      {"local removed a top-level object the remote changed to nothing new", R"({"o":{"a":1,"b":2}})", R"({})",
       R"({"o":{"a":1}})", R"({})", {}},
      {"below the top a changed object wins over its removal", R"({"n":{"o":{"a":1}}})", R"({"n":{}})",
       R"({"n":{"o":{"a":2}}})", R"({"n":{"o":{"a":2}}})", {}},
      {"a changed scalar wins over its removal", R"({"a":1,"b":1})", R"({"b":2})", R"({"a":2})", R"({"b":2,"a":2})",
       {}},
      {"a key added on both sides differently", R"({})", R"({"a":1})", R"({"a":2})", R"({"a":1})", {"a"}},
      {"nested objects merge key by key", R"({"s":{"c":"red","w":1}})", R"({"s":{"c":"blue","w":1}})",
       R"({"s":{"c":"red","w":2,"n":true}})", R"({"s":{"c":"blue","w":2,"n":true}})", {}},
      {"a clash inside a nested object", R"({"s":{"c":"red"}})", R"({"s":{"c":"blue"}})", R"({"s":{"c":"green"}})",
       R"({"s":{"c":"blue"}})", {"s.c"}},
      {"a base that is no object", R"({"s":3})", R"({"s":{"a":1}})", R"({"s":{"b":2}})", R"({"s":{"a":1,"b":2}})", {}},
      {"kinds that differ", R"({"a":1})", R"({"a":"x"})", R"({"a":[1]})", R"({"a":"x"})", {"a"}},
      {"elements without an id", R"({"widgets":[{"x":1}]})", R"({"widgets":[{"x":2}]})",
       R"({"widgets":[{"x":1},{"x":3}]})", R"({"widgets":[{"x":2}]})", {"widgets"}},
      {"a repeated id", R"({"w":[{"id":"1"}]})", R"({"w":[{"id":"1","x":1},{"id":"1","x":2}]})",
       R"({"w":[{"id":"1","y":1}]})", R"({"w":[{"id":"1","x":1},{"id":"1","x":2}]})", {"w"}},
      {"elements that are no objects", R"({"t":[1]})", R"({"t":[1,2]})", R"({"t":[1,3]})", R"({"t":[1,2]})", {"t"}},
      {"a null id", R"({"w":[]})", R"({"w":[{"id":null}]})", R"({"w":[{"id":"2"}]})", R"({"w":[{"id":null}]})", {"w"}},
      {"remote order kept when local did not reorder", R"({"w":[{"id":"1"},{"id":"2"}]})",
       R"({"w":[{"id":"1","x":1},{"id":"2"}]})", R"({"w":[{"id":"2"},{"id":"1"}]})",
       R"({"w":[{"id":"2"},{"id":"1","x":1}]})", {}},
      {"local order kept when local reordered", R"({"w":[{"id":"1"},{"id":"2"}]})",
       R"({"w":[{"id":"2"},{"id":"1"}]})", R"({"w":[{"id":"1"},{"id":"2"},{"id":"3"}]})",
       R"({"w":[{"id":"2"},{"id":"1"},{"id":"3"}]})", {}},
      {"a null differs from a missing key", R"({"a":1})", R"({"a":null})", R"({})", R"({"a":null})", {}},
  };
  for (const auto& c : cases) {
    const auto result = mergeSyncedDocuments(parsed(c.base), parsed(c.local), parsed(c.remote));
    EXPECT_EQ(jsonCompactText(result.merged), c.merged) << c.name;
    EXPECT_EQ(result.conflicts, c.conflicts) << c.name;
  }
}

TEST(SyncJsonMergeTest, ConfiguredIdKeysAndFieldResolvers) {
  SyncMergeRules rules;
  rules.listIdKeys["laps"] = "lap";
  rules.fieldResolvers["best"] = [](const std::optional<Json>& b, const std::optional<Json>& l,
                                    const std::optional<Json>& r) {
    EXPECT_TRUE(b.has_value());
    return Json(std::min(l.value_or(Json(999)).get<int>(), r.value_or(Json(999)).get<int>()));
  };
  const auto result = mergeSyncedDocuments(parsed(R"({"best":50,"laps":[{"lap":1,"t":9}],"note":"a"})"),
                                           parsed(R"({"best":40,"laps":[{"lap":1,"t":8}],"note":"b"})"),
                                           parsed(R"({"best":30,"laps":[{"lap":1,"t":9},{"lap":2}],"note":"c"})"),
                                           rules);
  EXPECT_EQ(jsonCompactText(result.merged), R"({"best":30,"laps":[{"lap":1,"t":8},{"lap":2}],"note":"b"})");
  EXPECT_EQ(result.conflicts, (std::vector<std::string>{"best", "note"}));

  // A resolver decides only when all three differ; the remote's removal of an unchanged field stands.
  const auto removed = mergeSyncedDocuments(parsed(R"({"best":50})"), parsed(R"({"best":50})"), parsed("{}"), rules);
  EXPECT_EQ(jsonCompactText(removed.merged), "{}");
  EXPECT_TRUE(removed.conflicts.empty());
}

TEST(SyncedJsonEqualsTest, ComparesContentNotLayout) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {R"({"a":1,"b":[1,2]})", R"({"b":[1,2],"a":1})", true},
      {R"({"a":1})", R"({"a":1.0})", true},
      {R"([1,2])", R"([2,1])", false},
      {R"({"a":null})", R"({})", false},
      {R"({"a":1})", R"({"a":1,"b":1})", false},
      {R"("1")", R"(1)", false},
      {R"(true)", R"(1)", false},
      {R"(null)", R"(null)", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(syncedJsonEquals(parsed(c.a), parsed(c.b)), c.equal) << c.a << " vs " << c.b;
    EXPECT_EQ(syncedJsonEquals(parsed(c.b), parsed(c.a)), c.equal) << c.b << " vs " << c.a;
  }
}

TEST(SyncStampsTest, StampsOnlyGrow) {
  const DateTime t = DateTime::utc(2026, 5, 1, 12, 0, 0, 100, 700);
  EXPECT_EQ(nextSyncBaseline(t, std::nullopt), t);
  EXPECT_EQ(nextSyncBaseline(t, t), t.plusMilliseconds(1));
  EXPECT_EQ(nextSyncBaseline(t.plusMilliseconds(-5000), t), t.plusMilliseconds(1));  // the clock went back
  EXPECT_EQ(nextSyncBaseline(t.plusMicroseconds(1), t), t.plusMicroseconds(1));

  const DateTime whole = DateTime::utc(2026, 5, 1, 12, 0, 0, 100);
  EXPECT_EQ(mergedDocumentStamp(t, std::nullopt), t);
  EXPECT_EQ(mergedDocumentStamp(whole, whole), whole.plusMilliseconds(1));
  EXPECT_EQ(mergedDocumentStamp(whole, whole.plusMilliseconds(-1)), whole);
  // Compared in whole milliseconds: a remote within the same millisecond still moves the stamp past it.
  EXPECT_EQ(mergedDocumentStamp(whole, t), whole.plusMilliseconds(1));
  EXPECT_EQ(mergedDocumentStamp(whole, whole.plusMilliseconds(40)), whole.plusMilliseconds(41));
}

TEST(SyncScalarMergeTest, EditedFieldsKeepTheLocalValue) {
  const auto merge = SyncScalarMerge::fromFields(std::vector<std::string>{"units"});
  struct Case {
    const char* field;
    SyncFieldValue<std::string> remote;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"units", SyncFieldValue<std::string>::of("metric"), "local"},
      {"theme", SyncFieldValue<std::string>::of("dark"), "dark"},
      {"theme", SyncFieldValue<std::string>::of(std::nullopt), std::nullopt},  // a cloud null wins too
      {"theme", SyncFieldValue<std::string>::absent(), "local"},               // no cloud document
  };
  for (const auto& c : cases) {
    EXPECT_EQ(merge.resolve(c.remote, c.field, std::optional<std::string>("local")), c.expected) << c.field;
  }
}

// A small item of the tests' own: the decoder marks what it built, so a returned local item shows.
struct Preset {
  std::string name;
  int x = 0;
  bool decoded = false;
};

SyncItemMerge<Preset> presetMerge() {
  return SyncItemMerge<Preset>(
      "preset_sync", [](const Preset& p) { return Json{{"name", p.name}, {"x", p.x}}; },
      [](const Json& json) -> std::optional<Preset> {
        if (!json.contains("name") || !json["name"].is_string() || json["name"] == "") return std::nullopt;
        if (json["name"] == "boom") throw std::runtime_error("unreadable");
        return Preset{json["name"].get<std::string>(), json.value("x", 0), true};
      });
}

TEST(SyncItemMergeTest, KeepsRemoteChangesOrTheVeryLocalItem) {
  testing::ScopedAppLogging logging;
  const auto merge = presetMerge();
  const Json base = Json{{"name", "A"}, {"x", 1}};

  const Preset combined = merge.merge(base, "p1", Preset{"A", 5}, Preset{"B", 1});
  EXPECT_TRUE(combined.decoded);
  EXPECT_EQ(combined.name, "B");
  EXPECT_EQ(combined.x, 5);

  const Preset clashed = merge.merge(base, "p2", Preset{"L", 7}, Preset{"R", 1});
  EXPECT_FALSE(clashed.decoded);  // nothing remote kept: the local item itself
  EXPECT_EQ(clashed.name, "L");

  const auto kept = logging.recordsOf("preset_sync", "Kept changes from another device in an edited item");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(*kept[0].fields->find("itemId"), LogValue("p1"));
  EXPECT_EQ(*kept[0].fields->find("conflicts"), LogValue(""));

  const Preset conflicted = merge.merge(base, "p3", Preset{"L", 1}, Preset{"R", 9});
  EXPECT_TRUE(conflicted.decoded);
  EXPECT_EQ(conflicted.name, "L");
  EXPECT_EQ(conflicted.x, 9);
  EXPECT_EQ(*logging.recordsOf("preset_sync", "Kept changes from another device in an edited item")
                 .back()
                 .fields->find("conflicts"),
            LogValue("name"));

  const Preset rebased = merge.rebase(Preset{"B", 1}, Preset{"A", 3}, "p4", Preset{"A", 1});
  EXPECT_TRUE(rebased.decoded);
  EXPECT_EQ(rebased.name, "B");
  EXPECT_EQ(rebased.x, 3);
}

TEST(SyncItemMergeTest, AMergedDocumentTheDecoderRejectsPushesTheLocalCopy) {
  testing::ScopedAppLogging logging;
  const auto merge = presetMerge();
  // The remote removed the name, so the merged document has none; a throwing decoder counts the same.
  const Preset rejected = merge.merge(Json{{"name", "A"}, {"x", 1}}, "p1", Preset{"A", 2}, Preset{"", 1});
  EXPECT_FALSE(rejected.decoded);
  const Preset thrown = merge.merge(Json{{"name", "A"}, {"x", 1}}, "p2", Preset{"A", 2}, Preset{"boom", 1});
  EXPECT_FALSE(thrown.decoded);
  EXPECT_EQ(thrown.name, "A");
  const auto warned =
      logging.recordsOf("preset_sync", "Merged item could not be read back; pushing the local copy");
  ASSERT_EQ(warned.size(), 2u);
  EXPECT_EQ(*warned[0].fields->find("itemId"), LogValue("p1"));
  EXPECT_EQ(*warned[1].fields->find("itemId"), LogValue("p2"));
}

TEST(SyncItemMergeTest, ContentChangeIgnoresLayoutOfTheEncoding) {
  const auto encode = presetMerge().encoder();
  EXPECT_TRUE(syncedContentChanged<Preset>(std::nullopt, Preset{"A", 1}, encode));
  EXPECT_FALSE(syncedContentChanged<Preset>(Preset{"A", 1}, Preset{"A", 1, true}, encode));
  EXPECT_TRUE(syncedContentChanged<Preset>(Preset{"A", 1}, Preset{"A", 2}, encode));
}

}  // namespace
}  // namespace quorvane::sync
