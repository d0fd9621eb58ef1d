/*
 * Builds small ZIP archives in memory, opens them with a set of limits and checks which reads
 * succeed, which are refused and how many bytes have been inflated so far. The three limits are
 * the number of entries, the bytes of one member and the bytes of all members together. The
 * inflated count belongs to the reader and grows across reads, so the order of reads within a test
 * matters. Some tests alter header fields after building, to make an archive's claims differ from
 * its contents.
 */
#include "core/features/session_import/data/zip_archive_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/zip_test_archive.h"

namespace quorvane::session_import {
namespace {

using testing::zipTestArchive;

// Overwrites a little-endian field at `offset` past every header with the given signature.
void patchHeaders(std::string& bytes, std::string_view signature, std::size_t offset, std::uint32_t value,
                  std::size_t width) {
  // The search resumes four bytes on, the length of the signatures passed in, so a match is not
  // found twice. The low bytes of value are copied, which gives a little-endian field on a
  // little-endian host.
  for (auto at = bytes.find(signature); at != std::string::npos; at = bytes.find(signature, at + 4)) {
    std::memcpy(bytes.data() + at + offset, &value, width);
  }
}

ZipReadError::Code failureOf(ZipArchiveReader& reader, std::size_t entry) {
  try {
    reader.read(reader.entries().at(entry));
  } catch (const ZipReadError& error) {
    return error.code();
  }
  // Reaching this point means the read succeeded. The failure is recorded here, and the code
  // returned afterwards just satisfies the signature.
  ADD_FAILURE() << "read did not fail";
  return ZipReadError::Code::inflateFailed;
}

TEST(ZipArchiveReaderTest, ReadsMembersLazilyAndSkipsNothing) {
  const std::string bytes = zipTestArchive({{"a/", ""}, {"a/one", "first"}, {"two", std::string(3000, 'z')}});
  auto reader = ZipArchiveReader::open(bytes, {10, 4096, 8192});
  ASSERT_TRUE(reader);
  ASSERT_EQ(reader->entries().size(), 3u);
  EXPECT_TRUE(reader->entries()[0].isDirectory);
  // Opening lists the entries without inflating anything.
  EXPECT_EQ(reader->inflatedBytes(), 0u);
  EXPECT_EQ(reader->read(reader->entries()[1]), "first");
  EXPECT_EQ(reader->read(reader->entries()[2]), std::string(3000, 'z'));
  // 5 bytes of "first" plus 3000 of the second file; the directory entry adds none.
  EXPECT_EQ(reader->inflatedBytes(), 3005u);
}

// A prefix inflates no further than asked and is held to the bounds only as far as it goes; the directory's
// size is there to refuse with, never trusted to read by.
TEST(ZipArchiveReaderTest, ReadsAPrefixWithoutInflatingTheRest) {
  const std::string bytes = zipTestArchive({{"big", std::string(300'000, 'b')}, {"small", "tiny"}});
  auto reader = ZipArchiveReader::open(bytes, {10, 200'000, 1'000'000});
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->entries()[0].declaredBytes, 300'000u);
  EXPECT_EQ(reader->readPrefix(reader->entries()[0], 70'001), std::string(70'001, 'b'));
  EXPECT_EQ(reader->inflatedBytes(), 70'001u);
  EXPECT_EQ(reader->readPrefix(reader->entries()[1], 100), "tiny");
  // The second prefix asks for 100 bytes but the member ends after 4, so the count rises from
  // 70,001 to 70,005.
  EXPECT_EQ(reader->inflatedBytes(), 70'005u);
  // The whole member is past the member bound.
  EXPECT_EQ(failureOf(*reader, 0), ZipReadError::Code::memberTooLarge);
  EXPECT_EQ(reader->inflatedBytes(), 70'005u);
}

TEST(ZipArchiveReaderTest, KeepsEveryBound) {
  const std::string three = zipTestArchive({{"a", std::string(400, 'a')}, {"b", std::string(400, 'b')},
                                            {"c", std::string(400, 'c')}});
  // Three entries against a limit of two throws from open itself, unlike input that is no archive,
  // which gives an empty result.
  EXPECT_THROW(ZipArchiveReader::open(three, {2, 1000, 1000}), ZipReadError);

  // All members together: the third would pass the total, so it is refused before it is read.
  auto total = ZipArchiveReader::open(three, {3, 1000, 1000});
  ASSERT_TRUE(total);
  total->read(total->entries()[0]);
  total->read(total->entries()[1]);
  // 800 bytes are already counted and 400 more would make 1200, over the total of 1000.
  EXPECT_EQ(failureOf(*total, 2), ZipReadError::Code::archiveTooLarge);
  EXPECT_EQ(total->inflatedBytes(), 800u);

  // One byte under the member size of 400, while the total of 1000 leaves room, so the member
  // limit is what refuses.
  auto member = ZipArchiveReader::open(three, {3, 399, 1000});
  ASSERT_TRUE(member);
  EXPECT_EQ(failureOf(*member, 0), ZipReadError::Code::memberTooLarge);
}

TEST(ZipArchiveReaderTest, CountsInflatedBytesWhateverTheDirectoryDeclares) {
  std::string bytes = zipTestArchive({{"zeros", std::string(50'000, '\0')}});
  // Both headers claim ten bytes.
  patchHeaders(bytes, "PK\x03\x04", 22, 10, 4);
  patchHeaders(bytes, "PK\x01\x02", 24, 10, 4);
  auto reader = ZipArchiveReader::open(bytes, {1, 1000, 1000});
  ASSERT_TRUE(reader);
  // The declared ten bytes would pass the limit of 1000, so this refusal has to come from counting
  // the real output.
  EXPECT_EQ(failureOf(*reader, 0), ZipReadError::Code::memberTooLarge);
  EXPECT_LE(reader->inflatedBytes(), 1000u);
}

TEST(ZipArchiveReaderTest, RefusesUnknownMethodsAndEncryption) {
  std::string unknown = zipTestArchive({{"m", "method"}});
  patchHeaders(unknown, "PK\x03\x04", 8, 99, 2);
  patchHeaders(unknown, "PK\x01\x02", 10, 99, 2);
  // An empty answer from open is accepted here too; the error code is checked when a reader comes
  // back.
  if (auto reader = ZipArchiveReader::open(unknown, {1, 100, 100})) {
    EXPECT_EQ(failureOf(*reader, 0), ZipReadError::Code::unsupportedMethod);
  }

  const std::string locked = zipTestArchive({{"m", "secret", true}});
  ASSERT_FALSE(locked.empty());
  auto reader = ZipArchiveReader::open(locked, {1, 100, 100});
  ASSERT_TRUE(reader);
  EXPECT_EQ(failureOf(*reader, 0), ZipReadError::Code::encrypted);
}

TEST(ZipArchiveReaderTest, AnswersNoneForNonArchives) {
  // The explicit length 11 covers the four signature bytes and "garbage". That input starts like a
  // local header but has no directory behind it.
  for (std::string bytes : {std::string(), std::string("PK\x03\x04garbage", 11), std::string("plain text")}) {
    EXPECT_FALSE(ZipArchiveReader::open(bytes, {1, 100, 100})) << bytes;
  }
}

}  // namespace
}  // namespace quorvane::session_import
