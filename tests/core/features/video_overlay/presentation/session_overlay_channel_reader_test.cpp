/*
 * Reads overlay channel values at a given time from a small recorded session and checks the label
 * and text that would be shown. A channel id is matched to a recorded telemetry field or a CAN-bus
 * series, the last reading at or before the time is looked up, and the value is then formatted
 * with its unit. A channel with data but no reading yet gives dashes, while one without data gives
 * nothing. The last part checks that a failing CAN-bus load ends in a log record and empty data.
 */
#include "core/features/video_overlay/presentation/session_overlay_channel_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/main_loop.h"
#include "tests/support/sample_tables.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::video_overlay {
namespace {

using samples::TelemetrySampleFields;
using testing::obdTableOf;

// Coolant at 1 s and 3 s, a row without coolant between them; two CAN channels, one with a unit nobody
// knows, and one key whose only values are missing.
playback::SessionPlaybackData::Ptr recordedData() {
  playback::SessionPlaybackData::Inputs inputs;
  inputs.obdSamples = obdTableOf({{.elapsedMs = 1'000, .coolantTemperatureCelsius = 88},
                                  {.elapsedMs = 2'000},
                                  {.elapsedMs = 3'000, .coolantTemperatureCelsius = 92}});
  inputs.speedUnit = SpeedUnit::kph;
  auto& can = inputs.canBusChannels;
  // "can.Empty" is listed as a channel but has no readings, which separates being known from
  // having data.
  can.channelKeys = {"can.Oil_Press", "can.Boost", "can.Empty"};
  // Times and values are parallel lists for each key: the reading at index i was taken at the time
  // at index i. Both must keep the same length.
  can.elapsedMsByKey = {{"can.Oil_Press", {500, 1'500}}, {"can.Boost", {0}}, {"can.Empty", {}}};
  can.valuesByKey = {{"can.Oil_Press", {3.5, 4.25}}, {"can.Boost", {1.234}}, {"can.Empty", {}}};
  can.unitsByKey = {{"can.Oil_Press", "bar"}, {"can.Boost", "zz"}};
  return playback::SessionPlaybackData::make(std::move(inputs));
}

TEST(SessionOverlayChannelReaderTest, RecordedChannelsHoldTheLastReadingAndShowDashesBeforeTheFirst) {
  SessionOverlayChannelReader reader(recordedData());
  OrderedMap<std::string> labels;
  labels.set("coolantTemperature", "Coolant");
  struct Case {
    std::int64_t ms;
    const char* valueStart;
  };
  // 999 is one millisecond before the first reading and 1000 is exactly on it. At 2500 the nearest
  // row has no coolant value, so 88 from 1000 is held. Long after the last row, 92 stays.
  const Case cases[] = {{999, "--"}, {1'000, "88"}, {2'500, "88"}, {3'000, "92"}, {99'000, "92"}};
  for (const auto& c : cases) {
    const auto reading = reader.readAt("recorded.coolantTemperature", std::nullopt, c.ms, labels);
    ASSERT_TRUE(reading) << c.ms;
    EXPECT_EQ(reading->first, "Coolant") << c.ms;
    // rfind with start position 0 tests for a prefix, so this test does not depend on the unit
    // text that follows the number.
    EXPECT_EQ(reading->second.rfind(c.valueStart, 0), 0u) << c.ms << ": " << reading->second;
  }
  // Without a localised label the channel's name is spelled out.
  const auto unlabelled = reader.readAt("recorded.coolantTemperature", std::nullopt, 1'000, {});
  ASSERT_TRUE(unlabelled);
  EXPECT_EQ(unlabelled->first, "coolant temperature");
}

TEST(SessionOverlayChannelReaderTest, ChannelsWithoutAnyDataReadAsNothing) {
  SessionOverlayChannelReader reader(recordedData());
  // The first two ids name channels this session has no values for, the next is listed but empty,
  // and the last two match nothing. None of them may show dashes, which are kept for channels that
  // will have a reading.
  for (const char* id : {"recorded.oilTemperature", "recorded.altitude", "can.Empty", "can.Unknown", ""}) {
    EXPECT_EQ(reader.readAt(id, std::nullopt, 1'000, {}), std::nullopt) << id;
    EXPECT_FALSE(reader.records(id)) << id;
  }
  EXPECT_TRUE(reader.records("recorded.coolantTemperature"));
  EXPECT_TRUE(reader.records("can.Oil_Press"));
}

// The value comes from the matched series, but the label follows the spelling that was asked for:
// "CAN.OIL-PRESS" is shown as "OIL-PRESS". At 1000 ms the reading from 500 ms holds, so 3.5 bar
// gives 350 kPa; from 1500 ms on, 4.25 bar gives 425 kPa.
TEST(SessionOverlayChannelReaderTest, CanChannelsMatchLooselyByIdOrLabel) {
  SessionOverlayChannelReader reader(recordedData());
  struct Case {
    const char* asked;
    const char* label;
    std::int64_t ms;
    const char* value;
  };
  const Case cases[] = {
      {"can.Oil_Press", "Oil Press", 1'000, "350 kPa"},  // bar shown in the default pressure unit
      {"CAN.OIL-PRESS", "OIL-PRESS", 1'600, "425 kPa"},  // the same id, spelled loosely
      {"oil press", "oil press", 1'600, "425 kPa"},      // the label, spelled loosely
      {"can.Oil_Press", "Oil Press", 100, "--"},         // before the first reading
      {"can.Boost", "Boost", 5'000, "1.23 zz"},          // a unit nobody knows is shown as it came
  };
  for (const auto& c : cases) {
    const auto reading = reader.readAt(c.asked, std::nullopt, c.ms, {});
    ASSERT_TRUE(reading) << c.asked;
    EXPECT_EQ(reading->first, c.label) << c.asked;
    EXPECT_EQ(reading->second, c.value) << c.asked;
  }
}

TEST(SessionOverlayChannelReaderTest, ValuesAreCompactAndMissingOrNonFiniteOnesAreDashes) {
  struct Case {
    double value;
    const char* text;
  };
  // Decimals shrink as numbers grow: two below ten, one below a hundred and none from there on.
  // Whole numbers show none at any size.
  const Case cases[] = {{92, "92"},       {-3, "-3"},        {1.2345, "1.23"}, {12.345, "12.3"},
                        {123.45, "123"},  {2e9 + 0.5, "2000000000"}, {0, "0"}};
  for (const auto& c : cases) EXPECT_EQ(compactOverlayChannelValue(c.value), c.text) << c.value;

  SessionOverlayChannelReader reader(recordedData());
  // A missing or non-finite value gives bare dashes, without the unit.
  EXPECT_EQ(reader.format(std::nullopt, "bar", "x"), "--");
  EXPECT_EQ(reader.format(std::numeric_limits<double>::quiet_NaN(), "bar", "x"), "--");
  EXPECT_EQ(reader.format(std::numeric_limits<double>::infinity(), "", "x"), "--");
}

TEST(SessionOverlayChannelReaderTest, HelpersForIdsAndLookups) {
  const auto options = recordedOverlayChannelOptions();
  // Stops the test on a wrong size, so front() is not called on an empty list.
  ASSERT_EQ(options.size(), 24u);
  EXPECT_EQ(options.front().rfind("recorded.", 0), 0u);
  EXPECT_EQ(overlayChannelLabelFromName("intakeAirTemperature"), "intake air temperature");
  // Case and punctuation are dropped and digits kept. This is how "CAN.OIL-PRESS" and
  // "can.Oil_Press" come to the same key.
  EXPECT_EQ(overlayChannelLooseKey("Can.Oil_Press-2"), "canoilpress2");

  // 200 appears twice on purpose: 250 must give index 2, the later of the two, so the newest
  // reading at a repeated time wins. A time before the first entry gives no index, and one past
  // the end gives the last.
  const std::vector<std::int64_t> times{100, 200, 200, 300};
  struct Case {
    std::int64_t t;
    std::optional<std::size_t> index;
  };
  const Case cases[] = {{99, std::nullopt}, {100, 0}, {250, 2}, {300, 3}, {10'000, 3}};
  for (const auto& c : cases) EXPECT_EQ(lastIndexAtOrBefore(times, c.t), c.index) << c.t;
  EXPECT_EQ(lastIndexAtOrBefore({}, 0), std::nullopt);
}

// Only the CAN-bus load is asked for; the other streams are never read here.
class CanBusOnlySource final : public session::SessionStreamSource {
 public:
  QCoro::Task<samples::GpsSampleListPtr> loadGpsSamples(SessionRecordingSummary) override {
    co_return samples::GpsSampleListPtr{};
  }
  QCoro::Task<samples::TelemetrySampleListPtr> loadObdSamples(SessionRecordingSummary) override {
    co_return samples::TelemetrySampleListPtr{};
  }
  QCoro::Task<samples::HeartRateSampleListPtr> loadHeartRateSamples(SessionRecordingSummary) override {
    co_return samples::HeartRateSampleListPtr{};
  }
  QCoro::Task<session::SessionCanBusChannelData> loadCanBusChannels(SessionRecordingSummary) override {
    // This method is a coroutine, so the exception is kept in the task and surfaces when the
    // caller awaits it, not at the call.
    if (fails) throw std::runtime_error("can.csv is damaged");
    session::SessionCanBusChannelData data;
    data.channelKeys = {"can.Boost"};
    co_return data;
  }
  // The test keeps its own pointer to the source and sets this between two loads, so one object
  // serves both outcomes.
  bool fails = false;
};

// The successful load comes first to show that the data passes through unchanged and that success
// writes no report.
TEST(LoadCanBusChannelsOrEmpty, AFailedLoadIsReportedAndGivesNoChannels) {
  testing::ScopedAppLogging logging;
  auto source = std::make_shared<CanBusOnlySource>();
  SessionRecordingSummary session;
  session.id = "s-1";
  EXPECT_EQ(testing::await(loadCanBusChannelsOrEmpty(source, session, "video_export_queue")).channelKeys,
            (std::vector<std::string>{"can.Boost"}));
  source->fails = true;
  const auto empty = testing::await(loadCanBusChannelsOrEmpty(source, session, "video_export_queue"));
  EXPECT_TRUE(empty.channelKeys.empty());
  EXPECT_TRUE(empty.valuesByKey.empty());
  const auto reports = logging.recordsOf("video_export_queue", "extra_channels_load_failed");
  // Exactly one record after two loads: the failure reports once and the success not at all. It
  // also guards the access to reports[0].
  ASSERT_EQ(reports.size(), 1u);
  const auto* field = reports[0].fields->find("session");
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->toText(), "s-1");
}

}  // namespace
}  // namespace quorvane::video_overlay
