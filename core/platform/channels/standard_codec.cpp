/*
 * Writes channel values, calls and replies as tagged bytes and reads them back. Writer appends a
 * tag, then a length or padding where the type needs it, then the content; StandardCodecReader
 * walks the same layout with one position that moves forward. The two must change together,
 * padding included, since it is counted from the start of the message. Malformed input ends in
 * ChannelCodecException, and the codec functions also refuse bytes left over after a complete
 * message.
 */
#include "core/platform/channels/standard_codec.h"

#include <bit>
#include <cstring>
#include <limits>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "core/platform/text/valid_utf8.h"

namespace quorvane::channels {

static_assert(std::endian::native == std::endian::little, "the channel encoding is written for little-endian hosts");

namespace {

// These numbers go into the message itself, so both ends must agree on them. A number not listed
// here, such as 5, is refused by the reader.
enum Tag : std::uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kFloat64 = 6,
  kString = 7,
  kUint8Data = 8,
  kInt32Data = 9,
  kInt64Data = 10,
  kFloat64Data = 11,
  kList = 12,
  kMap = 13,
  kFloat32Data = 14,
};

// Bounds the reader's recursion. The outermost value has depth 0, so a value at depth 256 is still
// read and one at 257 fails.
constexpr int kMaxDepth = 256;

class Writer {
 public:
  ChannelBytes bytes;

  void byte(std::uint8_t b) { bytes.push_back(b); }

  template <typename T>
  void raw(T v) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
    bytes.insert(bytes.end(), p, p + sizeof(T));
  }

  // Lengths take one, three or five bytes. 200 is the single byte 200; 300 is 254 followed by 44
  // and 1 (low byte first); 70000 is 255 followed by four bytes. 254 and 255 are therefore
  // markers, never lengths in themselves.
  void size(std::size_t n) {
    if (n < 254) {
      byte(static_cast<std::uint8_t>(n));
    } else if (n <= 0xffff) {
      byte(254);
      raw(static_cast<std::uint16_t>(n));
    } else {
      if (n > std::numeric_limits<std::uint32_t>::max()) {
        throw ChannelCodecException("value too large for the channel encoding");
      }
      byte(255);
      raw(static_cast<std::uint32_t>(n));
    }
  }

  // Pads with zeros up to a multiple counted from the start of the message: with 3 bytes written
  // and an alignment of 8, five zeros follow.
  void align(std::size_t alignment) {
    while (bytes.size() % alignment != 0) byte(0);
  }

  // The length counts elements, not bytes, and the padding comes after it. Two doubles at the
  // start of a message take 1 tag byte, 1 length byte, 6 zeros and 16 data bytes, 24 in all. An
  // empty vector is padded as well, and the reader expects that.
  template <typename T>
  void typedData(std::uint8_t tag, const std::vector<T>& data) {
    byte(tag);
    size(data.size());
    align(sizeof(T));
    const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
    bytes.insert(bytes.end(), p, p + data.size() * sizeof(T));
  }

  void string(const std::string& s) {
    byte(kString);
    size(s.size());
    bytes.insert(bytes.end(), s.begin(), s.end());
  }

