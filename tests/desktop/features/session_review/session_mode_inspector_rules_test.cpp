/*
 * Checks the text and command rules of the session mode inspector as plain functions, without
 * building a widget. Each test runs a table of cases through one or two rules: sync results, the
 * automatic sync command, clip facts, the jump list, storage labels, framing and zoom text. Small
 * builders supply outcomes, segments and sessions, and most expected strings are the English ones.
 * One test also compares the inspector's wording with that of the sync details, so a change to
 * either text has to keep the two in agreement.
 */
#include "desktop/features/session_review/session_mode_inspector_rules.h"

#include <gtest/gtest.h>

#include "desktop/features/session_video/session_video_sync_details_dialog.h"
#include "l10n/app_localizations_lookup.h"

namespace quorvane::desktop {
namespace {

using video_sync::VideoAutoSyncMethod;
using video_sync::VideoAutoSyncMethodOutcome;
using session_video::SessionVideoClipFraming;
using session_video::SessionVideoSegment;

// The static keeps the looked-up texts alive after the call, since the returned reference points
// into them. The lookup happens once and its result serves every later call.
const l10n::AppLocalizations& english() {
  static const auto texts = l10n::lookupAppLocalizations(l10n::LocaleTag::language("en"));
  return *texts;
}

// Builds an outcome that ran and has both the found flag and an offset. Both are needed: the flag
// without an offset reads as not found.
VideoAutoSyncMethodOutcome found(VideoAutoSyncMethod method, std::int64_t offsetMs, bool applied = false) {
  return {.method = method, .ran = true, .found = true, .applied = applied, .offsetMs = offsetMs};
}

TEST(SessionSyncMethodLine, ReadsWhatTheAutomaticSyncKnowsOfEachMethod) {
  using M = VideoAutoSyncMethod;
  using Tone = SessionSyncMethodTone;
  const VideoAutoSyncMethodOutcome ranEmpty{.method = M::rpm, .ran = true};
  const VideoAutoSyncMethodOutcome didNotRun = VideoAutoSyncMethodOutcome::unavailable(M::goproGps);
  struct Case {
    const char* name;
    M method;
    // The three parts of the state are, in order, whether the method is being analysed now, its
    // last outcome if there is one, and whether it is offered.
    SessionSyncMethodState state;
    std::string value;
    Tone tone;
  };
  // The order of precedence shows in the first rows. A running analysis hides an old find, and a
  // stored outcome counts before the offered flag, which only chooses between "Not run" and "Not
  // available" when there is no outcome. Offsets go from milliseconds to seconds with two
  // decimals, so -480 gives -0.48s, and zero carries no sign. The camera timer, recorder timecode,
  // loudness and phone clock are marked as estimated even when applied.
  const Case cases[] = {
      {"analysed now, even with an old find", M::chirp, {true, found(M::chirp, 1'250), true}, "\u2026", Tone::found},
      {"no outcome, offered", M::chirp, {false, std::nullopt, true}, "Not run", Tone::muted},
      {"no outcome, not offered", M::goproGps, {false, std::nullopt, false}, "Not available", Tone::muted},
      {"an outcome that could not run", M::goproGps, {false, didNotRun, true}, "Not available", Tone::muted},
      {"ran and found nothing", M::rpm, {false, ranEmpty, true}, "Not found", Tone::muted},
      {"a measured find", M::chirp, {false, found(M::chirp, 1'250), true}, "+1.25s", Tone::found},
      {"a measured find in effect", M::goproGps, {false, found(M::goproGps, -480, true), true}, "-0.48s",
       Tone::applied},
      {"a camera timer estimate", M::captureWindow, {false, found(M::captureWindow, 2'000), true},
       "+2.00s \u00B7 estimated", Tone::found},
      {"a recorder timecode estimate", M::recordingClock, {false, found(M::recordingClock, -30), true},
       "-0.03s \u00B7 estimated", Tone::found},
      {"a loudness estimate in effect", M::loudness, {false, found(M::loudness, 0, true), true},
       "0.00s \u00B7 estimated", Tone::applied},
      {"a phone clock estimate", M::phoneClock, {false, found(M::phoneClock, 90), true}, "+0.09s \u00B7 estimated",
       Tone::found},
      {"a found flag without an offset", M::chirp,
       {false, VideoAutoSyncMethodOutcome{.method = M::chirp, .ran = true, .found = true}, true}, "Not found",
       Tone::muted},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sessionSyncMethodValue(english(), c.method, c.state), c.value) << c.name;
    // The tone is read from the state alone, without the method, so an estimate and a measured
    // find share the same colour.
    EXPECT_EQ(sessionSyncMethodTone(c.state), c.tone) << c.name;
  }
}

// The inspector's line and the sync details' row of one outcome tell the same result: found or not, and why not.
TEST(SessionSyncMethodLine, SaysWhatTheSyncDetailsSayOfTheSameOutcome) {
  using M = VideoAutoSyncMethod;
  struct Case {
    VideoAutoSyncMethodOutcome outcome;
    std::string inspector;
    std::string details;
  };
  // The two texts differ in detail but not in verdict. The inspector rounds to two decimals where
  // the details give three, and a chirp that is found but not applied is called uncertain only in
  // the details. When the clip moved too little, both give that reason instead of a bare "Not
  // found".
  const Case cases[] = {
      {{.method = M::goproGps, .ran = true, .clipMovedTooLittle = true},
       "GPS found, but the clip moved too little to match",
       "GoPro GPS — GPS found, but the clip moved too little to match"},
      {{.method = M::rpm, .ran = true}, "Not found", "Engine revs — not detected"},
      {{.method = M::chirp, .ran = true, .found = true}, "Not found", "Sync chirp — not detected"},
      {found(M::chirp, 1'250), "+1.25s", "Sync chirp — detected but uncertain (+1.250s)"},
      {found(M::goproGps, -480, true), "-0.48s", "GoPro GPS — detected (-0.480s)"},
      {found(M::captureWindow, 2'000), "+2.00s \u00B7 estimated", "Camera timer — estimated (+2.000s)"},
      {{.method = M::goproGps, .unavailableReason = video_sync::VideoAutoSyncUnavailableReason::noEmbeddedGps},
       "Not available", "GoPro GPS — this recording carries no GPS track"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.details);
    EXPECT_EQ(sessionSyncMethodValue(english(), c.outcome.method, {false, c.outcome, true}), c.inspector);
    EXPECT_EQ(syncOutcomeText(c.outcome, english()), c.details);
  }
  // In Arabic the details' line opens with the isolated name behind a right-to-left mark; the inspector still
  // shows what follows it, never the name or its marks.
  const auto arabic = l10n::lookupAppLocalizations(l10n::LocaleTag::language("ar"));
  const VideoAutoSyncMethodOutcome still{.method = VideoAutoSyncMethod::goproGps, .ran = true, .clipMovedTooLittle = true};
  const std::string details = syncOutcomeText(still, *arabic);
  const std::string inspector = sessionSyncMethodValue(*arabic, still.method, {false, still, true});
  EXPECT_TRUE(details.starts_with("\u200F\u2068GoPro GPS\u2069 \u2014 ")) << details;
  // Comparing the whole string shows that the inspector text is exactly the remainder, with no
  // isolate mark or dash left at its start.
  EXPECT_EQ("\u200F\u2068GoPro GPS\u2069 \u2014 " + inspector, details);
}

TEST(SessionSyncAutoCommand, IsOfferedOnlyWhenARunCanStartAndNothingIsUnderWay) {
  struct Case {
    bool canRun, running, applying, saving, enabled;
  };
  // The first row is the one state in which the command is enabled. Each other row changes a
  // single flag from it, so every flag is shown to block the command by itself.
  const Case cases[] = {
      {true, false, false, false, true},  {false, false, false, false, false}, {true, true, false, false, false},
      {true, false, true, false, false},  {true, false, false, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sessionSyncAutoEnabled(c.canRun, c.running, c.applying, c.saving), c.enabled)
        << c.canRun << c.running << c.applying << c.saving;
  }
}

SessionVideoSegment chapter(const std::string& group, std::optional<std::int64_t> durationMs) {
  SessionVideoSegment segment;
  segment.groupId = group;
  segment.durationMs = durationMs;
  return segment;
}

TEST(SessionClipFactsLine, AddsTheKnownLengthsOfAGroupsFilesAndCountsThem) {
  // The files of group A are not adjacent, so they must be gathered by group id and not by runs of
  // neighbours.
  const std::vector<SessionVideoSegment> segments{chapter("A", 65'000), chapter("B", std::nullopt),
                                                  chapter("A", 4'000'000), chapter("C", 0), chapter("C", -5),
                                                  chapter("D", std::nullopt), chapter("D", 1'500)};
  struct Case {
    const char* group;
    std::optional<std::string> facts;
  };
  // A adds 65'000 and 4'000'000 ms to 4065 s, which is 1:07:45. D has one unknown length, which
  // still counts as a file, and its 1'500 ms is cut to 00:01, not rounded up. An unknown group
  // gives no text at all instead of a count of zero.
  const Case cases[] = {
      {"A", "1:07:45 \u00B7 2 files"},
      {"B", "1 file"},       // no length known: the count alone
      {"C", "2 files"},      // lengths of 0 and below add nothing
      {"D", "00:01 \u00B7 2 files"},
      {"Z", std::nullopt},  // no file at all
  };
  for (const auto& c : cases) EXPECT_EQ(sessionClipFacts(english(), segments, c.group), c.facts) << c.group;
}

SessionRecordingSummary sessionWith(int slates, const std::vector<std::pair<std::int64_t, SessionLapType>>& laps) {
  SessionRecordingSummary session;
  session.startedAt = DateTime::utc(2026, 8, 1, 9, 0);
  session.stoppedAt = DateTime::utc(2026, 8, 1, 10, 0);
  for (int i = 0; i < slates; ++i) {
    // Given latest first: the numbers follow the session's order, the list the time.
    session.audioSlates.push_back({"chirp", session.startedAt.plusMilliseconds(120'000 - 10'000 * i)});
  }
  // Numbers start at 0 and follow the order of the list, whatever the lap type or start time. With
  // an out lap first, the first timed lap is therefore number 1.
  std::int64_t number = 0;
  for (const auto& [startMs, type] : laps) {
    SessionLapSummary lap;
    lap.number = number++;
    lap.type = type;
    lap.startedAtMs = startMs;
    session.laps.push_back(lap);
  }
  return session;
}

TEST(SessionSyncJumpList, TakesChirpsAndTimedLapStartsInTimeOrderAndKeepsTheTwelveEarliest) {
  using T = SessionLapType;
  const auto few = sessionSyncJumpList(
      english(), sessionWith(2, {{0, T::out}, {95'000, T::timed}, {190'000, T::timed}, {300'000, T::inLap}}));
  // The out lap at 0 and the in lap at 300'000 are left out. Slate numbers come from the stored
  // order, so the chirp at 110'000 is number 2 although it comes earlier in time.
  const std::vector<SessionSyncJumpEntry> expected{{95'000, "lap-1-95000", "Lap 1 start"},
                                                   {110'000, "slate-2", "Sync chirp 2"},
                                                   {120'000, "slate-1", "Sync chirp 1"},
                                                   {190'000, "lap-2-190000", "Lap 2 start"}};
  EXPECT_EQ(few, expected);

  // Five chirps and ten timed laps (stored out of order): the twelve earliest, nothing later.
  std::vector<std::pair<std::int64_t, SessionLapType>> laps;
  // The starts are stored from 390 s down to 30 s, so the earliest lap gets number 9. The chirps
  // fall at 80, 90, 100, 110 and 120 s; together with the seven laps from 30 to 270 s they make up
  // the twelve entries kept.
  for (int i = 9; i >= 0; --i) laps.push_back({30'000 + 40'000 * i, T::timed});
  const auto many = sessionSyncJumpList(english(), sessionWith(5, laps));
  ASSERT_EQ(many.size(), kSessionSyncJumpListLength);
  // Equal times are allowed because a chirp and a lap start both fall at 110 s.
  for (std::size_t i = 1; i < many.size(); ++i) EXPECT_LE(many[i - 1].atMs, many[i].atMs);
  EXPECT_EQ(many.front().key, "lap-9-30000");
  EXPECT_EQ(many.back().atMs, 270'000);  // the 13th (a lap start at 310 s) and later are left out
  EXPECT_TRUE(sessionSyncJumpList(english(), sessionWith(0, {{0, T::out}})).empty());
}

TEST(SessionClipStorageLine, NamesWhereTheFilesLiveAndColoursWhatCannotBeOpened) {
  using O = SessionVideoClipOrigin;
  struct Case {
    O origin;
    std::optional<std::string> volume;
    SessionClipStorageLabel label;
  };
  // A volume name appears only when its drive is unavailable: a reachable linked clip reads
  // "Linked" even though the name is known. The flag in the label is set for the origins that
  // cannot be opened.
  const Case cases[] = {
      {O::managed, std::nullopt, {"In Quorvane", false}},
      {O::linked, "TRACKCAM", {"Linked", false}},
      {O::linkedUnavailable, "TRACKCAM", {"\u201CTRACKCAM\u201D isn\u2019t connected", true}},
      {O::linkedUnavailable, std::nullopt, {"Video drive disconnected", true}},
      {O::linkedUnavailable, "", {"Video drive disconnected", true}},
      {O::linkedMissing, std::nullopt, {"Not found", true}},
      {O::linkedRefused, std::nullopt, {"Can\u2019t open", true}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(desktopClipStorageLabel(english(), c.origin, c.volume), c.label) << static_cast<int>(c.origin);
  }
}

TEST(SessionClipFraming, HintAndZoomCommandsFollowTheMeasuredPictureAndTheZoomBounds) {
  struct HintCase {
    bool measured, fillsTile;
    double zoom;
    SessionFramingHint hint;
  };
  // Without a measured picture, neither the zoom nor the fill matters. A picture that does not
  // fill its tile can be dragged as soon as the zoom passes 1, here at 1.01, while one that fills
  // it can be dragged at 1 already.
  const HintCase hints[] = {
      {false, true, 2.0, SessionFramingHint::noPicture},  {false, false, 1.0, SessionFramingHint::noPicture},
      {true, false, 1.0, SessionFramingHint::zoomFirst},  {true, false, 1.01, SessionFramingHint::drag},
      {true, true, 1.0, SessionFramingHint::drag},
  };
  for (const auto& c : hints) {
    EXPECT_EQ(sessionFramingHint(c.measured, c.fillsTile, c.zoom), c.hint) << c.measured << c.fillsTile << c.zoom;
  }
  struct CommandCase {
    SessionVideoClipFraming framing;
    SessionFramingCommands commands;  // out, in, reset
  };
  // Zooming out stops at 1 and zooming in stops at 8. Reset looks at the whole framing, so a pan
  // of 0.1 enables it even at zoom 1.
  const CommandCase commands[] = {
      {{0, 0, 1.0}, {false, true, false}},   // the neutral framing
      {{0.1, 0, 1.0}, {false, true, true}},  // panned at zoom 1
      {{0, 0, 1.25}, {true, true, true}},
      {{0, 0, 8.0}, {true, false, true}},
  };
  for (const auto& c : commands) EXPECT_EQ(sessionFramingCommands(c.framing), c.commands) << c.framing.zoomScale;
}

TEST(SessionClipZoomText, UsesTheLocalesDecimalsUpToTwoPlaces) {
  struct Case {
    const char* locale;
    double zoom;
    const char* text;
  };
  // Two places are a maximum, not a fixed width: 1.5625 becomes 1.56, while 1.0 loses its
  // decimals. The separator follows the locale, hence the comma in German.
  const Case cases[] = {
      {"en", 1.0, "1\u00D7"},     {"en", 1.25, "1.25\u00D7"}, {"en", 1.5625, "1.56\u00D7"},
      {"de", 1.5, "1,5\u00D7"},   {"en", 8.0, "8\u00D7"},
  };
  for (const auto& c : cases) EXPECT_EQ(sessionClipZoomText(c.locale, c.zoom), c.text) << c.locale << c.zoom;
}

}  // namespace
}  // namespace quorvane::desktop
