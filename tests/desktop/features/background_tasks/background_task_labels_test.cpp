/*
 * Checks the texts shown for background tasks: status lines for active and finished ones, history
 * groups and times, titles and shortened paths. Most tests run a table of named cases through one
 * label function and compare whole strings, so separators, order and punctuation are pinned along
 * with the words. Tests that depend on local days or on right-to-left dates set a time zone for
 * their scope first. Arabic is looked up beside English to check the invisible direction marks,
 * which must be absent from the English texts.
 */
#include "desktop/features/background_tasks/background_task_labels.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "l10n/app_localizations_lookup.h"
#include "tests/support/background_task_fixtures.h"
#include "tests/support/scoped_time_zone.h"

namespace quorvane::background_tasks {
namespace {

using session_video::SessionVideoExportJobState;
using session_video::SessionVideoExportProgress;
using session_video::SessionVideoExportProgressPhase;

std::shared_ptr<const l10n::AppLocalizations> english() {
  return l10n::lookupAppLocalizations(l10n::LocaleTag::language("en"));
}

// Builds a running export with just the progress values a case is about. An argument of nullopt
// stays unset in the progress, which is how the cases show that a missing value drops its part of
// the status line.
BackgroundActiveTask runningExport(std::optional<double> fraction, std::optional<std::int64_t> remaining,
                                   std::optional<std::int64_t> chunk, std::optional<std::int64_t> chunks,
                                   SessionVideoExportProgressPhase phase = SessionVideoExportProgressPhase::rendering) {
  auto job = testing::exportJob("e1", SessionVideoExportJobState::running);
  SessionVideoExportProgress progress;
  progress.phase = phase;
  progress.fraction = fraction;
  progress.estimatedRemainingSeconds = remaining;
  progress.chunkIndex = chunk;
  progress.chunkCount = chunks;
  job.progress = progress;
  return BackgroundActiveExport{job};
}

TEST(BackgroundTaskLabels, ActiveExportStatusCarriesPercentRemainingTimeAndPart) {
  const auto texts = english();
  struct Case {
    const char* name;
    BackgroundActiveTask task;
    std::string status;
  };
  // Percent: 0.425 gives 42.5 and shows as 43. Remaining time is rounded up to whole minutes, so
  // 60 s is 1 and 61 s is already 2, while anything under 60 s has its own wording. The chunk
  // index is shown as given, 2 of 5 as "Part 2 of 5", and only when there is more than one chunk.
  const std::vector<Case> cases{
      {"fraction rounds half up", runningExport(0.425, std::nullopt, std::nullopt, std::nullopt), "Exporting video. (43%)"},
      {"no fraction, no percent", runningExport(std::nullopt, std::nullopt, std::nullopt, std::nullopt, SessionVideoExportProgressPhase::concatenating),
       "Finalizing video."},
      {"59 s", runningExport(std::nullopt, 59, std::nullopt, std::nullopt), "Exporting video. · Less than 1 min remaining"},
      {"60 s", runningExport(std::nullopt, 60, std::nullopt, std::nullopt), "Exporting video. · About 1 min remaining"},
      {"61 s", runningExport(std::nullopt, 61, std::nullopt, std::nullopt), "Exporting video. · About 2 min remaining"},
      {"part of several", runningExport(0.5, std::nullopt, 2, 5), "Exporting video. (50%) · Part 2 of 5"},
      {"one chunk shows no part", runningExport(0.5, std::nullopt, 1, 1), "Exporting video. (50%)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(backgroundActiveStatus(*texts, c.task), c.status);
  }
  // Progress is filled in on purpose: a paused export must ignore its 30% and its 600 seconds in
  // both the status and the bar.
  auto paused = testing::exportJob("e2", SessionVideoExportJobState::paused);
  paused.progress = SessionVideoExportProgress{.fraction = 0.3, .estimatedRemainingSeconds = 600};
  EXPECT_EQ(backgroundActiveStatus(*texts, BackgroundActiveExport{paused}), "Video export paused.");
  EXPECT_EQ(backgroundActiveFraction(BackgroundActiveExport{paused}), std::nullopt) << "a paused bar runs empty";
}

TEST(BackgroundTaskLabels, HistoryStatusByKindOutcomeAndDelivery) {
  const auto texts = english();
  using K = BackgroundTaskKind;
  using O = BackgroundTaskOutcome;
  // The total in the status is the sum of both counts: 4 imported and 1 failed read as "4 of 5".
  auto dayImport = testing::taskRecord("i", K::videoImport, O::completed, 0);
  dayImport.importedCount = 4;
  dayImport.failedCount = 1;
  auto failedImport = testing::taskRecord("i", K::videoImport, O::failed, 0);
  failedImport.importError = "diskFull";
  // Same record with an error code that has no text of its own, so the status falls back to the
  // general import failure.
  auto unknownError = failedImport;
  unknownError.importError = "gremlins";
  // The retried note is appended after the failure reason and does not replace it.
  auto retried = testing::taskRecord("e", K::videoExport, O::failed, 0);
  retried.errorCode = "video-export-source-missing";
  retried.retried = true;
  // The outcome is completed and only the delivery failed, so the status says the video was saved,
  // just not in the chosen place.
  auto undelivered = testing::taskRecord("e", K::videoExport, O::completed, 0);
  undelivered.delivery = BackgroundTaskDelivery::failed;
  auto notFound = testing::taskRecord("s", K::videoAutoSync, O::completed, 0);
  notFound.syncResult = "notFound";
  // A failed export whose host named the clip, with what was wrong with it when reading it failed.
  const auto clipFailure = [](std::optional<std::string> problem, std::optional<std::string> code = std::nullopt) {
    auto record = testing::taskRecord("e", BackgroundTaskKind::videoExport, BackgroundTaskOutcome::failed, 0);
    record.errorCode = code.value_or("video-export-failed");
    record.errorClip = "GX010001.MP4";
    record.errorClipProblem = std::move(problem);
    return record;
  };
  struct Case {
    const char* name;
    BackgroundTaskHistoryRecord record;
    // Whether the output file is gone is passed in, so no case needs a real file on disk.
    bool missing;
    std::string status;
  };
  // Several cases pin an order of precedence. A missing file beats a failed delivery; a specific
  // code such as storage full beats the named clip; the source-missing code still works the clip's
  // name into its own sentence. A problem string without a text of its own reads like no problem
  // at all: "could not be rendered".
  const std::vector<Case> cases{
      {"some sessions failed", dayImport, false, "4 of 5 sessions imported"},
      {"known import error", failedImport, false, std::string(texts->desktopImportDiskFull())},
      {"unknown import error", unknownError, false, "Video import failed."},
      {"interrupted import", testing::taskRecord("i", K::videoImport, O::interrupted, 0), false,
       "Cut off when Quorvane closed. Import again to copy the rest."},
      {"retried failed export", retried, false,
       "The source video for this export could not be found. It may have been deleted or moved. · Retried"},
      {"undelivered export", undelivered, false, "Saved, but not where you chose"},
      {"file gone wins over delivery", undelivered, true, "File moved or deleted"},
      {"a clip damaged or cut short", clipFailure("damaged"), false,
       "Video export failed: GX010001.MP4 is damaged or cut short."},
      {"a clip that cannot be read", clipFailure("unreadable"), false, "Video export failed: GX010001.MP4 could not be read."},
      {"a clip without the range", clipFailure("range-missing"), false,
       "Video export failed: GX010001.MP4 does not hold all of the part to export."},
      {"a clip the render failed on", clipFailure(std::nullopt), false,
       "Video export failed: GX010001.MP4 could not be rendered."},
      {"a problem not known here", clipFailure("gremlins"), false, "Video export failed: GX010001.MP4 could not be rendered."},
      {"a clip gone from disk", clipFailure("missing", "video-export-source-missing"), false,
       "The source video for this export could not be found: GX010001.MP4. It may have been deleted or moved."},
      {"the code's reason wins over the clip", clipFailure("damaged", "video-export-storage-full"), false,
       std::string(texts->desktopVideoExportStorageFull())},
      {"sync found nothing", notFound, false, "No automatic sync match found in this clip."},
      {"sync without result", testing::taskRecord("s", K::videoAutoSync, O::completed, 0), false, "Could not sync"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(backgroundHistoryStatus(*texts, c.record, c.missing), c.status);
  }
}

// In a right-to-left language the clip a failed export names is held in a left-to-right isolate, so the full stop
// after "GX010001.MP4" stands after it and not between its name and the words before.
TEST(BackgroundTaskLabels, AFailedExportsClipReadsLeftToRightInARightToLeftSentence) {
  // The expected text comes from the same localized message, given a name already wrapped in
  // isolates. The test therefore pins the wrapping and the choice of message, not the Arabic
  // wording.
  const auto arabic = l10n::lookupAppLocalizations(l10n::LocaleTag::language("ar"));
  // U+2066 opens a left-to-right isolate and U+2069 closes it; both are invisible when drawn.
  const std::string isolated = "\u2066GX010001.MP4\u2069";
  for (const auto& [problem, code, expected] :
       std::vector<std::tuple<std::string, std::string, std::string>>{
           {"damaged", "video-export-failed", arabic->desktopBackgroundTasksExportClipDamaged(isolated)},
           {"missing", "video-export-source-missing", arabic->desktopBackgroundTasksExportClipMissing(isolated)}}) {
    SCOPED_TRACE(problem);
    EXPECT_EQ(backgroundExportFailureReason(*arabic, code, std::string("GX010001.MP4"), problem), expected);
  }
  // In a left-to-right language the name goes in bare, without isolate characters.
  EXPECT_EQ(backgroundExportFailureReason(*english(), std::string("video-export-failed"), std::string("GX010001.MP4"),
                                          std::string("damaged")),
            "Video export failed: GX010001.MP4 is damaged or cut short.");
}

TEST(BackgroundTaskLabels, HistoryGroupsAndTimesFollowLocalCalendarDays) {
  // A POSIX zone string: one hour ahead of UTC, with no daylight saving. It must be set before any
  // localMs() call, since those convert local times to epoch values. With this offset local
  // midnight on 1 March is 23:00 UTC on 28 February, so grouping by UTC days would fail the first
  // case.
  testing::ScopedTimeZone zone("CET-1");
  const auto texts = english();
  const auto localMs = [](int month, int day, int hour, int minute) {
    return DateTime::local(2026, month, day, hour, minute).millisecondsSinceEpoch();
  };
  // 2026 is not a leap year, so yesterday is 28 February and the day step has to cross a month
  // end.
  const std::int64_t now = localMs(3, 1, 10, 0);  // the first of a month
  struct Case {
    const char* name;
    std::int64_t finished;
    BackgroundHistoryGroup group;
    std::string time;
  };
  // Groups follow calendar days, not elapsed hours: 28 February 23:59 is only about ten hours
  // before now, yet counts as yesterday. A time later than now still falls under today. Today and
  // yesterday show the clock time alone, while earlier entries add the date.
  const std::vector<Case> cases{
      {"just after midnight", localMs(3, 1, 0, 0) + 30'000, BackgroundHistoryGroup::today, "00:00"},
      {"after now", localMs(3, 1, 11, 0), BackgroundHistoryGroup::today, "11:00"},
      {"last day of the previous month", localMs(2, 28, 23, 59), BackgroundHistoryGroup::yesterday, "23:59"},
      {"two days back", localMs(2, 27, 23, 59), BackgroundHistoryGroup::earlier, "Feb 27, 2026 23:59"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(backgroundHistoryGroup(c.finished, now), c.group);
    EXPECT_EQ(backgroundHistoryTime(*texts, c.finished, now), c.time);
  }
  EXPECT_EQ(backgroundHistoryGroupLabel(*texts, BackgroundHistoryGroup::yesterday), "Yesterday");
}

// Parts that are absent take their separator with them, so no title starts or ends with a stray
// dot.
TEST(BackgroundTaskLabels, TitlesLeaveOutWhatIsMissing) {
  const auto texts = english();
  // With more than one session the count takes the place of the start time, even though a start is
  // given.
  EXPECT_EQ(backgroundSessionTitle(*texts, DateTime::utc(2024, 5, 1, 9), std::string("Spa"), 3), "Spa · 3 sessions");
  EXPECT_EQ(backgroundSessionTitle(*texts, std::nullopt, std::nullopt, 3), "3 sessions");
  // An empty track name is treated like a missing one, and a count of one is not shown, which
  // leaves an empty title.
  EXPECT_EQ(backgroundSessionTitle(*texts, std::nullopt, std::string(""), 1), "");
  EXPECT_EQ(backgroundSessionTitle(*texts, DateTime::local(2024, 5, 1, 9, 5), std::string("Spa")), "Spa · May 1 09:05")
      << "a session's start is shown in the zone it was stored in";
  EXPECT_EQ(backgroundExportTitle(*texts, std::nullopt), "Whole video");
}

// In right-to-left text every value of a title is isolated: a Latin track name no longer draws the day of an
// Arabic date away from its month ("14 · Generated Ring يونيو 23:58").
TEST(BackgroundTaskLabels, RightToLeftTitlesIsolateEachValue) {
  // Keeps the local start time below independent of the zone of the machine running the test.
  const testing::ScopedTimeZone zone("UTC");
  const auto arabic = l10n::lookupAppLocalizations(l10n::LocaleTag::language("ar"));
  const std::string title =
      backgroundSessionTitle(*arabic, DateTime::local(2024, 6, 14, 23, 58), std::string("Generated Ring"));
  // A right-to-left mark first: with every value isolated, nothing else would make the line read right to left.
  const std::string first = "\u200F\u2068Generated Ring\u2069 · \u2068";
  // Both ends are asserted before the cut below, because its length is worked out by subtraction
  // and relies on them being there.
  ASSERT_TRUE(title.starts_with(first)) << title;
  ASSERT_TRUE(title.ends_with("\u2069")) << title;
  // Cuts out the text between the two ends. The lengths are in bytes, so the closing mark is
  // measured from its own string and not counted as one.
  const std::string date = title.substr(first.size(), title.size() - first.size() - std::string("\u2069").size());
  EXPECT_NE(date.find("14"), std::string::npos) << date;
  EXPECT_NE(date.find("23:58"), std::string::npos) << date;
  // A closing mark inside the date would mean that day, month and time had been isolated
  // separately and could be reordered against each other.
  EXPECT_EQ(date.find("\u2069"), std::string::npos) << "the day, its month and the time stand in one isolate";
  // The session count is isolated just like a date.
  EXPECT_EQ(backgroundSessionTitle(*arabic, std::nullopt, std::string("Spa"), 3),
            "\u200F\u2068Spa\u2069 · \u2068" + arabic->desktopBackgroundTasksSessionCount(3) + "\u2069");
  // English stays as it was.
  EXPECT_EQ(backgroundSessionTitle(*english(), DateTime::local(2024, 6, 14, 23, 58), std::string("Generated Ring")),
            "Generated Ring · Jun 14 23:58");
}

TEST(BackgroundTaskLabels, ShortPathsKeepTheLastFolderAndFile) {
  // Only paths with more than two non-empty parts are shortened. "//Spa//lap.mp4" has two, so it
  // comes back untouched, doubled slashes included. Backslashes also separate parts, and the
  // shortened form is joined with forward slashes: "C:\Videos\Spa\lap.mp4" keeps "Spa" and
  // "lap.mp4".
  const std::vector<std::pair<std::string, std::string>> cases{
      {"/home/driver/Videos/Spa/lap.mp4", "…/Spa/lap.mp4"},
      {"lap.mp4", "lap.mp4"},
      {"Spa/lap.mp4", "Spa/lap.mp4"},
      {"//Spa//lap.mp4", "//Spa//lap.mp4"},
      {"C:\\Videos\\Spa\\lap.mp4", "…/Spa/lap.mp4"},
  };
  for (const auto& [path, shown] : cases) EXPECT_EQ(backgroundShortPath(path), shown) << path;
}

}  // namespace
}  // namespace quorvane::background_tasks
