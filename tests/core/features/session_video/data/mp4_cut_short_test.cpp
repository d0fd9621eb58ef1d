#include "core/features/session_video/data/mp4_cut_short.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <cmath>
#include <fstream>
#include <set>

#include "tests/support/media_clips.h"

namespace quorvane::session_video {
namespace {

namespace fs = std::filesystem;

class Mp4CutShortTest : public testing::MediaClipsTest {
 protected:
  // A copy of `clip` holding its first `share` of bytes, as a copy stopped part way leaves it.
  static fs::path cutCopy(const fs::path& clip, const std::string& name, double share) {
    const fs::path copy = clip.parent_path() / name;
    fs::copy_file(clip, copy, fs::copy_options::overwrite_existing);
    fs::resize_file(copy, static_cast<std::uintmax_t>(static_cast<double>(fs::file_size(clip)) * share));
    return copy;
  }

  // The times, in tenths of a second, of the pictures FFmpeg decodes from a clip of 10 frames a second.
  static std::set<long> decodedTenths(const fs::path& file) {
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {"-v", "fatal", "-select_streams", "v:0", "-show_entries", "frame=pts_time",
                                           "-of", "csv=p=0", QString::fromStdString(file.string())});
    EXPECT_TRUE(probe.waitForFinished(60'000));
    std::set<long> tenths;
    for (const auto& line : QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
      bool number = false;
      const double seconds = line.section(',', 0, 0).trimmed().toDouble(&number);
      if (number) tenths.insert(std::lround(seconds * 10));
    }
    return tenths;
  }
};

// A camera clip whose movie box comes first keeps it, and with it the whole clip's length, in a copy cut short.
// The check finds such a copy by the samples that lie past its end and says how much of the footage is there;
// a whole clip either way round passes, and what it cannot measure (no movie box left, no movie) it leaves to
// the readers that fail on it.
TEST_F(Mp4CutShortTest, TellsACopyCutShortFromAWholeClipAndLeavesAloneWhatItCannotMeasure) {
  const QStringList picture{"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10", "-t", "20", "-c:v", "libx264",
                            "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
  const fs::path first = clips().make("movie-box-first.mp4", picture + QStringList{"-movflags", "+faststart"});
  const fs::path last = clips().make("movie-box-last.mp4", picture);
  const fs::path sounding = clips().make(
      "movie-box-first-sound.mp4",
      QStringList{"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=20"} + picture +
          QStringList{"-c:a", "aac", "-movflags", "+faststart"});
  const fs::path text = clips().folder() / "page.mp4";
  std::ofstream(text) << "<html>not a movie</html>";

  struct Case {
    const char* name;
    fs::path file;
    bool cutShort;
    double fewestSeconds = 0;
    double mostSeconds = 0;
  };
  const std::vector<Case> cases{
      {"whole, movie box first", first, false},
      {"whole, movie box last", last, false},
      {"whole, with sound", sounding, false},
      {"a quarter, movie box first", cutCopy(first, "quarter.mp4", 0.25), true, 1, 10},
      {"a half, with sound", cutCopy(sounding, "half-sound.mp4", 0.5), true, 5, 15},
      {"all but its last byte", cutCopy(first, "last-byte.mp4", 1.0 - 1.0 / static_cast<double>(fs::file_size(first))),
       true, 18, 20},
      {"a half, movie box last (none left)", cutCopy(last, "half-last.mp4", 0.5), false},
      {"a page named like a clip", text, false},
      {"no file", clips().folder() / "missing.mp4", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto cut = mp4CutShort(c.file);
    ASSERT_EQ(cut.has_value(), c.cutShort);
    if (!cut) continue;
    EXPECT_NEAR(static_cast<double>(cut->listedUs) / 1e6, 20.0, 0.2);
    EXPECT_GE(static_cast<double>(cut->presentUs) / 1e6, c.fewestSeconds);
    EXPECT_LT(static_cast<double>(cut->presentUs) / 1e6, c.mostSeconds);
  }
}

// Pictures reordered for B-frames are decoded from before the first one shown, so the index's decoding times
// start early: the footage a cut copy holds is counted from its first picture shown, and every picture before
// the count decodes, with sound or without.
TEST_F(Mp4CutShortTest, AClipWithBFramesCutShortCountsNoPictureThatDoesNotDecode) {
  const QStringList picture{"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10", "-t", "20", "-c:v", "libx264",
                            "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "10", "-bf", "2"};
  const fs::path silent = clips().make("b-frames.mp4", picture + QStringList{"-movflags", "+faststart"});
  const fs::path sounding = clips().make(
      "b-frames-sound.mp4", QStringList{"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=20"} +
                                picture + QStringList{"-c:a", "aac", "-movflags", "+faststart"});
  for (const auto& [clip, share] : std::vector<std::pair<fs::path, double>>{
           {silent, 0.4}, {silent, 0.7}, {sounding, 0.4}, {sounding, 0.7}}) {
    const auto copy = cutCopy(clip, "cut-" + std::to_string(std::lround(share * 10)) + "-" + clip.filename().string(),
                              share);
    SCOPED_TRACE(copy.filename().string());
    const auto cut = mp4CutShort(copy);
    ASSERT_TRUE(cut.has_value());
    const auto decoded = decodedTenths(copy);
    ASSERT_FALSE(decoded.empty());
    std::string missing;
    for (long tenth = 0; tenth * 100'000 < cut->presentUs; ++tenth) {
      if (!decoded.count(tenth)) missing += " " + std::to_string(tenth * 100) + " ms";
    }
    EXPECT_TRUE(missing.empty()) << "counted " << cut->presentUs / 1000 << " ms; no picture decodes at" << missing;
    // Nor is more than a second of what decodes left out.
    EXPECT_GT(cut->presentUs, (*decoded.rbegin() - 10) * 100'000);
  }
}

}  // namespace
}  // namespace quorvane::session_video
