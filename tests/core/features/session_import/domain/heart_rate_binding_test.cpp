/*
 * Checks how a heart rate channel is recognised and when it becomes the session's heart rate
 * series without any mapping. An existing series takes precedence and is merely stripped of
 * implausible readings. Otherwise a single recognised extra channel is moved over, provided enough
 * of its non-zero readings are plausible. Removed readings are reported in one warning with their
 * count, and a moved channel also leaves its old id in the source names.
 */
#include "core/features/session_import/domain/heart_rate_binding.h"

#include <gtest/gtest.h>

#include <limits>

namespace quorvane::session_import {
namespace {

using Channel = ParsedImportExtraChannel;
using Values = std::vector<double>;

// Readings are spaced 1000 ms apart starting at 0, so a reading's index gives its expected time.
Channel channel(std::string id, std::string unit, Values values) {
  std::vector<std::int64_t> times;
  for (size_t i = 0; i < values.size(); ++i) times.push_back(static_cast<std::int64_t>(i) * 1000);
  return Channel::timeOrdered(std::move(id), std::move(times), std::move(unit), std::move(values));
}

TEST(HeartRateBindingTest, RecognisesHeartRateChannelsByUnitOrName) {
  struct Case {
    std::string id;
    std::string unit;
    bool recognised;
  };
  // Units match despite spaces and capitals, as " BPM " shows, but the id "HR" does not match. One
  // trailing _bpm or _hrm is accepted, a doubled _bpm is not, and a digit as in "hr2" also fails.
  const Case cases[] = {
      {"x", " BPM ", true},         {"x", "beats/min", true},   {"hr_bpm", "", true},     {"pulse", "", true},
      {"driver_hr_hrm", "", true},  {"heart_rate_monitor", "", true}, {"hr_bpm_bpm", "", false},
      {"HR", "", false},            {"hr2", "", false},         {"rpm", "", false},       {"bpm", "", true},
  };
  for (const auto& c : cases) {
    // The time and value lists are empty: recognition goes by id and unit, not by readings.
    EXPECT_EQ(isRecognisedHeartRateChannel(Channel{c.id, c.unit, {}, {}}), c.recognised) << c.id << " " << c.unit;
  }
}

TEST(HeartRateBindingTest, AnExistingSeriesLosesImplausibleReadings) {
  ParsedImportSession session;
  session.canonicalSeries = {channel("oil_temperature", "C", {90}), channel("heart_rate", "bpm", {0, 20, 130, 250, 251})};
  const auto result = bindRecognisedHeartRate(session);
  ASSERT_EQ(result.canonicalSeries.size(), 2u);
  // Both limits, 20 and 250, are inclusive. 0 and 251 go, which gives the warning count of 2, and
  // the times of the kept readings go with them.
  EXPECT_EQ(result.canonicalSeries[1].values, (Values{20, 130, 250}));
  EXPECT_EQ(result.canonicalSeries[1].elapsedMs, (std::vector<std::int64_t>{1000, 2000, 3000}));
  EXPECT_EQ(result.warnings, (std::vector<ImportWarning>{{ImportWarningKind::mappedValuesOutOfRange, 2, std::nullopt}}));

  ParsedImportSession clean;
  clean.canonicalSeries = {channel("heart_rate", "bpm", {120, 121})};
  // This channel would be recognised by name, but the existing series keeps it from being
  // considered, so the session comes back equal.
  clean.extraChannels = {channel("pulse", "", {100})};
  EXPECT_EQ(bindRecognisedHeartRate(clean), clean);

  ParsedImportSession allBad;
  allBad.canonicalSeries = {channel("heart_rate", "bpm", {0, 0})};
  const auto emptied = bindRecognisedHeartRate(allBad);
  // A series with no reading left is removed rather than kept empty. Two readings were dropped,
  // yet they make one warning.
  EXPECT_TRUE(emptied.canonicalSeries.empty());
  EXPECT_EQ(emptied.warnings.size(), 1u);
}

TEST(HeartRateBindingTest, ExactlyOneRecognisedExtraChannelBecomesTheSeries) {
  ParsedImportSession session;
  // Zeros do not count against the channel: its three non-zero readings are all plausible. "pulse"
  // is recognised by name but has no readings, so it is no second candidate.
  session.extraChannels = {channel("boost", "psi", {1}), channel("hr_bpm", "", {0, 0, 0, 140, 141, 142, 0}),
                           channel("pulse", "", {})};
  session.canonicalSourceNames = {{"rpm", "RPM"}};
  const auto result = bindRecognisedHeartRate(session);
  ASSERT_EQ(result.extraChannels.size(), 2u);
  EXPECT_EQ(result.extraChannels[0].id, "boost");
  EXPECT_EQ(result.extraChannels[1].id, "pulse");
  ASSERT_EQ(result.canonicalSeries.size(), 1u);
  // The kept readings sit at indexes 3 to 5, hence 3000 to 5000 ms. The empty unit is replaced by
  // bpm.
  EXPECT_EQ(result.canonicalSeries[0], (Channel{"heart_rate", "bpm", {3000, 4000, 5000}, {140, 141, 142}}));
  EXPECT_EQ(result.canonicalSourceNames,
            (std::map<std::string, std::string>{{"rpm", "RPM"}, {"heart_rate", "hr_bpm"}}));
  // The four zeros are dropped as out of range, although they were ignored when judging the
  // channel.
  EXPECT_EQ(result.warnings, (std::vector<ImportWarning>{{ImportWarningKind::mappedValuesOutOfRange, 4, std::nullopt}}));
}

TEST(HeartRateBindingTest, ChannelsThatDoNotReadLikeHeartRateStayExtra) {
  // The lambda returns nothing because ASSERT_EQ leaves the enclosing function with a plain
  // return. A failure there ends this case and the later calls still run.
  auto unchanged = [](std::vector<Channel> extras) {
    ParsedImportSession session;
    session.extraChannels = std::move(extras);
    const auto result = bindRecognisedHeartRate(session);
    // Compared by ids: a NaN reading never equals itself.
    ASSERT_EQ(result.extraChannels.size(), session.extraChannels.size());
    for (size_t i = 0; i < result.extraChannels.size(); ++i) {
      EXPECT_EQ(result.extraChannels[i].id, session.extraChannels[i].id);
    }
    EXPECT_TRUE(result.canonicalSeries.empty());
    EXPECT_TRUE(result.warnings.empty());
    EXPECT_TRUE(result.canonicalSourceNames.empty());
  };
  unchanged({channel("hr", "", {0, 0, 0})});                           // a strap that never connected
  unchanged({channel("hr", "", {120}), channel("pulse", "", {121})});  // two candidates: neither
  // 8 plausible of 10 non-zero readings is under 90%.
  unchanged({channel("hr", "", {120, 121, 122, 123, 124, 125, 126, 127, 300, 400})});
  // One plausible reading out of two non-zero ones is 50%.
  unchanged({channel("hr", "", {120, std::numeric_limits<double>::quiet_NaN()})});  // NaN counts as non-zero
  // The readings would pass as heart rate, but neither the id nor the unit is recognised.
  unchanged({channel("speed", "km/h", {120, 121})});
}

}  // namespace
}  // namespace quorvane::session_import
