/*
 * Builds matching test data for the session cards from one synthetic circuit: recorded rows, a
 * session whose laps are cut from them, and a catalogue whose ids fit that session. The circuit is
 * created once and shared, so corner positions and driven rows lie on the same track. A day is
 * made first; its rows can then feed the playback source, and its first lap gives the finished
 * outline record.
 */
#pragma once

// A day at the synthetic circuit for the session cards: two laps at 10 Hz, a playback source over its rows
// that can fail, and a catalogue that names two of its corners (one by turn number) or cannot be read.

#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/features/session/data/session_stream_store.h"
#include "core/features/session/domain/session_history_grouping.h"
#include "core/features/tracks/domain/test_track.h"
#include "core/features/tracks/domain/track_outline.h"
#include "desktop/features/session_cards/session_day_track_outline_loader.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::desktop::session_cards_testing {

class FakePlaybackSource : public session::SessionStreamSource {
 public:
  explicit FakePlaybackSource(samples::GpsSampleListPtr rows) : rows_(std::move(rows)) {}
  int gpsLoads = 0;
  bool fail = false;

  // The load is counted before the failure check, so failed attempts show up in gpsLoads too. The
  // exception is thrown inside the coroutine and reaches the caller when it awaits the task.
  QCoro::Task<samples::GpsSampleListPtr> loadGpsSamples(SessionRecordingSummary) override {
    ++gpsLoads;
    if (fail) throw std::runtime_error("gps unreadable");
    // Returns a copy of the pointer, so rows_ is still there for the next load.
    co_return samples::GpsSampleListPtr(rows_);
  }
  QCoro::Task<samples::TelemetrySampleListPtr> loadObdSamples(SessionRecordingSummary) override {
    co_return samples::TelemetrySampleListPtr{};
  }
  QCoro::Task<samples::HeartRateSampleListPtr> loadHeartRateSamples(SessionRecordingSummary) override {
    co_return samples::HeartRateSampleListPtr{};
  }
  QCoro::Task<session::SessionCanBusChannelData> loadCanBusChannels(SessionRecordingSummary) override {
    co_return session::SessionCanBusChannelData{};
  }

 private:
  samples::GpsSampleListPtr rows_;
};

// Both halves describe the same drive: the lap times in group are positions in the rows of drive,
// so they must be kept together.
struct CircuitDay {
  testing::SyntheticSession drive;
  SessionDayVenueGroup group;
};

inline const testing::SyntheticTrack& circuit() {
  static const testing::SyntheticTrack track = testing::SyntheticTrack::circuit();
  return track;
}

inline CircuitDay circuitDay() {
  testing::SyntheticSessionOptions options;
  options.rateHz = 10;
  options.laps = {1.0, 1.02};
  CircuitDay day{testing::generateSyntheticSession(circuit(), options), {}};
  const auto crossings = day.drive.startFinishCrossingsMs();
  auto session = std::make_shared<SessionRecordingSummary>();
  session->id = "s1";
  session->trackId = "synthetic";
  session->trackName = "Synthetic Ring";
  session->layoutId = "gp";
  // Each lap runs between two neighbouring crossings, so three crossings give laps 1 and 2.
  // Writing i + 1 < size instead of i < size - 1 avoids unsigned wrap-around when there are no
  // crossings.
  for (std::size_t i = 0; i + 1 < crossings.size(); ++i) {
    SessionLapSummary lap;
    lap.number = static_cast<std::int64_t>(i + 1);
    lap.startedAtMs = static_cast<std::int64_t>(std::llround(crossings[i]));
    lap.endedAtMs = static_cast<std::int64_t>(std::llround(crossings[i + 1]));
    // Taken from the rounded ends, not from the raw crossings, so start plus duration equals the
    // end exactly.
    lap.durationMs = lap.endedAtMs - lap.startedAtMs;
    lap.isBest = i == 0;
    session->laps.push_back(lap);
  }
  day.group.trackId = "synthetic";
  day.group.layoutId = "gp";
  day.group.sessions.push_back(session);
  return day;
}

inline std::vector<TestTrackPtr> circuitCatalog(bool withCorners = true) {
  auto track = std::make_shared<TestTrack>();
  track->id = "synthetic";
  track->name = "Synthetic Ring";
  track->layoutId = "gp";
  if (withCorners) {
    const auto hairpin = circuit().pointAt(900);
    const auto sweeper = circuit().pointAt(1900);
    TrackNamedCorner four;
    four.name = "Hairpin";
    four.turn = "4";
    four.latitude = hairpin.latitude;
    four.longitude = hairpin.longitude;
    TrackNamedCorner named;
    named.name = "Long Sweeper";
    named.latitude = sweeper.latitude;
    named.longitude = sweeper.longitude;
    track->namedCorners = {four, named};
  }
  auto other = std::make_shared<TestTrack>();
  other->id = "synthetic";
  other->layoutId = "club";
  // Both entries have the id "synthetic", and the "club" layout comes first without corners. A
  // lookup by track id alone would stop there; it has to compare the layout id as well to reach
  // "gp".
  return {other, track};
}

// The day's drawn outline (its first lap) with the catalogue's corner names, as a load would give it.
inline SessionDayTrackOutline circuitOutlineRecord(const CircuitDay& day) {
  SessionDayTrackOutline record;
  const auto& lap = day.group.sessions[0]->laps[0];
  // Needs a day with at least one session and one lap, as circuitDay gives.
  record.outline = TrackOutlineBuilder::build(*day.drive.rows(), lap.startedAtMs, lap.endedAtMs);
  // Index 1 is the "gp" entry. Its corners are copied into the new vector before the temporary
  // catalogue is destroyed.
  record.namedCorners = std::make_shared<const std::vector<TrackNamedCorner>>(circuitCatalog()[1]->namedCorners);
  return record;
}

}  // namespace quorvane::desktop::session_cards_testing