  void value(const ChannelValue& v) {
    struct Visitor {
      Writer& w;
      void operator()(std::monostate) { w.byte(kNull); }
      void operator()(bool b) { w.byte(b ? kTrue : kFalse); }
      // The shorter form is chosen by value: 5 bytes with the tag instead of 9. The reader widens
      // both forms to int64, so the choice does not show in the decoded value.
      void operator()(std::int64_t i) {
        if (i >= std::numeric_limits<std::int32_t>::min() && i <= std::numeric_limits<std::int32_t>::max()) {
          w.byte(kInt32);
          w.raw(static_cast<std::int32_t>(i));
        } else {
          w.byte(kInt64);
          w.raw(i);
        }
      }
      void operator()(double d) {
        w.byte(kFloat64);
        w.align(8);
        w.raw(d);
      }
      void operator()(const std::string& s) { w.string(s); }
      void operator()(const ChannelBytes& b) { w.typedData(kUint8Data, b); }
      void operator()(const std::vector<std::int32_t>& d) { w.typedData(kInt32Data, d); }
      void operator()(const std::vector<std::int64_t>& d) { w.typedData(kInt64Data, d); }
      void operator()(const std::vector<float>& d) { w.typedData(kFloat32Data, d); }
      void operator()(const std::vector<double>& d) { w.typedData(kFloat64Data, d); }
      void operator()(const ChannelList& list) {
        w.byte(kList);
        w.size(list.size());
        for (const auto& item : list) w.value(item);
      }
      // Written exactly like a plain list. The dereference relies on ChannelValue's constructor
      // turning a null pointer into a null value.
      void operator()(const SharedChannelList& list) { (*this)(*list); }
      void operator()(const ChannelMap& map) {
        w.byte(kMap);
        w.size(map.size());
        for (const auto& [key, item] : map) {
          w.string(key);
          w.value(item);
        }
      }
    };
    std::visit(Visitor{*this}, v.storage());
  }
};


}  // namespace

// Reads values from bytes, checking every length against what is left so that
// hostile input ends in an exception, never in a read past the end.
class StandardCodecReader {
 public:
  // Only a reference is kept, so the bytes must outlive the reader.
  explicit StandardCodecReader(const ChannelBytes& bytes) : bytes_(bytes) {}

  bool atEnd() const { return pos_ == bytes_.size(); }

  std::uint8_t byte() {
    need(1);
    return bytes_[pos_++];
  }

  template <typename T>
  T raw() {
    need(sizeof(T));
    T v;
    // Copied rather than read through a cast pointer, since the position may not be aligned for T.
    std::memcpy(&v, bytes_.data() + pos_, sizeof(T));
    pos_ += sizeof(T);
    return v;
  }

  std::size_t size() {
    const std::uint8_t b = byte();
    if (b < 254) return b;
    if (b == 254) return raw<std::uint16_t>();
    return raw<std::uint32_t>();
  }

  void align(std::size_t alignment) {
    // Counted even when no padding is needed here, because the same bytes at another offset might
    // need some.
    ++alignments_;
    const std::size_t mod = pos_ % alignment;
    if (mod != 0) {
      need(alignment - mod);
      pos_ += alignment - mod;
    }
  }

  template <typename T>
  std::vector<T> typedData() {
    const std::size_t n = size();
    align(sizeof(T));
    // Dividing what is left, instead of multiplying the count, cannot overflow. The check comes
    // before the vector is made, so a false count never causes a large allocation.
    if (n > (bytes_.size() - pos_) / sizeof(T)) fail("typed data runs past the end");
    std::vector<T> out(n);
    if (n > 0) std::memcpy(out.data(), bytes_.data() + pos_, n * sizeof(T));
    pos_ += n * sizeof(T);
    return out;
  }

  std::string stringBody() {
    const std::size_t n = size();
    need(n);
    const std::uint8_t* p = bytes_.data() + pos_;
    if (!isValidUtf8(std::string_view(reinterpret_cast<const char*>(p), n))) fail("string is not valid UTF-8");
    std::string s(reinterpret_cast<const char*>(p), n);
    pos_ += n;
    return s;
  }

  std::string string() {
    if (byte() != kString) fail("expected a string");
    return stringBody();
  }

