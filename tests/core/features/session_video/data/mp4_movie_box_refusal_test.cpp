#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/features/session_video/data/mp4_atom.h"
#include "tests/support/edited_mp4_clips.h"
#include "tests/support/media_clips.h"
#include "tests/support/mp4_boxes.h"

namespace quorvane::session_video {
namespace {

using namespace testing::mp4;

std::string stsz(std::uint32_t sampleSize, std::uint32_t count, const std::vector<std::uint32_t>& sizes = {}) {
  std::string body = be32(sampleSize) + be32(count);
  for (const auto size : sizes) body += be32(size);
  return fullBox("stsz", 0, body);
}
// An entry-count table of `kind` claiming `count` entries and holding `held` of `entryBytes` each.
std::string entries(const char* kind, std::uint32_t count, std::size_t held, std::size_t entryBytes) {
  return fullBox(kind, 0, be32(count) + std::string(held * entryBytes, '\0'));
}
std::string stbl(const std::string& tables) { return box("stbl", tables); }
std::string movie(const std::vector<std::string>& tables) {
  std::string tracks;
  for (const auto& table : tables) tracks += trak(tkhd(64, 48) + box("mdia", box("minf", stbl(table))));
  return box("moov", mvhd(0, 1000, 1000) + tracks);
}
// ftyp, the movie box and `media` bytes of sample data.
std::string fileOf(const std::string& moov, std::size_t media, bool moovFirst = true) {
  const std::string ftyp = box("ftyp", "isom" + be32(512) + "isomiso2mp41");
  const std::string mdat = box("mdat", std::string(media, 'm'));
  return moovFirst ? ftyp + moov + mdat : ftyp + mdat + moov;
}
std::optional<std::string> refusalOf(const std::string& bytes, std::uint64_t limit = kMp4MovieBoxCheckLimit) {
  const MemoryRandomAccessFile file(bytes);
  return mp4MovieBoxRefusal(file, file.length(), limit);
}

TEST(Mp4MovieBoxRefusalTest, TablesThatCannotBeTrueAndCompressedMovieBoxesAreRefused) {
  const std::string honest = stsz(0, 3, {100, 200, 300}) + entries("stco", 1, 1, 4) + entries("stsc", 1, 1, 12) +
                             entries("stts", 1, 1, 8) + entries("stss", 1, 1, 4);
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {"honest tables", fileOf(movie({honest}), 600), std::nullopt},
      {"honest tables after the media", fileOf(movie({honest}), 600, false), std::nullopt},
      {"a constant size within the media", fileOf(movie({stsz(4, 150)}), 600), std::nullopt},
      {"no sample at all (fragments follow)", fileOf(movie({stsz(0, 0) + entries("stco", 0, 0, 4)}), 0), std::nullopt},
      {"no movie box: not for this check", box("ftyp", "isom") + box("mdat", "x"), std::nullopt},
      {"not an MP4 at all", std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16), std::nullopt},
      // 80 M samples of one byte each over 600 bytes of media: the bomb that costs FFmpeg gigabytes.
      {"80 M samples claimed", fileOf(movie({honest, stsz(1, 80'000'000)}), 600),
       "a sample table claims more media than the file holds"},
      {"a constant size past the media", fileOf(movie({stsz(4, 151)}), 600),
       "a sample table claims more media than the file holds"},
      {"a count × size past 64 bits", fileOf(movie({stsz(0xFFFF'FFFF, 0xFFFF'FFFF)}), 600),
       "a sample table claims more media than the file holds"},
      // A file cut short keeps its whole table; its readers read what is there.
      {"listed sizes past the media", fileOf(movie({stsz(0, 3, {100, 200, 301})}), 600), std::nullopt},
      {"more sizes claimed than listed", fileOf(movie({stsz(0, 4, {100, 200, 300})}), 600),
       "a sample size table lists more samples than it holds"},
      {"a cut-short size table", fileOf(movie({fullBox("stsz", 0, be32(0))}), 600), "a sample size table is cut short"},
      {"chunk offsets claimed, not held", fileOf(movie({entries("stco", 10'000'000, 1, 4)}), 600),
       "a sample table lists more entries than it holds"},
      {"64-bit chunk offsets claimed, not held", fileOf(movie({entries("co64", 2, 1, 8)}), 600),
       "a sample table lists more entries than it holds"},
      {"time entries claimed, not held", fileOf(movie({entries("stts", 2, 1, 8)}), 600),
       "a sample table lists more entries than it holds"},
      {"chunk runs claimed, not held", fileOf(movie({entries("stsc", 2, 1, 12)}), 600),
       "a sample table lists more entries than it holds"},
      {"compact sizes claimed, not held",
       fileOf(movie({fullBox("stz2", 0, std::string(3, '\0') + "\x08" + be32(5) + std::string(4, '\1'))}), 600),
       "a sample size table lists more samples than it holds"},
      {"a compressed movie box", fileOf(box("moov", box("cmov", box("dcom", "zlib") + box("cmvd", be32(1u << 30)))), 600),
       "the movie box is compressed"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusalOf(c.bytes), c.refusal) << c.name;

