/*
 * Turns short designated-initialiser descriptions into session summaries, then into a shared
 * library list or a single day group. Each step builds on the one before, so a session looks the
 * same at all three levels.
 */
#pragma once

// Hand-built sessions for the library's tables: a venue, a day, a car and lap times.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/session/domain/session_history_grouping.h"

namespace quorvane::testing {

struct TableSession {
  std::string id;
  std::string track = "ring";
  std::string trackName = "Ring";
  std::optional<std::string> layoutName;
  int month = 6;
  int day = 1;
  int hour = 10;
  std::vector<std::int64_t> timedLapsMs;
  std::string carId = "car-a";
  std::string carName = "Car A";
  std::string weather = "dry";
  std::optional<std::string> notes;
};

inline SessionRecordingSummary tableSession(const TableSession& t) {
  SessionRecordingSummary s;
  s.id = t.id;
  s.trackId = t.track;
  s.trackName = t.trackName;
  if (t.layoutName) {
    // The id is derived from the name, so sessions naming the same layout share it.
    s.layoutId = "layout-" + *t.layoutName;
    s.layoutName = t.layoutName;
  }
  s.startedAt = DateTime::local(2026, t.month, t.day, t.hour, 5);
  // Half an hour after the start, whatever the lap times add up to.
  s.stoppedAt = s.startedAt.plusMilliseconds(1'800'000);
  s.carId = t.carId;
  s.carName = t.carName;
  s.weatherCondition = t.weather;
  s.notes = t.notes;
  // Laps are numbered from 1 in the order given, and their type keeps its default.
  std::int64_t number = 1;
  for (auto ms : t.timedLapsMs) {
    SessionLapSummary lap;
    lap.number = number++;
    lap.durationMs = ms;
    s.laps.push_back(lap);
  }
  return s;
}

inline SessionRecordingListPtr tableLibrary(const std::vector<TableSession>& sessions) {
  auto list = std::make_shared<SessionRecordingList>();
  for (const auto& t : sessions) list->push_back(tableSession(t));
  return list;
}

// The sessions as one day at one venue, in the order given (the library lists newest first).
inline SessionDayVenueGroup tableDayGroup(const std::vector<TableSession>& sessions) {
  SessionDayVenueGroup group;
  const auto library = tableLibrary(sessions);
  if (!sessions.empty()) {
    // The first session alone sets the day and venue; the others are not checked against it.
    group.day = DateTime::local(2026, sessions.front().month, sessions.front().day);
    group.trackId = sessions.front().track;
    group.trackName = sessions.front().trackName;
  }
  // Each pointer aims at an element inside the list and shares ownership of the whole list, so the
  // list must not grow afterwards.
  for (std::size_t i = 0; i < library->size(); ++i) group.sessions.emplace_back(library, &(*library)[i]);
  return group;
}

}  // namespace quorvane::testing
