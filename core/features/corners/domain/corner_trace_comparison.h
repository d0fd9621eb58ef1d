#pragma once

// The angular work of comparing how two laps turn through one corner: courses sampled at the
// same points along the corner are made continuous across north, lined up by whole turns and
// expressed as a share of how far the corner turns.

#include <functional>
#include <optional>
#include <vector>

#include "core/features/samples/domain/session_gps_sample.h"

namespace quorvane::corners {

using CourseSequence = std::vector<std::optional<double>>;

struct CornerRotation {
  double rotationDegrees = 0;  // at least 20
  CourseSequence subjectPercent;
  CourseSequence referencePercent;
  bool turnsRight = false;

  bool operator==(const CornerRotation&) const = default;
};

// The sample's heading, none below walking speed; the fallback when the heading is missing or not finite.
std::optional<double> cornerCourseOf(const samples::SessionGpsSample& sample,
                                     const std::function<std::optional<double>()>& fallback);

// Steps between values lie in (−180, 180]; gaps are kept and do not reset the unwrapping.
CourseSequence unwrapCourses(const CourseSequence& courses);

// Both sequences unwrapped and sampled at the same points; none without a common sample or
// when the corner turns less than 20°.
std::optional<CornerRotation> cornerRotationOf(const CourseSequence& subject, const CourseSequence& reference);

}  // namespace quorvane::corners
