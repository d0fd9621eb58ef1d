/*
 * Checks how a render request is turned into JSON in chunks and staged as a file named after its
 * job. The streaming writer is tested by itself first, then the file writer built on it, then
 * staging, which writes a temporary file and renames it. The failure tests look at the error code
 * and at the folder afterwards, since a failed staging must leave neither a temporary file nor a
 * half-written spec.
 */
#include "core/features/session_video/data/video_export_render_spec_file.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "core/features/session_video/domain/session_video_export_spec.h"
#include "core/platform/channels/standard_codec.h"
#include "core/platform/json/channel_value_json_stream.h"
#include "core/platform/json/json_text.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::session_video {
namespace {

using channels::ChannelList;
using channels::ChannelMap;
using channels::ChannelValue;
using testing::await;

// Binary mode, so the length of the text can be compared with the byte count the writer returns.
std::string readAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A spec large enough to take several 64 KiB chunks.
ChannelMap exportRequest(int frames) {
  std::vector<video_overlay::SessionVideoOverlayFrame> list(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    list[static_cast<size_t>(i)].videoMs = i * 33;
    // The control character and the quotes have to be escaped, so every frame exercises that path
    // and not just plain copying.
    list[static_cast<size_t>(i)].speed = "Speed\x1f" + std::to_string(i) + " km/h \"fast\"";
    list[static_cast<size_t>(i)].lapLog = {{"1", "1:40.00", "--"}};
  }
  SessionVideoExportSpec spec;
  spec.sourceVideoPath = "/footage/ä.mp4";
  spec.frames = std::make_shared<const std::vector<video_overlay::SessionVideoOverlayFrame>>(std::move(list));
  ChannelMap map = spec.toPlatformMap(false, "/exports/out.mp4");
  map.set("jobId", "video-export-1-0");
  return map;
}

TEST(ChannelValueJsonStreamTest, ChunksJoinToTheSameTextAsTheJsonWriter) {
  // One entry for each kind of value. JSON has no NaN or infinity, so these become null, also
  // inside a list of doubles, and bytes become a list of numbers.
  const ChannelMap map{{"n", nullptr},
                       {"b", true},
                       {"i", std::int64_t{-7}},
                       {"d", 0.1},
                       {"nan", std::numeric_limits<double>::quiet_NaN()},
                       {"inf", -std::numeric_limits<double>::infinity()},
                       {"s", "a\"b\\c\n\x01"},
                       {"bytes", channels::ChannelBytes{1, 2}},
                       {"floats", std::vector<double>{1.5, std::nan("")}},
                       {"shared", std::make_shared<const ChannelList>(ChannelList{1, "x"})},
                       {"nested", ChannelMap{{"l", ChannelList{ChannelMap{}, ChannelList{}}}}}};
  const std::string expected =
      R"({"n":null,"b":true,"i":-7,"d":0.1,"nan":null,"inf":null,"s":"a\"b\\c\n\u0001","bytes":[1,2],)"
      R"("floats":[1.5,null],"shared":[1,"x"],"nested":{"l":[{},[]]}})";
  // Size 1 puts a chunk border inside every escape and number, 7 and 64 put it at odd places, and
  // 65536 is larger than the whole text, which then arrives as one chunk.
  for (size_t chunk : {size_t{1}, size_t{7}, size_t{64}, size_t{1 << 16}}) {
    std::vector<std::string> chunks;
    // Each piece is copied, so the test does not depend on the view staying valid after the
    // callback.
    const size_t bytes = streamChannelValueJson(map, chunk, [&](std::string_view c) { chunks.emplace_back(c); });
    std::string joined;
    for (size_t i = 0; i < chunks.size(); ++i) {
      // Every chunk but the last must be exactly full; the last holds the rest.
      if (i + 1 < chunks.size()) EXPECT_EQ(chunks[i].size(), chunk);
      joined += chunks[i];
    }
    EXPECT_EQ(joined, expected) << chunk;
    EXPECT_EQ(bytes, expected.size());
  }
}

