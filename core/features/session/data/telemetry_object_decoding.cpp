/*
 * Turns a stored telemetry object, plain or gzip, into its decoded bytes and says whether they
 * could be verified. The four decode variants differ in where bytes come from and go to: each
 * takes the object's shape, sets up a ChunkSource and a TelemetryOutput, and lets decodeObject do
 * the work. That tries gzip when the first bytes suggest it and starts again as a plain body if
 * inflating fails. The result is then judged by checksum or, without one, by length. The coroutine
 * versions run the same functions on the shared worker pool.
 */
#include "core/features/session/data/telemetry_object_decoding.h"

#include <QCryptographicHash>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <utility>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include "core/platform/async/worker_pool.h"
#include "core/platform/paths/private_storage.h"

namespace quorvane::session {

namespace telemetry_decoding {
namespace {

// Size of one file read and also of the buffer that inflate writes into.
constexpr std::size_t kReadPieceBytes = 262'144;
constexpr std::size_t kFileWriterBufferBytes = 1'048'576;
// Up to this compressed length, length times kInflateRatio serves as the bound on the decoded
// size; longer objects are bounded by the decode ceiling.
constexpr std::int64_t kInflateRatioBoundLength = 260'111;
// Deflate cannot expand data by more than about this factor.
constexpr std::int64_t kInflateRatio = 1'032;

// What the decode needs to know of an object before reading it.
struct ObjectShape {
  bool gzipped = false;
  std::int64_t length = 0;
  // The gzip trailer's last four bytes: the decoded length modulo 2^32, as the object itself
  // claims it. Empty for a plain object or one too short to hold a header and trailer.
  std::optional<std::uint32_t> trailerSize;
};

std::uint32_t littleEndian32(const std::uint8_t* bytes) {
  // The bytes 00 01 00 00 give 256. Each byte is widened to unsigned before the shift, since a top
  // byte of 0x80 or more would not fit a signed int after shifting by 24.
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

ObjectShape shapeOfBytes(const std::vector<std::uint8_t>& bytes) {
  ObjectShape shape;
  shape.length = static_cast<std::int64_t>(bytes.size());
  // These two bytes open every gzip stream, but a plain body may begin with them too, so this is
  // only a first guess that decodeObject can take back.
  shape.gzipped = bytes.size() >= 2 && bytes[0] == 0x1f && bytes[1] == 0x8b;
  // A gzip header takes at least 10 bytes and the trailer 8, so below 18 the last four bytes
  // cannot be a length.
  if (shape.gzipped && bytes.size() >= 18) shape.trailerSize = littleEndian32(bytes.data() + bytes.size() - 4);
  return shape;
}

// Kept apart from NotGzip so that an I/O failure ends the decode and is not retried as a plain
// body. Callers elsewhere can catch it only as a runtime_error or a wider base.
class ReadFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Finds the same facts as shapeOfBytes from the file's length and at most six of its bytes,
// without loading the rest.
ObjectShape shapeOfFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ReadFailure("The telemetry download could not be opened.");
  ObjectShape shape;
  in.seekg(0, std::ios::end);
  shape.length = static_cast<std::int64_t>(in.tellg());
  in.seekg(0);
  std::uint8_t head[2] = {0, 0};
  if (shape.length >= 2) in.read(reinterpret_cast<char*>(head), 2);
  shape.gzipped = shape.length >= 2 && head[0] == 0x1f && head[1] == 0x8b;
  if (shape.gzipped && shape.length >= 18) {
    std::uint8_t tail[4];
    in.seekg(shape.length - 4);
    in.read(reinterpret_cast<char*>(tail), 4);
    if (!in) throw ReadFailure("The telemetry download could not be read.");
    shape.trailerSize = littleEndian32(tail);
  }
  return shape;
}

// The object's bytes in pieces, from the start again after a rewind.
class ChunkSource {
 public:
  virtual ~ChunkSource() = default;
  virtual void rewind() = 0;
  // False at the end.
  virtual bool next(const std::uint8_t*& data, std::size_t& size) = 0;
};

// Hands over the whole vector as one piece; an empty vector ends at once.
class BytesSource final : public ChunkSource {
 public:
  explicit BytesSource(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  void rewind() override { done_ = false; }
  bool next(const std::uint8_t*& data, std::size_t& size) override {
    if (done_ || bytes_.empty()) return false;
    done_ = true;
    data = bytes_.data();
    size = bytes_.size();
    return true;
  }

 private:
  // Only a reference: the vector must outlive the source and keep its contents until the last
  // piece has been used.
  const std::vector<std::uint8_t>& bytes_;
  bool done_ = false;
};

class FileSource final : public ChunkSource {
 public:
  explicit FileSource(std::filesystem::path path) : path_(std::move(path)), piece_(kReadPieceBytes) { rewind(); }
  void rewind() override {
    // A new stream also clears the end-of-file state that the first pass left behind.
    in_ = std::ifstream(path_, std::ios::binary);
    if (!in_) throw ReadFailure("The telemetry download could not be opened.");
  }
  // The data handed out lies in piece_, which the following call overwrites, so a piece must be
  // used up before asking for another.
  bool next(const std::uint8_t*& data, std::size_t& size) override {
    in_.read(reinterpret_cast<char*>(piece_.data()), static_cast<std::streamsize>(piece_.size()));
    const auto got = in_.gcount();
    // The last, short read sets the fail and end flags although it delivered bytes, so only bad()
    // counts as an error and gcount decides whether there is data.
    if (in_.bad()) throw ReadFailure("The telemetry download could not be read.");
    if (got <= 0) return false;
    data = piece_.data();
    size = static_cast<std::size_t>(got);
    return true;
  }

