/*
 * Checks how MP4 boxes are walked in memory and in a file, and what becomes of the walk when a
 * declared size is wrong. Byte strings built with the box helpers go either through mp4Atoms as a
 * borrowed view, or through readTopLevelMp4Atom and isMpeg4FamilyFile as a random-access file.
 * SparseFile plays files too large to store and counts its reads, so a test can tell that a box
 * was passed over or refused by its header alone, without its payload being read.
 */
#include "core/features/session_video/data/mp4_atom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "tests/support/mp4_boxes.h"

namespace quorvane::session_video {
namespace {

using namespace testing::mp4;

// The view borrows the string's bytes and copies nothing, so the string has to outlive it.
Mp4Bytes view(const std::string& bytes) { return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}; }

// A file of `length` bytes holding the given pieces at their offsets and zeros elsewhere, without storing the
// zeros; it counts its reads and remembers the largest one asked of it.
class SparseFile final : public RandomAccessFile {
 public:
  SparseFile(std::vector<std::pair<std::uint64_t, std::string>> pieces, std::uint64_t length)
      : pieces_(std::move(pieces)), length_(length) {}
  SparseFile(std::string head, std::uint64_t length) : SparseFile({{0, std::move(head)}}, length) {}
  std::uint64_t length() const override { return length_; }
  std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> into) const override {
    largestRead_ = std::max<std::uint64_t>(largestRead_, into.size());
    ++reads_;
    if (offset >= length_) return 0;
    // A read across the end is shortened: in a file of 20 bytes, asking for 16 at offset 12 gives
    // 8. The check above keeps this subtraction from wrapping below zero.
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), length_ - offset));
    // Zeros go in first and the pieces over them, so a gap reads as zeros whatever the caller's
    // buffer held before.
    std::fill_n(into.begin(), count, 0);
    for (const auto& [at, bytes] : pieces_) {
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Copies just the part of a piece that falls inside the window: reading from offset 12,
        // byte 12 of a piece placed at 0 lands at index 0.
        if (at + i >= offset && at + i < offset + count) into[at + i - offset] = static_cast<std::uint8_t>(bytes[i]);
      }
    }
    return count;
  }
  std::uint64_t largestRead() const { return largestRead_; }
  int reads() const { return reads_; }

 private:
  std::vector<std::pair<std::uint64_t, std::string>> pieces_;
  std::uint64_t length_;
  // Mutable because readAt is const in the interface yet has to record what was asked of it.
  mutable std::uint64_t largestRead_ = 0;
  mutable int reads_ = 0;
};

TEST(Mp4AtomTest, TheBoxWalkStopsAtTheFirstBoxThatDoesNotFit) {
  // The second header claims 4096 bytes where 16 are left, so the walk keeps the 12-byte free box
  // and ends there.
  const std::string bytes = box("free", "abcd") + be32(4096) + "mdat" + std::string(8, 'x');
  const auto atoms = mp4Atoms(view(bytes), 0, bytes.size());
  ASSERT_EQ(atoms.size(), 1u);
  EXPECT_EQ(atoms[0].type(), "free");
  EXPECT_EQ(atoms[0].payloadStart(), 8u);
  EXPECT_EQ(atoms[0].end(), 12u);

  // A size of 0 runs to the end of the range; a 64-bit size counts its 16-byte header.
  const std::string open = box("ftyp", "") + be32(0) + "udta" + "tail";
  const auto toEnd = mp4Atoms(view(open), 0, open.size());
  ASSERT_EQ(toEnd.size(), 2u);
  EXPECT_EQ(toEnd[1].end(), open.size());
  const std::string large = largeBox("mdat", "0123");
  const auto wide = mp4Atoms(view(large), 0, large.size());
  ASSERT_EQ(wide.size(), 1u);
  EXPECT_EQ(wide[0].payloadStart(), 16u);
}

TEST(Mp4AtomTest, ChildGivesTheFirstOfTwoBoxesOfOneType) {
  // Both tkhd payloads are three bytes long, so their last letter, e or o, is what tells which
  // trak was found.
  const std::string moov = box("trak", box("tkhd", "one")) + box("trak", box("tkhd", "two"));
  const Mp4BufferedAtom buffered(std::vector<std::uint8_t>(moov.begin(), moov.end()));
  const Mp4Atom* first = buffered.child("trak");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->child("tkhd")->payloadSize(), 3u);
  EXPECT_EQ(first->child("tkhd")->payload()[2], 'e');
  EXPECT_EQ(buffered.children().size(), 2u);
  EXPECT_EQ(first->child("none"), nullptr);
}

TEST(Mp4AtomTest, TheTopLevelSearchFindsTheMoovAfterLargeAndOpenBoxes) {
  const std::string moovPayload = box("mvhd", "x");
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"after a 64-bit mdat", box("ftyp", "isom") + largeBox("mdat", std::string(100, 'm')) + box("moov", moovPayload)},
      {"size 0 moov at the end", box("ftyp", "isom") + be32(0) + "moov" + moovPayload},
      {"moov first", box("moov", moovPayload) + box("mdat", "zz")},
  };
  for (const auto& c : cases) {
    const MemoryRandomAccessFile file(c.bytes);
    // What comes back is the payload without its header, 9 bytes in each case, even where the size
    // field is 0 and the length has to come from the end of the file.
    const auto moov = readTopLevelMp4Atom(file, file.length(), 1024);
    ASSERT_TRUE(moov) << c.name;
    EXPECT_EQ(moov->bytes().size(), moovPayload.size()) << c.name;
    ASSERT_NE(moov->child("mvhd"), nullptr) << c.name;
  }
}