TEST(VideoExportRenderSpecFileTest, TheFileHoldsTheMapsJsonAndItsSizeIsReturned) {
  QTemporaryDir temp;
  const std::filesystem::path file = std::filesystem::path(temp.path().toStdString()) / "job.json";
  const ChannelMap map = exportRequest(2000);
  const size_t bytes = await(writeVideoExportRenderSpecFileInBackground(file, map));
  const std::string text = readAll(file);
  // More than three full chunks, so the text must have crossed several chunk borders on its way to
  // the file.
  EXPECT_GT(bytes, 3 * kRenderSpecChunkBytes);
  EXPECT_EQ(bytes, text.size());
  EXPECT_EQ(bytes, std::filesystem::file_size(file));
  // The same text a whole-value writer gives for the same map, read back through JSON.
  const auto parsed = parseJsonText(text);
  ASSERT_TRUE(parsed);
  EXPECT_EQ((*parsed)["frames"].size(), 2000u);
  // The literal is split because a hex escape takes in all hex digits that follow, and would
  // swallow the 1999.
  EXPECT_EQ((*parsed)["frames"][1999]["speed"], "Speed\x1f" "1999 km/h \"fast\"");
  EXPECT_EQ((*parsed)["sourceVideoPath"], "/footage/ä.mp4");
  EXPECT_TRUE((*parsed)["clipEndMs"].is_null());

  // Writing again truncates.
  EXPECT_EQ(writeVideoExportRenderSpecFile(file, ChannelMap{{"x", std::nan("")}}), 10u);
  EXPECT_EQ(readAll(file), R"({"x":null})");
}

TEST(VideoExportRenderSpecFileTest, StagingNamesTheFileAfterTheJobAndLeavesNothingOnFailure) {
  testing::ScopedAppLogging logging;
  QTemporaryDir temp;
  // Neither "spool" nor "specs" exists yet, so staging has to create both levels.
  const std::filesystem::path dir = std::filesystem::path(temp.path().toStdString()) / "spool" / "specs";
  const ChannelMap map = exportRequest(10);
  const auto staged = await(stageVideoExportRenderSpec(dir, "video-export-1-0", map));
  EXPECT_EQ(staged, dir / "video-export-1-0.json");
  std::string inMemory;
  // The chunk size is far above the text's length. The same map streamed to memory must equal the
  // file byte for byte.
  streamChannelValueJson(map, 1 << 30, [&](std::string_view c) { inMemory += c; });
  EXPECT_EQ(readAll(staged), inMemory);
  EXPECT_FALSE(std::filesystem::exists(staged.string() + ".tmp"));
  EXPECT_EQ(logging.recordsOf("video_export", "render spec staged as a file").size(), 1u);

  // Ids that are empty, name a folder or contain a separator or a null character are refused,
  // because the id becomes part of a path. The explicit length 3 keeps the null character in the
  // string.
  for (const std::string& jobId : std::vector<std::string>{"", ".", "..", "../escape", "a/b", std::string("x\0y", 3)}) {
    try {
      await(stageVideoExportRenderSpec(dir, jobId, map));
      ADD_FAILURE() << jobId;
    } catch (const VideoExportRenderSpecError& e) {
      EXPECT_EQ(e.code(), VideoExportRenderSpecError::kUnavailable);
    }
  }
  // Where "../escape" would have landed if joined to the folder as it stands.
  EXPECT_FALSE(std::filesystem::exists(dir.parent_path() / "escape.json"));

  // A folder where the file belongs: the rename fails, the temporary file is removed.
  std::filesystem::create_directories(dir / "blocked.json" / "inside");
  try {
    await(stageVideoExportRenderSpec(dir, "blocked", map));
    ADD_FAILURE() << "staged over a folder";
  } catch (const VideoExportRenderSpecError& e) {
    EXPECT_EQ(e.code(), VideoExportRenderSpecError::kUnavailable);
    EXPECT_STREQ(e.what(), "Video export render spec could not be written.");
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "blocked.json.tmp"));
}

TEST(VideoExportRenderSpecFileTest, AFullDiskIsReportedAsStorageFull) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  testing::ScopedAppLogging logging;
  QTemporaryDir temp;
  const std::filesystem::path dir(temp.path().toStdString());
  // The staging file leads to a device that is always full.
  std::filesystem::create_symlink("/dev/full", dir / "full.json.tmp");
  try {
    await(stageVideoExportRenderSpec(dir, "full", exportRequest(3000)));
    ADD_FAILURE() << "staged on a full disk";
  } catch (const VideoExportRenderSpecError& e) {
    EXPECT_EQ(e.code(), VideoExportRenderSpecError::kStorageFull);
    EXPECT_STREQ(e.what(), "Video export render spec could not be written: disk full.");
  }
  // Asks about the link itself: exists() would follow it to the device. Cleaning up removes the
  // link, not what it points to.
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "full.json.tmp"));
  EXPECT_FALSE(std::filesystem::exists(dir / "full.json"));
  EXPECT_EQ(logging.recordsOf("video_export", "render spec could not be staged as a file; the export fails").size(), 1u);
}

}  // namespace
}  // namespace quorvane::session_video
