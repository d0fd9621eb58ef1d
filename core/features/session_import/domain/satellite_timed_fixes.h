#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/features/session_import/domain/import_conversions.h"
#include "core/features/session_import/domain/logger_clock_walk.h"

namespace quorvane::session_import {

// Position fixes that carry the satellites' own time (GPX, NMEA) are placed by those times alone: sorted and
// merged, with no clock walk; tracks, segments and recordings in any order come out right by that. Of these,
// an isolated stamp more than a day from the rows beside it in the file is left out (farFutureSamplesDropped),
// and the times are counted from the earliest fix kept (`ImportClockFixes::startShiftMs`). Where the times go
// back so that fixes of different stretches of the file lie among each other (a clock set back), the laps among
// them are not timed (`ImportClockFixes::untimedStepsMs`, every such fix's time) and the file is named once
// (fixesInterleaved). What finalizedSampleOrder gives for ImportRowOrder::satelliteTimed.
ImportSampleOrder satelliteTimedSampleOrder(std::span<const std::int64_t> times, const LoggerRowPlaces& places);

// Whether some time lies before the one before it: only then can fixes of different stretches lie among each other.
bool fixTimesGoBack(std::span<const std::int64_t> times);

// The times, counted as `times` are, at which fixes placed by their own times (`times` in file order,
// kImportRowLeftOut for a row left out; `places` every row's) lie among the fixes of another stretch of the file
// out of place or recorded twice over one time, and of the step forward where such a clock was put right, so
// that no lap holding one is timed; what finishing fixes by their own times gives as
// `ImportClockFixes::untimedStepsMs`. For a parser that settles repeated instants itself before finishing.
std::vector<std::int64_t> interleavedFixTimes(std::span<const std::int64_t> times, const LoggerRowPlaces& places);

}  // namespace quorvane::session_import
