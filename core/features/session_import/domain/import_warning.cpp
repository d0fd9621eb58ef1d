/*
 * Turns a warning's kind, count and detail into text: a name for logs, a key for the message
 * table, or a finished English sentence. The three lookups are separate switches over the same
 * enum, so a new kind needs a case in each of them. The size of a clock step first goes through
 * one split into hours, minutes and seconds, which the English wording then joins up. Nothing here
 * keeps state, so the functions can be called in any order.
 */
#include "core/features/session_import/domain/import_warning.h"

#include <algorithm>

namespace quorvane::session_import {

// The result views a string literal, so it stays valid for the whole run and the caller has
// nothing to keep alive.
std::string_view nameOf(ImportWarningKind kind) {
  using K = ImportWarningKind;
  // There is no default label, which lets a compiler that checks enum switches point out a kind
  // without a case.
  switch (kind) {
    case K::unrecognisedFile: return "unrecognisedFile";
    case K::noGpsData: return "noGpsData";
    case K::negativeTimestampsClamped: return "negativeTimestampsClamped";
    case K::overlappingSamplesMerged: return "overlappingSamplesMerged";
    case K::gpxTimingApproximate: return "gpxTimingApproximate";
    case K::lapCountFromSummary: return "lapCountFromSummary";
    case K::extraFilesIgnored: return "extraFilesIgnored";
    case K::accelAxesInverted: return "accelAxesInverted";
    case K::accelChannelsDropped: return "accelChannelsDropped";
    case K::extraChannelsDropped: return "extraChannelsDropped";
    case K::mappedValuesOutOfRange: return "mappedValuesOutOfRange";
    case K::trackPointsSkipped: return "trackPointsSkipped";
    case K::untimedPointsSkipped: return "untimedPointsSkipped";
    case K::repeatedFixesSkipped: return "repeatedFixesSkipped";
    case K::fileEndsEarly: return "fileEndsEarly";
    case K::emptyFile: return "emptyFile";
    case K::unsupportedFile: return "unsupportedFile";
    case K::farFutureSamplesDropped: return "farFutureSamplesDropped";
    case K::clockWentBack: return "clockWentBack";
    case K::clockJumpedAhead: return "clockJumpedAhead";
    case K::clockSteppedBack: return "clockSteppedBack";
    case K::clockSetAhead: return "clockSetAhead";
    case K::fixesInterleaved: return "fixesInterleaved";
    case K::clockRanAhead: return "clockRanAhead";
    case K::clockAheadOrBack: return "clockAheadOrBack";
  }
  // Reached when the value matches no enumerator, for instance an integer cast to the enum; the
  // function still has a valid name to return.
  return "unrecognisedFile";
}

// The keys cannot be built from nameOf: four of them (unrecognisedFile, noGpsData, emptyFile,
// unsupportedFile) lack the "Warning" part, and others are worded differently, such as
// lapCountFromSummary, whose key ends in "LapCount". They must match the message table letter for
// letter.
std::string_view messageKeyOf(ImportWarningKind kind) {
  using K = ImportWarningKind;
  switch (kind) {
    case K::unrecognisedFile: return "sessionImportUnrecognisedFile";
    case K::noGpsData: return "sessionImportNoGpsData";
    case K::negativeTimestampsClamped: return "sessionImportWarningClampedTimestamps";
    case K::overlappingSamplesMerged: return "sessionImportWarningMergedSamples";
    case K::gpxTimingApproximate: return "sessionImportWarningGpxTiming";
    case K::lapCountFromSummary: return "sessionImportWarningLapCount";
    case K::extraFilesIgnored: return "sessionImportWarningExtraFiles";
    case K::accelAxesInverted: return "sessionImportWarningAccelInverted";
    case K::accelChannelsDropped: return "sessionImportWarningAccelDropped";
    case K::extraChannelsDropped: return "sessionImportWarningExtraChannelsDropped";
    case K::mappedValuesOutOfRange: return "sessionImportWarningMappedValuesOutOfRange";
    case K::trackPointsSkipped: return "sessionImportWarningTrackPointsSkipped";
    case K::untimedPointsSkipped: return "sessionImportWarningUntimedPointsSkipped";
    case K::repeatedFixesSkipped: return "sessionImportWarningRepeatedFixesSkipped";
    case K::fileEndsEarly: return "sessionImportWarningFileEndsEarly";
    case K::emptyFile: return "sessionImportEmptyFile";
    case K::unsupportedFile: return "sessionImportUnsupportedFile";
    case K::farFutureSamplesDropped: return "sessionImportWarningFarFutureSamples";
    case K::clockWentBack: return "sessionImportWarningClockWentBack";
    case K::clockJumpedAhead: return "sessionImportWarningClockJumpedAhead";
    case K::clockSteppedBack: return "sessionImportWarningClockSteppedBack";
    case K::clockSetAhead: return "sessionImportWarningClockSetAhead";
    case K::fixesInterleaved: return "sessionImportWarningFixesInterleaved";
    case K::clockRanAhead: return "sessionImportWarningClockRanAhead";
    case K::clockAheadOrBack: return "sessionImportWarningClockAheadOrBack";
  }
  return "sessionImportUnrecognisedFile";
}

// Splits a step into at most two units. 270 gives 4 minutes and 30 seconds; 5'430 gives 1 hour and
// 30 minutes, its last 30 seconds dropped rather than rounded. A negative step counts as 0.
ClockStepAmount clockStepAmountOf(std::int64_t seconds) {
  const std::int64_t whole = std::max<std::int64_t>(seconds, 0);
  // The remainder is taken before the division, as both operators group from the left: 5'430 %
  // 3'600 is 1'830, and 1'830 / 60 is 30. Seconds stay at 0 from an hour upwards.
  if (whole >= 3'600) return {.hours = whole / 3'600, .minutes = whole % 3'600 / 60};
  return {.minutes = whole / 60, .seconds = whole % 60};
}

namespace {

// As the message tables' clock amounts write it in English ("8 s", "20 min", "4 min 30 s", "1 h").
std::string englishAmountOf(std::int64_t seconds) {
  // Working from the same split that other wordings can use keeps the units and the cut-off at one
  // hour alike.
  const ClockStepAmount amount = clockStepAmountOf(seconds);
  // A part that is zero is left out, so 3'600 reads "1 h" and not "1 h 0 min". A step of 3'630
  // also reads "1 h", since its seconds are gone by now.
  if (amount.hours > 0 && amount.minutes < 1) return std::to_string(amount.hours) + " h";
  if (amount.hours > 0) return std::to_string(amount.hours) + " h " + std::to_string(amount.minutes) + " min";
  // A step of zero ends up here and reads "0 s", so the amount is never blank.
  if (amount.minutes < 1) return std::to_string(amount.seconds) + " s";
  if (amount.seconds < 1) return std::to_string(amount.minutes) + " min";
  return std::to_string(amount.minutes) + " min " + std::to_string(amount.seconds) + " s";
}

}  // namespace

// Fills the sentence for one kind. What `count` means depends on that kind: items left out, laps,
// whole hours, steps, runs or seconds. Each case therefore has to read it in its own unit.
std::string englishTextOf(const ImportWarning& warning) {
  using K = ImportWarningKind;
  // An absent detail becomes empty text, so a sentence such as "Empty file: " simply stops after
  // the colon.
  const std::string detail = warning.detail.value_or("");
  // An absent count becomes 0, which takes the plural branch where there is one, as in "0 extra
  // channels in the file were not imported."
  const std::int64_t count = warning.count.value_or(0);
  switch (warning.kind) {
    case K::unrecognisedFile:
      return "Unrecognised file: " + detail;
    case K::noGpsData:
      return "No GPS data in " + detail;
    case K::negativeTimestampsClamped:
      return "Some samples were timed before the session start and were left out.";
    case K::overlappingSamplesMerged:
      return "Overlapping samples sharing a timestamp were merged.";
    case K::gpxTimingApproximate:
      return "The GPX file had no timestamps; lap timing is approximate.";
    case K::lapCountFromSummary:
      // The number stands after a colon, so one wording serves any count and needs no singular
      // form.
      return "Laps read from " + detail + ": " + std::to_string(count);
    case K::extraFilesIgnored:
      return "Files not used by this import: " + detail;
    case K::accelAxesInverted:
      return "The file's g-force axes were inverted and have been corrected against the GPS data.";
    case K::accelChannelsDropped:
      return "The file's g-force data did not match the car's motion and was left out.";
    case K::extraChannelsDropped:
      if (count == 1) return "1 extra channel in the file was not imported.";
      return std::to_string(count) + " extra channels in the file were not imported.";
    case K::mappedValuesOutOfRange:
      if (count == 1) return "1 reading outside the plausible range for its channel was skipped.";
      return std::to_string(count) + " readings outside the plausible range for their channel were skipped.";
    case K::trackPointsSkipped:
      if (count == 1) return "1 track point without a readable position was skipped.";
      return std::to_string(count) + " track points without a readable position were skipped.";
    case K::untimedPointsSkipped:
      if (count == 1) return "1 track point without a time was left out.";
      return std::to_string(count) + " track points without a time were left out.";
    case K::repeatedFixesSkipped:
      if (count == 1) return "1 position fix at a time already recorded was left out.";
      return std::to_string(count) + " position fixes at times already recorded were left out.";
    case K::fileEndsEarly:
      return detail + " ends early: its last row is cut off and was left out.";
    case K::emptyFile:
      return "Empty file: " + detail;
    case K::unsupportedFile:
      return "Not a supported logger file: " + detail;
    case K::farFutureSamplesDropped:
      if (count == 1) return "1 sample stamped far past its neighbours was left out.";
      return std::to_string(count) + " samples stamped far past their neighbours were left out.";
    case K::clockWentBack:
      if (count == 1) {
        return "The file's clock went back during the recording: 1 sample at a time already recorded was left out.";
      }
      return "The file's clock went back during the recording: " + std::to_string(count) +
             " samples at times already recorded were left out.";
    case K::clockJumpedAhead:
      // The count is in whole hours here, so this branch tests for a gap of one hour and not for a
      // single gap.
      if (count == 1) {
        return "The file's clock jumps ahead by 1 hour during the recording: that gap counts in the session's length "
               "from start to stop, not in its time on track.";
      }
      return "The file's clock jumps ahead by " + std::to_string(count) +
             " hours during the recording: that gap counts in the session's length from start to stop, not in its "
             "time on track.";
    case K::clockSteppedBack:
      // A single step needs no number, so the sentence for one leaves it out, and only the other
      // form says how many times.
      if (count == 1) {
        return "The file's clock went back during the recording: the samples after that point were timed on from "
               "the ones before it.";
      }
      return "The file's clock went back " + std::to_string(count) +
             " times during the recording: the samples after each step were timed on from the ones before it.";
    case K::clockSetAhead:
      // The count is in seconds here: 90 is written as "1 min 30 s" and 1'200 as "20 min".
      return "The file's clock jumps ahead by " + englishAmountOf(count) +
             " during the recording: that gap stays in the session, and no lap across it is timed.";
    case K::fixesInterleaved:
      // The count plays no part in this sentence, which speaks of the recording as a whole.
      return "The file's clock went back during the recording: the fixes are kept at their own times, and the laps "
             "where fixes from before and after the step mix are not timed.";
    case K::clockRanAhead:
      if (count == 1) {
        return "The file's clock ran ahead for a while during the recording: the samples stamped ahead were timed on "
               "from the ones before them.";
      }
      return "The file's clock ran ahead " + std::to_string(count) +
             " times during the recording: the samples stamped ahead each time were timed on from the ones before "
             "them.";
    case K::clockAheadOrBack:
      return "The file's clock went back during the recording, or ran ahead for a while before it: the fixes are kept "
             "at their own times, and the laps across either step are not timed.";
  }
  // Unlike the two lookups above, a value outside the enumerators gives empty text here, not the
  // wording for an unrecognised file.
  return {};
}

}  // namespace quorvane::session_import
