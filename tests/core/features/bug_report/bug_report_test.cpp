/*
 * Checks the rules a bug report follows before and after it is sent, without any queue, file or
 * network. Drafts are trimmed and cut by UTF-16 length, addresses and report ids are checked for
 * their form, and a filled submission is turned into feedback. The feedback tests start from the
 * same sample and change single parts, so a difference in the message or the attributes comes from
 * that change.
 */
#include "core/features/bug_report/domain/bug_report.h"

#include <gtest/gtest.h>

namespace quorvane::bug_report {
namespace {

// "😀" is one character of two UTF-16 units (four UTF-8 bytes); "é" one of one unit (two bytes).
const std::string kEmoji = "\xF0\x9F\x98\x80";
const std::string kAcute = "\xC3\xA9";

std::string repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(BugReportTextCut, KeepsWholeCharactersWithinTheUnitLimit) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t limit;
    std::string expected;
  };
  // The limit counts UTF-16 units, not bytes or characters. 119 letters plus an emoji make 121
  // units, so the emoji goes and 119 remain; 118 plus an emoji make exactly 120 and stay. Three
  // emoji are 6 units, and a limit of 5 leaves two of them, 4 units.
  const std::vector<Case> cases = {
      {"short text unchanged", "abc", 120, "abc"},
      {"ascii cut at the limit", std::string(130, 'a'), 120, std::string(120, 'a')},
      {"pair straddling the limit is dropped whole", std::string(119, 'a') + kEmoji, 120, std::string(119, 'a')},
      {"pair ending on the limit is kept", std::string(118, 'a') + kEmoji + "b", 120, std::string(118, 'a') + kEmoji},
      {"two-byte characters count one unit", repeated(kAcute, 5), 3, repeated(kAcute, 3)},
      {"only pairs, odd limit", repeated(kEmoji, 3), 5, repeated(kEmoji, 2)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cutToUtf16Units(c.text, c.limit), c.expected) << c.name;
    EXPECT_LE(utf16Length(cutToUtf16Units(c.text, c.limit)), c.limit) << c.name;
  }
}

TEST(BugReportDraft, TrimsAndCutsEachText) {
  // Trimming comes before cutting: cutting first would spend two of the 120 units on the leading
  // spaces and leave 118 letters. The no-break and ideographic spaces around the steps are trimmed
  // as well.
  const auto draft = BugReportDraft::make("  " + std::string(130, 's') + "\n", "\t" + std::string(4100, 'd'),
                                          "\u00a0steps\u3000", true);
  EXPECT_EQ(draft.summary, std::string(120, 's'));
  EXPECT_EQ(draft.description.size(), 4000u);
  EXPECT_EQ(draft.stepsToReproduce, "steps");
  EXPECT_TRUE(draft.contactAllowed);
  EXPECT_EQ(BugReportDraft::make("   ", "", "", false).summary, "");
}

TEST(BugReportContactEmail, MatchesSomethingAtSomethingDotSomething) {
  struct Case {
    std::string address;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"driver@example.org", true},  {"a@b.c", true},        {"a@b.c.", true},  {"first.last@pit.lane.eu", true},
      {"driver@localhost", false},   {"driver@.org", false}, {"@b.c", false},   {"a@b@c.d", false},
      {"dri ver@example.org", false}, {"a@b.", false},       {"plain", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isPlausibleContactEmail(c.address), c.valid) << c.address;
}

TEST(BugReportId, IsMillisecondsThenFourLowerCaseHexDigits) {
  // The digits come in as values from 0 to 15, so 10 becomes "a" and 15 becomes "f".
  EXPECT_EQ(formatBugReportId(1'765'000'000'123, {0, 9, 10, 15}), "bug_1765000000123_09af");
}

BugReportSubmission sampleSubmission() {
  BugReportSubmission submission;
  submission.reportId = "bug_1_abcd";
  submission.user = {"uid-7", "driver@example.org"};
  submission.draft = BugReportDraft::make("Lap times missing", "Expected sectors", "Import a file", true);
  // Only the number of bytes matters here; it comes back as bundle_size_bytes.
  submission.package.bytes = std::vector<std::uint8_t>(321, 0);
  submission.package.appInfo = {"Quorvane", "com.quorvane.desktop", "0.3.18", "202611031317"};
  submission.package.platform = "linux";
  submission.package.platformVersion = "12";
  submission.package.locale = "en_GB";
  submission.package.diagnosticEntryCount = 5;
  return submission;
}

TEST(BugReportFeedback, TriageMessageLeavesOutEmptyParts) {
  auto submission = sampleSubmission();
  EXPECT_EQ(BugReportFeedback::forSubmission(submission, {"users/u/bugReports/b/bundle.zip"}).triageMessage(),
            "Lap times missing\n\nDiagnostics bundle: users/u/bugReports/b/bundle.zip\n\nExpected sectors\n\n"
            "Steps to reproduce:\nImport a file");
  // An empty part takes its blank line with it, and the steps their heading too, so the message
  // ends after the bundle line.
  submission.draft.description.clear();
  submission.draft.stepsToReproduce.clear();
  EXPECT_EQ(BugReportFeedback::withoutBundle(submission).triageMessage(),
            "Lap times missing\n\nDiagnostics bundle: not uploaded (device could not attest)");
}

TEST(BugReportFeedback, TriageAttributesInOrderWithCappedTexts) {
  auto submission = sampleSubmission();
  submission.package.locale = std::string(250, 'l');
  const auto feedback = BugReportFeedback::withoutBundle(submission);
  // A list of pairs and not a map, so the comparison also fixes the order. App version and build
  // number are joined by a plus sign, and the 250 character locale is cut to 200.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"report_id", "bug_1_abcd"},
      {"app_version", "0.3.18+202611031317"},
      {"app_package", "com.quorvane.desktop"},
      {"platform", "linux"},
      {"platform_version", "12"},
      {"locale", std::string(200, 'l')},
      {"bundle_path", "not uploaded (device could not attest)"},
      {"bundle_size_bytes", "321"},
      {"diagnostic_entries", "5"},
      {"anonymous", "false"},
      {"contactable", "true"},
  };
  EXPECT_EQ(feedback.triageAttributes(), expected);

  // Contact is offered only when the draft allows it; a user without an id is anonymous.
  submission.draft.contactAllowed = false;
  submission.user.userId.reset();
  const auto quiet = BugReportFeedback::withoutBundle(submission);
  EXPECT_FALSE(quiet.contactEmail.has_value());
  // Positions 9 and 10 are "anonymous" and "contactable" in the list above.
  EXPECT_EQ(quiet.triageAttributes()[9].second, "true");
  EXPECT_EQ(quiet.triageAttributes()[10].second, "false");
}

}  // namespace
}  // namespace quorvane::bug_report