TEST(Mp4AtomTest, OnlyAFileWhoseBoxesHoldAFileTypeOrAMovieIsOfTheMpeg4Family) {
  struct Case {
    const char* name;
    std::string bytes;
    bool family;
  };
  const Case cases[] = {
      {"camera file", box("ftyp", "isom") + box("mdat", "frames") + box("moov", box("mvhd", "x")), true},
      {"QuickTime without a file type", box("wide", "") + box("mdat", "frames") + box("moov", "x"), true},
      {"file type after a 64-bit box", largeBox("free", std::string(40, 'f')) + box("ftyp", "qt  "), true},
      {"m3u", "#EXTM3U\nhttp://127.0.0.1:9/a.mp4\n", false},
      {"pls", "[playlist]\nFile1=/etc/passwd\n", false},
      {"boxes of neither", box("free", "") + box("mdat", "frames"), false},
      {"a movie box cut off", box("ftyp", "isom").substr(0, 6), false},
      {"a box claiming more than the file", be32(4096) + "ftyp" + "isom", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    // Plain text fails on its first four bytes taken as a box size: "#EXT" reads as more than 590
    // million, far beyond the end of the file.
    const MemoryRandomAccessFile file(c.bytes);
    EXPECT_EQ(isMpeg4FamilyFile(file, file.length()), c.family) << c.name;
  }
  // A walk over endless empty boxes ends without an answer of yes.
  std::string endless;
  // These boxes take 40,000 bytes and the ftyp after them is whole, so a no can only come from a
  // bound on how far the walk goes.
  for (int i = 0; i < 5000; ++i) endless += box("free", "");
  const MemoryRandomAccessFile many(endless + box("ftyp", "isom"));
  EXPECT_FALSE(isMpeg4FamilyFile(many, many.length()));
}

TEST(Mp4AtomTest, TheMoovLimitIsInclusive) {
  constexpr std::uint64_t kLimit = 8'388'608;
  constexpr std::uint64_t kMdat = 4ull << 30;
  for (const std::uint64_t payload : {kLimit, kLimit + 1}) {
    // A 4 GiB mdat, then the moov: a sparse file, nothing of the mdat stored.
    const std::string head = box("ftyp", "isom") + be32(1) + "mdat" + be64(kMdat);
    // The 64-bit size counts the 16-byte mdat header that head already holds, hence the
    // subtraction: 28 - 16 + 4 GiB puts the moov at 4 GiB + 12.
    const std::uint64_t moovAt = head.size() - 16 + kMdat;
    const SparseFile file({{0, head}, {moovAt, be32(static_cast<std::uint32_t>(payload + 8)) + "moov"}},
                          moovAt + 8 + payload);
    std::optional<std::uint64_t> oversized;
    const auto moov = readTopLevelMp4Atom(file, file.length(), kLimit, [&](std::uint64_t size) { oversized = size; });
    if (payload == kLimit) {
      ASSERT_TRUE(moov);
      EXPECT_EQ(moov->bytes().size(), kLimit);
      EXPECT_FALSE(oversized);
      EXPECT_EQ(file.reads(), 4);  // three headers and the moov
    } else {
      EXPECT_FALSE(moov);
      // The callback is given the payload size without the 8-byte header; the comparison also
      // fails if it was not called at all.
      EXPECT_EQ(oversized, kLimit + 1);
      // One read fewer than at the limit: the moov is refused on its header, before its payload is
      // fetched.
      EXPECT_EQ(file.reads(), 3);
    }
  }
}

TEST(Mp4AtomTest, HostileSizesStopTheWalkWithoutReadingPastTheFile) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::string pad(1024, '\0');
  const Case cases[] = {
      {"64-bit size 2^63-1", be32(1) + "mdat" + be64(std::numeric_limits<std::int64_t>::max()) + pad},
      {"64-bit size -1", be32(1) + "mdat" + be64(~0ull) + pad},
      {"64-bit size below its header", be32(1) + "mdat" + be64(15) + pad},
      {"size32 of 7", be32(7) + "mdat" + pad},
      {"moov declaring 4 GiB", be32(1) + "moov" + be64(4ull << 30) + pad.substr(0, 1000)},
      {"moov declaring 4 GiB in 32 bits", be32(0xFFFFFFFF) + "moov" + pad.substr(0, 1016)},
      {"truncated large header", box("free", "") + be32(1) + "moov"},
  };
  for (const auto& c : cases) {
    const SparseFile file(c.bytes, c.bytes.size());
    bool oversized = false;
    // The largest possible limit is passed so that it cannot be what refuses the box. A box that
    // does not fit the file is damage, not an oversized moov, so the callback must stay silent.
    EXPECT_FALSE(readTopLevelMp4Atom(file, file.length(), std::numeric_limits<std::uint64_t>::max(),
                                     [&](std::uint64_t) { oversized = true; }))
        << c.name;
    EXPECT_FALSE(oversized) << c.name;
    // 16 bytes is the longest box header, so a larger read would mean that a payload was fetched
    // on the word of a bad size.
    EXPECT_LE(file.largestRead(), 16u) << c.name;
    // Just the last case has a sound box, the free one ahead of the cut header; an mdat or moov
    // listed here would be one whose size was wrongly accepted.
    for (const auto& atom : mp4Atoms(view(c.bytes), 0, c.bytes.size())) EXPECT_EQ(atom.type(), "free") << c.name;
  }
}

}  // namespace
}  // namespace quorvane::session_video
