#pragma once

// The JSON form of a corner model, written for exports and diagnostics and
// never read back. Keys keep a fixed order; absent optionals are null, except
// "referenceVersion", which only a reference-based model writes.

#include "core/features/corners/domain/track_corner_model.h"
#include "core/platform/json/json_value.h"

namespace quorvane::corners {

Json cornerGateToJson(const CornerGate& gate);
Json modelCornerToJson(const ModelCorner& corner);
Json cornerSegmentBoundaryToJson(const CornerSegmentBoundary& boundary);
Json trackCornerModelToJson(const TrackCornerModel& model);

}  // namespace quorvane::corners
