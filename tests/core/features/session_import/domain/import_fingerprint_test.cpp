/*
 * Checks the text that identifies an imported drive and the searches for duplicates built on it.
 * The text joins a version, the source, the length in whole seconds, the number of usable fixes
 * and a SHA-256 hash of a path sampled from those fixes. importFingerprintIdentity reduces v1 and
 * v2 texts to a common form, so recordings stored under either can be matched. findImportDuplicate
 * tries that match first and falls back to source and times for recordings that have no
 * fingerprint.
 */
#include "core/features/session_import/domain/import_fingerprint.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

namespace quorvane::session_import {
namespace {

ParsedImportSample fix(std::int64_t elapsedMs, std::optional<double> latitude, std::optional<double> longitude,
                       std::optional<double> accuracy = std::nullopt) {
  ParsedImportSample sample;
  sample.elapsedMs = elapsedMs;
  sample.latitude = latitude;
  sample.longitude = longitude;
  sample.accuracy = accuracy;
  return sample;
}

// Lets the tests below spell out the path text that is hashed, so a failure points at the path
// rather than at an opaque digest.
std::string sha256Of(const std::string& text) {
  return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256).toHex().toStdString();
}

SessionRecordingSummary libraryRecording(std::string id, std::optional<std::string> fingerprint) {
  SessionRecordingSummary summary;
  summary.id = std::move(id);
  summary.importFingerprint = std::move(fingerprint);
  return summary;
}

TEST(ImportFingerprintTest, OneFixGivesTheKnownText) {
  ParsedImportSession session;
  session.source = ImportSourceApp::gpx;
  // The 61500 ms round to the 62 seconds in the text, and the 1 after it is the number of usable
  // fixes.
  session.samples = {fix(61500, 45.0, 9.0)};
  EXPECT_EQ(importFingerprintFor(session),
            "v2:gpx:62:1:b3919aae080de85b052b2c0915f1dd8d741d8c6aacd71b302832f1c9e3635807");
  // The same file read twice gives the same text.
  EXPECT_EQ(importFingerprintFor(session), importFingerprintFor(ParsedImportSession(session)));
}

TEST(ImportFingerprintTest, PathTextSpreadsAtMost64FixesOverTheUsableOnes) {
  // Fix j sits at (j / 100,000, −j / 100,000) degrees, so its path entry is "j,-j;". Unusable rows
  // between them take no part, nor does accuracy.
  const auto sessionOf = [](int n) {
    ParsedImportSession session;
    session.source = ImportSourceApp::vbo;
    for (int j = 1; j <= n; ++j) {
      session.samples.push_back(fix(j * 100, j / 100000.0, -j / 100000.0, 500.0));
      // Zero for both coordinates does not count as a fix, and neither does the latitude of 95 in
      // the next row. If they counted, three fixes would be reported as nine.
      session.samples.push_back(fix(j * 100 + 50, 0, 0));
      session.samples.push_back(fix(j * 100 + 60, 95, 1));
    }
    return session;
  };
  const auto pathOf = [](const std::vector<int>& numbers) {
    std::string path;
    for (const int j : numbers) path += std::to_string(j + 1) + "," + std::to_string(-(j + 1)) + ";";
    return path;
  };
  EXPECT_EQ(importFingerprintFor(sessionOf(3)), "v2:vbo:0:3:" + sha256Of(pathOf({0, 1, 2})));

  std::vector<int> written = {0, 1, 3, 4, 6, 7, 9, 11, 12, 14};
  // Entry k of 64 takes fix 99 * k / 63, rounded down, so the first and last fixes are both in the
  // path: k = 2 gives 3, k = 10 gives 15 and k = 63 gives 99. The first ten are written out by
  // hand above as a check on the formula.
  for (int k = 10; k < 64; ++k) written.push_back(99 * k / 63);
  ASSERT_EQ(written.size(), 64u);
  ASSERT_EQ(written.back(), 99);
  // The count is of all 100 usable fixes, not the 64 in the path. The 10 seconds come from the
  // last row, at 10060 ms, although that row has no usable fix.
  EXPECT_EQ(importFingerprintFor(sessionOf(100)), "v2:vbo:10:100:" + sha256Of(pathOf(written)));

  // No usable fix: an empty path; drives differ by source and duration only.
  ParsedImportSession empty;
  empty.source = ImportSourceApp::nmea;
  empty.samples = {fix(2500, std::nullopt, std::nullopt), fix(3500, 0, 0)};
  EXPECT_EQ(importFingerprintFor(empty), "v2:nmea:4:0:" + sha256Of(""));
}

TEST(ImportFingerprintTest, CoordinatesRoundToTheNearestHundredThousandthWithTheirSign) {
  ParsedImportSession session;
  session.source = ImportSourceApp::aim;
  // In hundred-thousandths, -33.123456 is -3312345.6 and rounds to -3312346, -70.0000049 is
  // -7000000.49 and rounds to -7000000, and 0.000006 is 0.6 and rounds to 1. The second fix counts
  // although its longitude is 0, since its latitude is not.
  session.samples = {fix(1499, -33.123456, -70.0000049), fix(1500, 0.000006, 0)};
  EXPECT_EQ(importFingerprintFor(session), "v2:aim:2:2:" + sha256Of("-3312346,-7000000;1,0;"));
}

TEST(ImportFingerprintTest, IdentityOfEveryShapeOfText) {
  struct Case {
    std::string text;
    std::string identity;
  };
  // A v2 text needs exactly five fields and loses its version. A v1 text needs six and loses its
  // third field as well, which is why two v1 texts that differ just there still match. Anything
  // else comes back unchanged, so it can equal no more than its own exact text.
  const Case cases[] = {
      {"v2:gpx:62:1:abc", "gpx:62:1:abc"},
      {"v1:gpx:anything:62:1:abc", "gpx:62:1:abc"},
      {"v2:gpx:62:1:abc:extra", "v2:gpx:62:1:abc:extra"},
      {"v1:gpx:62:1:abc", "v1:gpx:62:1:abc"},
      {"v3:gpx:62:1:abc", "v3:gpx:62:1:abc"},
      {"v2:gpx:62:1", "v2:gpx:62:1"},
      {"v2::::", ":::"},
      {"", ""},
      {"v2", "v2"},
      {"::::::::", "::::::::"},
  };
  for (const auto& c : cases) EXPECT_EQ(importFingerprintIdentity(c.text), c.identity) << c.text;

  EXPECT_TRUE(importFingerprintsMatch("v1:gpx:first:62:1:abc", "v2:gpx:62:1:abc"));
  EXPECT_TRUE(importFingerprintsMatch("v1:gpx:first:62:1:abc", "v1:gpx:second:62:1:abc"));
  EXPECT_FALSE(importFingerprintsMatch("v1:gpx:first:62:1:abc", "v2:gpx:62:2:abc"));
  EXPECT_FALSE(importFingerprintsMatch("v2:gpx:62:1:abc", "v2:vbo:62:1:abc"));
}

TEST(ImportFingerprintTest, LibraryDuplicatesByFingerprintThenBySourceAndTimes) {
  ParsedImportSession candidate;
  candidate.source = ImportSourceApp::trackAddict;
  candidate.samples = {fix(0, 47.0, 8.5), fix(90000, 47.001, 8.5)};
  candidate.metadata.startedAt = DateTime::utc(2026, 5, 3, 10, 0, 0);
  const auto fingerprint = importFingerprintFor(candidate);
  const auto startMs = candidate.metadata.startedAt->millisecondsSinceEpoch();

  // The offset moves start and stop together, so the length stays at the candidate's 90 seconds
  // and a mismatch comes from the times alone.
  const auto legacyRecording = [&](std::string id, std::string source, std::int64_t offsetMs) {
    auto summary = libraryRecording(std::move(id), std::nullopt);
    summary.importSource = std::move(source);
    summary.startedAt = DateTime::fromEpochMilliseconds(startMs + offsetMs, true);
    summary.stoppedAt = DateTime::fromEpochMilliseconds(startMs + 90000 + offsetMs, true);
    return summary;
  };
  const auto sameDrive = legacyRecording("legacy", "trackaddict", 0);
  auto fingerprinted = libraryRecording("printed", fingerprint);

  struct Case {
    const char* name;
    std::vector<SessionRecordingSummary> library;
    std::optional<ImportDuplicateMatch> match;
    std::string id;
  };
  auto otherPrinted = libraryRecording("other", "v2:trackaddict:90:2:0000");
  otherPrinted.importSource = "trackaddict";
  otherPrinted.startedAt = sameDrive.startedAt;
  otherPrinted.stoppedAt = sameDrive.stoppedAt;
  // A fingerprint match wins even when a legacy match stands earlier in the library. A recording
  // that has a different fingerprint is not tried by source and times, although otherPrinted
  // agrees on both.
  const Case cases[] = {
      {"same source and times", {sameDrive}, ImportDuplicateMatch::legacy, "legacy"},
      {"a second late", {legacyRecording("late", "trackaddict", 1000)}, std::nullopt, ""},
      {"another source", {legacyRecording("other", "gpx", 0)}, std::nullopt, ""},
      {"legacy first, fingerprint later", {sameDrive, fingerprinted}, ImportDuplicateMatch::fingerprint, "printed"},
      {"first legacy match wins", {sameDrive, legacyRecording("second", "trackaddict", 0)},
       ImportDuplicateMatch::legacy, "legacy"},
      {"a fingerprinted session is never a legacy match", {otherPrinted}, std::nullopt, ""},
      {"hidden placeholders are skipped", {accountHiddenSessionFrom(fingerprinted)}, std::nullopt, ""},
      {"empty library", {}, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const auto found = findImportDuplicate(c.library, fingerprint, candidate);
    ASSERT_EQ(found.has_value(), c.match.has_value()) << c.name;
    if (!found) continue;
    EXPECT_EQ(found->match, *c.match) << c.name;
    EXPECT_EQ(found->session.id, c.id) << c.name;
  }

  // Without a start time only the fingerprint can find the drive.
  auto undated = candidate;
  undated.metadata.startedAt.reset();
  EXPECT_FALSE(findImportDuplicate({sameDrive}, fingerprint, undated));
  // A v1 text of the same drive is found too.
  const auto v1 = "v1:trackaddict:old:" + importFingerprintIdentity(fingerprint).substr(std::string("trackaddict:").size());
  // The text reads v1:trackaddict:old:90:2: followed by the same hash. This recording is given no
  // source or times, so the match can come from the fingerprint alone.
  const auto byV1 = findImportDuplicate({libraryRecording("v1", v1)}, fingerprint, candidate);
  ASSERT_TRUE(byV1);
  EXPECT_EQ(byV1->match, ImportDuplicateMatch::fingerprint);
}

TEST(ImportFingerprintTest, PossibleDuplicatesShareAnIdentity) {
  const std::vector<SessionRecordingSummary> sessions = {
      libraryRecording("a", "v2:gpx:62:1:abc"),
      libraryRecording("b", "v2:vbo:62:1:abc"),
      libraryRecording("c", "v1:gpx:x:62:1:abc"),
      libraryRecording("d", std::nullopt),
      accountHiddenSessionFrom(libraryRecording("hidden", "v2:gpx:62:1:abc")),
      libraryRecording("e", "v2:gpx:62:1:abc"),
      libraryRecording("f", "odd text"),
      accountHiddenSessionFrom(libraryRecording("g", "odd text")),
  };
  // The v1 text of c reduces to the same identity as a and e, while b differs in its source.
  // Hidden sessions neither appear nor count as a partner, so f is left alone although g has the
  // same text.
  EXPECT_EQ(possibleDuplicateImportIds(sessions), (std::set<std::string>{"a", "c", "e"}));
  EXPECT_TRUE(possibleDuplicateImportIds({}).empty());
}

}  // namespace
}  // namespace quorvane::session_import
