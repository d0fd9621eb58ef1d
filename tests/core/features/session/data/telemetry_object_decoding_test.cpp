/*
 * Decodes stored telemetry objects, plain or gzip, and checks both the resulting bytes and the
 * verdict on them. One table of objects runs through four awaited entry points, so a difference
 * between memory and file handling shows up as a failing case. The later tests call the
 * synchronous decoder and the size hint directly, for the limits on object length, decoded length
 * and expected length. Small helpers build the inputs, including gzip bodies with an altered
 * trailer and a long stream of zeros.
 */
#include "core/features/session/data/telemetry_object_decoding.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <zlib.h>

#include "core/platform/compression/gzip_bytes.h"
#include "tests/support/main_loop.h"

namespace quorvane::session {
namespace {

using Bytes = std::vector<std::uint8_t>;
using quorvane::testing::await;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Gives 64 lower-case hex digits, the form in which the decoders are handed a checksum here.
std::string sha256Of(const Bytes& bytes) {
  return QCryptographicHash::hash(QByteArrayView(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                  QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

// A gzip body whose trailer claims `claimed` decoded bytes instead of the true length.
Bytes withTrailerSize(Bytes gzip, std::uint32_t claimed) {
  // A gzip stream ends with its decoded length in four bytes, lowest byte first, so a claim of 5
  // is written as 05 00 00 00. The body must hold at least four bytes, or the index would wrap.
  for (int i = 0; i < 4; ++i) gzip[gzip.size() - 4 + i] = static_cast<std::uint8_t>(claimed >> (8 * i));
  return gzip;
}

// Must stay the same text that the tests compress into gzipSix, since it is the expected decoding
// of it.
const Bytes kSix = bytesOf("abcdef");

// Every case is decoded by all four entry points (bytes or file, into memory or into a file): they must agree
// on what the object decodes to and whether it is verified.
TEST(TelemetryObjectDecoding, AllFourRoutesAgreeOnWhatVerifies) {
  const Bytes ten = bytesOf("0123456789");
  const Bytes gzipSix = gzipBytes("abcdef");
  struct Case {
    const char* name;
    Bytes object;
    std::optional<std::string> checksum;
    // Lengths noted elsewhere for the object. They settle the verdict only for a plain object
    // without a checksum: ten bytes pass with {10} or with an empty list and fail with {11}.
    std::vector<std::int64_t> recordedSizes;
    Bytes decoded;
    bool verified;
  };
  // The cases fix an order of evidence. A checksum decides alone, even against a recorded 11 or a
  // trailer saying 5. Without one, a gzip object is judged by its trailer, so the recorded 99 does
  // not matter, and a plain one by its recorded sizes.
  const std::vector<Case> cases = {
      {"plain, size recorded", ten, std::nullopt, {10}, ten, true},
      {"plain, another size recorded", ten, std::nullopt, {11}, ten, false},
      {"plain, nothing recorded", ten, std::nullopt, {}, ten, true},
      {"plain, checksum", ten, sha256Of(ten), {11}, ten, true},
      {"gzip, trailer matches", gzipSix, std::nullopt, {99}, kSix, true},
      {"gzip, trailer says 5", withTrailerSize(gzipSix, 5), std::nullopt, {}, kSix, false},
      {"gzip, trailer says 5, checksum matches", withTrailerSize(gzipSix, 5), sha256Of(kSix), {}, kSix, true},
      {"gzip, wrong checksum", gzipSix, std::string(64, '0'), {}, kSix, false},
      {"gzip magic, too short to inflate", Bytes{0x1f, 0x8b, 'x', 'y'}, std::nullopt, {4}, Bytes{0x1f, 0x8b, 'x', 'y'}, true},
      {"corrupt gzip is taken as plain and fails the checksum", Bytes{0x1f, 0x8b, 1, 2, 3}, sha256Of(kSix), {}, Bytes{0x1f, 0x8b, 1, 2, 3}, false},
      {"one byte", Bytes{0x1f}, std::nullopt, {1}, Bytes{0x1f}, true},
      {"empty, checksum of no bytes", Bytes{}, sha256Of(Bytes{}), {}, Bytes{}, true},
      {"empty, other checksum", Bytes{}, sha256Of(ten), {}, Bytes{}, false},
  };
  QTemporaryDir folder;
  const std::filesystem::path dir(folder.path().toStdString());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto source = dir / "object";
    // The unnamed stream closes at the end of this statement, so the bytes are on disk before a
    // decoder opens the file. Truncation keeps a longer object from the previous case from leaving
    // a tail.
    std::ofstream(source, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(c.object.data()), static_cast<std::streamsize>(c.object.size()));
    const auto readTarget = [&](const std::filesystem::path& target) {
      std::ifstream in(target, std::ios::binary);
      return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };

    // The 1 MiB maximum is far above every object in the table, which is why filledBuffer has to
    // stay false.
    const auto inMemory = await(decodeAndVerifyTelemetryStorageBytes(c.checksum, 1 << 20, c.object, c.recordedSizes));
    EXPECT_EQ(inMemory.bytes, c.decoded);
    EXPECT_EQ(inMemory.verified, c.verified);
    EXPECT_FALSE(inMemory.filledBuffer);

    const auto fromFile = await(decodeAndVerifyTelemetryStorageFile(c.checksum, source, c.recordedSizes));
    EXPECT_EQ(fromFile.bytes, c.decoded);
    EXPECT_EQ(fromFile.verified, c.verified);

    // The test never creates folder "a", so the call has to. From the second case on, the target
    // already holds the previous result and must be replaced completely: six bytes after ten, or
    // none after one.
    const auto fileToFile =
        await(decodeAndVerifyTelemetryStorageFileTo(dir / "a" / "target", c.checksum, source, c.recordedSizes));
    EXPECT_EQ(fileToFile.length, static_cast<std::int64_t>(c.decoded.size()));
    EXPECT_EQ(fileToFile.verified, c.verified);
    // Written whatever the verdict; the caller decides whether it stays.
    EXPECT_EQ(readTarget(dir / "a" / "target"), c.decoded);

    // A folder of its own keeps this check from reading what the file-to-file route just wrote.
    const auto bytesToFile = await(
        decodeAndVerifyTelemetryStorageBytesToFile(dir / "b" / "target", c.checksum, 1 << 20, c.object, c.recordedSizes));
    EXPECT_EQ(bytesToFile.length, static_cast<std::int64_t>(c.decoded.size()));
    EXPECT_EQ(bytesToFile.verified, c.verified);
    EXPECT_EQ(readTarget(dir / "b" / "target"), c.decoded);
  }
}

// Ten bytes against a maximum of ten could be a complete body or one cut off there. The matching
// recorded size of 10 is therefore not enough, while a matching checksum is.
TEST(TelemetryObjectDecoding, ABodyAsLongAsTheDownloadsMaximumVerifiesOnlyByChecksum) {
  const Bytes ten = bytesOf("0123456789");
  const auto unchecked = decodeTelemetryStorageBytesNow(std::nullopt, 10, ten, {10});
  EXPECT_TRUE(unchecked.filledBuffer);
  EXPECT_FALSE(unchecked.verified);
  const auto checked = decodeTelemetryStorageBytesNow(sha256Of(ten), 10, ten, {});
  EXPECT_TRUE(checked.filledBuffer);
  EXPECT_TRUE(checked.verified);
}

// A gzip stream of `count` zero bytes, made piece by piece.
Bytes gzipOfZeros(std::int64_t count) {
  // Zeroed allocator fields make zlib use its default ones. Adding 16 to the window bits of 15
  // selects the gzip wrapper, with its header and trailer, instead of the zlib one.
  z_stream stream{};
  deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  // The same 1 MiB block feeds every round, so memory use does not grow with the count.
  const std::vector<std::uint8_t> zeros(1 << 20, 0);
  Bytes out;
  std::vector<std::uint8_t> piece(1 << 16);
  std::int64_t left = count;
  int status = Z_OK;
  do {
    const auto take = static_cast<uInt>(std::min<std::int64_t>(left, static_cast<std::int64_t>(zeros.size())));
    stream.next_in = const_cast<Bytef*>(zeros.data());
    stream.avail_in = take;
    left -= take;
    // Z_FINISH goes only with the last piece, since it ends the stream and writes the trailer. For
    // 1,048,577 zeros, the first round takes 1,048,576 without it and the second takes 1 with it.
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    // A completely filled output piece means deflate may hold more, so it is called again before
    // new input is set.
    do {
      stream.next_out = piece.data();
      stream.avail_out = static_cast<uInt>(piece.size());
      status = deflate(&stream, flush);
      out.insert(out.end(), piece.data(), piece.data() + (piece.size() - stream.avail_out));
    } while (stream.avail_out == 0);
  } while (left > 0);
  deflateEnd(&stream);
  return out;
}

// A gzip bomb stops at the ceiling instead of filling memory.
TEST(TelemetryObjectDecoding, AnObjectThatDecodesPastTheCeilingIsRefused) {
  const Bytes bomb = gzipOfZeros(kTelemetryDecodeCeilingBytes + 1);
  // Keeps the compressed object below the maximum passed next, so the exception comes from the
  // decoded length and not from the object's own.
  ASSERT_LT(bomb.size(), 1u << 20);
  EXPECT_THROW(decodeTelemetryStorageBytesNow(std::nullopt, 1 << 20, bomb, {}), TelemetryTooLargeException);
}

TEST(TelemetryObjectDecoding, TheSizeHintIsBoundedByTheTrailerAndTheInflateRatio) {
  QTemporaryDir folder;
  const std::filesystem::path dir(folder.path().toStdString());
  const auto write = [&](const char* name, const Bytes& bytes) {
    const auto path = dir / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  };
  const Bytes gzipSix = gzipBytes("abcdef");
  EXPECT_EQ(telemetryFileDecodedSizeHint(write("gzip", gzipSix)), 6);
  // A trailer claiming 4 GiB of a tiny object is held to 1,032 times its length.
  const Bytes claimsHuge = withTrailerSize(gzipSix, 0xffffffffu);
  // Deflate cannot expand beyond about 1,032 to 1, so a 26-byte object would be held to 26,832
  // bytes whatever its trailer claims.
  EXPECT_EQ(telemetryFileDecodedSizeHint(write("huge", claimsHuge)), static_cast<std::int64_t>(claimsHuge.size()) * 1032);
  EXPECT_EQ(telemetryFileDecodedSizeHint(write("plain", bytesOf("0123456789"))), 10);
}

}  // namespace
}  // namespace quorvane::session