  // The movie box is read only up to the limit.
  const std::string honestFile = fileOf(movie({honest}), 600);
  const std::uint64_t moovPayload = movie({honest}).size() - 8;
  EXPECT_EQ(refusalOf(honestFile, moovPayload), std::nullopt);
  EXPECT_EQ(refusalOf(honestFile, moovPayload - 1), "the movie box is too large");
}

// Where a track holds its edit list: its first "edts" as writers put it, or a box FFmpeg also reads one from
// (after an honest first "edts" of one edit).
enum class EditsIn { firstEdts, secondEdts, track, media, mediaInformation, userData };

// A movie of timescale 1000 with one track of 30 samples of 1001 ticks at 30000 a second (1.001 s) whose
// edit list is `elstBox`; `samples` false lists no sample (a fragmented file's track).
std::string editedMovie(const std::string& elstBox, bool samples = true, EditsIn where = EditsIn::firstEdts) {
  const auto in = [&](EditsIn place) { return where == place ? elstBox : std::string(); };
  const std::string mdhd = fullBox("mdhd", 0, be32(0) + be32(0) + be32(30000) + be32(30030) + be32(0));
  const std::string stts = samples ? fullBox("stts", 0, be32(1) + be32(30) + be32(1001)) : fullBox("stts", 0, be32(0));
  const std::string table = stbl(stts + stsz(20, samples ? 30 : 0));
  const std::string edts = box("edts", where == EditsIn::firstEdts ? elstBox : elst({{1001, 0}}));
  const std::string secondEdts = where == EditsIn::secondEdts ? box("edts", elstBox) : "";
  const std::string udta = where == EditsIn::userData ? box("udta", elstBox) : "";
  return box("moov", mvhd(0, 1000, 1001) +
                         trak(tkhd(64, 48) + edts + secondEdts +
                              box("mdia", mdhd + in(EditsIn::media) + box("minf", table + in(EditsIn::mediaInformation))) +
                              udta + in(EditsIn::track)));
}
std::string wideElst(const std::vector<EditListEntry>& edits) {
  std::string body = be32(static_cast<std::uint32_t>(edits.size()));
  for (const auto& edit : edits) body += be64(edit.segmentDuration) + be64(static_cast<std::uint64_t>(std::int64_t{edit.mediaTime})) + be32(0x10000);
  return fullBox("elst", 1, body);
}

// FFmpeg rebuilds a track's sample index edit by edit, copying what each edit shows: a few kilobytes of edits
// cost it gigabytes. One or two edits as cameras write them pass; many, or edits repeating the media, do not.
TEST(Mp4MovieBoxRefusalTest, EditListsBeyondWhatCamerasWriteAreRefused) {
  const EditListEntry whole{1001, 0};  // the whole 1.001 s from the start
  const std::vector<EditListEntry> fours(4, whole);
  const std::vector<EditListEntry> fives(5, whole);
  const std::vector<EditListEntry> slices(kMp4MaxEditListEntries, EditListEntry{15, 0});
  const std::vector<EditListEntry> moreSlices(kMp4MaxEditListEntries + 1, EditListEntry{15, 0});
  const std::vector<EditListEntry> bomb(200'000, whole);
  struct Case {
    const char* name;
    std::string moov;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {"one edit of the whole media", editedMovie(elst({whole})), std::nullopt},
      {"a pause, then the media (a B-frame delay)", editedMovie(elst({{100, -1}, {1001, 2002}})), std::nullopt},
      {"one edit longer than the media shows it once", editedMovie(elst({{0xFFFF'FFFF, 0}})), std::nullopt},
      {"the media four times over", editedMovie(elst(fours)), std::nullopt},
      {"as many short edits as allowed", editedMovie(elst(slices)), std::nullopt},
      {"a 64-bit edit list", editedMovie(wideElst({whole})), std::nullopt},
      {"many edits over a track without samples (fragments follow)", editedMovie(elst(fives), false), std::nullopt},
      {"the media five times over", editedMovie(elst(fives)), "an edit list repeats the media too many times"},
      {"the media five times over, 64-bit", editedMovie(wideElst(fives)), "an edit list repeats the media too many times"},
      {"one short edit too many", editedMovie(elst(moreSlices)), "an edit list has too many entries"},
      {"200,000 edits of the whole media", editedMovie(elst(bomb)), "an edit list has too many entries"},
      {"empty edits past the bound, over no samples", editedMovie(elst(moreSlices), false),
       "an edit list has too many entries"},
      {"edits claimed, not held", editedMovie(elst({whole}, 2)), "an edit list lists more entries than it holds"},
      {"a cut-short edit list", editedMovie(fullBox("elst", 0, "")), "an edit list is cut short"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusalOf(fileOf(c.moov, 600)), c.refusal) << c.name;
}

// FFmpeg reads an edit list from whichever box of the track holds one, the last one read in force: one outside
// the first "edts" costs it as much, and is weighed as much.
TEST(Mp4MovieBoxRefusalTest, EditListsAnywhereInTheTrackAreWeighed) {
  const std::vector<EditListEntry> fives(5, EditListEntry{1001, 0});
  const std::string bomb = elst(std::vector<EditListEntry>(200'000, EditListEntry{1001, 0}));
  // Its size says more than its edit box holds: FFmpeg reads it to the box's end all the same.
  std::string overstated = bomb;
  overstated.replace(0, 4, be32(0x7FFF'FFF0));
  struct Place {
    const char* name;
    EditsIn where;
  };
  const Place places[] = {{"a second edit box", EditsIn::secondEdts}, {"the track itself", EditsIn::track},
                          {"the media box", EditsIn::media}, {"the media information", EditsIn::mediaInformation},
                          {"the track's user data", EditsIn::userData}};
  for (const Place& place : places) {
    SCOPED_TRACE(place.name);
    EXPECT_EQ(refusalOf(fileOf(editedMovie(elst({{1001, 0}}), true, place.where), 600)), std::nullopt);
    EXPECT_EQ(refusalOf(fileOf(editedMovie(bomb, true, place.where), 600)), "an edit list has too many entries");
    EXPECT_EQ(refusalOf(fileOf(editedMovie(elst(fives), true, place.where), 600)),
              "an edit list repeats the media too many times");
  }
  EXPECT_EQ(refusalOf(fileOf(editedMovie(overstated), 600)), "an edit list has too many entries");
  // A size of 0 runs to the end of the box holding it.
  std::string toTheEnd = bomb;
  toTheEnd.replace(0, 4, be32(0));
  EXPECT_EQ(refusalOf(fileOf(editedMovie(toTheEnd, true, EditsIn::secondEdts), 600)), "an edit list has too many entries");
}

// FFmpeg opens a decoder for every track it probes, a few megabytes each, and takes a track wherever it meets
// one (in another track's user data too): a movie listing more tracks than cameras write is refused.
TEST(Mp4MovieBoxRefusalTest, MoviesOfMoreTracksThanCamerasWriteAreRefused) {
  const std::string table = stsz(0, 1, {100});
  const std::vector<std::string> most(kMp4MaxTracks, table);
  std::vector<std::string> tooMany = most;
  tooMany.push_back(table);
  const std::string nested = box("moov", mvhd(0, 1000, 1000) + trak(tkhd(64, 48) + box("udta", trak(tkhd(64, 48)))));
  std::string nestedTooMany = movie(std::vector<std::string>(kMp4MaxTracks - 1, table));
  nestedTooMany = box("moov", nestedTooMany.substr(8) + trak(tkhd(64, 48) + box("udta", trak(tkhd(64, 48)))));
  struct Case {
    const char* name;
    std::string moov;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {"as many tracks as allowed", movie(most), std::nullopt},
      {"a track inside another one", nested, std::nullopt},
      {"one track too many", movie(tooMany), "the movie has too many tracks"},
      {"one too many, the last inside a track's user data", nestedTooMany, "the movie has too many tracks"},
      {"a thousand tracks", movie(std::vector<std::string>(1'000, table)), "the movie has too many tracks"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusalOf(fileOf(c.moov, 600)), c.refusal) << c.name;
}

class Mp4MovieBoxRefusalClipsTest : public testing::MediaClipsTest {};

// Files the ffmpeg command line writes, in the shapes cameras and editors write, pass; the same file with its
// size table rewritten to claim 80 M samples does not.
TEST_F(Mp4MovieBoxRefusalClipsTest, RealFilesPassAndTheirBombedCopiesAreRefused) {
  const QStringList picture{"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=30:duration=1", "-f", "lavfi", "-i",
                            "sine=frequency=440:sample_rate=48000:duration=1", "-c:v", "libx264", "-preset",
                            "ultrafast", "-c:a", "aac"};
  const std::vector<std::filesystem::path> files{
      clips().make("plain.mp4", picture),
      clips().make("faststart.mp4", picture + QStringList{"-movflags", "+faststart"}),
      clips().make("fragmented.mp4", picture + QStringList{"-movflags", "frag_keyframe+empty_moov"}),
      clips().make("quicktime.mov", picture),
  };
  for (const auto& file : files) EXPECT_EQ(mp4MovieBoxRefusal(file), std::nullopt) << file.filename();

  std::ifstream in(files.front(), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto at = bytes.find("stsz");
  ASSERT_NE(at, std::string::npos);
  // Sample size 1 for every sample, and 80 M of them: the box keeps its length, its list now unused.
  bytes.replace(at + 8, 8, be32(1) + be32(80'000'000));
  const auto bombed = clips().folder() / "bombed.mp4";
  std::ofstream(bombed, std::ios::binary) << bytes;
  EXPECT_EQ(mp4MovieBoxRefusal(bombed), "a sample table claims more media than the file holds");
  EXPECT_EQ(mp4MovieBoxRefusal(clips().folder() / "missing.mp4"), std::nullopt);

  // The video track copied: 64 tracks in all pass, 65 and a thousand (a 3.6 MB file that cost the proxy 3.6 GB
  // at 720p) do not.
  EXPECT_EQ(mp4MovieBoxRefusal(testing::clipWithCopiedFirstTrack(clips(), "tracks64.mp4", files.front(), 62)), std::nullopt);
  for (const std::uint32_t copies : {63u, 999u}) {
    const std::string name = "tracks_" + std::to_string(copies) + ".mp4";
    EXPECT_EQ(mp4MovieBoxRefusal(testing::clipWithCopiedFirstTrack(clips(), name, files.front(), copies)),
              "the movie has too many tracks")
        << name;
  }

  // The video's edit list rewritten: two edits of the second still pass, 200,000 (2.4 MB) do not.
  EXPECT_EQ(mp4MovieBoxRefusal(testing::clipWithRepeatingVideoEdits(clips(), "two_edits.mp4", 2)), std::nullopt);
  EXPECT_EQ(mp4MovieBoxRefusal(testing::clipWithRepeatingVideoEdits(clips(), "edit_bomb.mp4", 200'000)),
            "an edit list has too many entries");
  // The same 200,000 edits beside the first edit box, where the proxy still spent 2 GB on them.
  using testing::VideoEditsIn;
  for (const auto where : {VideoEditsIn::secondEdts, VideoEditsIn::track, VideoEditsIn::media}) {
    const std::string name = "edit_bomb_" + std::to_string(static_cast<int>(where)) + ".mp4";
    EXPECT_EQ(mp4MovieBoxRefusal(testing::clipWithRepeatingVideoEdits(clips(), name, 200'000, where)),
              "an edit list has too many entries")
        << name;
  }
}

}  // namespace
}  // namespace quorvane::session_video
