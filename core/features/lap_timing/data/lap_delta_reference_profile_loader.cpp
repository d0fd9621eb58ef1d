/*
 * Has the session source load one session without its OBD and heart rate streams and build a lap's
 * delta profile from the GPS rows.
 */
#include "core/features/lap_timing/data/lap_delta_reference_profile_loader.h"

namespace quorvane::lap_timing {

QCoro::Task<LapDeltaReferenceProfileLoad> loadLapDeltaReferenceProfile(session::SessionStreamSource& source,
                                                                       SessionRecordingSummary session,
                                                                       SessionLapSummary lap) {
  // The lap is captured by value, so the computation refers to nothing in this coroutine's frame
  // wherever it runs.
  std::function<LapDeltaReferenceProfileLoad(const session::LoadedSession&)> computation =
      [lap](const session::LoadedSession& loaded) {
        LapDeltaReferenceProfileLoad result;
        // Null rows count as 0 and still go to the profile builder as they are.
        result.gpsRowCount = loaded.gpsRows ? static_cast<std::int64_t>(loaded.gpsRows->size()) : 0;
        result.profile = LapDeltaReferenceLap::fromGpsSamples(lap, loaded.gpsRows);
        return result;
      };
  auto task = source.computeOver<LapDeltaReferenceProfileLoad>(std::move(session), std::move(computation),
                                                               {.obd = false, .heartRate = false});
  LapDeltaReferenceProfileLoad result = co_await std::move(task);
  co_return result;
}

}  // namespace quorvane::lap_timing
