/*
 * Checks that trace ids map to recorded channels only on an exact match of prefix and name, and
 * how labels are made from other ids.
 */
#include "core/features/session/domain/recorded_lap_channel.h"

#include <gtest/gtest.h>

namespace quorvane {
namespace {

TEST(RecordedLapChannelTest, TraceIdsNameChannelsExactly) {
  EXPECT_EQ(recordedChannelForTraceId("recorded.tyrePressureFl"), RecordedLapChannel::tyrePressureFl);
  EXPECT_EQ(recordedChannelForTraceId("recorded.yawRate"), RecordedLapChannel::yawRate);
  for (const char* id : {"recorded.TyrePressureFl", "tyrePressureFl", "recorded.", "Recorded.yawRate", ""}) {
    EXPECT_EQ(recordedChannelForTraceId(id), std::nullopt) << id;
  }
  for (auto channel : kRecordedLapChannels) {
    EXPECT_EQ(recordedChannelForTraceId("recorded." + std::string(nameOf(channel))), channel);
  }
}

TEST(RecordedLapChannelTest, ExtraChannelLabelsFromTraceIds) {
  struct Case {
    const char* id;
    const char* label;
  };
  // The label is the text after the last dot, with underscores turned into spaces and the ends
  // trimmed. Inner double spaces stay. If nothing is left, as for "a._", the whole id is the
  // label.
  const Case cases[] = {
      {"can.oil_pressure", "oil pressure"}, {"speed.", "speed."}, {"a._", "a._"},
      {"rpm", "rpm"},                       {"can.bus.fuel__flow_", "fuel  flow"}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(overlayExtraChannelLabel(c.id), c.label) << c.id;
}

}  // namespace
}  // namespace quorvane
