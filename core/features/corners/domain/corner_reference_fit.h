#pragma once

// Decides whether a layout's stored corner reference suits a session: same vehicle
// type, corners lying on at least one of its laps, distances stretched to the
// session's typical lap when the two lengths differ by at most 5 %. Also names the
// stored corners from the layout's named corners. Free functions over values.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/features/corners/domain/coaching_lap_trace.h"
#include "core/features/corners/domain/track_corner_model.h"
#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/tracks/domain/track_corner_reference.h"
#include "core/features/tracks/domain/track_named_corner.h"

namespace quorvane::corners {

// The reference as this session's corner model, or none when it does not suit it.
std::optional<TrackCornerModel> cornerReferenceModelFor(const TrackCornerReference* reference,
                                                        const RecordedCoachingLapTraces& traces,
                                                        VehicleType vehicleType);

// At least 95 % of the model's apexes lie within 40 m of the lap.
bool cornerModelFitsLap(const TrackCornerModel& model, const CoachingLapTrace& lap);

// lap / reference length when within 5 % of 1, else 1.
double cornerReferenceLapScale(double referenceLapLengthMetres, double lapLengthMetres);

// Corner index → the name of the named corner matched to it along the reference path.
std::map<int, std::string> cornerReferenceNames(const TrackCornerReference& reference,
                                                const std::vector<TrackNamedCorner>& namedCorners);

}  // namespace quorvane::corners
