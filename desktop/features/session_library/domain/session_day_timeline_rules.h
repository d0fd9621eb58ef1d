#pragma once

// The numbers of the day timeline: the day's sessions in start order, the time
// axis (whole hours), its hour ticks and label spacing, the placement of the
// session blocks and the lap-time accents of blocks and menu rows. Plain
// values; the timeline widget only draws them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/features/session/domain/session_history_grouping.h"
#include "core/platform/time/date_time.h"

namespace quorvane::desktop {

// The day's sessions sorted by start, earliest first.
std::vector<SessionRecordingPtr> sessionTimelineChronological(const std::vector<SessionRecordingPtr>& sessions);

// Position of the session with that id, −1 when it is not in the list.
int sessionTimelineIndexOf(const std::vector<SessionRecordingPtr>& chronological, const std::string& sessionId);

// The day's best lap as the timeline sees it: walking in start order, a later
// session's best lap replaces the one held only when strictly faster, so the
// earliest of equal times wins. Points into its session; none without timed laps.
const SessionLapSummary* sessionTimelineDayBestLap(const std::vector<SessionRecordingPtr>& chronological);

// Timed laps longer than zero (what the menu and the day table count).
std::int64_t sessionTimedLapCount(const SessionRecordingSummary& session);

// Whether the day has more than one distinct car id (the menu's car column).
bool sessionTimelineShowsCars(const std::vector<SessionRecordingPtr>& sessions);

// The axis: whole hours around the sessions, at least one hour. Times are read
// as wall-clock fields, so an hour is always 3,600 s of the axis.
struct SessionTimelineScale {
  DateTime start;
  DateTime end;

  // Of a non-empty list.
  static SessionTimelineScale of(const std::vector<SessionRecordingPtr>& sessions);
  // stoppedAt when after startedAt, else startedAt; a session with recorded gaps of an hour or more ends its
  // time on track after its start (session_recording_gaps.h).
  static DateTime endOfSession(const SessionRecordingSummary& session);

  std::int64_t spanMicros() const { return end.fieldMicroseconds() - start.fieldMicroseconds(); }
  // Where t falls on the axis, 0 … 1, by whole milliseconds.
  double fraction(const DateTime& t) const;
};

// The hour ticks of a track `width` pixels wide whose labels are 48 × `scale`
// wide: a tick at every hour from start to end, a label every `labelStepHours`.
// A track without width has no ticks and no labels.
struct SessionTimelineTicks {
  int labelStepHours = 1;
  std::vector<DateTime> hours;
  std::vector<DateTime> labelled;
};
SessionTimelineTicks sessionTimelineTicks(const SessionTimelineScale& scale, double width, double textScale);

// A block's place from the start edge of the track.
struct SessionTimelineBlockPlace {
  double left = 0;
  double width = 0;
  bool operator==(const SessionTimelineBlockPlace&) const = default;
};

// Places the blocks of the chronological list on a track `width` wide: each at
// its time, at least min(width ÷ n, 10) wide, pushed after the block before it
// and pulled back so that the last one ends on the track. Widths never shrink.
std::vector<SessionTimelineBlockPlace> packSessionTimelineBlocks(const std::vector<SessionRecordingPtr>& chronological,
                                                                 const SessionTimelineScale& scale, double width);

// Grid lines and ticks stay on a track of width w. The hour axis runs left to right in every language, as
// every time and distance axis of the application does: a fraction f of the day lies at f × w.
double sessionTimelineTickLeft(double x, double width);
// Left edge of the 48 × s hover label over a block centred at `centre`, kept on the track.
double sessionTimelineHoverLabelLeft(double centre, double width, double textScale);
// Left edge of an hour label under a tick at x; may reach a quarter of its width past either end.
double sessionTimelineHourLabelLeft(double x, double width, double textScale);

enum class SessionTimelineAccent { none, dayBest, allTimeBest, offTarget };

// A block's accent: all-time best when the session's best lap has exactly that
// time, else day best when it holds the day-best lap itself, else none.
SessionTimelineAccent sessionTimelineBlockAccent(const SessionRecordingSummary& session, const SessionLapSummary* dayBest,
                                                 std::optional<std::int64_t> allTimeBestLapMs);

// The colour of a menu row's best lap; none for a session without a timed lap.
SessionTimelineAccent sessionTimelineMenuAccent(const SessionRecordingSummary& session, const SessionLapSummary* dayBest,
                                                std::optional<std::int64_t> allTimeBestLapMs);

// The position a step of −1 or +1 from `current` reaches; none past either end or without a current session.
std::optional<std::size_t> sessionTimelineStep(int current, int step, std::size_t count);

}  // namespace quorvane::desktop
