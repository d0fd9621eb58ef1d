/*
 * Generates one session per process, works out its laps from the GPS rows with the app's own lap
 * timing code, and shares the result read-only. LapPageWorld wraps it for a single test: it puts
 * the rows into a stream source and hands out page inputs whose factory builds a view model on
 * that source. A world must outlive the page built from its inputs, because they hold a plain
 * pointer to its layout store.
 */
#pragma once

// One generated recording on the test circuit with OBD (an out lap, four timed laps of different pace, an
// in lap) served from memory, for the lap analysis page's tests and pictures.

#include <chrono>
#include <memory>

#include "core/features/lap_analysis/presentation/desktop_lap_analysis_view_model.h"
#include "core/features/lap_timing/domain/lap_timing_processor.h"
#include "core/platform/preferences/preferences_store.h"
#include "desktop/features/lap_analysis/desktop_lap_analysis_page.h"
#include "desktop/shell/desktop_shell_layout_store.h"
#include "tests/support/lap_analysis_sources.h"
#include "tests/support/synthetic_obd_rows.h"
#include "tests/support/synthetic_track.h"

namespace quorvane::testing {

struct LapPageRecording {
  SyntheticSession generated;
  samples::GpsSampleListPtr gps;
  samples::TelemetrySampleListPtr obd;
  SessionRecordingSummary session;
};

inline const LapPageRecording& lapPageRecording() {
  // Built on the first call and kept until the process ends, so callers may hold references into
  // it.
  static const LapPageRecording recording = [] {
    using namespace std::chrono_literals;
    static const auto track = SyntheticTrack::circuit();
    SyntheticSessionOptions options;
    options.rateHz = 10;
    options.laps = {{1.0}, {1.0}, {0.97}, {1.03}, {1.0}};
    options.standingStartSeconds = 1;
    LapPageRecording r{generateSyntheticSession(track, options), {}, {}, {}};
    r.gps = r.generated.rows();
    r.obd = syntheticObdRows(r.generated);
    r.session.id = "lap-page";
    r.session.trackId = "circuit";
    r.session.trackName = "Test Circuit";
    r.session.layoutId = "full";
    r.session.carName = "GT86";
    r.session.startedAt = DateTime::local(2026, 8, 1, 10, 5);
    r.session.stoppedAt = r.session.startedAt.plusMilliseconds(r.generated.durationMs() + 1000);
    // The laps come from the samples and are not written by hand, so their times agree with the
    // GPS rows that are served.
    r.session.laps = lap_timing::recomputeRecordedLaps(r.gps, track.startFinishLine(), 0us);
    std::size_t best = 0;
    for (std::size_t i = 0; i < r.session.laps.size(); ++i) {
      const auto& l = r.session.laps[i];
      // The search starts at index 0, which may be the out lap. The second condition therefore
      // lets a timed lap replace an untimed one whatever its duration. Among equal times the
      // earliest lap stays.
      if (l.type == SessionLapType::timed &&
          (r.session.laps[best].type != SessionLapType::timed || l.durationMs < r.session.laps[best].durationMs)) {
        best = i;
      }
    }
    r.session.laps[best].isBest = true;
    return r;
  }();
  return recording;
}

inline const SessionLapSummary& lapPageTimedLap(std::size_t index) {
  std::size_t seen = 0;
  for (const auto& lap : lapPageRecording().session.laps) {
    // The counter moves only on timed laps, because && stops before it for the others. With an out
    // lap in front, index 0 is the lap after it.
    if (lap.type == SessionLapType::timed && seen++ == index) return lap;
  }
  throw std::logic_error("no such timed lap");
}

// The page's inputs over the recording, with a view model whose catalogue is empty.
struct LapPageWorld {
  std::shared_ptr<GatedStreamSource> source = std::make_shared<GatedStreamSource>();
  InMemoryPreferencesStore preferences;
  desktop::DesktopShellLayoutStore layoutStore{preferences};

  LapPageWorld() {
    source->gps = lapPageRecording().gps;
    source->obd = lapPageRecording().obd;
  }

  desktop::DesktopLapAnalysisPageInputs inputs(std::size_t timedLap = 0) {
    desktop::DesktopLapAnalysisPageInputs in;
    in.session = lapPageRecording().session;
    in.lap = lapPageTimedLap(timedLap);
    // The factory captures a copy of the shared pointer, so it keeps the source alive without
    // relying on this.
    auto source = this->source;
    in.createViewModel = [source](SessionRecordingSummary session) {
      lap_analysis::DesktopLapAnalysisViewModelOptions options;
      options.loadTrackCatalog = []() -> QCoro::Task<std::vector<TestTrackPtr>> { co_return std::vector<TestTrackPtr>{}; };
      return std::make_unique<lap_analysis::DesktopLapAnalysisViewModel>(
          source, std::move(session), std::make_shared<FixedUnitPreferences>(), std::move(options));
    };
    in.layoutStore = &layoutStore;
    return in;
  }
};

}  // namespace quorvane::testing