  ChannelValue value(int depth = 0) {
    if (depth > kMaxDepth) fail("values nested too deeply");
    const std::uint8_t tag = byte();
    switch (tag) {
      case kNull:
        return {};
      case kTrue:
        return true;
      case kFalse:
        return false;
      case kInt32:
        return std::int64_t{raw<std::int32_t>()};
      case kInt64:
        return raw<std::int64_t>();
      case kFloat64:
        align(8);
        return raw<double>();
      case kString:
        return stringBody();
      case kUint8Data:
        return typedData<std::uint8_t>();
      case kInt32Data:
        return typedData<std::int32_t>();
      case kInt64Data:
        return typedData<std::int64_t>();
      case kFloat32Data:
        return typedData<float>();
      case kFloat64Data:
        return typedData<double>();
      case kList: {
        // The tag has already been consumed, so the list starts one byte back. Comparing from
        // there covers the tag and the count too.
        const std::size_t start = pos_ - 1;
        const std::size_t n = size();
        // Every element takes at least one byte: a count beyond what is left is a lie.
        if (n > bytes_.size() - pos_) fail("list runs past the end");
        if (auto repeat = repeatOfEarlierList(start, n)) return repeat;
        const std::size_t alignmentsBefore = alignments_;
        ChannelList list;
        list.reserve(n);
        for (std::size_t i = 0; i < n; ++i) list.push_back(value(depth + 1));
        // Short lists are returned as plain lists and not remembered; the 64 bytes include the tag
        // and the count.
        if (pos_ - start < kSharedListMinBytes) return list;
        SharedChannelList shared = std::make_shared<ChannelList>(std::move(list));
        // One list is kept for each element count, and a newer one replaces it.
        lastListOfCount_[n] = EarlierList{start, pos_, alignments_ == alignmentsBefore, shared};
        return shared;
      }
      case kMap: {
        const std::size_t n = size();
        // A key alone takes at least two bytes, its tag and its length, so this bounds the reserve
        // below by the size of the message.
        if (n > (bytes_.size() - pos_) / 2) fail("map runs past the end");
        ChannelMap map;
        map.reserve(n);
        // Small maps (nearly all) look for a repeated key among the keys read so far.
        const bool smallMap = n <= kSmallMapKeys;
        // Filled only for maps of more than 32 keys. In both cases the repeat is refused before
        // the item is decoded and appended.
        std::unordered_set<std::string> seen;
        for (std::size_t i = 0; i < n; ++i) {
          std::string key = string();
          const bool repeated = smallMap ? map.contains(key) : !seen.insert(key).second;
          if (repeated) fail("map repeats the key \"" + key + "\"");
          ChannelValue item = value(depth + 1);
          map.appendNew(std::move(key), std::move(item));
        }
        return map;
      }
      default:
        fail("unknown type tag " + std::to_string(tag));
    }
  }

  // The position is where the reader stands, which can be just past the cause: an unknown tag in
  // the first byte is reported at byte 1. Being noreturn, it lets value() end its default case
  // without a result.
  [[noreturn]] void fail(const std::string& what) const {
    throw ChannelCodecException("malformed channel message at byte " + std::to_string(pos_) + ": " + what);
  }

 private:
  void need(std::size_t n) const {
    // The position never passes the end, so this subtraction cannot wrap, whereas adding n to the
    // position could.
    if (n > bytes_.size() - pos_) fail("unexpected end of message");
  }

  // Senders repeat large lists verbatim (the same lap log on thousands of export frames). A list whose
  // bytes equal the last decoded list of its length decodes to an equal value, so it is read once and
  // shared, and the repeat is skipped without decoding it again. Padding before reals and typed data
  // depends on the offset, so a list that held any is only taken again at the same phase.
  static constexpr std::size_t kSharedListMinBytes = 64;
  static constexpr std::size_t kSmallMapKeys = 32;
  struct EarlierList {
    std::size_t start = 0;
    std::size_t end = 0;
    bool anyPhase = false;  // nothing in it was aligned
    SharedChannelList list;
  };

