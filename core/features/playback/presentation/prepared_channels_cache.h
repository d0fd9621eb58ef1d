#pragma once

// What resolving a session's channels works out over every row (the throttle calibration and the GPS brake
// estimate), kept for the last few sessions of the run so that a session opened again with the same rows
// does not work it out again. An entry is found by a fingerprint of everything it is worked out from (the
// rows' times on the estimate's axis, their acceleration and speed, the OBD throttle, load and brake columns,
// the coast profile and the vehicle type): rows that changed in any way (a new import into the session, a
// pulled change) or another coast profile meet no entry and are resolved afresh.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <utility>

#include "core/features/gps/domain/coast_profile.h"
#include "core/features/gps/domain/smoothed_brake_estimate_series.h"
#include "core/features/samples/domain/gps_table_rows.h"
#include "core/features/samples/domain/obd_sample_table.h"
#include "core/features/session/domain/session_channels.h"

namespace quorvane::playback {

struct PreparedChannels {
  ResolvedChannelCalibration calibration;
  gps::SmoothedBrakeEstimateSeries brakeSeries;
};

class PreparedChannelsCache {
 public:
  static constexpr std::size_t kCapacity = 4;

  // The one of the process.
  static PreparedChannelsCache& shared();

  // The fingerprint of what `SessionChannels::resolve` reads, the GPS rows at `gpsTimesMs` (one per row).
  static std::uint64_t fingerprintOf(std::span<const std::int64_t> gpsTimesMs, const samples::GpsSampleList& gps,
                                     const samples::TelemetrySampleList& obd, const CoastProfile& coastProfile,
                                     VehicleType vehicleType);

  std::optional<PreparedChannels> find(std::uint64_t fingerprint) const;
  // Kept as the newest; the oldest goes beyond the capacity.
  void keep(std::uint64_t fingerprint, PreparedChannels prepared);
  void clear();
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::pair<std::uint64_t, PreparedChannels>> entries_;
};

}  // namespace quorvane::playback
