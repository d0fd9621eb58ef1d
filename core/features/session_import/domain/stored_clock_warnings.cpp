/*
 * Turns clock warnings into short issue texts and back, with one table of codes serving both
 * directions. The kind and the count survive the trip; the detail does not.
 */
#include "core/features/session_import/domain/stored_clock_warnings.h"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "core/platform/text/number_text.h"

namespace quorvane::session_import {
namespace {

// Stored codes: written into sessions, so they never change once released.
constexpr std::array<std::pair<ImportWarningKind, std::string_view>, 8> kCodes{{
    {ImportWarningKind::clockJumpedAhead, "clock_jumped_ahead"},
    {ImportWarningKind::clockWentBack, "clock_went_back"},
    {ImportWarningKind::clockSteppedBack, "clock_stepped_back"},
    {ImportWarningKind::farFutureSamplesDropped, "clock_far_future_samples"},
    {ImportWarningKind::clockSetAhead, "clock_set_ahead"},
    {ImportWarningKind::fixesInterleaved, "clock_fixes_interleaved"},
    {ImportWarningKind::clockRanAhead, "clock_ran_ahead"},
    {ImportWarningKind::clockAheadOrBack, "clock_ahead_or_back"},
}};

// No code means the warning is not about the clock, and clockWarningIssues then leaves it out.
std::optional<std::string_view> codeOf(ImportWarningKind kind) {
  for (const auto& [known, code] : kCodes) {
    if (known == kind) return code;
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> clockWarningIssues(const std::vector<ImportWarning>& warnings) {
  std::vector<std::string> issues;
  for (const auto& warning : warnings) {
    if (const auto code = codeOf(warning.kind)) {
      // A missing count is written as 0, so it reads back as a count of 0 and not as none.
      issues.push_back(std::string(*code) + ":" + std::to_string(warning.count.value_or(0)));
    }
  }
  return issues;
}

std::vector<ImportWarning> clockWarningsOfIssues(const std::vector<std::string>& issues) {
  std::vector<ImportWarning> warnings;
  for (const std::string_view issue : issues) {
    const auto colon = issue.find(':');
    if (colon == std::string_view::npos) continue;
    // The codes differ from one another, so an issue adds one warning at most.
    for (const auto& [kind, code] : kCodes) {
      if (issue.substr(0, colon) != code) continue;
      // A count no import writes (negative, or not a number) is a damaged copy: the warning is not made up.
      const auto count = scanInteger(issue.substr(colon + 1));
      // "clock_went_back:3" gives a warning with count 3; "clock_went_back:-3" and
      // "clock_went_back:x" give nothing.
      if (count && *count >= 0) warnings.push_back({kind, *count, std::nullopt});
    }
  }
  return warnings;
}

}  // namespace quorvane::session_import