 private:
  std::filesystem::path path_;
  std::ifstream in_;
  std::vector<std::uint8_t> piece_;
};

// Where decoded bytes go; both kinds refuse to hold more than the ceiling.
class TelemetryOutput {
 public:
  virtual ~TelemetryOutput() = default;
  virtual void add(const std::uint8_t* data, std::size_t size) = 0;
  // Drops all that was added, so that a second pass can start from nothing.
  virtual void reset() = 0;
  virtual std::int64_t length() const = 0;
};

class DecodedBuffer final : public TelemetryOutput {
 public:
  explicit DecodedBuffer(const ObjectShape& shape) {
    std::int64_t capacity = shape.length;
    if (shape.trailerSize) {
      // The trailer is only a claim, so it is capped by what the compressed length could expand
      // to: a 100-byte object that claims 4,000,000,000 bytes is held to 103,200.
      const std::int64_t bound =
          shape.length <= kInflateRatioBoundLength ? shape.length * kInflateRatio : kTelemetryDecodeCeilingBytes;
      capacity = std::min<std::int64_t>(*shape.trailerSize, bound);
    }
    initialCapacity_ = std::clamp<std::int64_t>(capacity, 0, kTelemetryDecodeCeilingBytes);
  }
  void add(const std::uint8_t* data, std::size_t size) override {
    const std::int64_t grown = length_ + static_cast<std::int64_t>(size);
    // Checked before the buffer grows, so an oversized object is refused without memory being
    // taken for it.
    if (grown > kTelemetryDecodeCeilingBytes) throw TelemetryTooLargeException(kTelemetryDecodeCeilingBytes);
    // The first reservation waits for the first bytes; a buffer that adopts a whole body never
    // makes it.
    if (buffer_.capacity() == 0) buffer_.reserve(static_cast<std::size_t>(initialCapacity_));
    if (static_cast<std::size_t>(grown) > buffer_.capacity()) {
      // Capacity at least doubles but stops at the ceiling. Well below it, a capacity of 1,000
      // becomes 2,000 when 1,200 bytes are needed, and 2,500 when 2,500 are needed.
      buffer_.reserve(static_cast<std::size_t>(std::min<std::int64_t>(
          std::max<std::int64_t>(2 * static_cast<std::int64_t>(buffer_.capacity()), grown), kTelemetryDecodeCeilingBytes)));
    }
    buffer_.insert(buffer_.end(), data, data + size);
    length_ = grown;
  }
  // A plain body given whole becomes the buffer without a copy.
  void adopt(std::vector<std::uint8_t> whole) {
    // A body above the ceiling goes through add so that it fails there like any other, and one
    // that follows earlier bytes is appended.
    if (length_ != 0 || static_cast<std::int64_t>(whole.size()) > kTelemetryDecodeCeilingBytes) {
      add(whole.data(), whole.size());
      return;
    }
    buffer_ = std::move(whole);
    length_ = static_cast<std::int64_t>(buffer_.size());
  }
  void reset() override {
    // clear keeps the allocation, so a second pass can fill it again.
    buffer_.clear();
    length_ = 0;
  }
  std::int64_t length() const override { return length_; }
  std::vector<std::uint8_t> take() {
    // Unused space of more than an eighth is worth giving back: 800 bytes in a capacity of 1,000
    // are shrunk, 800 in 880 are left as they are.
    if (buffer_.capacity() - buffer_.size() > buffer_.size() / 8) buffer_.shrink_to_fit();
    length_ = 0;
    return std::move(buffer_);
  }

