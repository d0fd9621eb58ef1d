/*
 * Checks a store that keeps a session's video clips as a JSON link file in the session's folder,
 * working on real files under a temporary root. The fixture prepares root, session and clock;
 * tests then either write segments through the store and look at the JSON and at what reads back,
 * or plant raw JSON and read it. Reading resolves paths, leaves out missing clips, repairs
 * chapters and falls back to a folder scan when the link file gives no segments. Writing goes
 * through a temporary file and keeps an unreadable predecessor aside.
 */
#include "core/features/session_video/data/session_video_link_file.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>

#include "core/features/session_video/domain/video_json_type_error.h"
#include "core/platform/storage/session_folder.h"
#include "tests/support/media_clips.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/test_files.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::session_video {
namespace {

namespace fs = std::filesystem;
using testing::readFileText;
using testing::writeFileText;

const std::string kScope = "session_video_link_store";

class SessionVideoLinkFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    root_ = fs::path(dir_.path().toStdString());
    session_.id = "session-1";
    session_.localKey = "k";
    session_.startedAt = DateTime::utc(2024, 5, 1, 10);
    session_.stoppedAt = DateTime::utc(2024, 5, 1, 11);
    // The clock stands at this microsecond value, which returns as the suffix of a link file kept
    // aside, so its name can be predicted.
    Clock::install(std::make_shared<testing::VirtualClock>(1'700'000'000'000'000));
  }
  void TearDown() override { Clock::install(nullptr); }

  // The folder is named after localKey, not after id: "k" here, while "session-1" turns up in the
  // JSON and the log.
  fs::path sessionFolder() const { return root_ / "sessions" / "k"; }
  fs::path linkFile() const { return sessionFolder() / "video_links.json"; }

  // An existing video file under the session's managed folder.
  std::string videoFile(const std::string& relative, const std::string& bytes = "video") const {
    const fs::path path = sessionFolder() / "video" / relative;
    // The default bytes are no playable movie. That is enough where only the file's existence
    // counts, and such a clip keeps its stored duration when read.
    writeFileText(path, bytes);
    return path.string();
  }

  SessionVideoSegment segment(std::string path, std::string group, std::int64_t chapter, std::int64_t startMs,
                              std::int64_t endMs) const {
    return SessionVideoSegment{.localPath = std::move(path), .sourceId = "gopro", .groupId = std::move(group),
                               .chapterIndex = chapter, .sessionStartMs = startMs, .sessionEndMs = endMs};
  }

  // Writes a link file holding these segment objects.
  void storeSegments(const std::string& segmentsJson) const {
    writeFileText(linkFile(), R"({"schemaVersion": 12, "segments": )" + segmentsJson + "}");
  }

  Json storedSegment(std::size_t index = 0) const {
    return Json::parse(readFileText(linkFile()))["segments"][index];
  }

  QTemporaryDir dir_;
  fs::path root_;
  SessionRecordingSummary session_;
};

// Gives the keys in the order the Json object holds them. The order checks rest on Json keeping
// insertion order: a sorting object would put captureEndedAt ahead of localPath.
std::vector<std::string> keysOf(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

TEST_F(SessionVideoLinkFileTest, AManagedClipIsStoredRelativeToTheRootWithItsKeysInOrder) {
  const SessionVideoLinkFile links(root_);
  const auto path = videoFile("100GOPRO/GX010042.MP4");
  links.write(session_, {segment(path, "100GOPRO/GX0042", 1, 0, 60'000)});

  const std::string text = readFileText(linkFile());
  EXPECT_TRUE(text.starts_with("{\n  \"schemaVersion\": 12,\n  \"segments\": [\n    {\n")) << text;
  const Json stored = storedSegment();
  EXPECT_EQ(stored["localPath"], "sessions/k/video/100GOPRO/GX010042.MP4");
  // These fifteen keys are written even when the segment leaves some of them unset;
  // captureStartedAt, for one, then holds null. The value of sessionId comes from the session
  // passed to write.
  EXPECT_EQ(keysOf(stored), (std::vector<std::string>{"localPath", "sourceFolder", "sourceFileName", "sourceId",
                                                       "groupId", "chapterIndex", "sessionStartMs", "sessionEndMs",
                                                       "captureStartedAt", "captureEndedAt", "durationMs",
                                                       "fileSizeBytes", "syncOffsetMs", "rotationQuarterTurns",
                                                       "sessionId"}));
  EXPECT_EQ(stored["sessionId"], "session-1");
  EXPECT_TRUE(stored["captureStartedAt"].is_null());
  EXPECT_FALSE(fs::exists(sessionFolder() / "video_links.json.tmp"));

  const auto back = links.read(session_);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].localPath, path);
}

TEST_F(SessionVideoLinkFileTest, StoredPathsAreAbsoluteOnlyWhenTheySaySo) {
  const SessionVideoLinkFile links(root_ / "");  // a trailing separator changes nothing
  const std::string root = root_.string();
  struct Case {
    std::string stored;
    std::string resolved;
  };
  // A stored path counts as absolute with a leading slash, with two leading backslashes, or with a
  // drive letter, colon and separator. "C:clips" lacks the separator and "\a.mp4" has a single
  // backslash, so both are joined to the root. std::filesystem alone would not do: on POSIX it
  // takes "C:\clips\a.mp4" for a relative path.
  const Case cases[] = {
      {"sessions/k/video/a.mp4", root + "/sessions/k/video/a.mp4"},
      {"/Volumes/CARD/a.mp4", "/Volumes/CARD/a.mp4"},
      {"\\\\server\\share\\a.mp4", "\\\\server\\share\\a.mp4"},
      {"C:\\clips\\a.mp4", "C:\\clips\\a.mp4"},
      {"d:/clips/a.mp4", "d:/clips/a.mp4"},
      {"C:clips", root + "/C:clips"},
      {"\\a.mp4", root + "/\\a.mp4"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(links.resolvedPath(c.stored), c.resolved);
  }
  EXPECT_EQ(links.storedPath(root + "/sessions/k/a.mp4"), "sessions/k/a.mp4");
  // Shares the root's characters but not its folder: a comparison without the separator would cut
  // this to "2/sessions/k/a.mp4", which would then resolve to a place inside the root.
  EXPECT_EQ(links.storedPath(root + "2/sessions/k/a.mp4"), root + "2/sessions/k/a.mp4") << "a sibling folder";
  EXPECT_EQ(links.storedPath(root), root);
}

TEST_F(SessionVideoLinkFileTest, EveryFieldReadsBackAsWritten) {
  const SessionVideoLinkFile links(root_);
  auto full = segment(videoFile("100GOPRO/GX010042.MP4"), "100GOPRO/GX0042", 1, 1'000, 61'000);
  full.sourceId = "dji";
  full.sourceFolder = "100GOPRO";
  full.sourceFileName = "GX010042.MP4";
  full.captureStartedAt = DateTime::utc(2024, 5, 1, 10, 0, 1, 250);
  full.captureEndedAt = DateTime::utc(2024, 5, 1, 10, 1, 1, 250, 500);
  full.durationMs = 60'000;
  // Larger than 32 bits can hold (4'294'967'295), so a narrowing anywhere on the way would show.
  full.fileSizeBytes = 123'456'789'012;
  full.syncOffsetMs = -1'500;
  full.syncSource = "manual";
  full.autoSyncOffsetMs = 2'000;
  full.autoSyncSource = "chirp";
  full.summaryAlignmentId = "alignment";
  full.rotationQuarterTurns = 3;
  full.zoomScale = 2.5;
  full.panX = -0.25;
  full.panY = 0.5;
  full.mirrorImage = true;
  full.boxAspect = "portrait";
  full.boxX = 0.1;
  full.boxY = 0.2;
  full.boxWidth = 0.3;
  full.boxHeight = 0.4;
  full.format = VideoMediaFormat{3840, 2160, "hevc", "aac", true, 48000, 2};
  // The proxy has to exist on disk, otherwise the read would clear proxyPath and the comparison of
  // whole segments would fail.
  full.proxyPath = videoFile("proxies/GX010042.proxy.mp4");
  full.proxySizeBytes = 1'000;
  full.proxySourceSizeBytes = 2'000;
  full.proxyOffsetMs = 500;
  full.proxyDurationMs = 59'000;
  full.footageStart = "opaque text";
  const auto outside = segment("/Volumes/CARD/DCIM/GX010043.MP4", "outside", 1, 70'000, 80'000);
  links.write(session_, {full, outside});

  EXPECT_EQ(storedSegment(1)["localPath"], "/Volumes/CARD/DCIM/GX010043.MP4");
  EXPECT_EQ(storedSegment(0)["proxyPath"], "sessions/k/video/proxies/GX010042.proxy.mp4");
  EXPECT_EQ(keysOf(storedSegment(0)).back(), "sessionId");
  EXPECT_EQ(links.read(session_, true), (std::vector<SessionVideoSegment>{full, outside}));
  EXPECT_EQ(links.read(session_), (std::vector<SessionVideoSegment>{full})) << "the card is not mounted";
}

TEST_F(SessionVideoLinkFileTest, OptionalKeysAreWrittenOnlyWhenTheirRuleHolds) {
  const SessionVideoLinkFile links(root_);
  const auto base = segment("/v/a.mp4", "g", 1, 0, 1'000);
  struct Case {
    const char* name;
    std::function<void(SessionVideoSegment&)> change;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // Some keys travel in groups. Zoom and both pans are written together once one of them differs
  // from its neutral value; a zoom of 0.5 counts as no zoom. The four box values go out only when
  // complete, so three of them leave none. The proxy values depend on proxyPath: without it they
  // are left out, with it the offset is written only when it is not 0 and the duration only when
  // set.
  const Case cases[] = {
      {"defaults", [](auto&) {}, {},
       {"syncSource", "autoSyncOffsetMs", "autoSyncSource", "summaryAlignmentId", "zoomScale", "panX", "panY",
        "mirrorImage", "boxAspect", "boxX", "format", "proxyPath", "proxySizeBytes", "proxyOffsetMs", "footageStart"}},
      {"sync values", [](auto& s) { s.syncSource = "rpm"; s.autoSyncOffsetMs = 5; s.autoSyncSource = "rpm"; s.summaryAlignmentId = "a"; },
       {"syncSource", "autoSyncOffsetMs", "autoSyncSource", "summaryAlignmentId"}, {}},
      {"a zoom brings the pans", [](auto& s) { s.zoomScale = 1.5; }, {"zoomScale", "panX", "panY"}, {}},
      {"a pan brings the zoom", [](auto& s) { s.panY = 0.1; }, {"zoomScale", "panX", "panY"}, {}},
      {"a zoom below 1 is no framing", [](auto& s) { s.zoomScale = 0.5; }, {}, {"zoomScale", "panX", "panY"}},
      {"mirrored", [](auto& s) { s.mirrorImage = true; }, {"mirrorImage"}, {}},
      {"a box aspect", [](auto& s) { s.boxAspect = "free"; }, {"boxAspect"}, {"boxX"}},
      {"three of four box values", [](auto& s) { s.boxX = 0; s.boxY = 0; s.boxWidth = 1; },
       {}, {"boxX", "boxY", "boxWidth", "boxHeight"}},
      {"the whole box", [](auto& s) { s.boxX = 0; s.boxY = 0; s.boxWidth = 1; s.boxHeight = 1; },
       {"boxX", "boxY", "boxWidth", "boxHeight"}, {}},
      {"a format", [](auto& s) { s.format = VideoMediaFormat{.displayWidth = 1920}; }, {"format"}, {}},
      {"a proxy at offset 0 without a duration", [](auto& s) { s.proxyPath = "/v/p.mp4"; },
       {"proxyPath", "proxySizeBytes", "proxySourceSizeBytes"}, {"proxyOffsetMs", "proxyDurationMs"}},
      {"a proxy with offset and duration", [](auto& s) { s.proxyPath = "/v/p.mp4"; s.proxyOffsetMs = 9; s.proxyDurationMs = 8; },
       {"proxyOffsetMs", "proxyDurationMs"}, {}},
      {"proxy values without a proxy", [](auto& s) { s.proxyOffsetMs = 9; s.proxySizeBytes = 1; },
       {}, {"proxyPath", "proxySizeBytes", "proxyOffsetMs"}},
      {"footage start", [](auto& s) { s.footageStart = ""; }, {"footageStart"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto changed = base;
    c.change(changed);
    const Json object = links.toJson(session_, {changed})["segments"][0];
    for (const auto& key : c.present) EXPECT_TRUE(object.contains(key)) << key;
    for (const auto& key : c.absent) EXPECT_FALSE(object.contains(key)) << key;
    EXPECT_EQ(keysOf(object).back(), "sessionId");
  }

  // Framing out of range is corrected on writing: zoom 12 is held at the limit of 8, and 5 quarter
  // turns are one full turn plus 1.
  auto framed = base;
  framed.zoomScale = 12;
  framed.rotationQuarterTurns = 5;
  const Json object = links.toJson(session_, {framed})["segments"][0];
  EXPECT_EQ(object["zoomScale"], 8.0);
  EXPECT_EQ(object["rotationQuarterTurns"], 1);
}

TEST_F(SessionVideoLinkFileTest, ValuesAreReadByTheirKeysRules) {
  const SessionVideoLinkFile links(root_);
  struct Case {
    const char* name;
    std::string fields;  // added to a valid segment object
    std::function<void(const SessionVideoSegment&)> check;
  };
  // Integer keys are read leniently: numeric text is accepted and fractions are rounded, positive
  // halves upward (2.5 gives 3, 1.5 gives 2). A negative start is raised to 0, and turns are
  // reduced to 0 to 3, so -1 becomes 3 and 5 becomes 1.
  const Case cases[] = {
      {"chapter as text", R"("chapterIndex": "2")", [](const auto& s) { EXPECT_EQ(s.chapterIndex, 2); }},
      {"chapter as 2.0", R"("chapterIndex": 2.0)", [](const auto& s) { EXPECT_EQ(s.chapterIndex, 2); }},
      {"chapter as 2.5", R"("chapterIndex": 2.5)", [](const auto& s) { EXPECT_EQ(s.chapterIndex, 3); }},
      {"a negative start", R"("sessionStartMs": -500)", [](const auto& s) { EXPECT_EQ(s.sessionStartMs, 0); }},
      {"rotation wraps", R"("rotationQuarterTurns": -1)", [](const auto& s) { EXPECT_EQ(s.rotationQuarterTurns, 3); }},
      {"rotation reduced", R"("rotationQuarterTurns": "5")", [](const auto& s) { EXPECT_EQ(s.rotationQuarterTurns, 1); }},
      {"times in UTC", R"("captureStartedAt": "2024-05-01T12:00:00+02:00", "captureEndedAt": "")",
       [](const auto& s) {
         EXPECT_EQ(s.captureStartedAt, DateTime::utc(2024, 5, 1, 10));
         EXPECT_EQ(s.captureEndedAt, std::nullopt);
       }},
      {"a time that does not parse", R"("captureStartedAt": "yesterday")",
       [](const auto& s) { EXPECT_EQ(s.captureStartedAt, std::nullopt); }},
      {"lenient integers", R"("durationMs": "60000", "fileSizeBytes": 1.5, "syncOffsetMs": "x", "proxyOffsetMs": null)",
       [](const auto& s) {
         EXPECT_EQ(s.durationMs, 60'000);
         EXPECT_EQ(s.fileSizeBytes, 2);
         EXPECT_EQ(s.syncOffsetMs, std::nullopt);
         EXPECT_EQ(s.proxyOffsetMs, 0);
       }},
      {"texts only as text", R"("sourceFolder": 100, "syncSource": false, "footageStart": "f")",
       [](const auto& s) {
         // Unlike the integers, text keys are not converted: 100 does not become "100" but counts
         // as absent.
         EXPECT_EQ(s.sourceFolder, std::nullopt);
         EXPECT_EQ(s.syncSource, std::nullopt);
         EXPECT_EQ(s.footageStart, "f");
       }},
      {"mirror only for true", R"("mirrorImage": "true")", [](const auto& s) { EXPECT_FALSE(s.mirrorImage); }},
      {"numbers and their defaults", R"("zoomScale": 3, "panY": null, "boxX": 0.5)",
       [](const auto& s) {
         // A whole number is fine for a real key, and absent and null pans both become 0. A lone
         // boxX is kept on reading, although writing demands all four box values.
         EXPECT_EQ(s.zoomScale, 3.0);
         EXPECT_EQ(s.panX, 0.0);
         EXPECT_EQ(s.panY, 0.0);
         EXPECT_EQ(s.boxX, 0.5);
         EXPECT_EQ(s.boxY, std::nullopt);
       }},
      {"a format of nothing", R"("format": {"displayWidth": 0})", [](const auto& s) { EXPECT_EQ(s.format, std::nullopt); }},
      {"a known camera", R"("sourceId": "insta360")", [](const auto& s) { EXPECT_EQ(s.sourceId, "insta360"); }},
      {"no camera", R"("sourceId": null)", [](const auto& s) { EXPECT_EQ(s.sourceId, "gopro"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's fields come last in the object, so a key such as chapterIndex stands there twice
    // and the later value is the one that counts.
    storeSegments(R"([{"localPath": "/nowhere/a.mp4", "groupId": "g", "chapterIndex": 1, "sessionStartMs": 100,
                      "sessionEndMs": 5000, )" + c.fields + "}]");
    const auto read = links.readLinkFile(session_, true);
    ASSERT_EQ(read.size(), 1u);
    c.check(read[0]);
  }
}

TEST_F(SessionVideoLinkFileTest, EntriesThatCannotBeSegmentsAreSkipped) {
  const SessionVideoLinkFile links(root_);
  // Each entry but the last breaks a rule: not an object, no localPath, a groupId that is not
  // text, a chapterIndex that is no number, no sessionEndMs, or no time range left. -500 to 0
  // becomes 0 to 0 after clamping and so holds nothing; 20 to 10 runs backwards. A bad entry costs
  // only itself, not the read.
  storeSegments(R"([
    42, "text", null, [],
    {"groupId": "no path", "chapterIndex": 1, "sessionStartMs": 0, "sessionEndMs": 10},
    {"localPath": "/a.mp4", "groupId": 7, "chapterIndex": 1, "sessionStartMs": 0, "sessionEndMs": 10},
    {"localPath": "/a.mp4", "groupId": "no chapter", "chapterIndex": "one", "sessionStartMs": 0, "sessionEndMs": 10},
    {"localPath": "/a.mp4", "groupId": "no end", "chapterIndex": 1, "sessionStartMs": 0},
    {"localPath": "/a.mp4", "groupId": "empty after clamping", "chapterIndex": 1, "sessionStartMs": -500, "sessionEndMs": 0},
    {"localPath": "/a.mp4", "groupId": "backwards", "chapterIndex": 1, "sessionStartMs": 20, "sessionEndMs": 10},
    {"localPath": "/a.mp4", "groupId": "kept", "chapterIndex": 1, "sessionStartMs": 0, "sessionEndMs": 10}
  ])");
  const auto read = links.readLinkFile(session_, true);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].groupId, "kept");
}

TEST_F(SessionVideoLinkFileTest, ANumberKeyHoldingAnotherKindFailsTheWholeRead) {
  const SessionVideoLinkFile links(root_);
  struct Case {
    std::string fields;
    std::string key;
  };
  // Keys for real numbers, and those inside format, are stricter than the lenient integer keys:
  // text, a boolean or a list is an error, not a missing value. The error names the place by its
  // position in the array, 1 here because a valid segment stands at 0.
  const Case cases[] = {
      {R"("zoomScale": "2")", "segments[1].zoomScale"},
      {R"("panX": true)", "segments[1].panX"},
      {R"("boxHeight": [1])", "segments[1].boxHeight"},
      {R"("format": {"displayWidth": "1920"})", "segments[1].format.displayWidth"},
  };
  const std::string valid = R"({"localPath": "/a.mp4", "groupId": "g", "chapterIndex": 1, "sessionStartMs": 0, "sessionEndMs": 10})";
  // The second segment also lacks groupId and times, which alone would only get it skipped; the
  // type error must come before that rule.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // Even a segment that would be skipped for its missing file fails the read.
    storeSegments("[" + valid + R"(, {"localPath": "/missing.mp4", )" + c.fields + "}]");
    try {
      links.read(session_);
      ADD_FAILURE() << "read succeeded";
    } catch (const VideoJsonTypeError& error) {
      EXPECT_EQ(error.key(), c.key);
      EXPECT_NE(std::string(error.what()).find(c.key), std::string::npos);
    }
  }
}

TEST_F(SessionVideoLinkFileTest, MissingFilesAreLeftOutUnlessWantedAndAMissingProxyIsForgotten) {
  const SessionVideoLinkFile links(root_);
  auto present = segment(videoFile("a.mp4"), "a", 1, 0, 1'000);
  present.proxyPath = (sessionFolder() / "video" / "gone.proxy.mp4").string();
  present.proxySizeBytes = 10;
  present.proxyOffsetMs = 250;
  const auto missing = segment((sessionFolder() / "video" / "b.mp4").string(), "b", 1, 2'000, 3'000);
  const auto noFile = segment("", "c", 1, 4'000, 5'000);
  links.write(session_, {present, missing, noFile});

  // Both the clip whose file is gone and the one without a local file drop out. For the remaining
  // clip only proxyPath is cleared; size and offset stay on the segment, but writing it back would
  // leave them out, since those keys need a proxyPath.
  const auto ordinary = links.read(session_);
  ASSERT_EQ(ordinary.size(), 1u);
  EXPECT_EQ(ordinary[0].proxyPath, std::nullopt);
  EXPECT_EQ(ordinary[0].proxySizeBytes, 10);
  EXPECT_EQ(ordinary[0].proxyOffsetMs, 250);

  const auto all = links.read(session_, true);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].localPath, missing.localPath);
  EXPECT_EQ(all[2].localPath, "") << "a clip without a local file keeps its empty path";
}

TEST_F(SessionVideoLinkFileTest, ReadSegmentsAreRepairedAndOrdered) {
  const SessionVideoLinkFile links(root_);
  const auto lone = [&](const std::string& name, std::int64_t startMs, std::int64_t endMs) {
    auto s = segment(videoFile("100GOPRO/" + name), "group-" + name, 1, startMs, endMs);
    s.sourceFolder = "100GOPRO";
    s.sourceFileName = name;
    s.durationMs = 60'000;
    return s;
  };
  auto phone = segment(videoFile("phoneRear-1714557600000.mov"), "phone-phoneRear", 1, 0, 30'000);
  phone.sourceId = "phoneRear";
  // Two chapters linked as clips of their own, the second stored with an overlap; a phone clip at 0.
  links.write(session_, {lone("GX020042.MP4", 59'000, 119'000), lone("GX010042.MP4", 0, 60'000), phone});

  // GX010042 and GX020042 are chapters 1 and 2 of recording 0042, so the read joins them under the
  // first chapter's group. Chapter 2 is moved to where chapter 1 ends, from 59'000 to 60'000, and
  // keeps its length of 60'000, so it ends at 120'000.
  const auto read = links.read(session_);
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0].groupId, "group-GX010042.MP4");
  EXPECT_EQ(read[0].chapterIndex, 1);
  // Start and chapter index are equal here (0 and 1), so the tie falls to file order, in which the
  // phone clip was written last.
  EXPECT_EQ(read[1].groupId, "phone-phoneRear") << "equal starts: the lower chapter index first, then file order";
  EXPECT_EQ(read[2].groupId, "group-GX010042.MP4");
  EXPECT_EQ(read[2].chapterIndex, 2);
  EXPECT_EQ(read[2].sessionStartMs, 60'000);
  EXPECT_EQ(read[2].sessionEndMs, 120'000);
}

// A recording's first chapter whose copy was cut short after it came in (its movie box written first, 40 % of
// its bytes left): read, it counts for the footage it holds and the second chapter keeps its place; written
// again, the link keeps the length its index lists, so a whole copy put in its place later counts whole.
TEST_F(SessionVideoLinkFileTest, AChapterCutShortOnDiskCountsForWhatItHoldsAndIsStoredAtItsIndexLength) {
  testing::MediaClips clips;
  // The faststart flag puts the index ahead of the picture data, so a file cut at its end still
  // lists 10 s while holding less. Without it the cut would remove the index itself.
  const auto whole = clips.make("whole.mp4", {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10", "-t", "10", "-c:v",
                                              "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-movflags",
                                              "+faststart"});
  const fs::path first = sessionFolder() / "video" / "100GOPRO" / "GX010042.MP4";
  fs::create_directories(first.parent_path());
  fs::copy_file(whole, first);
  const SessionVideoLinkFile links(root_);
  auto one = segment(first.string(), "100GOPRO/GX0042", 1, 0, 10'000);
  one.durationMs = 10'000;
  auto two = segment(videoFile("100GOPRO/GX020042.MP4"), "100GOPRO/GX0042", 2, 10'000, 20'000);
  two.durationMs = 10'000;
  links.write(session_, {one, two});
  ASSERT_EQ(links.read(session_).front().durationMs, std::optional<std::int64_t>(10'000));
  ASSERT_FALSE(links.read(session_).front().isCutShort());

  fs::resize_file(first, fs::file_size(whole) * 4 / 10);
  auto read = links.read(session_);
  ASSERT_EQ(read.size(), 2u);
  const std::int64_t held = read[0].durationMs.value_or(0);
  // 40 % of the bytes is only roughly 4 s of the 10, because the index takes space and frames
  // differ in size, hence the wide bounds.
  EXPECT_GT(held, 1'500);
  EXPECT_LT(held, 6'000);
  EXPECT_EQ(read[0].sessionEndMs, held);
  EXPECT_EQ(read[0].listedDurationMs, std::optional<std::int64_t>(10'000));
  EXPECT_EQ(read[1].sessionStartMs, 10'000) << "the chapter after the cut moved";
  EXPECT_EQ(read[1].sessionEndMs, 20'000);
  EXPECT_FALSE(read[1].isCutShort());

  read[0].syncOffsetMs = 250;
  links.write(session_, read);
  // The write puts the listed length back in place of the held one, for the duration and for the
  // end (0 + 10'000). Storing the held length would lose the real one for good, even after a whole
  // copy returns.
  EXPECT_EQ(storedSegment(0)["durationMs"], 10'000);
  EXPECT_EQ(storedSegment(0)["sessionEndMs"], 10'000);
  EXPECT_EQ(storedSegment(0)["syncOffsetMs"], 250);
  EXPECT_EQ(links.read(session_), read) << "read again, the cut chapter counts as before";

  fs::copy_file(whole, first, fs::copy_options::overwrite_existing);
  EXPECT_EQ(links.read(session_).front().durationMs, std::optional<std::int64_t>(10'000)) << "a whole copy counts whole";
}

TEST_F(SessionVideoLinkFileTest, AnUnknownCameraIsReadAsGoproWithAWarningThatCarriesTheIdAsData) {
  testing::ScopedAppLogging logging;
  const SessionVideoLinkFile links(root_);
  // The id carries printf and brace placeholders and quotes, so using it as a format pattern
  // instead of as data would change the message.
  storeSegments(R"([{"localPath": "/a.mp4", "groupId": "g", "chapterIndex": 1, "sessionStartMs": 0,
                     "sessionEndMs": 10, "sourceId": "%s%n {0} \"cam\""}])");
  const auto read = links.readLinkFile(session_, true);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].sourceId, "gopro");
  const std::string message =
      "Unknown video source id \"%s%n {0} \"cam\"\" in sidecar for session session-1; defaulting to gopro.";
  const auto logged = logging.recordsOf(kScope, message);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].toJson()["fields"].dump(), R"({"sourceId":"%s%n {0} \"cam\"","sessionId":"session-1"})");
}

TEST_F(SessionVideoLinkFileTest, WithoutSegmentsInTheLinkFileTheSessionFolderIsScanned) {
  const SessionVideoLinkFile links(root_);
  // The window starts 2 s past the hour, which tells two sources apart: capture times come from
  // the window, while the clip length runs from startedAt to stoppedAt, one hour or 3'600'000 ms,
  // not 3'598'000.
  session_.videoCaptureWindow.startAcknowledgedAt = DateTime::local(2024, 5, 1, 12, 0, 2);
  session_.videoCaptureWindow.stopAcknowledgedAt = DateTime::local(2024, 5, 1, 13);
  EXPECT_TRUE(links.read(session_).empty()) << "no session folder";

  // Only a.mp4 and b.MOV are to be found. The scan ignores the case of the extension, stays out of
  // subfolders and takes regular files only, so a folder and a symbolic link with a video name are
  // passed over; the link would otherwise count a.mp4 twice. Results come sorted by name, whatever
  // the order of creation.
  writeFileText(sessionFolder() / "b.MOV", "bb");
  writeFileText(sessionFolder() / "a.mp4", "a");
  writeFileText(sessionFolder() / "notes.txt", "not a video");
  writeFileText(sessionFolder() / "video" / "nested.mp4", "deeper");
  fs::create_directory(sessionFolder() / "folder.mp4");
  fs::create_symlink(sessionFolder() / "a.mp4", sessionFolder() / "link.mp4");

  // In each round the link file yields no segments: it is absent, its list is empty, missing or of
  // the wrong kind, its root is no object, or its JSON is broken. None of these may throw; the
  // scan takes over.
  for (const char* linkFileText : {"", R"({"schemaVersion": 12, "segments": []})", R"({"schemaVersion": 3})",
                                   R"({"segments": {}})", "[1, 2]", "{broken"}) {
    SCOPED_TRACE(linkFileText);
    if (*linkFileText == '\0') {
      fs::remove(linkFile());
    } else {
      writeFileText(linkFile(), linkFileText);
    }
    const auto read = links.read(session_);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].localPath, (sessionFolder() / "a.mp4").string());
    EXPECT_EQ(read[0].sourceFileName, "a.mp4");
    EXPECT_EQ(read[0].groupId, "a.mp4");
    EXPECT_EQ(read[0].chapterIndex, 1);
    EXPECT_EQ(read[0].fileSizeBytes, 1);
    EXPECT_EQ(read[1].groupId, "b.MOV");
    EXPECT_EQ(read[1].chapterIndex, 2);
    EXPECT_EQ(read[1].fileSizeBytes, 2);
    for (const auto& s : read) {
      EXPECT_EQ(s.sourceId, "gopro");
      EXPECT_EQ(s.sessionStartMs, 0);
      EXPECT_EQ(s.sessionEndMs, 3'600'000);
      EXPECT_EQ(s.durationMs, 3'600'000);
      EXPECT_EQ(s.captureStartedAt, DateTime::local(2024, 5, 1, 12, 0, 2));
      EXPECT_EQ(s.captureEndedAt, DateTime::local(2024, 5, 1, 13));
    }
  }
}

TEST_F(SessionVideoLinkFileTest, AnUnreadableLinkFileIsKeptAsideBeforeItIsReplaced) {
  testing::ScopedAppLogging logging;
  const SessionVideoLinkFile links(root_);
  const std::string keptName = "video_links.json.unreadable-1700000000000000";
  const std::string kept = "Kept a copy of the unreadable video link file before replacing it";
  const auto clip = segment(videoFile("a.mp4"), "a", 1, 0, 1'000);
  // Four kinds of unreadable: JSON that breaks off, a root that is no object, a number key holding
  // text, and bytes that are no UTF-8. Replacing such a file without a copy would lose what could
  // still be rescued by hand.
  for (const std::string& damaged :
       {std::string("{\"segments\": [{\"localPath\": \"sessions/k/video/a.mp4\""), std::string("[]"),
        std::string(R"({"segments": [{"localPath": "x", "zoomScale": "2"}]})"), std::string("\xff\xfe")}) {
    SCOPED_TRACE(damaged);
    // The clock stands still, so each round uses the same name; a copy left from the round before
    // could pass for this round's.
    fs::remove(sessionFolder() / keptName);
    writeFileText(linkFile(), damaged);
    links.write(session_, {clip});
    EXPECT_EQ(readFileText(sessionFolder() / keptName), damaged);
    EXPECT_EQ(links.read(session_).size(), 1u);
  }
  EXPECT_EQ(logging.recordsOf(kScope, kept).size(), 4u);

  // A readable file is replaced without a copy, even when it holds no segment.
  fs::remove(sessionFolder() / keptName);
  writeFileText(linkFile(), R"({"segments": []})");
  links.write(session_, {clip});
  links.write(session_, {clip});
  EXPECT_FALSE(fs::exists(sessionFolder() / keptName));
  EXPECT_EQ(logging.recordsOf(kScope, kept).size(), 4u);
}

TEST_F(SessionVideoLinkFileTest, AFailedWriteLeavesThePreviousFileAndNoTemporaryFile) {
  testing::ScopedAppLogging logging;
  const SessionVideoLinkFile links(root_);
  const auto clip = segment(videoFile("a.mp4"), "a", 1, 0, 1'000);
  links.write(session_, {clip});
  const std::string before = readFileText(linkFile());
  // A folder where the temporary file goes makes the write fail.
  fs::create_directory(sessionFolder() / "video_links.json.tmp");

  EXPECT_ANY_THROW(links.write(session_, {clip, segment(videoFile("b.mp4"), "b", 1, 0, 1'000)}));
  EXPECT_EQ(readFileText(linkFile()), before);
  // The cleanup also removes the empty folder put at the temporary name, which is why one deletion
  // and no failure are counted below.
  EXPECT_FALSE(fs::exists(sessionFolder() / "video_links.json.tmp"));
  const auto logged = logging.recordsOf(kScope, "Video sidecar save failed; cleaned up its temporary file");
  ASSERT_EQ(logged.size(), 1u);
  const Json fields = logged[0].toJson()["fields"];
  EXPECT_EQ(fields["deletedTemporaryCount"], 1);
  EXPECT_EQ(fields["cleanupFailureCount"], 0);
  EXPECT_TRUE(fields["errorType"].is_string());
}

TEST_F(SessionVideoLinkFileTest, BadKeysAndNamesAreRefusedBeforeAnythingIsWritten) {
  const SessionVideoLinkFile links(root_);
  auto escaping = session_;
  // The localKey becomes a folder name, so ".." would lead out of the sessions folder. Reading is
  // refused as well as writing, even with no segments to write.
  escaping.localKey = "../outside";
  EXPECT_THROW(links.read(escaping), InvalidSessionStorageKey);
  EXPECT_THROW(links.write(escaping, {}), InvalidSessionStorageKey);

  const auto clip = segment(videoFile("a.mp4"), "a", 1, 0, 1'000);
  links.write(session_, {clip});
  const std::string before = readFileText(linkFile());
  // The bytes ff and fe cannot occur in UTF-8, so JSON cannot carry this path. One such name
  // refuses the whole list, the good clip included, and the previous file stays as it was.
  auto badName = segment("/v/\xff\xfe.mp4", "b", 1, 0, 1'000);
  EXPECT_THROW(links.write(session_, {clip, badName}), UnencodableSessionVideoLinks);
  EXPECT_EQ(readFileText(linkFile()), before);
}

}  // namespace
}  // namespace quorvane::session_video
