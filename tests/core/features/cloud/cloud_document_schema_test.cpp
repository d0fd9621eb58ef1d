/*
 * Checks the rules for rewriting a document that a newer build may have written: which stored
 * versions count as newer, which stored fields are carried over, and which list elements block the
 * write. The functions are called directly on stored and outgoing maps built by hand, with no
 * store involved. Refusals arrive as exceptions, which a helper turns into their subject, so one
 * table can hold accepted and refused cases as plain strings. The last two tests cover the time
 * readers, which turn stored timestamps and ISO text into UTC instants and give no value for what
 * they cannot read.
 */
#include "core/features/cloud/domain/cloud_document_schema.h"

#include <gtest/gtest.h>

#include "core/features/cloud/domain/cloud_time_readers.h"
#include "tests/support/scoped_time_zone.h"

namespace quorvane::cloud {
namespace {

// The subject of the refusal a call throws; "" when it does not throw.
template <typename Call>
std::string refusal(Call&& call) {
  // The call's result is dropped, since the exception alone matters here. Exceptions of other
  // types pass through and fail the test.
  try {
    call();
  } catch (const CloudDocumentSchemaNewerException& e) {
    return e.subject();
  }
  return "";
}

TEST(CloudDocumentSchemaTest, OnlyAnIntegerVersionAboveTheSupportedOneIsNewer) {
  // The supported version is 2 in all cases. The text "3" and the double 3.0 do not count although
  // they look larger, because the stored value has to be an integer; 2 is still supported and 3 is
  // the first that is newer.
  const struct {
    std::optional<CloudMap> stored;
    bool newer;
  } cases[] = {
      {std::nullopt, false},
      {CloudMap{}, false},
      {CloudMap{{"schemaVersion", "3"}}, false},
      {CloudMap{{"schemaVersion", 3.0}}, false},
      {CloudMap{{"schemaVersion", 1}}, false},
      {CloudMap{{"schemaVersion", 2}}, false},
      {CloudMap{{"schemaVersion", 3}}, true},
  };
  for (const auto& c : cases) {
    // An empty optional becomes a null pointer, which stands for a document that does not exist.
    EXPECT_EQ(cloudDocumentSchemaIsNewer(c.stored ? &*c.stored : nullptr, 2), c.newer);
  }
}

TEST(CloudDocumentSchemaTest, TheRefusalNamesWhatWasNewer) {
  // what() gives a C string, so the characters are compared with EXPECT_STREQ; EXPECT_EQ would
  // compare the pointers.
  EXPECT_STREQ(CloudDocumentSchemaNewerException("session document").what(),
               "CloudDocumentSchemaNewerException: session document is newer than this build supports; update the "
               "app to push this change.");
  EXPECT_EQ(CloudDocumentSchemaNewerException::listElement("presets", "p1").subject(), "list \"presets\" element \"p1\"");
  EXPECT_EQ(CloudDocumentSchemaNewerException::element("p1").subject(), "element \"p1\"");
  EXPECT_EQ(CloudDocumentSchemaNewerException::field("style", "p1").subject(), "field \"style\" of element \"p1\"");
}

TEST(CloudDocumentSchemaTest, CarriesOverUnknownFieldsAndDropsRemovedKnownOnes) {
  // One field for each rule: "title" and "note" are on both sides and take the outgoing value,
  // "removed" is known but no longer sent and is dropped, and "future" is unknown and is carried
  // over with its nested map.
  const CloudMap stored{{"title", "old"}, {"note", "kept"}, {"removed", 1}, {"future", CloudMap{{"a", 1}}}};
  const CloudMap outgoing{{"title", "new"}, {"note", "outgoing wins"}};
  const auto written = preserveUnknownFields(outgoing, {"title", "removed", "note"}, &stored);
  EXPECT_EQ(written, (CloudMap{{"title", "new"}, {"note", "outgoing wins"}, {"future", CloudMap{{"a", 1}}}}));

  EXPECT_EQ(preserveUnknownFields(outgoing, {"title"}, nullptr), outgoing);
  const CloudMap empty;
  EXPECT_EQ(preserveUnknownFields(outgoing, {"title"}, &empty), outgoing);
}

TEST(CloudDocumentSchemaTest, CompletesListElementsFromTheStoredElementOfTheirId) {
  // The spec gives, in order, the field that identifies an element, the element's known fields,
  // the highest supported element version (none here) and the known fields to carry over even when
  // the outgoing element lacks them.
  const UnknownFieldListSpecs specs{
      {"items", UnknownFieldListSpec{"id", {"id", "label", "carried", "dropped"}, std::nullopt, {"carried"}}}};
  // Only the element "a" has an outgoing partner. The others show that an element that was
  // removed, one that is not a map and one whose id is a number add nothing to the result and
  // cause no error.
  const CloudMap stored{{"items", CloudList{
                                      CloudMap{{"id", "a"}, {"label", "A"}, {"extra", 1}, {"carried", "c"}, {"dropped", "d"}},
                                      CloudMap{{"id", "gone"}, {"extra", 2}},
                                      "not an element",
                                      CloudMap{{"id", 5}, {"extra", 3}},
                                  }}};
  // The outgoing list decides which elements are written and in what order: "new" has no stored
  // counterpart and 7 is not a map, so both stay as they are. "a" gains "extra" (unknown) and
  // "carried" (listed to be kept), but not "dropped".
  const CloudMap outgoing{{"items", CloudList{CloudMap{{"id", "new"}}, CloudMap{{"id", "a"}, {"label", "A2"}}, 7}}};
  const auto written = preserveUnknownFields(outgoing, {"items"}, &stored, specs);
  EXPECT_EQ(written, (CloudMap{{"items", CloudList{CloudMap{{"id", "new"}},
                                                   CloudMap{{"id", "a"}, {"label", "A2"}, {"extra", 1}, {"carried", "c"}},
                                                   7}}}));

  // A list that is not a list on either side is left as the outgoing document has it.
  const CloudMap storedNotAList{{"items", "text"}};
  EXPECT_EQ(preserveUnknownFields(outgoing, {"items"}, &storedNotAList, specs), outgoing);
}

TEST(CloudDocumentSchemaTest, RefusesToDropOrOverwriteNewerElements) {
  // The two specs differ in the element version limit alone, which separates the refusals that
  // depend on it from those that do not.
  const UnknownFieldListSpecs limited{{"presets", UnknownFieldListSpec{"id", {"id", "style"}, 1, {}}}};
  const UnknownFieldListSpecs unlimited{{"presets", UnknownFieldListSpec{"id", {"id", "style"}, std::nullopt, {}}}};
  const CloudMap storedV2{{"presets", CloudList{CloudMap{{"id", "p1"}, {"schemaVersion", 2}}}}};
  const CloudMap withoutP1{{"presets", CloudList{}}};
  const CloudMap p1AtV1{{"presets", CloudList{CloudMap{{"id", "p1"}, {"schemaVersion", 1}}}}};
  // The version sits inside the "style" member here, not on the element, so the refusal has to
  // name the field as well.
  const CloudMap storedStyleV3{
      {"presets", CloudList{CloudMap{{"id", "p1"}, {"style", CloudMap{{"schemaVersion", 3}, {"x", 1}}}}}}};
  const CloudMap p1StyleV2{
      {"presets", CloudList{CloudMap{{"id", "p1"}, {"style", CloudMap{{"schemaVersion", 2}}}}}}};

  // The limit decides about dropping: leaving out a version 2 element is refused with a limit of 1
  // and allowed with none. Overwriting is judged by stored against outgoing version, so 2 replaced
  // by 1, or a style at 3 replaced by 2, is refused without a limit too. The rows hold references,
  // so the maps above must outlive the table.
  const struct {
    const char* name;
    const CloudMap& outgoing;
    const CloudMap& stored;
    const UnknownFieldListSpecs& specs;
    const char* subject;
  } cases[] = {
      {"dropped newer element", withoutP1, storedV2, limited, "list \"presets\" element \"p1\""},
      {"dropped, no limit", withoutP1, storedV2, unlimited, ""},
      {"kept at an older version", p1AtV1, storedV2, limited, "element \"p1\""},
      {"kept at an older version, no limit", p1AtV1, storedV2, unlimited, "element \"p1\""},
      {"member of a newer version", p1StyleV2, storedStyleV3, unlimited, "field \"style\" of element \"p1\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal([&] { preserveUnknownFields(c.outgoing, {"presets"}, &c.stored, c.specs); }), c.subject)
        << c.name;
  }
}

TEST(CloudTimeReadersTest, ReadsTimestampsAndIsoTextAsUtcInstants) {
  // Text without an offset is read as local time, so the zone is fixed to make the results
  // independent of the machine. The rule means UTC+1 in winter and UTC+2 from the last Sunday of
  // March to the last Sunday of October.
  const quorvane::testing::ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  // CloudTimestamp counts microseconds, and its first case is 10:00 UTC on 1 June 2024. The plain
  // integer for that instant in milliseconds is refused, because a bare number is not taken as a
  // time; the largest 64-bit count is refused as well.
  const struct {
    CloudValue stored;
    std::optional<DateTime> expected;
  } cases[] = {
      {"2024-06-01T10:00:00+02:00", DateTime::utc(2024, 6, 1, 8)},
      {"2024-06-01T10:00:00Z", DateTime::utc(2024, 6, 1, 10)},
      {"2024-06-01T10:00:00", DateTime::utc(2024, 6, 1, 8)},  // no offset: local time (summer, +2)
      {"2024-01-15 10:00", DateTime::utc(2024, 1, 15, 9)},    // winter, +1
      {CloudTimestamp{1'717'236'000'000'000}, DateTime::utc(2024, 6, 1, 10)},
      {"yesterday", std::nullopt},
      {"", std::nullopt},
      {1'717'236'000'000, std::nullopt},
      {1.5, std::nullopt},
      {nullptr, std::nullopt},
      {CloudMap{{"seconds", 1}}, std::nullopt},
      {CloudTimestamp{INT64_MAX}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto read = readFirestoreTimestamp(c.stored);
    EXPECT_EQ(read, c.expected) << (read ? read->toIso8601String() : "none");
    if (read) EXPECT_TRUE(read->isUtc());
  }
}

TEST(CloudTimeReadersTest, TombstonesKeepTheEntriesThatRead) {
  // An entry that cannot be read is left out without spoiling the rest: "a" is 1'000'000
  // microseconds, so one second after the epoch, "c" is ISO text, and "b" and "d" disappear.
  const CloudMap deleted{{"a", CloudTimestamp{1'000'000}}, {"b", "not a time"}, {"c", "1970-01-01T00:00:02Z"}, {"d", 5}};
  const auto tombstones = readFirestoreTombstones(deleted);
  EXPECT_EQ(tombstones, (std::map<std::string, DateTime>{{"a", DateTime::utc(1970, 1, 1, 0, 0, 1)},
                                                         {"c", DateTime::utc(1970, 1, 1, 0, 0, 2)}}));
  // A value that is not a map at all gives an empty result instead of an error.
  EXPECT_TRUE(readFirestoreTombstones(CloudList{CloudTimestamp{1}}).empty());
  EXPECT_TRUE(readFirestoreTombstones("a").empty());
}

}  // namespace
}  // namespace quorvane::cloud