 private:
  std::int64_t initialCapacity_ = 0;
  std::vector<std::uint8_t> buffer_;
  std::int64_t length_ = 0;
};

class DecodedFileWriter final : public TelemetryOutput {
 public:
  explicit DecodedFileWriter(const std::filesystem::path& target) : buffer_(kFileWriterBufferBytes) {
    if (target.has_parent_path()) createPrivateFolders(target.parent_path());
    // Opening empties an existing target at once, so its old contents are gone even if the decode
    // fails later. The mode applies only when the file is created.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kPrivateFileMode);
    if (fd >= 0) file_ = ::fdopen(fd, "wb");
    if (file_ == nullptr) {
      // A failed fdopen does not take over the descriptor, so it has to be closed here.
      if (fd >= 0) ::close(fd);
      throw ReadFailure("The telemetry target file could not be opened.");
    }
  }
  ~DecodedFileWriter() override {
    // The file is still open here only if finish was not reached or threw while flushing. Bytes
    // waiting in buffer_ are not written then, and the target file is left in place.
    if (file_ != nullptr) std::fclose(file_);
  }
  void add(const std::uint8_t* data, std::size_t size) override {
    if (length_ + static_cast<std::int64_t>(size) > kTelemetryDecodeCeilingBytes) {
      throw TelemetryTooLargeException(kTelemetryDecodeCeilingBytes);
    }
    length_ += static_cast<std::int64_t>(size);
    // Flushing first keeps the bytes in order, also for the direct write below. Four full inflate
    // pieces of 262,144 bytes fill the buffer exactly, and the fifth triggers the flush.
    if (buffered_ + size > buffer_.size()) flush();
    // A piece larger than the whole buffer, such as a big plain body held in memory, is written
    // directly.
    if (size > buffer_.size()) {
      write(data, size);
      return;
    }
    std::memcpy(buffer_.data() + buffered_, data, size);
    buffered_ += size;
  }
  void reset() override {
    buffered_ = 0;
    length_ = 0;
    // Bytes held by stdio must go out before the truncation, or they could land in the emptied
    // file afterwards. The seek then matters as much: without it the next write would start at the
    // old offset and leave a gap.
    std::fflush(file_);
    if (::ftruncate(::fileno(file_), 0) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) {
      throw ReadFailure("The telemetry target file could not be emptied.");
    }
  }
  std::int64_t length() const override { return length_; }
  // Must be called for the output to count as written, since only here do the last bytes go out
  // and late write errors show. The file is closed even when the flush fails, and file_ is cleared
  // so that the destructor does not close it again.
  void finish() {
    flush();
    const bool flushed = std::fflush(file_) == 0;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!flushed || !closed) throw ReadFailure("The telemetry target file could not be written.");
  }