  // Moves the position only on a match. After a miss the reader still stands behind the count,
  // ready to decode the elements.
  SharedChannelList repeatOfEarlierList(std::size_t start, std::size_t count) {
    const auto found = lastListOfCount_.find(count);
    if (found == lastListOfCount_.end()) return nullptr;
    const EarlierList& earlier = found->second;
    const std::size_t length = earlier.end - earlier.start;
    // 8 is the largest alignment in use, so offsets a multiple of 8 apart need the same padding:
    // starts 10 and 34 match, 10 and 15 do not.
    if (!earlier.anyPhase && (start - earlier.start) % 8 != 0) return nullptr;
    if (length > bytes_.size() - start) return nullptr;
    if (std::memcmp(bytes_.data() + start, bytes_.data() + earlier.start, length) != 0) return nullptr;
    pos_ = start + length;
    return earlier.list;
  }

  const ChannelBytes& bytes_;
  std::size_t pos_ = 0;
  std::size_t alignments_ = 0;
  std::unordered_map<std::size_t, EarlierList> lastListOfCount_;
};

MethodReply MethodReply::success(ChannelValue value) {
  MethodReply r;
  r.kind = Kind::Success;
  r.value = std::move(value);
  return r;
}

MethodReply MethodReply::error(std::string code, std::optional<std::string> message, ChannelValue details) {
  MethodReply r;
  r.kind = Kind::Error;
  r.code = std::move(code);
  r.message = std::move(message);
  r.details = std::move(details);
  return r;
}

MethodReply MethodReply::notImplemented() { return MethodReply{}; }

namespace codec {

ChannelBytes encodeValue(const ChannelValue& value) {
  Writer w;
  w.value(value);
  // A member of a local is not moved implicitly, so without the move the whole buffer would be
  // copied.
  return std::move(w.bytes);
}

ChannelValue decodeValue(const ChannelBytes& bytes) {
  StandardCodecReader r(bytes);
  ChannelValue v = r.value();
  if (!r.atEnd()) r.fail("trailing bytes after the value");
  return v;
}

ChannelBytes encodeMethodCall(const MethodCall& call) {
  Writer w;
  w.string(call.method);
  w.value(call.arguments);
  return std::move(w.bytes);
}

MethodCall decodeMethodCall(const ChannelBytes& bytes) {
  StandardCodecReader r(bytes);
  MethodCall call;
  // The name is a tagged string and the arguments are one value right after it; null arguments
  // still take their tag byte.
  call.method = r.string();
  call.arguments = r.value();
  if (!r.atEnd()) r.fail("trailing bytes after the call");
  return call;
}

// The first byte tells success (0) from error (1), and "not implemented" has no bytes at all.
// Success with null is 0, 0, so it cannot be mistaken for an empty reply.
ChannelBytes encodeReply(const MethodReply& reply) {
  Writer w;
  switch (reply.kind) {
    case MethodReply::Kind::NotImplemented:
      break;
    case MethodReply::Kind::Success:
      w.byte(0);
      w.value(reply.value);
      break;
    case MethodReply::Kind::Error:
      w.byte(1);
      w.string(reply.code);
      if (reply.message) {
        w.string(*reply.message);
      } else {
        // The null tag holds the place of a missing message, so that the details stay the third
        // value.
        w.byte(kNull);
      }
      w.value(reply.details);
      break;
  }
  return std::move(w.bytes);
}

MethodReply decodeReply(const ChannelBytes& bytes) {
  if (bytes.empty()) return MethodReply::notImplemented();
  StandardCodecReader r(bytes);
  const std::uint8_t envelope = r.byte();
  MethodReply reply;
  if (envelope == 0) {
    reply = MethodReply::success(r.value());
  } else if (envelope == 1) {
    std::string code = r.string();
    // Read as a general value because either a string or null may stand here; other types are
    // refused.
    ChannelValue message = r.value();
    if (!message.isNull() && !message.is<std::string>()) r.fail("error message is neither text nor null");
    std::optional<std::string> text;
    if (const auto* s = message.asString()) text = *s;
    reply = MethodReply::error(std::move(code), std::move(text), r.value());
  } else {
    r.fail("unknown reply envelope " + std::to_string(envelope));
  }
  if (!r.atEnd()) r.fail("trailing bytes after the reply");
  return reply;
}

}  // namespace codec
}  // namespace quorvane::channels
