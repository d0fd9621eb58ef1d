/*
 * Exercises the steps that make two corner traces comparable: reading a course from a GPS sample,
 * unwrapping courses across north, and scaling both traces to percentages of one shared rotation.
 * Each step is called alone on literal values, so the rotation cases begin with courses that are
 * already unwrapped.
 */
#include "core/features/corners/domain/corner_trace_comparison.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/features/samples/domain/gps_sample_table_builder.h"

namespace quorvane::corners {
namespace {

samples::SessionGpsSample sampleWith(std::optional<double> speedKph, std::optional<double> heading) {
  samples::GpsSampleTableBuilder builder;
  samples::GpsSampleFields row;
  row.timestamp = DateTime::fromEpochMicroseconds(1'710'000'000'000'000, true);
  row.speedKph = speedKph;
  row.headingDegrees = heading;
  builder.add(row);
  return (*builder.build()->rows())[0];
}

TEST(CornerTraceComparison, CourseOfASampleNeedsWalkingSpeed) {
  const auto fallback = [] { return std::optional<double>(77); };
  // Below 15 km/h there is no course, even with a heading and a fallback at hand; an unknown speed
  // does not count as slow.
  EXPECT_EQ(cornerCourseOf(sampleWith(14.9, 30), fallback), std::nullopt);
  EXPECT_EQ(cornerCourseOf(sampleWith(15, 30), fallback), 30);
  EXPECT_EQ(cornerCourseOf(sampleWith(std::nullopt, 30), fallback), 30);
  EXPECT_EQ(cornerCourseOf(sampleWith(50, std::numeric_limits<double>::quiet_NaN()), fallback), 77);
  EXPECT_EQ(cornerCourseOf(sampleWith(50, std::nullopt), fallback), 77);
  EXPECT_EQ(cornerCourseOf(sampleWith(50, std::nullopt), nullptr), std::nullopt);
}

TEST(CornerTraceComparison, UnwrapsCoursesAcrossNorth) {
  struct Case {
    CourseSequence in;
    CourseSequence out;
  };
  // Steps go the short way round: 350 to 10 is -340, hence +20 and 370. Exactly 180 stays, 181
  // becomes -179, and after a gap the last known course carries on.
  const std::vector<Case> cases = {
      {{350, 10, 30}, {350, 370, 390}}, {{10, 350}, {10, -10}},   {{0, 180}, {0, 180}},
      {{0, 181}, {0, -179}},            {{350, std::nullopt, 10}, {350, std::nullopt, 370}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(unwrapCourses(c.in), c.out);
}

TEST(CornerTraceComparison, RotationLinesUpWholeTurnsAndMeasuresTheCorner) {
  // A right-hand quarter turn; the reference one whole turn above.
  auto r = cornerRotationOf({0, 45, 90}, {360, 405, 450});
  ASSERT_TRUE(r);
  EXPECT_DOUBLE_EQ(r->rotationDegrees, 90);
  EXPECT_TRUE(r->turnsRight);
  EXPECT_EQ(r->subjectPercent, (CourseSequence{0, 50, 100}));
  EXPECT_EQ(r->referencePercent, (CourseSequence{0, 50, 100}));

  r = cornerRotationOf({0, -45, -90}, {0, -45, std::nullopt});
  ASSERT_TRUE(r);
  // The mean of both traces: 90 for the subject and 45 up to the reference's last known course.
  EXPECT_DOUBLE_EQ(r->rotationDegrees, 67.5);
  EXPECT_FALSE(r->turnsRight);
  EXPECT_EQ(r->referencePercent[2], std::nullopt);

  // 180° apart counts as one whole turn, rounded away from zero.
  r = cornerRotationOf({180, 270}, {0, 90});
  ASSERT_TRUE(r);
  EXPECT_DOUBLE_EQ(r->rotationDegrees, 90);  // the reference moved up one turn to 360, 450: centre 270
  // Measured from the centre: (180 - 270) / 90 is -100 percent.
  EXPECT_EQ(r->subjectPercent, (CourseSequence{-100, 0}));
  EXPECT_EQ(r->referencePercent, (CourseSequence{100, 200}));

  EXPECT_FALSE(cornerRotationOf({0, 19.9}, {0, 19.9}));
  EXPECT_TRUE(cornerRotationOf({0, 20}, {0, 20}));
  // One known course on each side gives no rotation to measure.
  EXPECT_FALSE(cornerRotationOf({0, std::nullopt}, {std::nullopt, 40}));
}

}  // namespace
}  // namespace quorvane::corners
