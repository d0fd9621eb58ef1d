/*
 * Checks how a GoPro's media listing becomes a list of files with usable times. Parsing reads the
 * listing, and a merge then adds what the media info of a single file says. Listing times follow
 * the camera's clock while info times are in UTC, so the last step learns offsets from files that
 * have both and applies them to files that have only the listing's time.
 */
#include "core/features/session_video/domain/gopro_media_list.h"

#include <gtest/gtest.h>

#include "tests/support/scoped_time_zone.h"

namespace quorvane::session_video {
namespace {

// Numbers may arrive as text, and several spellings of a key are read. The .THM entry is kept as a
// file, so GX010002.MP4 stands at index 2. The 4 unsafe entries match the three bad names and the
// folder "..".
TEST(GoProMediaListTest, ReadsTheListingsKeysAndSkipsUnreadableOrUnsafeEntries) {
  const Json listing = Json::parse(R"({"media":[
    {"d":"100GOPRO","fs":[
      {"n":"GX010001.MP4","s":"1000","cre":1700000000,"mod":"1700000300","dur":"300"},
      {"n":"GX010001.THM","s":12},
      {"name":"GX010002.MP4","size":2.5,"created":"2024-05-01T10:00:00Z","duration":12.3456},
      {"n":"GX010003.MP4","created_at":1700000000000,"duration_ms":"4500"},
      {"s":5}, 7, {"n":"../evil.MP4"}, {"n":"a/b.MP4"}, {"n":""}
    ]},
    {"dir":"..","fs":[{"n":"GX019999.MP4"}]},
    {"d":"101GOPRO"}, {"fs":[]}, "x"
  ]})");
  const GoProMediaList list = parseGoProMediaList(listing);
  ASSERT_EQ(list.files.size(), 4u);
  EXPECT_EQ(list.unsafeEntries, 4);
  const ImportMediaFile& first = list.files[0];
  EXPECT_EQ(first.key(), "100GOPRO/GX010001.MP4");
  EXPECT_EQ(first.sizeBytes, 1000);
  EXPECT_EQ(first.durationMs, 300'000);
  EXPECT_EQ(first.createdAt, DateTime::utc(2023, 11, 14, 22, 13, 20));
  EXPECT_EQ(first.modifiedAt, DateTime::utc(2023, 11, 14, 22, 18, 20));
  EXPECT_EQ(list.files[2].sizeBytes, 3);  // 2.5 rounds half away from zero
  // "duration" is in seconds, so 12.3456 becomes 12,346 ms, while "duration_ms" is taken as it
  // stands.
  EXPECT_EQ(list.files[2].durationMs, 12'346);
  EXPECT_EQ(list.files[2].createdAt, DateTime::utc(2024, 5, 1, 10));
  // This time was given in milliseconds and the first file's in seconds, yet both give the same
  // moment.
  EXPECT_EQ(list.files[3].createdAt, DateTime::utc(2023, 11, 14, 22, 13, 20));
  EXPECT_EQ(list.files[3].durationMs, 4'500);

  // A root that is not an object, or a "media" that is not an array, gives an empty list instead
  // of an error.
  EXPECT_TRUE(parseGoProMediaList(Json::parse("[]")).files.empty());
  EXPECT_TRUE(parseGoProMediaList(Json::parse(R"({"media":{}})")).files.empty());
}

TEST(GoProMediaListTest, MediaInfoFillsWhatTheListingLacks) {
  ImportMediaFile listed{.folder = "100GOPRO", .name = "GX010001.MP4", .sizeBytes = 1000,
                         .createdAt = DateTime::utc(2024, 5, 1, 12), .durationMs = 1000};
  const Json info = Json::parse(R"({"s":5,"cre":"2024-05-01T10:00:07Z","dur":2,"mod":1714557600})");
  const ImportMediaFile merged = mergeGoProMediaInfo(listed, info);
  // The listing's size wins over the info's 5, but the creation time and duration come from the
  // info. The modification time was empty and is filled in.
  EXPECT_EQ(merged.sizeBytes, 1000);
  EXPECT_EQ(merged.createdAt, DateTime::utc(2024, 5, 1, 10, 0, 7));
  EXPECT_EQ(merged.durationMs, 2000);
  EXPECT_EQ(merged.modifiedAt, DateTime::utc(2024, 5, 1, 10));
  EXPECT_EQ(goProMediaInfoCreatedAt(info), DateTime::utc(2024, 5, 1, 10, 0, 7));
  // Info that is not an object leaves the listed file as it was.
  EXPECT_EQ(mergeGoProMediaInfo(listed, Json::parse("[1]")), listed);
  EXPECT_FALSE(goProMediaInfoCreatedAt(Json::parse("\"x\"")));
  EXPECT_EQ(goProJsonTime(Json::parse("1700000000000")), goProJsonTime(Json::parse("1700000000")));
}

// Builds a file as it stands after loading: the merged version, the info's time and the untouched
// listing entry. Both versions are needed, since the offset is the listed time less the info time.
GoProLoadedMedia entry(const std::string& name, std::optional<DateTime> listedAt, std::optional<DateTime> infoAt) {
  ImportMediaFile listed{.folder = "100GOPRO", .name = name, .createdAt = listedAt};
  ImportMediaFile enriched = listed;
  if (infoAt) enriched.createdAt = infoAt;
  return {enriched, infoAt, listed};
}

TEST(GoProMediaListTest, CameraClockIsTurnedToUtcByTheNearestFirstChaptersQuarterHourOffset) {
  const struct {
    // Listed time less info time, in seconds. 1 h 52 min 30 s is a tie between quarter hours and
    // goes up to 120 min; one second less gives 105. A difference of 7 s still yields an offset,
    // of 0.
    std::int64_t differenceS;
    std::int64_t offsetMinutes;
  } rounding[] = {{2 * 3600 - 7 * 60 - 30, 120}, {2 * 3600 - 7 * 60 - 31, 105}, {-5 * 3600, -300}, {7, 0}};
  for (const auto& c : rounding) {
    const DateTime info = DateTime::utc(2024, 5, 1, 8);
    const auto times = goProListTimesToUtc({entry("GX010001.MP4", info.plusMilliseconds(c.differenceS * 1000), info)});
    ASSERT_EQ(times.offsetsMinutes, std::vector<std::int64_t>{c.offsetMinutes}) << c.differenceS;
  }

  // Two cameras' worth of offsets: each other clip takes the nearest first chapter's; the earlier on a tie.
  const auto times = goProListTimesToUtc({
      entry("GX010001.MP4", DateTime::utc(2024, 5, 1, 10), DateTime::utc(2024, 5, 1, 8, 0, 7)),
      entry("GX020001.MP4", DateTime::utc(2024, 5, 1, 11), std::nullopt),  // a chapter 2 teaches nothing
      entry("GX010002.MP4", DateTime::utc(2024, 5, 1, 14), DateTime::utc(2024, 5, 1, 13)),
      entry("GX010003.MP4", DateTime::utc(2024, 5, 1, 12), std::nullopt),  // tie: the earlier pair
      entry("GX010004.MP4", DateTime::utc(2024, 5, 1, 13, 30), std::nullopt),
  });
  // 10:00 less 8:00:07 is 1 h 59 min 53 s, which rounds to 120 min; 14:00 less 13:00 gives 60.
  EXPECT_EQ(times.offsetsMinutes, (std::vector<std::int64_t>{120, 60}));
  EXPECT_EQ(times.placedFromList, 3);
  EXPECT_FALSE(times.someWithoutOffset);
  // A file with an info time keeps it to the second instead of using the rounded offset.
  EXPECT_EQ(times.files[0].createdAt, DateTime::utc(2024, 5, 1, 8, 0, 7));
  EXPECT_EQ(times.files[1].createdAt, DateTime::utc(2024, 5, 1, 9));
  // 12:00 lies two hours from both 10:00 and 14:00, so the earlier pair's 120 min applies. The
  // clip at 13:30 is nearer to 14:00 and loses only 60 min.
  EXPECT_EQ(times.files[3].createdAt, DateTime::utc(2024, 5, 1, 10));
  EXPECT_EQ(times.files[4].createdAt, DateTime::utc(2024, 5, 1, 12, 30));

  const auto none = goProListTimesToUtc({entry("GX010001.MP4", DateTime::utc(2024, 5, 1, 10), std::nullopt)});
  EXPECT_TRUE(none.offsetsMinutes.empty());
  // With no pair to learn from, the listed time stays unchanged and the flag reports it.
  EXPECT_TRUE(none.someWithoutOffset);
  EXPECT_EQ(none.files[0].createdAt, DateTime::utc(2024, 5, 1, 10));
}

}  // namespace
}  // namespace quorvane::session_video
