/*
 * Turns the raw text of a bug report into bounded fields, and flattens a finished report into the
 * message and key/value list used for triage. Draft text passes through trimmedText before
 * cutToUtf16Units, so outer white space does not use up the limit. The strings are UTF-8 while the
 * limits count UTF-16 units; sequenceAt supplies both sizes from a lead byte, and the measuring
 * and cutting functions step through text with it. Nothing here keeps state between calls.
 */
#include "core/features/bug_report/domain/bug_report.h"

#include <algorithm>

namespace quorvane::bug_report {
namespace {

constexpr std::size_t kTriageValueMaxUnits = 200;

// Bytes of the UTF-8 sequence that starts with `lead`, and the UTF-16 units of its character.
std::pair<std::size_t, std::size_t> sequenceAt(unsigned char lead) {
  // The tests run from the highest bound down because each checks only a lower bound. A four-byte
  // sequence needs a surrogate pair, hence two units. ASCII and stray continuation bytes both fall
  // through to one byte and one unit, so a scan of malformed text still moves forward.
  if (lead >= 0xF0) return {4, 2};
  if (lead >= 0xE0) return {3, 1};
  if (lead >= 0xC0) return {2, 1};
  return {1, 1};
}

// The white space a trim drops: ASCII white space, no-break and ideographic spaces, the byte-order mark.
std::size_t spaceAt(std::string_view text, std::size_t at) {
  static constexpr std::string_view kWide[] = {"\u00a0", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004",
                                               "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200a",
                                               "\u2028", "\u2029", "\u202f", "\u205f", "\u3000", "\ufeff"};
  const char c = text[at];
  if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') return 1;
  // substr shortens itself near the end of the text, so a sequence that is cut off there fails to
  // match instead of reading past the end.
  for (const auto wide : kWide) {
    if (text.substr(at, wide.size()) == wide) return wide.size();
  }
  return 0;
}

std::size_t spaceEndingAt(std::string_view text, std::size_t end) {
  for (std::size_t size = 1; size <= std::min<std::size_t>(3, end); ++size) {
    const std::size_t start = end - size;
    if (static_cast<unsigned char>(text[start]) >= 0x80 && static_cast<unsigned char>(text[start]) < 0xC0) continue;
    return spaceAt(text, start) == size ? size : 0;
  }
  return 0;
}

std::string capped(std::string_view text) { return cutToUtf16Units(text, kTriageValueMaxUnits); }

}  // namespace

BugReportDraft BugReportDraft::make(std::string_view summary, std::string_view description,
                                    std::string_view stepsToReproduce, bool contactAllowed) {
  return BugReportDraft{cutToUtf16Units(trimmedText(summary), kSummaryMaxUnits),
                        cutToUtf16Units(trimmedText(description), kDetailsMaxUnits),
                        cutToUtf16Units(trimmedText(stepsToReproduce), kDetailsMaxUnits), contactAllowed};
}

BugReportFeedback BugReportFeedback::forSubmission(const BugReportSubmission& submission,
                                                   const BugReportUploadResult& result) {
  // Building on withoutBundle keeps the two kinds of feedback identical except for bundlePath.
  BugReportFeedback feedback = withoutBundle(submission);
  feedback.bundlePath = result.storagePath;
  return feedback;
}

BugReportFeedback BugReportFeedback::withoutBundle(const BugReportSubmission& submission) {
  const auto& package = submission.package;
  // The values are positional and must follow the field order of the struct; many neighbours are
  // strings, so a swap would still compile. The e-mail address is passed on only with consent,
  // while the user id is passed on regardless.
  return BugReportFeedback{
      submission.reportId,
      submission.draft.summary,
      submission.draft.description,
      submission.draft.stepsToReproduce,
      submission.draft.contactAllowed ? submission.user.email : std::nullopt,
      submission.user.userId,
      std::string(kNotUploaded),
      package.appInfo,
      package.platform,
      package.platformVersion,
      package.locale,
      package.sizeBytes(),
      package.diagnosticEntryCount,
  };
}

std::string BugReportFeedback::triageMessage() const {
  std::string message = summary + "\n\nDiagnostics bundle: " + bundlePath;
  // An empty text drops its whole section, including the heading and the blank line before it.
  if (!description.empty()) message += "\n\n" + description;
  if (!stepsToReproduce.empty()) message += "\n\nSteps to reproduce:\n" + stepsToReproduce;
  return message;
}

std::vector<std::pair<std::string, std::string>> BugReportFeedback::triageAttributes() const {
  // Version "2.4.0" with build "318" becomes "2.4.0+318". The last two entries say only whether an
  // id or an address is present, not what it is.
  return {
      {"report_id", capped(reportId)},
      {"app_version", capped(appInfo.version + "+" + appInfo.buildNumber)},
      {"app_package", capped(appInfo.packageName)},
      {"platform", platform},
      {"platform_version", capped(platformVersion)},
      {"locale", capped(locale)},
      {"bundle_path", capped(bundlePath)},
      {"bundle_size_bytes", std::to_string(bundleSizeBytes)},
      {"diagnostic_entries", std::to_string(diagnosticEntryCount)},
      {"anonymous", userId ? "false" : "true"},
      {"contactable", contactEmail ? "true" : "false"},
  };
}

std::string formatBugReportId(std::int64_t utcMillis, const std::array<int, 4>& digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id = "bug_" + std::to_string(utcMillis) + "_";
  // The mask keeps the index inside the 16-character table whatever the input. Digits {0, 10, 15,
  // 3} at 1700000000000 give "bug_1700000000000_0af3".
  for (const int digit : digits) id += kHex[digit & 15];
  return id;
}

std::string trimmedText(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t space = spaceAt(text, begin);
    if (space == 0) break;
    begin += space;
  }
  std::size_t end = text.size();
  // Stopping at `begin` makes text of nothing but white space come out empty, since the first loop
  // has already moved `begin` to the end.
  while (end > begin) {
    const std::size_t space = spaceEndingAt(text, end);
    if (space == 0) break;
    end -= space;
  }
  return std::string(text.substr(begin, end - begin));
}

