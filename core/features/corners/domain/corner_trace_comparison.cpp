/*
 * Turns the compass courses of two laps through one corner into curves that can be laid over each
 * other. Courses are picked per sample, unwrapped so that crossing north makes no jump, then
 * brought onto the same whole turn, centred on their shared start and scaled by the corner's mean
 * rotation. Sequences are paired by index and gaps stay in place, so the unwrapping has to come
 * before the rotation is taken.
 */
#include "core/features/corners/domain/corner_trace_comparison.h"

#include <algorithm>
#include <cmath>

namespace quorvane::corners {

namespace corner_trace_comparison {

constexpr double kSlowestCourseKph = 15;
constexpr double kSmallestRotationDegrees = 20;

CourseSequence shifted(const CourseSequence& values, double by) {
  CourseSequence out(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i]) out[i] = *values[i] - by;
  }
  return out;
}

void extremes(const CourseSequence& values, double& maximum, double& minimum) {
  bool any = false;
  maximum = 0;
  minimum = 0;
  for (const auto& v : values) {
    if (!v) continue;
    maximum = any ? std::max(maximum, *v) : *v;
    minimum = any ? std::min(minimum, *v) : *v;
    any = true;
  }
}

CourseSequence percentOf(const CourseSequence& values, double sign, double rotation) {
  CourseSequence out(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i]) out[i] = *values[i] * sign / rotation * 100;
  }
  return out;
}

}  // namespace corner_trace_comparison

std::optional<double> cornerCourseOf(const samples::SessionGpsSample& sample,
                                     const std::function<std::optional<double>()>& fallback) {
  const auto speed = sample.speedKph();
  // A slow sample gives no course even if a fallback exists, while an unknown speed does not rule
  // the heading out.
  if (speed && *speed < corner_trace_comparison::kSlowestCourseKph) return std::nullopt;
  const auto heading = sample.headingDegrees();
  if (heading && std::isfinite(*heading)) return heading;
  return fallback ? fallback() : std::nullopt;
}

CourseSequence unwrapCourses(const CourseSequence& courses) {
  CourseSequence out(courses.size());
  std::optional<double> previousInput;
  double previousOutput = 0;
  for (std::size_t i = 0; i < courses.size(); ++i) {
    if (!courses[i]) continue;
    const double value = *courses[i];
    if (!previousInput) {
      out[i] = value;
    } else {
      // The step is the short way round: 350 to 10 gives -340, then 20, so an output of 350
      // continues as 370. An exact half turn counts as +180.
      double step = std::fmod(value - *previousInput, 360.0);
      if (step < 0) step += 360;
      if (step > 180) step -= 360;
      out[i] = previousOutput + step;
    }
    previousInput = value;
    previousOutput = *out[i];
  }
  return out;
}

std::optional<CornerRotation> cornerRotationOf(const CourseSequence& subject, const CourseSequence& reference) {
  using namespace corner_trace_comparison;
  const std::size_t common = std::min(subject.size(), reference.size());
  std::size_t first = 0;
  while (first < common && !(subject[first] && reference[first])) ++first;
  if (first >= common) return std::nullopt;

  // A first pair of 370 and 12 differs by 0.99 turns, rounded to 1, so the reference moves up to
  // 372 and both are centred on 371.
  const double turns = std::round((*subject[first] - *reference[first]) / 360.0);  // halves away from zero
  const CourseSequence aligned = shifted(reference, -turns * 360.0);
  const double centre = (*subject[first] + *aligned[first]) / 2;
  const CourseSequence s = shifted(subject, centre);
  const CourseSequence r = shifted(aligned, centre);

  double maxS = 0, minS = 0, maxR = 0, minR = 0;
  extremes(s, maxS, minS);
  extremes(r, maxR, minR);
  // Averaging the extremes gives both laps one scale. For a left turn with minima of -88 and -92
  // the rotation is 90, and the sign makes a course of -45 count as +50 percent.
  const double right = (maxS + maxR) / 2;
  const double left = -(minS + minR) / 2;
  const bool turnsRight = right >= left;
  const double sign = turnsRight ? 1.0 : -1.0;
  const double rotation = turnsRight ? right : left;
  if (!std::isfinite(rotation) || rotation < kSmallestRotationDegrees) return std::nullopt;
  return CornerRotation{rotation, percentOf(s, sign, rotation), percentOf(r, sign, rotation), turnsRight};
}

}  // namespace quorvane::corners
