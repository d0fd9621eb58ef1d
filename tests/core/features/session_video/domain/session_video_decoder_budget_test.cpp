/*
 * Pins down how SessionVideoDecoderBudget::evaluate shares out a device's video decoders. It gets
 * the device facts, the requests that already hold a decoder and the new requests, and its grants
 * come back in request order, carrying either no decline or the reason for one. Small helpers
 * build requests with or without a picture and strip grants down to their reasons, so that a table
 * row can compare a whole answer at once.
 */
#include "core/features/session_video/domain/session_video_decoder_budget.h"

#include <gtest/gtest.h>

namespace quorvane::session_video {
namespace {

SessionVideoDecoderRequest picture(std::string key, std::optional<std::int64_t> width, std::optional<std::int64_t> height) {
  return {std::move(key), std::nullopt, std::nullopt, width, height, true};
}
SessionVideoDecoderRequest voice(std::string key) { return {std::move(key), std::nullopt, std::nullopt, std::nullopt, std::nullopt, false}; }

// An empty entry means the request was granted.
std::vector<std::optional<SessionVideoDecoderDecline>> declines(const std::vector<SessionVideoDecoderGrant>& grants) {
  std::vector<std::optional<SessionVideoDecoderDecline>> result;
  for (const auto& grant : grants) result.push_back(grant.decline);
  return result;
}

constexpr auto kInstances = SessionVideoDecoderDecline::decoderInstances;
constexpr auto kPixels = SessionVideoDecoderDecline::pixels;
const SessionVideoDecoderFacts kDesktop{16};

// One of the 16 instances stays reserved, so 20 requests give 15 grants. Earlier requests are
// served first, which leaves indexes 15 to 19 declined.
TEST(SessionVideoDecoderBudgetTest, SixteenInstancesKeepOneForTheStage) {
  std::vector<SessionVideoDecoderRequest> voices;
  for (int i = 0; i < 20; ++i) voices.push_back(voice("track-" + std::to_string(i)));
  const auto grants = SessionVideoDecoderBudget::evaluate(kDesktop, {}, voices);
  ASSERT_EQ(grants.size(), 20u);
  EXPECT_EQ(std::count_if(grants.begin(), grants.end(), [](const auto& g) { return g.granted(); }), 15);
  for (int i = 15; i < 20; ++i) EXPECT_EQ(grants[i].decline, kInstances);
  EXPECT_EQ(grants[3].key, "track-3");
}

TEST(SessionVideoDecoderBudgetTest, PictureDecodersAndPixels) {
  const auto uhd8k = [](std::string key) { return picture(std::move(key), 7'680, 4'320); };
  struct Case {
    const char* name;
    std::vector<SessionVideoDecoderRequest> held;
    std::vector<SessionVideoDecoderRequest> requests;
    std::vector<std::optional<SessionVideoDecoderDecline>> expected;
  };
  // Three 8K frames are 3 x 33,177,600 = 99,532,800 pixels and still pass. In the second row a and
  // b hold 74,649,600; c would raise that to 107,827,200 and is declined, yet d adds only
  // 8,294,400 and passes, so a declined request uses up nothing. The fourth 8K picture breaks both
  // limits and reports the instance one.
  const std::vector<Case> cases{
      {"third 8K fits exactly, fourth has no picture decoder",
       {uhd8k("a"), uhd8k("b")},
       {uhd8k("c"), uhd8k("d")},
       {std::nullopt, kInstances}},
      {"order decides within what is left",
       {uhd8k("a"), picture("b", 7'680, 4'320 + 1'080)},
       {uhd8k("c"), picture("d", 3'840, 2'160)},
       {kPixels, std::nullopt}},
      {"three pictures held: a fourth is declined, a voice still fits",
       {picture("a", 640, 480), picture("b", 640, 480), voice("v")},
       {picture("c", 640, 480), voice("w")},
       {std::nullopt, std::nullopt}},
      {"three pictures held",
       {picture("a", 640, 480), picture("b", 640, 480), picture("c", 640, 480)},
       {picture("d", 640, 480), voice("w")},
       {kInstances, std::nullopt}},
      {"no frame size", {}, {picture("a", std::nullopt, 480), picture("b", 0, 480)}, {kPixels, kPixels}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(declines(SessionVideoDecoderBudget::evaluate(kDesktop, c.held, c.requests)), c.expected) << c.name;
  }
}

// A missing instance count is answered with unknown, while a count of zero is a real limit and
// declines for instances.
TEST(SessionVideoDecoderBudgetTest, MissingOrExhaustedInstances) {
  EXPECT_EQ(declines(SessionVideoDecoderBudget::evaluate({}, {}, {voice("v"), picture("p", 10, 10)})),
            (std::vector<std::optional<SessionVideoDecoderDecline>>{SessionVideoDecoderDecline::unknown,
                                                                    SessionVideoDecoderDecline::unknown}));
  EXPECT_EQ(declines(SessionVideoDecoderBudget::evaluate({0}, {}, {voice("v")})).front(), kInstances);
  // Two instances minus the reserved one leave one, which x holds. p has no frame size either, but
  // the instance check answers first.
  EXPECT_EQ(declines(SessionVideoDecoderBudget::evaluate({2}, {voice("x")}, {picture("p", std::nullopt, std::nullopt)})).front(),
            kInstances);
  EXPECT_TRUE(SessionVideoDecoderBudget::evaluate(kDesktop, {}, {}).empty());
}

}  // namespace
}  // namespace quorvane::session_video