 private:
  void flush() {
    if (buffered_ == 0) return;
    write(buffer_.data(), buffered_);
    buffered_ = 0;
  }
  void write(const std::uint8_t* data, std::size_t size) {
    if (std::fwrite(data, 1, size, file_) != size) throw ReadFailure("The telemetry target file could not be written.");
  }

  std::FILE* file_ = nullptr;
  std::vector<std::uint8_t> buffer_;
  std::size_t buffered_ = 0;
  std::int64_t length_ = 0;
};

// Forwards to the output, feeding a SHA-256 on the way when a checksum is to be compared.
class HashingOutput {
 public:
  HashingOutput(TelemetryOutput& output, bool hashing) : output_(output) {
    if (hashing) hash_ = std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256);
  }
  void add(const std::uint8_t* data, std::size_t size) {
    // The output comes first, so bytes it refuses are never hashed.
    output_.add(data, size);
    if (hash_) hash_->addData(QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
  }
  // Bytes the output already holds (adopted whole) go only to the hash.
  void hashOnly(const std::vector<std::uint8_t>& bytes) {
    if (hash_) hash_->addData(QByteArrayView(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
  }
  std::optional<std::string> finish() {
    if (!hash_) return std::nullopt;
    // Lowercase hex, which `verified` compares character by character with the expected checksum.
    return hash_->result().toHex().toStdString();
  }

 private:
  TelemetryOutput& output_;
  std::unique_ptr<QCryptographicHash> hash_;
};

struct DecodeResult {
  // For gzip this compares with the trailer, for a plain body with the recorded sizes.
  bool sizeMatches = false;
  std::int64_t decodedLength = 0;
  std::optional<std::string> digest;
};

// The body is not gzip after all, or is corrupt or cut short.
struct NotGzip {};

// Inflates one gzip stream piece by piece. Output may already have been delivered when NotGzip is
// thrown, so the caller must reset it before trying anything else.
void inflateInto(ChunkSource& chunks, HashingOutput& output) {
  z_stream stream{};
  // 15 selects the largest window, and adding 16 makes zlib accept only the gzip wrapper.
  if (inflateInit2(&stream, 15 + 16) != Z_OK) throw std::runtime_error("zlib could not start inflating.");
  // Releases zlib's state on every way out, including an exception thrown by the output.
  std::unique_ptr<z_stream, void (*)(z_stream*)> ending(&stream, [](z_stream* s) { inflateEnd(s); });
  std::vector<std::uint8_t> out(kReadPieceBytes);
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  int status = Z_OK;
  while (status != Z_STREAM_END && chunks.next(data, size)) {
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    while (stream.avail_in > 0 && status != Z_STREAM_END) {
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(out.size());
      status = inflate(&stream, Z_NO_FLUSH);
      // A trailer whose length disagrees is no format error here: the data inflated whole, and the length
      // check below decides.
      if (status == Z_DATA_ERROR && stream.msg != nullptr && std::strcmp(stream.msg, "incorrect length check") == 0) {
        status = Z_STREAM_END;
      }
      // A wrong CRC carries another message than the one above and ends here. Z_BUF_ERROR is let
      // through because it only says that no progress was possible with the present input.
      if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) throw NotGzip{};
      const std::size_t produced = out.size() - stream.avail_out;
      if (produced > 0) output.add(out.data(), produced);
      // Nothing more can come from this piece, so go on to the next one.
      if (status == Z_BUF_ERROR && produced == 0) break;
    }
  }
  // The input ran out before the stream ended, so the object was cut short.
  if (status != Z_STREAM_END) throw NotGzip{};
}

DecodeResult decodeObject(ChunkSource& chunks, bool hashRequested, TelemetryOutput& output,
                          const std::vector<std::int64_t>& recordedSizes, const ObjectShape& shape,
                          std::vector<std::uint8_t>* whole) {
  if (shape.gzipped) {
    HashingOutput hashing(output, hashRequested);
    try {
      inflateInto(chunks, hashing);
      const std::int64_t length = output.length();
      // The trailer holds the length modulo 2^32, so the decoded length is reduced the same way:
      // 4,294,967,300 would compare as 4. The recorded sizes play no part for gzip.
      const bool sizeMatches =
          !shape.trailerSize || static_cast<std::uint32_t>(static_cast<std::uint64_t>(length)) == *shape.trailerSize;
      return {sizeMatches, length, hashing.finish()};
    } catch (const NotGzip&) {
      // The failed attempt may have delivered bytes and used up input, so both ends go back to the
      // start, and the plain pass below begins a new hash. Only NotGzip leads there; a size or
      // read failure leaves the function.
      output.reset();
      chunks.rewind();
    }
  }
  // A plain body's decoded length is its own length, so an oversized one is refused before it is
  // read.
  if (shape.length > kTelemetryDecodeCeilingBytes) throw TelemetryTooLargeException(kTelemetryDecodeCeilingBytes);
  HashingOutput hashing(output, hashRequested);
  auto* buffer = dynamic_cast<DecodedBuffer*>(&output);
  if (whole != nullptr && buffer != nullptr) {
    // Hash before adopting: the move leaves `*whole` without its bytes.
    hashing.hashOnly(*whole);
    buffer->adopt(std::move(*whole));
  } else {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    while (chunks.next(data, size)) hashing.add(data, size);
  }
  const std::int64_t length = output.length();
  // Without recorded sizes any length passes; otherwise it has to equal one of them.
  const bool sizeMatches = recordedSizes.empty() ||
                           std::find(recordedSizes.begin(), recordedSizes.end(), length) != recordedSizes.end();
  return {sizeMatches, length, hashing.finish()};
}

// A checksum decides alone, whatever the lengths say. Without one, the size must match and the
// download must have stayed below its limit, since a body that filled the limit may have been cut
// there.
bool verified(const DecodeResult& result, const std::optional<std::string>& checksum, bool filledBuffer) {
  if (checksum) return result.digest == *checksum;
  return result.sizeMatches && !filledBuffer;
}

}  // namespace
}  // namespace telemetry_decoding

using namespace telemetry_decoding;

TelemetryBytesDecoding decodeTelemetryStorageBytesNow(std::optional<std::string> checksum, std::int64_t maxBytes,
                                                      std::vector<std::uint8_t> bytes,
                                                      std::vector<std::int64_t> recordedSizes) {
  const ObjectShape shape = shapeOfBytes(bytes);
  // Reaching the limit counts as filled: with maxBytes 1,000, a body of 1,000 bytes does and one
  // of 999 does not.
  const bool filledBuffer = static_cast<std::int64_t>(bytes.size()) >= maxBytes;
  DecodedBuffer output(shape);
  BytesSource chunks(bytes);
  // The plain form adopts `bytes` itself; the chunks are not read after that.
  const DecodeResult result = decodeObject(chunks, checksum.has_value(), output, recordedSizes, shape, &bytes);
  return {output.take(), filledBuffer, verified(result, checksum, filledBuffer)};
}

TelemetryFileDecoding decodeTelemetryStorageFileNow(std::optional<std::string> checksum, std::filesystem::path path,
                                                    std::vector<std::int64_t> recordedSizes) {
  const ObjectShape shape = shapeOfFile(path);
  DecodedBuffer output(shape);
  FileSource chunks(path);
  // No limit applied to the file, so `verified` below is told that no buffer was filled.
  const DecodeResult result = decodeObject(chunks, checksum.has_value(), output, recordedSizes, shape, nullptr);
  return {output.take(), verified(result, checksum, false)};
}

TelemetryFileToFileDecoding decodeTelemetryStorageFileToNow(std::filesystem::path target,
                                                            std::optional<std::string> checksum,
                                                            std::filesystem::path source,
                                                            std::vector<std::int64_t> recordedSizes) {
  const ObjectShape shape = shapeOfFile(source);
  // The source is opened before the writer empties the target, so a download that cannot be opened
  // leaves an existing target as it was.
  FileSource chunks(source);
  DecodedFileWriter output(target);
  const DecodeResult result = decodeObject(chunks, checksum.has_value(), output, recordedSizes, shape, nullptr);
  // Comes before the result is built, so a failed last write throws and is not reported as a
  // verified file.
  output.finish();
  return {result.decodedLength, verified(result, checksum, false)};
}

TelemetryBytesToFileDecoding decodeTelemetryStorageBytesToFileNow(std::filesystem::path target,
                                                                  std::optional<std::string> checksum,
                                                                  std::int64_t maxBytes,
                                                                  std::vector<std::uint8_t> bytes,
                                                                  std::vector<std::int64_t> recordedSizes) {
  const ObjectShape shape = shapeOfBytes(bytes);
  const bool filledBuffer = static_cast<std::int64_t>(bytes.size()) >= maxBytes;
  BytesSource chunks(bytes);
  DecodedFileWriter output(target);
  // Nothing is offered for adoption, as a file writer has no buffer to take over; the body arrives
  // through the chunks.
  const DecodeResult result = decodeObject(chunks, checksum.has_value(), output, recordedSizes, shape, nullptr);
  output.finish();
  return {filledBuffer, result.decodedLength, verified(result, checksum, filledBuffer)};
}

QCoro::Task<TelemetryBytesDecoding> decodeAndVerifyTelemetryStorageBytes(std::optional<std::string> checksum,
                                                                         std::int64_t maxBytes,
                                                                         std::vector<std::uint8_t> bytes,
                                                                         std::vector<std::int64_t> recordedSizes) {
  // The arguments are moved into the job, so the worker does not depend on the caller's variables.
  return WorkerPool::shared().run(&decodeTelemetryStorageBytesNow, std::move(checksum), maxBytes, std::move(bytes),
                                  std::move(recordedSizes));
}

QCoro::Task<TelemetryFileDecoding> decodeAndVerifyTelemetryStorageFile(std::optional<std::string> checksum,
                                                                       std::filesystem::path path,
                                                                       std::vector<std::int64_t> recordedSizes) {
  return WorkerPool::shared().run(&decodeTelemetryStorageFileNow, std::move(checksum), std::move(path),
                                  std::move(recordedSizes));
}

QCoro::Task<TelemetryFileToFileDecoding> decodeAndVerifyTelemetryStorageFileTo(
    std::filesystem::path target, std::optional<std::string> checksum, std::filesystem::path source,
    std::vector<std::int64_t> recordedSizes) {
  return WorkerPool::shared().run(&decodeTelemetryStorageFileToNow, std::move(target), std::move(checksum),
                                  std::move(source), std::move(recordedSizes));
}

QCoro::Task<TelemetryBytesToFileDecoding> decodeAndVerifyTelemetryStorageBytesToFile(
    std::filesystem::path target, std::optional<std::string> checksum, std::int64_t maxBytes,
    std::vector<std::uint8_t> bytes, std::vector<std::int64_t> recordedSizes) {
  return WorkerPool::shared().run(&decodeTelemetryStorageBytesToFileNow, std::move(target), std::move(checksum),
                                  maxBytes, std::move(bytes), std::move(recordedSizes));
}

// Estimates the decoded size without decoding, by the same bound as DecodedBuffer. A gzip of
// 300,000 bytes is past the ratio limit, so its trailer is capped by the ceiling alone. It is only
// a hint: the trailer is unchecked, and the body may yet turn out to be plain.
std::int64_t telemetryFileDecodedSizeHint(const std::filesystem::path& path) {
  const ObjectShape shape = shapeOfFile(path);
  if (shape.trailerSize) {
    const std::int64_t bound =
        shape.length <= kInflateRatioBoundLength ? shape.length * kInflateRatio : kTelemetryDecodeCeilingBytes;
    return std::min<std::int64_t>(*shape.trailerSize, bound);
  }
  return std::min(shape.length, kTelemetryDecodeCeilingBytes);
}

}  // namespace quorvane::session
