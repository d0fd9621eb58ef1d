#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::session_import {

// What an import wants the user to know about a file, in declaration order.
enum class ImportWarningKind {
  unrecognisedFile,
  noGpsData,
  negativeTimestampsClamped,
  overlappingSamplesMerged,
  gpxTimingApproximate,
  lapCountFromSummary,
  extraFilesIgnored,
  accelAxesInverted,
  accelChannelsDropped,
  extraChannelsDropped,
  mappedValuesOutOfRange,
  trackPointsSkipped,
  untimedPointsSkipped,   // GPX points without a time among timed ones
  repeatedFixesSkipped,   // NMEA fixes written again for an instant already recorded
  fileEndsEarly,          // the file's last row is cut off
  emptyFile,              // nothing in the picked files
  unsupportedFile,        // no text at all: a picture, a video, another app's archive
  farFutureSamplesDropped,
  clockWentBack,          // rows timed back over a stretch already recorded; count: rows left out
  clockJumpedAhead,       // a step of an hour or more between samples; count: whole hours of the longest
  clockSteppedBack,       // the clock set back, the rows after re-timed on from the rows before; count: steps
  clockSetAhead,          // the clock set ahead by less than an hour for good, the rows after keeping the gap;
                          // one per step, count: its size in seconds, rounded, at least 1
  fixesInterleaved,       // GPS fixes whose times go back among each other: the laps among them not timed; once
  clockRanAhead,          // rows stamped ahead for a while, timed on from the rows before them; count: runs
  clockAheadOrBack,       // the clock went back, or ran ahead for a while before it (a step ahead that the step
                          // back undoes), which the stamps do not tell: the rows kept at their own stamps, the
                          // laps across both steps not timed; once
};

struct ImportWarning {
  ImportWarningKind kind = ImportWarningKind::unrecognisedFile;
  std::optional<std::int64_t> count;  // shown as 0 when absent
  std::optional<std::string> detail;

  bool operator==(const ImportWarning&) const = default;
};

// "unrecognisedFile", …: the kind's name, for logs.
std::string_view nameOf(ImportWarningKind kind);
// The message-table key of the warning's text ("sessionImportUnrecognisedFile", …).
std::string_view messageKeyOf(ImportWarningKind kind);
// The warning's English text, with its count and detail filled in.
std::string englishTextOf(const ImportWarning& warning);

// A clock step of `seconds` (clockSetAhead's count) as hours, minutes and seconds, for its text: under an hour
// in minutes and seconds, from an hour in hours and minutes.
struct ClockStepAmount {
  std::int64_t hours = 0;
  std::int64_t minutes = 0;
  std::int64_t seconds = 0;
};
ClockStepAmount clockStepAmountOf(std::int64_t seconds);

}  // namespace quorvane::session_import
