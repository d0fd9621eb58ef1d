// Reviewing one imported recording of an hour at 25 Hz (about 90,000 fixes): matching it against a
// catalogue of 5,000 layouts, its duplicate fingerprint and its lap preview. Goal: under 50 ms together
// on one core.

#include <benchmark/benchmark.h>

#include <random>

#include "core/features/session_import/domain/import_fingerprint.h"
#include "core/features/session_import/domain/import_lap_preview.h"
#include "core/features/session_import/domain/import_track_matching.h"
#include "tests/support/synthetic_import_session.h"
#include "tests/support/synthetic_track.cpp"

namespace {

using namespace quorvane;
using namespace quorvane::session_import;

// One recording and the catalogue it is matched against, tied together by circuit: the session is
// driven on it, and its start/finish line is planted in the catalogue.
struct Review {
  testing::SyntheticTrack circuit = testing::SyntheticTrack::circuit();
  ParsedImportSession session;
  std::vector<TestTrackPtr> catalogue;
};

const Review& oneHourReview() {
  static const Review review = [] {
    Review r;
    testing::SyntheticSessionOptions options;
    options.laps.clear();
    // The factor steps down from 1.0 by 0.002 and starts over every seventh lap: i = 6 gives
    // 0.988, i = 7 gives 1.0 again. The clear() before it drops any default laps, so the count
    // agrees with the 48 passed to the matching.
    for (int i = 0; i < 48; ++i) options.laps.push_back(1.0 - 0.002 * (i % 7));
    const auto drive = testing::generateSyntheticSession(r.circuit, options);
    r.session = testing::parsedSessionOf(drive);
    for (const double crossing : drive.startFinishCrossingsMs()) {
      r.session.lapBoundaries.push_back(static_cast<std::int64_t>(crossing));
    }
    // Venues of three layouts each spread over the world, and the drive's own venue among them.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> latitude(-60, 60);
    std::uniform_real_distribution<double> longitude(-180, 180);
    // 5000 is not a multiple of 3, so the inner loop checks the size too: venues 0 to 1665 give
    // 4998 layouts and venue 1666 adds the last two.
    for (int venue = 0; r.catalogue.size() < 5000; ++venue) {
      TrackStartFinishLine line{latitude(random), longitude(random), 90, 15};
      // The random line is drawn first and then replaced, so the positions of the later venues do
      // not depend on which venue is the drive's own. All three of its layouts get the circuit's
      // line.
      if (venue == 1234) line = r.circuit.startFinishLine();
      for (int l = 0; l < 3 && r.catalogue.size() < 5000; ++l) {
        auto track = std::make_shared<TestTrack>();
        track->id = "venue-" + std::to_string(venue);
        track->name = "Venue " + std::to_string(venue);
        track->layoutId = "layout-" + std::to_string(l);
        track->layoutName = "Layout " + std::to_string(l);
        track->startFinishLine = line;
        track->isDefault = l == 0;
        r.catalogue.push_back(std::move(track));
      }
    }
    return r;
  }();
  return review;
}

void BM_MatchAgainst5000Layouts(benchmark::State& state) {
  const auto& review = oneHourReview();
  for (auto _ : state) {
    // The name passed is the one the planted venue carries, so this times matching with a name to
    // go by; BM_ReviewTogether passes none.
    benchmark::DoNotOptimize(
        resolveTrackCandidates(review.catalogue, review.session.samples, 48, std::string("Venue 1234")));
  }
  state.counters["fixes"] = static_cast<double>(review.session.samples.size());
}
BENCHMARK(BM_MatchAgainst5000Layouts)->Unit(benchmark::kMillisecond);

void BM_Fingerprint(benchmark::State& state) {
  const auto& review = oneHourReview();
  for (auto _ : state) benchmark::DoNotOptimize(importFingerprintFor(review.session));
}
BENCHMARK(BM_Fingerprint)->Unit(benchmark::kMillisecond);

void BM_LapPreview(benchmark::State& state) {
  const auto& review = oneHourReview();
  for (auto _ : state) {
    // The input is built on the main loop and moved to the worker: both are part of the cost.
    auto input = ImportLapPreviewInput::fromSession(review.session, review.circuit.startFinishLine());
    benchmark::DoNotOptimize(runImportLapPreview(input));
  }
}
BENCHMARK(BM_LapPreview)->Unit(benchmark::kMillisecond);

void BM_ReviewTogether(benchmark::State& state) {
  const auto& review = oneHourReview();
  for (auto _ : state) {
    // Matching has to come first, because the lap preview below takes its line from the track
    // found here.
    const auto match = resolveTrackCandidates(review.catalogue, review.session.samples, 48, std::nullopt);
    benchmark::DoNotOptimize(importFingerprintFor(review.session));
    // Needs a best match that has a start/finish line: venue 1234 carries the circuit's own, and
    // every track in the catalogue is given one.
    auto input = ImportLapPreviewInput::fromSession(review.session, *match.best->track->startFinishLine);
    benchmark::DoNotOptimize(runImportLapPreview(input));
  }
}
BENCHMARK(BM_ReviewTogether)->Unit(benchmark::kMillisecond);

}  // namespace
