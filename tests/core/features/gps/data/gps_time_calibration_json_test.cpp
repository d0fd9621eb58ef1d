/*
 * Checks how a GPS time calibration survives JSON and which input is refused. Required fields that
 * are missing or of the wrong type reject the whole object, while a bad optional field is merely
 * left unset. Fractional numbers are rounded to whole ones.
 */
#include "core/features/gps/data/gps_time_calibration_json.h"

#include <gtest/gtest.h>

#include "core/platform/json/json_text.h"

namespace quorvane {
namespace {

Json parsed(const char* text) { return parseJsonText(text).value(); }

TEST(GpsTimeCalibrationJsonTest, WritesOptionalKeysOnlyWhenSet) {
  const GpsTimeCalibration plain{GpsTimeCalibrationSource::networkTime, 25, 40, std::nullopt, std::nullopt,
                                 std::nullopt, false};
  EXPECT_EQ(jsonCompactText(gpsTimeCalibrationToJson(plain)),
            R"({"source":"networkTime","startedAtAheadOfUtcMs":25,"uncertaintyMs":40})");
  EXPECT_EQ(gpsTimeCalibrationFromJson(gpsTimeCalibrationToJson(plain)), plain);

  const auto& inferred = GpsTimeCalibration::inferredDefault();
  const auto readBack = gpsTimeCalibrationFromJson(gpsTimeCalibrationToJson(inferred));
  ASSERT_TRUE(readBack.has_value());
  // Equality includes the flag, so the default does not compare equal after a round trip; the
  // fields checked below do survive.
  EXPECT_NE(*readBack, inferred);  // the inferred flag is never stored
  EXPECT_EQ(readBack->platform, "ios");
  EXPECT_EQ(readBack->uncertaintyMs, 40);
}

TEST(GpsTimeCalibrationJsonTest, ReadsOnlyKnownSourcesAndNumericOffsets) {
  EXPECT_FALSE(gpsTimeCalibrationFromJson(parsed(R"({"source":"gps","startedAtAheadOfUtcMs":1,"uncertaintyMs":2})")));
  EXPECT_FALSE(gpsTimeCalibrationFromJson(parsed(R"({"source":"phoneGnss","startedAtAheadOfUtcMs":"1","uncertaintyMs":2})")));
  EXPECT_FALSE(gpsTimeCalibrationFromJson(parsed(R"({"source":"phoneGnss","startedAtAheadOfUtcMs":1})")));
  EXPECT_FALSE(gpsTimeCalibrationFromJson(parsed("[]")));
  const auto read = gpsTimeCalibrationFromJson(parsed(
      R"({"source":"systemClock","startedAtAheadOfUtcMs":12.6,"uncertaintyMs":-0.5,"sampleCount":"9","gpsMinusUtcSeconds":17.5,"platform":7})"));
  ASSERT_TRUE(read.has_value());
  // A number in quotes is not converted. Here it only leaves the optional count unset, whereas the
  // same mistake in a required offset above refuses the object.
  EXPECT_EQ(read->startedAtAheadOfUtcMs, 13);
  // Halves round away from zero: -0.5 becomes -1, and 17.5 below becomes 18.
  EXPECT_EQ(read->uncertaintyMs, -1);
  EXPECT_FALSE(read->sampleCount.has_value());
  EXPECT_EQ(read->gpsMinusUtcSeconds, 18);
  EXPECT_FALSE(read->platform.has_value());
  EXPECT_FALSE(read->calibrationInferred);
}

}  // namespace
}  // namespace quorvane
