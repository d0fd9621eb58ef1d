/*
 * Turns a CloudMap into bytes and back. Writer puts down a version byte, then the root map's count
 * and its keys and values, each value led by a one-byte tag that says what follows. Reader walks
 * the same layout with a single forward position and reports malformed bytes through fail, which
 * throws. The root map has no tag of its own. The two classes must change together, since each
 * relies on the other's tags, byte order and count format.
 */
#include "core/features/cloud/data/cloud_value_codec.h"

#include <bit>
#include <cstring>
#include <string>

#include "core/features/cloud/domain/cloud_error.h"

namespace quorvane::cloud {

namespace {

// Leads the stored bytes and is checked first on reading. A changed layout needs a new number, or
// bytes of the earlier one would be read by the wrong rules.
constexpr std::uint8_t kFormatVersion = 1;
// Bounds the reader's recursion, so that deeply nested bytes end in an error instead of using up
// the stack. A list inside a list costs one level, a map inside a map two: one for the value and
// one for the map.
constexpr int kMaxDepth = 100;

// The numbers are part of the stored bytes, so an existing kind must keep its own. Booleans carry
// their value in the tag and have no payload.
enum Tag : std::uint8_t {
  tagNull = 0,
  tagFalse = 1,
  tagTrue = 2,
  tagInteger = 3,
  tagReal = 4,
  tagString = 5,
  tagTimestamp = 6,
  tagList = 7,
  tagMap = 8,
};

class Writer {
 public:
  std::vector<std::uint8_t> bytes;

  // Seven bits go into each byte, lowest first, with the high bit set on all but the last: 300
  // becomes 0xAC 0x02, and anything below 128 takes one byte.
  void varint(std::uint64_t v) {
    while (v >= 0x80) {
      bytes.push_back(static_cast<std::uint8_t>(v | 0x80));
      v >>= 7;
    }
    bytes.push_back(static_cast<std::uint8_t>(v));
  }
  // Shifting puts the lowest byte first whatever the machine's own byte order.
  void fixed64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void text(const std::string& s) {
    varint(s.size());
    bytes.insert(bytes.end(), s.begin(), s.end());
  }
  void map(const CloudMap& fields) {
    varint(fields.size());
    for (const auto& [key, value] : fields) {
      text(key);
      // Needs `this->`, because the binding named `value` hides the method here.
      this->value(value);
    }
  }
  void value(const CloudValue& v) {
    switch (v.kind()) {
      case CloudValue::Kind::null: bytes.push_back(tagNull); break;
      case CloudValue::Kind::boolean: bytes.push_back(*v.asBool() ? tagTrue : tagFalse); break;
      case CloudValue::Kind::integer:
        bytes.push_back(tagInteger);
        fixed64(static_cast<std::uint64_t>(*v.asInt()));
        break;
      case CloudValue::Kind::real:
        bytes.push_back(tagReal);
        // The bit pattern is stored rather than a rounded text, so negative zero keeps its sign.
        fixed64(std::bit_cast<std::uint64_t>(*v.asDouble()));
        break;
      case CloudValue::Kind::string:
        bytes.push_back(tagString);
        text(*v.asString());
        break;
      case CloudValue::Kind::timestamp:
        bytes.push_back(tagTimestamp);
        fixed64(static_cast<std::uint64_t>(v.asTimestamp()->micros));
        break;
      case CloudValue::Kind::list:
        bytes.push_back(tagList);
        varint(v.asList()->size());
        for (const auto& item : *v.asList()) value(item);
        break;
      case CloudValue::Kind::map:
        bytes.push_back(tagMap);
        map(*v.asMap());
        break;
      case CloudValue::Kind::serverTime:
        throw CloudException(kDocumentStoreClient, cloud_code::internal, "A server-time marker reached storage unstamped.");
    }
  }
};

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  [[noreturn]] void fail(const char* what) const {
    throw CloudException(kDocumentStoreClient, cloud_code::internal,
                         std::string("Stored document is malformed at byte ") + std::to_string(pos_) + ": " + what);
  }
  std::uint8_t byte() {
    if (pos_ >= bytes_.size()) fail("unexpected end");
    return bytes_[pos_++];
  }
  std::uint64_t varint() {
    std::uint64_t v = 0;
    // Reads ten bytes at most, at shifts 0 to 63; a tenth byte that still announces another is
    // refused.
    for (int shift = 0; shift < 64; shift += 7) {
      const std::uint8_t b = byte();
      v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
      if ((b & 0x80) == 0) return v;
    }
    fail("length too long");
  }
  // A count of things that each take at least one byte, checked against what is left.
  std::size_t count() {
    const auto n = varint();
    // Compared by subtraction, as `pos_` never passes the size, whereas adding a huge `n` to
    // `pos_` could wrap around. The check also bounds what the list's reserve can ask for.
    if (n > bytes_.size() - pos_) fail("count beyond the end");
    return static_cast<std::size_t>(n);
  }
  std::uint64_t fixed64() {
    if (bytes_.size() - pos_ < 8) fail("unexpected end");
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(bytes_[pos_ + i]) << (8 * i);
    pos_ += 8;
    return v;
  }
  std::string text() {
    const auto n = count();
    std::string s(reinterpret_cast<const char*>(bytes_.data() + pos_), n);
    pos_ += n;
    return s;
  }
  CloudMap map(int depth) {
    if (depth > kMaxDepth) fail("nesting too deep");
    CloudMap fields;
    const auto n = count();
    for (std::size_t i = 0; i < n; ++i) {
      auto key = text();
      if (fields.contains(key)) fail("duplicate key");
      auto v = value(depth + 1);
      fields.set(std::move(key), std::move(v));
    }
    return fields;
  }
  CloudValue value(int depth) {
    if (depth > kMaxDepth) fail("nesting too deep");
    switch (byte()) {
      case tagNull: return CloudValue();
      case tagFalse: return CloudValue(false);
      case tagTrue: return CloudValue(true);
      case tagInteger: return CloudValue(static_cast<std::int64_t>(fixed64()));
      case tagReal: return CloudValue(std::bit_cast<double>(fixed64()));
      case tagString: return CloudValue(text());
      case tagTimestamp: return CloudValue(CloudTimestamp{static_cast<std::int64_t>(fixed64())});
      case tagList: {
        CloudList items;
        const auto n = count();
        items.reserve(n);
        for (std::size_t i = 0; i < n; ++i) items.push_back(value(depth + 1));
        return CloudValue(std::move(items));
      }
      case tagMap: return CloudValue(map(depth + 1));
      // Steps back over the tag, so that the offset in the message is the tag's own.
      default: --pos_; fail("unknown tag");
    }
  }
  bool atEnd() const { return pos_ == bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

}  // namespace

std::vector<std::uint8_t> encodeCloudMap(const CloudMap& fields) {
  Writer writer;
  writer.bytes.push_back(kFormatVersion);
  writer.map(fields);
  // A member of a local is not moved by a plain return, so without std::move the bytes would be
  // copied.
  return std::move(writer.bytes);
}

CloudMap decodeCloudMap(std::span<const std::uint8_t> bytes) {
  Reader reader(bytes);
  if (reader.byte() != kFormatVersion) reader.fail("unknown format version");
  auto fields = reader.map(0);
  // Leftover bytes mean that the counts do not describe the whole input.
  if (!reader.atEnd()) reader.fail("trailing bytes");
  return fields;
}

}  // namespace quorvane::cloud
