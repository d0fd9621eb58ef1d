#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane::bug_report {

// The longest texts a report keeps, in UTF-16 code units (what the dialog's fields count).
inline constexpr std::size_t kSummaryMaxUnits = 120;
inline constexpr std::size_t kDetailsMaxUnits = 4000;

// What the user wrote: trimmed texts cut to their limits.
struct BugReportDraft {
  std::string summary;
  std::string description;
  std::string stepsToReproduce;
  // The user agreed to be contacted and an address is known.
  bool contactAllowed = false;

  // Trims each text and cuts it at a whole character within its limit.
  static BugReportDraft make(std::string_view summary, std::string_view description,
                             std::string_view stepsToReproduce, bool contactAllowed);

  bool operator==(const BugReportDraft&) const = default;
};

// Who sends: the signed-in account, or a user without one (no id) with the address typed into the dialog.
struct BugReportUser {
  std::optional<std::string> userId;
  std::optional<std::string> email;

  bool operator==(const BugReportUser&) const = default;
};

struct BugReportAppInfo {
  std::string appName;
  std::string packageName;
  std::string version;
  std::string buildNumber;

  bool operator==(const BugReportAppInfo&) const = default;
};

// The built bundle and what the backend indexes about it.
struct BugReportPackage {
  std::vector<std::uint8_t> bytes;  // the zip archive
  std::string bundleChecksumSha256;  // 64 lower-case hexadecimal digits
  BugReportAppInfo appInfo;
  std::string platform;
  std::string platformVersion;
  std::string locale;
  std::int64_t diagnosticEntryCount = 0;

  std::int64_t sizeBytes() const { return static_cast<std::int64_t>(bytes.size()); }
};

struct BugReportSubmission {
  std::string reportId;
  BugReportUser user;
  BugReportDraft draft;
  BugReportPackage package;
};

struct BugReportUploadResult {
  std::string storagePath;
};

struct BugReportStoredBundle {
  std::optional<std::string> generation;  // none when the store named none
};

// Why a send failed, as the dialog shows it.
enum class BugReportSubmissionError { failed };

// The copy of a report that goes to the error-reporting service for triage.
struct BugReportFeedback {
  static constexpr std::string_view kNotUploaded = "not uploaded (device could not attest)";

  std::string reportId;
  std::string summary;
  std::string description;
  std::string stepsToReproduce;
  std::optional<std::string> contactEmail;
  std::optional<std::string> userId;
  std::string bundlePath;
  BugReportAppInfo appInfo;
  std::string platform;
  std::string platformVersion;
  std::string locale;
  std::int64_t bundleSizeBytes = 0;
  std::int64_t diagnosticEntryCount = 0;

  static BugReportFeedback forSubmission(const BugReportSubmission& submission, const BugReportUploadResult& result);
  static BugReportFeedback withoutBundle(const BugReportSubmission& submission);

  // The summary, where the bundle is, then the description and the steps, apart by blank lines.
  std::string triageMessage() const;
  // The indexed fields, in a fixed order; long texts cut to 200 UTF-16 units.
  std::vector<std::pair<std::string, std::string>> triageAttributes() const;
};

// "bug_<ms since 1970>_<four lower-case hex digits>"; each digit 0..15.
std::string formatBugReportId(std::int64_t utcMillis, const std::array<int, 4>& digits);

// The text without leading and trailing white space.
std::string trimmedText(std::string_view text);
// UTF-16 code units of a UTF-8 text.
std::size_t utf16Length(std::string_view text);
// The longest prefix of at most `maxUnits` UTF-16 code units that ends on a
// whole character: a character outside the basic plane is kept or dropped
// whole, never split into half a surrogate pair.
std::string cutToUtf16Units(std::string_view text, std::size_t maxUnits);

// Something at something-dot-something, without white space or a second "@".
bool isPlausibleContactEmail(std::string_view trimmedAddress);

}  // namespace quorvane::bug_report
