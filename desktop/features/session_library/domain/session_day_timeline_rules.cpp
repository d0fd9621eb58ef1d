/*
 * Computes the day timeline's geometry and accents from the recorded sessions. Sessions are first
 * put in start order with null entries dropped; the scale, the block packing and the lookups
 * dereference entries unchecked and rely on that. The scale turns times into fractions of a
 * whole-hour axis, which the packing multiplies by the track width. Day-best accents compare lap
 * pointers, so the day's best lap must come from the same session objects that are being marked.
 */
#include "desktop/features/session_library/domain/session_day_timeline_rules.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "core/features/session/domain/session_recording_gaps.h"

namespace quorvane::desktop {
namespace {

constexpr std::int64_t kTimelineHourMicros = 3'600'000'000;
constexpr double kTimelineLabelWidth = 48;
// An upper bound for the minimum: packSessionTimelineBlocks lowers it when many sessions share a
// narrow track.
constexpr double kTimelineMinBlockWidth = 10;

// Rounds towards negative infinity, where C++ division rounds towards zero: -7 by 2 gives -4, not
// -3. Negative times therefore still round down to the earlier hour or millisecond. The divisor
// must not be zero.
std::int64_t timelineFloorDivide(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The value with its minutes and everything below set to zero, in the same zone kind.
DateTime truncatedToHour(const DateTime& t) {
  const std::int64_t fields = t.fieldMicroseconds();
  // Shifts t by the distance back to its hour, which is zero or negative: 14:37 moves by -37
  // minutes to 14:00.
  return t.plusMicroseconds(timelineFloorDivide(fields, kTimelineHourMicros) * kTimelineHourMicros - fields);
}

}  // namespace

std::vector<SessionRecordingPtr> sessionTimelineChronological(const std::vector<SessionRecordingPtr>& sessions) {
  std::vector<SessionRecordingPtr> sorted;
  sorted.reserve(sessions.size());
  for (const auto& s : sessions) {
    if (s) sorted.push_back(s);
  }
  // A stable sort keeps sessions with the same start in their input order, so block positions and
  // indexes do not vary between calls.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const SessionRecordingPtr& a, const SessionRecordingPtr& b) { return a->startedAt.isBefore(b->startedAt); });
  return sorted;
}

int sessionTimelineIndexOf(const std::vector<SessionRecordingPtr>& chronological, const std::string& sessionId) {
  for (std::size_t i = 0; i < chronological.size(); ++i) {
    if (chronological[i]->id == sessionId) return static_cast<int>(i);
  }
  // sessionTimelineStep takes this negative value as "no current session" and returns nothing.
  return -1;
}

// The result points into a session's own data, so it is valid only while that session lives and
// its laps are unchanged.
const SessionLapSummary* sessionTimelineDayBestLap(const std::vector<SessionRecordingPtr>& chronological) {
  const SessionLapSummary* best = nullptr;
  for (const auto& session : chronological) {
    const auto* lap = bestCountingLap(*session);
    if (lap && (!best || lap->duration() < best->duration())) best = lap;
  }
  return best;
}

std::int64_t sessionTimedLapCount(const SessionRecordingSummary& session) {
  return std::count_if(session.laps.begin(), session.laps.end(),
                       [](const SessionLapSummary& lap) { return lap.type == SessionLapType::timed && lap.durationMs > 0; });
}

bool sessionTimelineShowsCars(const std::vector<SessionRecordingPtr>& sessions) {
  std::set<std::string> cars;
  for (const auto& s : sessions) {
    if (s) cars.insert(s->carId);
  }
  return cars.size() > 1;
}

DateTime SessionTimelineScale::endOfSession(const SessionRecordingSummary& session) {
  // A stop at or before the start gives a session of zero length, never a negative one.
  if (!session.startedAt.isBefore(session.stoppedAt)) return session.startedAt;
  // A recording whose clock skipped hours (a year, say) ends where its driving does, not where the clock got
  // to: otherwise one session would stretch the strip over the year and squeeze the day's others to its ends.
  if (const std::int64_t gapMs = session::recordingGapMsOf(session); gapMs > 0) {
    // Milliseconds become microseconds here: 25 minutes on track are 1,500,000 ms, so the end lies
    // 1,500,000,000 µs after the start.
    return session.startedAt.plusMicroseconds(session::sessionTimeOnTrack(session).count() * 1000);
  }
  return session.stoppedAt;
}

SessionTimelineScale SessionTimelineScale::of(const std::vector<SessionRecordingPtr>& sessions) {
  // front() requires a non-empty list. The loop tracks the latest end separately because a long
  // early session can outlast the one that started last.
  DateTime earliest = sessions.front()->startedAt;
  DateTime latest = endOfSession(*sessions.front());
  for (const auto& s : sessions) {
    if (s->startedAt.isBefore(earliest)) earliest = s->startedAt;
    const DateTime end = endOfSession(*s);
    if (latest.isBefore(end)) latest = end;
  }
  SessionTimelineScale scale{truncatedToHour(earliest), truncatedToHour(latest)};
  // Truncation moved the end back, so a partial hour is rounded up: sessions from 09:20 to 11:05
  // get an axis from 09:00 to 12:00, while an end at exactly 11:00 stays.
  if (scale.end.isBefore(latest)) scale.end = scale.end.plusMicroseconds(kTimelineHourMicros);
  // A zero-length session at exactly 10:00 would leave start and end equal; the axis then runs to
  // 11:00, so the span is never zero.
  if (!scale.start.isBefore(scale.end)) scale.end = scale.start.plusMicroseconds(kTimelineHourMicros);
  return scale;
}

double SessionTimelineScale::fraction(const DateTime& t) const {
  const std::int64_t spanMs = timelineFloorDivide(spanMicros(), 1000);
  // Guards the division below. On an axis from 09:00 to 12:00, 10:30 gives 5,400,000 / 10,800,000
  // = 0.5; times outside the axis are held at 0 or 1.
  if (spanMs <= 0) return 0;
  const std::int64_t atMs = timelineFloorDivide(t.fieldMicroseconds() - start.fieldMicroseconds(), 1000);
  return std::clamp(static_cast<double>(atMs) / static_cast<double>(spanMs), 0.0, 1.0);
}

SessionTimelineTicks sessionTimelineTicks(const SessionTimelineScale& scale, double width, double textScale) {
  SessionTimelineTicks ticks;
  // Written as a negation so that NaN is turned away along with zero and negative widths.
  if (!(width > 0)) return ticks;
  const double hours = static_cast<double>(timelineFloorDivide(scale.spanMicros(), 60'000'000)) / 60.0;
  if (!(hours > 0)) return ticks;
  const double pixelsPerHour = width / hours;
  // Enough hours are skipped for one label to fit: 300 pixels over 12 hours are 25 per hour, and
  // 48 / 25 rounds up to a label every 2 hours. The minimum of 1 also keeps the labelling loop
  // below advancing.
  ticks.labelStepHours = std::max(1, static_cast<int>(std::ceil(kTimelineLabelWidth * textScale / pixelsPerHour)));
  // Both ends get a tick, so 09:00 to 12:00 yields four. Labels count from the first tick, so with
  // a step of 2 only 09:00 and 11:00 are labelled.
  for (DateTime t = scale.start; !scale.end.isBefore(t); t = t.plusMicroseconds(kTimelineHourMicros)) {
    ticks.hours.push_back(t);
  }
  for (std::size_t i = 0; i < ticks.hours.size(); i += static_cast<std::size_t>(ticks.labelStepHours)) {
    ticks.labelled.push_back(ticks.hours[i]);
  }
  return ticks;
}

std::vector<SessionTimelineBlockPlace> packSessionTimelineBlocks(const std::vector<SessionRecordingPtr>& chronological,
                                                                 const SessionTimelineScale& scale, double width) {
  std::vector<SessionTimelineBlockPlace> places;
  if (chronological.empty()) return places;
  const double w = std::max(0.0, width);
  // The minimum shrinks until all blocks could fit at that size: 10 sessions on 60 pixels get at
  // least 6 each.
  const double minWidth = std::min(w / static_cast<double>(chronological.size()), kTimelineMinBlockWidth);
  places.reserve(chronological.size());
  for (const auto& s : chronological) {
    const double left = scale.fraction(s->startedAt) * w;
    places.push_back({left, std::max(scale.fraction(SessionTimelineScale::endOfSession(*s)) * w - left, minWidth)});
  }
  // Pushes overlapping blocks to the right in start order, which may carry the last ones past the
  // track's end. The next loop corrects that, so it has to run second.
  for (std::size_t i = 1; i < places.size(); ++i) {
    places[i].left = std::max(places[i].left, places[i - 1].left + places[i - 1].width);
  }
  double limit = w;
  for (std::size_t i = places.size(); i-- > 0;) {
    // Works back from the right edge: on a track of 100, a block of width 10 at 95 moves to 90,
    // and 90 becomes the limit for the block before it. The floor of 0 holds blocks at the left
    // edge.
    places[i].left = std::max(0.0, std::min(places[i].left, limit - places[i].width));
    limit = places[i].left;
  }
  return places;
}

// The last pixel is reserved for the line, so a tick at 300 on a track of 300 lands at 299. The
// inner max keeps the upper bound from falling below the lower one, which std::clamp requires.
double sessionTimelineTickLeft(double x, double width) { return std::clamp(x, 0.0, std::max(0.0, width - 1)); }

double sessionTimelineHoverLabelLeft(double centre, double width, double textScale) {
  const double label = kTimelineLabelWidth * textScale;
  return std::clamp(centre - label / 2, 0.0, std::max(0.0, width - label));
}

double sessionTimelineHourLabelLeft(double x, double width, double textScale) {
  const double label = kTimelineLabelWidth * textScale;
  const double low = -label / 4;
  // At text scale 1 and width 300, the left edge ranges from -12 to 264, so a label overhangs
  // either end by at most 12.
  return std::clamp(x - label / 2, low, std::max(low, width - label * 3 / 4));
}

SessionTimelineAccent sessionTimelineBlockAccent(const SessionRecordingSummary& session, const SessionLapSummary* dayBest,
                                                 std::optional<std::int64_t> allTimeBestLapMs) {
  const auto* best = bestCountingLap(session);
  if (!best) return SessionTimelineAccent::none;
  // Checked before the day best, so a lap that is both shows as all-time best. Times are compared,
  // so several sessions can carry this accent.
  if (allTimeBestLapMs && best->durationMs == *allTimeBestLapMs) return SessionTimelineAccent::allTimeBest;
  // Compares the lap object, not its time: another session that merely equals the day's best is
  // not marked.
  if (best == dayBest) return SessionTimelineAccent::dayBest;
  return SessionTimelineAccent::none;
}

SessionTimelineAccent sessionTimelineMenuAccent(const SessionRecordingSummary& session, const SessionLapSummary* dayBest,
                                                std::optional<std::int64_t> allTimeBestLapMs) {
  const auto* best = bestCountingLap(session);
  if (!best) return SessionTimelineAccent::none;
  const bool allTime = allTimeBestLapMs && *allTimeBestLapMs == best->durationMs;
  if (best == dayBest) return allTime ? SessionTimelineAccent::allTimeBest : SessionTimelineAccent::dayBest;
  // Unlike the blocks, a menu row with a slower or merely equal lap gets offTarget instead of
  // none, unless it matches the all-time best.
  return allTime ? SessionTimelineAccent::allTimeBest : SessionTimelineAccent::offTarget;
}

std::optional<std::size_t> sessionTimelineStep(int current, int step, std::size_t count) {
  if (current < 0) return std::nullopt;
  // The sum is widened so that it cannot overflow an int. From position 4 of 5, a step of +1
  // reaches 5 and gives nothing.
  const long long target = static_cast<long long>(current) + step;
  if (target < 0 || target >= static_cast<long long>(count)) return std::nullopt;
  return static_cast<std::size_t>(target);
}

}  // namespace quorvane::desktop