// A two-byte character followed by a four-byte one is 6 bytes but 1 + 2 = 3 units. If the last
// sequence is cut short it still counts in full, and the loop ends because `at` has passed the
// size.
std::size_t utf16Length(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto [bytes, width] = sequenceAt(static_cast<unsigned char>(text[at]));
    units += width;
    at += bytes;
  }
  return units;
}

std::string cutToUtf16Units(std::string_view text, std::size_t maxUnits) {
  std::size_t units = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto [bytes, width] = sequenceAt(static_cast<unsigned char>(text[at]));
    // The width is tested before it is added. With a limit of 120 and 119 units used, a two-unit
    // character would make 121, so the result stops at 119. Breaking here, rather than skipping to
    // a narrower character, keeps the result a prefix.
    if (units + width > maxUnits) break;
    units += width;
    // The clamp keeps `at` within the text when the last sequence is incomplete.
    at = std::min(text.size(), at + bytes);
  }
  return std::string(text.substr(0, at));
}

bool isPlausibleContactEmail(std::string_view address) {
  // ^[^@\s]+@[^@\s]+\.[^@\s]+$
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  // Leading and trailing blanks are refused too, so an address has to be trimmed before it is
  // checked.
  if (std::any_of(address.begin(), address.end(), isSpace)) return false;
  const auto at = address.find('@');
  if (at == std::string_view::npos || at == 0 || address.find('@', at + 1) != std::string_view::npos) return false;
  const auto domain = address.substr(at + 1);
  for (std::size_t dot = 1; dot + 1 < domain.size(); ++dot) {
    if (domain[dot] == '.') return true;
  }
  return false;
}

}  // namespace quorvane::bug_report
