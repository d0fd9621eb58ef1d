/*
 * Sends values, method calls and replies through the encoder and back and compares the result with
 * the input. Round trips alone would accept an encoder and decoder that share a mistake, so one
 * test pins literal bytes and others feed the decoder hand-made input, where bad bytes have to end
 * in ChannelCodecException. Repeated lists get tests of their own, because equal neighbours may
 * decode to one shared list and must still come out right when padding or content differs.
 */
#include "core/platform/channels/standard_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace quorvane::channels {
namespace {

// Covers the edges as well as the kinds: the smallest 64-bit integer, an empty string beside one
// longer than 65,535 bytes, an empty list inside a list, and 2.0, which must come back as a double
// although it is whole.
ChannelValue everyKind() {
  ChannelMap inner{{"z", 1}, {"a", 2.0}, {"m", nullptr}};
  return ChannelMap{
      {"null", nullptr},
      {"true", true},
      {"false", false},
      {"int32", 42},
      {"negative", -7},
      {"int64", std::int64_t{1} << 40},
      {"int64Min", std::numeric_limits<std::int64_t>::min()},
      {"double", 1.5},
      {"wholeDouble", 2.0},
      {"string", "Spa-Francorchamps · Eau Rouge"},
      {"empty", ""},
      {"bytes", ChannelBytes{0, 1, 255}},
      {"int32Data", std::vector<std::int32_t>{-1, 0, 1 << 30}},
      {"int64Data", std::vector<std::int64_t>{std::int64_t{1} << 50, -3}},
      {"float32Data", std::vector<float>{0.25f, -1.5f, 3.0e38f}},
      {"float64Data", std::vector<double>{1e-300, -0.0}},
      {"list", ChannelList{1, "two", 3.0, ChannelList{}}},
      {"map", inner},
      {"long", std::string(70000, 'x')},
  };
}

TEST(StandardCodec, EveryValueKindRoundTrips) {
  const ChannelValue original = everyKind();
  const ChannelValue decoded = codec::decodeValue(codec::encodeValue(original));
  EXPECT_EQ(decoded, original);
}

TEST(StandardCodec, IntegersAndDoublesStayDistinct) {
  // 2 and 2.0 compare equal as numbers, so the kinds are checked too. 5,000,000,000 does not fit
  // in 32 bits, yet it reports the same Int kind as 2.
  const auto decoded = codec::decodeValue(codec::encodeValue(ChannelList{2, 2.0, std::int64_t{5'000'000'000}}));
  const auto& list = *decoded.asList();
  EXPECT_EQ(list[0].kind(), ChannelValue::Kind::Int);
  EXPECT_EQ(list[1].kind(), ChannelValue::Kind::Double);
  EXPECT_EQ(list[2].kind(), ChannelValue::Kind::Int);
  EXPECT_EQ(list[2].as<std::int64_t>(), 5'000'000'000);
}

TEST(StandardCodec, Float32DataStaysTypedData) {
  const auto decoded = codec::decodeValue(codec::encodeValue(std::vector<float>{0.1f, 0.2f}));
  ASSERT_EQ(decoded.kind(), ChannelValue::Kind::Float32Data);
  EXPECT_EQ(decoded.as<std::vector<float>>(), (std::vector<float>{0.1f, 0.2f}));
}

TEST(StandardCodec, NestedMapsKeepKeyOrder) {
  ChannelMap nested;
  nested.set("zulu", 1);
  nested.set("alpha", ChannelMap{{"y", 1}, {"b", 2}});
  nested.set("mike", 3);
  nested.set("zulu", 4);  // replacing keeps the first position
  const auto decoded = codec::decodeValue(codec::encodeValue(nested));
  std::vector<std::string> keys;
  for (const auto& [key, value] : *decoded.asMap()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"zulu", "alpha", "mike"}));
  EXPECT_EQ(decoded.asMap()->find("zulu")->as<std::int64_t>(), 4);
  const auto& inner = *decoded.asMap()->find("alpha")->asMap();
  // Neither map is given in sorted order; sorting would put "b" first here and "alpha" first
  // above.
  EXPECT_EQ(inner.entries().front().first, "y");
}

TEST(StandardCodec, DoublesKeepNaNAndNegativeZero) {
  const auto decoded = codec::decodeValue(codec::encodeValue(ChannelList{std::nan(""), -0.0}));
  // NaN is unequal to itself and -0.0 equals 0.0, so plain comparison could prove neither.
  EXPECT_TRUE(std::isnan(decoded.asList()->at(0).as<double>()));
  EXPECT_TRUE(std::signbit(decoded.asList()->at(1).as<double>()));
}

TEST(StandardCodec, LayoutMatchesTheDocumentedBytes) {
  // "a" → tag 7, size 1, 'a'; 1.0 after a tag is padded to the next multiple of 8.
  EXPECT_EQ(codec::encodeValue("a"), (ChannelBytes{7, 1, 'a'}));
  // 300 is 0x012c, written low byte first after its tag.
  EXPECT_EQ(codec::encodeValue(300), (ChannelBytes{3, 0x2c, 0x01, 0, 0}));
  // Tag 12 and count 1 take offsets 0 and 1, the element's tag 6 offset 2, padding 3 to 7 and the
  // double 8 to 15, which makes 16 bytes. 1.0 is 0x3ff0000000000000, so with the low byte first
  // the last byte is 0x3f.
  const auto d = codec::encodeValue(ChannelList{1.0});
  ASSERT_EQ(d.size(), 16u);
  EXPECT_EQ(d[0], 12);
  EXPECT_EQ(d[1], 1);
  EXPECT_EQ(d[2], 6);
  EXPECT_EQ(d[15], 0x3f);
  // Sizes of 254 and more take a marker byte and a wider count.
  const auto big = codec::encodeValue(std::string(300, 'x'));
  EXPECT_EQ(big[1], 254);
  EXPECT_EQ(big[2] | (big[3] << 8), 300);
}

ChannelList lapLogOf(int laps) {
  ChannelList log;
  for (int lap = laps; lap >= 1; --lap) log.push_back(ChannelMap{{"lap", "Lap " + std::to_string(lap)}, {"lapTime", "1:41.204"}});
  return log;
}

TEST(StandardCodec, RepeatedLargeListsDecodeOnceAndShared) {
  // Frames carrying the same lap log, then a log of the same length with one cell changed.
  ChannelList changed = lapLogOf(5);
  // The new time is as long as the old one, so both logs encode to the same length and differ only
  // near the end; matching by length or by a prefix would confuse them.
  changed[4] = ChannelMap{{"lap", "Lap 1"}, {"lapTime", "1:41.205"}};
  const ChannelList frames{ChannelMap{{"lapLog", lapLogOf(5)}}, ChannelMap{{"lapLog", lapLogOf(5)}},
                           ChannelMap{{"lapLog", changed}}, ChannelMap{{"lapLog", lapLogOf(5)}}};
  const ChannelValue decoded = codec::decodeValue(codec::encodeValue(frames));
  ASSERT_EQ(decoded, ChannelValue(frames));
  // Returns what asList gives without dereferencing it, so comparing two results compares
  // identity, while *logAt(i) compares contents.
  const auto logAt = [&](std::size_t i) { return (*decoded.asList())[i].asMap()->find("lapLog")->asList(); };
  EXPECT_EQ(logAt(0), logAt(1));
  EXPECT_NE(logAt(1), logAt(2));
  EXPECT_EQ(*logAt(2), changed);
  // A different log came in between, so equal contents are required here, but not a shared object.
  EXPECT_EQ(*logAt(3), lapLogOf(5));
}

TEST(StandardCodec, RepeatedListsWithRealsDecodeAtEveryOffset) {
  // Reals are padded to 8 bytes from the message start, so a repeat shifted by a few bytes reads differently.
  ChannelList reals;
  for (int i = 0; i < 12; ++i) reals.push_back(0.5 * i);
  for (int shift = 0; shift < 8; ++shift) {
    // The string moves the second list by shift bytes. With shift 3 the tag of its first real sits
    // right before a multiple of 8 and needs no padding; with shift 4 it needs seven bytes.
    const ChannelList message{reals, std::string(static_cast<std::size_t>(shift), 'x'), reals, reals};
    EXPECT_EQ(codec::decodeValue(codec::encodeValue(message)), ChannelValue(message)) << "shift " << shift;
  }
}

TEST(StandardCodec, RepeatCutOffByTheEndIsMalformed) {
  const ChannelBytes whole = codec::encodeValue(ChannelList{lapLogOf(3), lapLogOf(3)});
  // Each log takes 101 bytes and the outer list 2 more, 204 in all. Cutting 1 or 7 bytes ends
  // inside the last time string; cutting 204 / 2 - 1 = 101 leaves the first log whole and the
  // second, which the count still promises, absent.
  for (const std::size_t cut : {std::size_t{1}, std::size_t{7}, whole.size() / 2 - 1}) {
    const ChannelBytes cutOff(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(cut));
    EXPECT_THROW(codec::decodeValue(cutOff), ChannelCodecException) << "cut " << cut;
  }
}

TEST(StandardCodec, MalformedBytesAreRejected) {
  // 0xc3 opens a two-byte character that 0x28 cannot continue, and 0xc0 0xaf spells '/' in more
  // bytes than needed. The list's marker 255 introduces a four-byte count of 2,147,483,647, far
  // more than the message can hold. {0, 0} is a complete null with a byte left over.
  const std::vector<std::pair<const char*, ChannelBytes>> cases = {
      {"empty", {}},
      {"unknown tag", {99}},
      {"truncated int32", {3, 1, 2}},
      {"truncated int64", {4, 1, 2, 3, 4}},
      {"string longer than the message", {7, 10, 'a'}},
      {"invalid utf-8", {7, 2, 0xc3, 0x28}},
      {"overlong utf-8", {7, 2, 0xc0, 0xaf}},
      {"list count beyond the message", {12, 255, 0xff, 0xff, 0xff, 0x7f}},
      {"map count beyond the message", {13, 200, 0}},
      {"map key that is not a string", {13, 1, 3, 1, 0, 0, 0, 0}},
      {"map repeating a key", {13, 2, 7, 1, 'k', 0, 7, 1, 'k', 0}},
      {"float64 data past the end", {11, 4, 0, 0, 0, 0, 0, 0, 1, 2}},
      {"trailing bytes", {0, 0}},
      {"truncated wide size", {7, 254, 1}},
  };
  for (const auto& [name, bytes] : cases) {
    EXPECT_THROW(codec::decodeValue(bytes), ChannelCodecException) << name;
  }
}

TEST(StandardCodec, DeepNestingIsRejectedNotOverflowed) {
  ChannelBytes bytes(100000, 12);  // lists of one list of one list ...
  // Alternating 12 and 1 nests 50,000 lists. Recursing without a depth limit could exhaust the
  // stack, which no catch block can handle, before the end of the bytes is reached.
  for (std::size_t i = 1; i < bytes.size(); i += 2) bytes[i] = 1;
  EXPECT_THROW(codec::decodeValue(bytes), ChannelCodecException);
}

TEST(StandardCodec, RandomBytesNeverCrash) {
  // The fixed seed gives the same 2,000 messages on each run, so a failure can be repeated.
  std::uint32_t seed = 12345;
  for (int round = 0; round < 2000; ++round) {
    ChannelBytes bytes(1 + round % 40);
    for (auto& b : bytes) {
      seed = seed * 1664525u + 1013904223u;
      b = static_cast<std::uint8_t>(seed >> 24);
    }
    try {
      (void)codec::decodeValue(bytes);
      (void)codec::decodeReply(bytes);
      (void)codec::decodeMethodCall(bytes);
    } catch (const ChannelCodecException&) {
    }
  }
}

TEST(StandardCodec, MethodCallRoundTrips) {
  const MethodCall call{"storageInfo", ChannelMap{{"path", "/tmp"}}};
  const MethodCall decoded = codec::decodeMethodCall(codec::encodeMethodCall(call));
  EXPECT_EQ(decoded.method, "storageInfo");
  EXPECT_EQ(decoded.arguments, call.arguments);
}

TEST(StandardCodec, RepliesRoundTrip) {
  const auto success = codec::decodeReply(codec::encodeReply(MethodReply::success(ChannelMap{{"ok", true}})));
  EXPECT_TRUE(success.isSuccess());
  EXPECT_EQ(success.value, (ChannelValue(ChannelMap{{"ok", true}})));

  const auto error = codec::decodeReply(
      codec::encodeReply(MethodReply::error("storage-unavailable", std::nullopt, ChannelList{1})));
  EXPECT_TRUE(error.isError());
  EXPECT_EQ(error.code, "storage-unavailable");
  EXPECT_FALSE(error.message.has_value());
  EXPECT_EQ(error.details, (ChannelValue(ChannelList{1})));

  const auto withMessage = codec::decodeReply(codec::encodeReply(MethodReply::error("x", "went wrong")));
  EXPECT_EQ(withMessage.message, std::optional<std::string>("went wrong"));

  // No bytes at all stand for "not implemented", so decodeReply accepts the empty input that
  // decodeValue rejects. In the last check the 0 is a complete null, so it is the leading 2 that
  // is refused.
  EXPECT_TRUE(codec::encodeReply(MethodReply::notImplemented()).empty());
  EXPECT_TRUE(codec::decodeReply({}).isNotImplemented());
  EXPECT_THROW(codec::decodeReply({2, 0}), ChannelCodecException);
}

}  // namespace
}  // namespace quorvane::channels
