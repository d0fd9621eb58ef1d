/*
 * Checks the functions that turn domain values such as camera ids, clock errors, import channels,
 * laps and times into text for the screen. Most tests load a language's message table with
 * catalogue(), pass it with a value to a label function, and compare the result with the table's
 * own message, so a reworded translation does not break them. Where a label is put together from
 * parts, the English text is written out to pin separators, plurals and number formats. Lookups
 * that may find nothing are compared with std::nullopt, which leaves the fallback to the caller.
 * The tests share no changing state; the video tests build their segments afresh from the helpers
 * here.
 */
#include "l10n/labels/domain_labels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "l10n/labels/label_number_format.h"
#include "tests/support/message_table_checks.h"
#include "tests/support/scoped_time_zone.h"

namespace quorvane::l10n {
namespace {

using table_checks::catalogue;
using session_video::SessionVideoSegment;

// The languages the labels are checked in: left to right, a region-sensitive one, one without
// blanks between sentences and a right-to-left one.
const char* const kLabelLanguages[] = {"en", "de", "ja", "ar"};

// Ids match by exact case: "gopro" gets its label, while "GoPro" is treated as unknown and
// returned as it came.
TEST(CameraSourceLabelTest, KnownIdsGetTheirLabelAndOthersComeBackUnchanged) {
  for (const char* language : kLabelLanguages) {
    SCOPED_TRACE(language);
    const auto l10n = catalogue(language);
    EXPECT_EQ(cameraSourceLabel(*l10n, "gopro"), l10n->cameraSourceGoPro());
    // The second Bluetooth camera has no message of its own; it borrows the numbered slot label
    // with 2, which reads "Camera 2" in English.
    EXPECT_EQ(cameraSourceLabel(*l10n, "bleSecondary"), l10n->cameraSlotLabel(2));
    EXPECT_EQ(cameraSourceLabel(*l10n, "phoneRear"), l10n->cameraSourcePhoneRear());
    EXPECT_EQ(cameraSourceLabel(*l10n, "phoneFront"), l10n->cameraSourcePhoneFront());
    EXPECT_EQ(cameraSourceLabel(*l10n, "imported"), l10n->cameraSourceImported());
    EXPECT_EQ(cameraSourceLabel(*l10n, "dji"), l10n->cameraSourceDji());
    EXPECT_EQ(cameraSourceLabel(*l10n, "insta360"), l10n->cameraSourceInsta360());
    EXPECT_EQ(cameraSourceLabel(*l10n, "GoPro"), "GoPro");
    EXPECT_EQ(cameraSourceLabel(*l10n, "helmetCam"), "helmetCam");
    // A tile words "gopro" more broadly than the source label does, but shares the source label
    // for the front phone camera.
    EXPECT_EQ(cameraTileKindLabel(*l10n, "gopro"), l10n->cameraTileAnyVideo());
    EXPECT_EQ(cameraTileKindLabel(*l10n, "phoneFront"), l10n->cameraSourcePhoneFront());
  }
  EXPECT_EQ(cameraSourceLabel(*catalogue("en"), "bleSecondary"), "Camera 2");
}

// Builds one chapter of a clip; segments with the same group form one clip. Members are
// initialised in the order written, so localPath reads group before groupId moves it away. For
// group "g1" and chapter 2 the path is "/videos/g1-2".
SessionVideoSegment segment(std::string group, std::string source, std::int64_t chapter = 0,
                            std::optional<std::string> file = std::nullopt) {
  return {.localPath = "/videos/" + group + "-" + std::to_string(chapter),
          .sourceId = std::move(source),
          .groupId = std::move(group),
          .chapterIndex = chapter,
          .sourceFileName = std::move(file)};
}

// Action-camera clips of three makers with phone clips arriving between them.
std::vector<SessionVideoSegment> mixedSessionVideos() {
  // The detail test picks these by index: 0 to 2 are the chapters of g1, then p1, g2, p2, g3 and
  // f1. The chapters of g1 are out of order and two file names have outer blanks, so sorting and
  // trimming both show in the results. Adding an entry anywhere but at the end shifts those
  // indexes.
  return {
      segment("g1", "gopro", 2, "GX030001.MP4"), segment("g1", "gopro", 0, " GX010001.MP4 "),
      segment("g1", "gopro", 1, "GX020001.MP4"), segment("p1", "phoneRear"),
      segment("g2", "dji", 0, "DJI_0001.MP4"),   segment("p2", "phoneRear", 0, " IMG_0002.MOV "),
      segment("g3", "insta360"),                 segment("f1", "phoneFront"),
  };
}

// Action cameras share one counter whatever their maker, so g1, g2 and g3 become Video 1, 2 and 3.
// Each phone camera counts alone and gets a number only when it has more than one clip: p1 and p2
// are numbered, f1 is not.
TEST(SessionVideoClipNameTest, NumbersActionCamerasTogetherAndPhoneCamerasApart) {
  const auto l10n = catalogue("en");
  const auto videos = mixedSessionVideos();
  const std::vector<std::string> order = {"g1", "p1", "g2", "p2", "g3", "f1"};
  struct Case {
    const char* group;
    std::vector<std::string> order;
    std::string expected;
  };
  // With the order g3, g2 the unlisted g1 follows both and becomes Video 3. With an empty order
  // the segments run g1, p1, g2, and since the phone clip does not count, g2 is Video 2. A group
  // that no segment has gives an empty name.
  const Case cases[] = {
      {"g1", order, "Video 1"},
      {"g3", order, "Video 3"},
      {"p1", order, "Phone rear 1"},
      {"p2", order, "Phone rear 2"},
      {"f1", order, "Phone front"},
      {"missing", order, ""},
      // The clip order decides arrival; a clip it does not name comes last.
      {"g3", {"g3", "g2", "g1"}, "Video 1"},
      {"g1", {"g3", "g2"}, "Video 3"},
      // Without a clip order the segments' own order stands.
      {"g2", {}, "Video 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.group);
    EXPECT_EQ(sessionVideoClipName(*l10n, videos, c.group, c.order), c.expected);
  }
  // The action clip beside it does not make the phone clip numbered; only a second clip from the
  // same phone camera would.
  const std::vector<SessionVideoSegment> onePhoneClip = {segment("p1", "phoneRear"), segment("g1", "gopro")};
  EXPECT_EQ(sessionVideoClipName(*l10n, onePhoneClip, "p1", {}), "Phone rear");
}

TEST(SessionVideoClipDetailTest, NamesChapterFilesAndTheCamera) {
  for (const char* language : kLabelLanguages) {
    SCOPED_TRACE(language);
    const auto l10n = catalogue(language);
    // A fresh copy for each language, because a file name is blanked further down and the first
    // check needs it intact.
    auto videos = mixedSessionVideos();
    const auto gopro = cameraSourceLabel(*l10n, "gopro");
    // The segment passed in is chapter 2, yet the text runs from the lowest chapter to the
    // highest: " GX010001.MP4 " of chapter 0, trimmed, to GX030001.MP4 of chapter 2.
    EXPECT_EQ(sessionVideoClipDetail(*l10n, videos[0], videos),
              l10n->sessionVideoClipCameraFiles(
                  gopro, l10n->sessionVideoClipChapterFiles(3, "GX010001.MP4", "GX030001.MP4")));
    videos[0].sourceFileName = "  ";  // the last chapter lost its name
    // A name of blanks counts as none, and without the last name there is no range to show, so the
    // detail falls back to the plain count of 3 files. Passing chapter 0 shows that the whole
    // group is still read.
    EXPECT_EQ(sessionVideoClipDetail(*l10n, videos[1], videos),
              l10n->sessionVideoClipCameraFiles(gopro, l10n->desktopSessionManageFiles(3)));
    // A clip of one file shows that file's name with no count.
    EXPECT_EQ(sessionVideoClipDetail(*l10n, videos[4], videos),
              l10n->sessionVideoClipCameraFiles(l10n->cameraSourceDji(), "DJI_0001.MP4"));
    // With no file name the camera stands alone.
    EXPECT_EQ(sessionVideoClipDetail(*l10n, videos[6], videos), l10n->cameraSourceInsta360());
    // A phone clip shows only its trimmed file name, as its clip name already tells which camera
    // it was. With no file name either, nothing is left to say and the result is std::nullopt.
    EXPECT_EQ(sessionVideoClipDetail(*l10n, videos[5], videos), "IMG_0002.MOV");
    EXPECT_EQ(sessionVideoClipDetail(*l10n, videos[3], videos), std::nullopt);
  }
  const auto en = catalogue("en");
  const auto videos = mixedSessionVideos();
  // The other checks build their expectation from the same messages, so this one pins the finished
  // English sentence and its middle dot.
  EXPECT_EQ(sessionVideoClipDetail(*en, videos[0], videos), "GoPro \u00B7 3 files (GX010001.MP4 to GX030001.MP4)");
}

// Only ticked entries count, for sessions and videos alike: 2 + 3 gives 5 videos from 2 sessions,
// and the 4 videos of the unticked entry are left out.
TEST(VideoBatchSelectionTest, AddsTheVideoCountOnlyWhenThereAreVideos) {
  const auto l10n = catalogue("en");
  // Two ticked sessions choosing 2 and 3 videos, and a third that is not ticked.
  const auto entry = [](std::size_t videos, bool checked) {
    session_video::SessionVideoBatchEntry e;
    // The matches stay default-made; this test uses only how many there are.
    e.selectedMatches.resize(videos);
    e.isChecked = checked;
    return e;
  };
  session_video::SessionVideoBatchState state;
  state.entries = {entry(2, true), entry(3, true), entry(4, false)};
  EXPECT_EQ(localizedVideoBatchSelection(*l10n, state), "2 sessions selected \u00B7 5 videos to import");
  // With no entries the text is the "none selected" message alone, without a video part.
  EXPECT_EQ(localizedVideoBatchSelection(*l10n, {}), "No sessions selected");
}

// The sign of the offset picks the wording: above zero the clock was fast, otherwise slow, or
// "behind" for a time zone error. The brand picks the app named in the advice, and a brand without
// one gets the general advice.
TEST(CameraClockAdviceTest, TellsTheErrorAndHowToFixIt) {
  using session_video::CameraClockBrand;
  using session_video::SessionVideoClockErrorKind;
  const auto l10n = catalogue("en");
  struct Case {
    std::int64_t offsetMs;
    SessionVideoClockErrorKind kind;
    CameraClockBrand brand;
    std::string notice;
    std::string advice;
  };
  const std::string quik = "Connect it to the GoPro Quik app to set its time, and its next videos will sync faster.";
  const std::string other = "Set its time in the camera’s app or settings, and its next videos will sync faster.";
  // (2 * 60 + 15) * 60,000 is 8,100,000 ms, which reads 2 h 15 min. 45 s reads as 50 s, so the
  // amount is rounded before it is worded. An offset of 0 is not above zero and takes the slow
  // wording.
  const Case cases[] = {
      {(2 * 60 + 15) * 60'000, SessionVideoClockErrorKind::clock, CameraClockBrand::goPro,
       "This camera’s clock was about 2 h 15 min fast.", quik},
      {-45'000, SessionVideoClockErrorKind::clock, CameraClockBrand::other,
       "This camera’s clock was about 50 s slow.", other},
      {-3'600'000, SessionVideoClockErrorKind::timeZone, CameraClockBrand::dji,
       "This camera’s clock was about 1 h behind, so its time zone is probably wrong.",
       "Connect it to the DJI Mimo app to set its time, and its next videos will sync faster."},
      {0, SessionVideoClockErrorKind::clock, CameraClockBrand::insta360, "This camera’s clock was about 0 s slow.",
       "Connect it to the Insta360 app to set its time, and its next videos will sync faster."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offsetMs);
    // This form takes brand and error as one value; cameraClockAdvice below takes them apart,
    // error first. Both return a notice and a fix advice.
    const auto advice = cameraClockNoticeMessage(*l10n, {c.brand, {c.offsetMs, c.kind}});
    EXPECT_EQ(advice.notice, c.notice);
    EXPECT_EQ(advice.fixAdvice, c.advice);
  }
  const auto ar = catalogue("ar");
  // Three days in milliseconds must come out as the day amount 3. The app's name goes into the
  // Arabic sentence untranslated.
  const auto arabic = cameraClockAdvice(*ar, {3 * 86'400'000LL, SessionVideoClockErrorKind::clock}, CameraClockBrand::goPro);
  EXPECT_EQ(arabic.notice, ar->cameraClockNoticeFast(ar->videoSyncClockAmountDays(3)));
  EXPECT_EQ(arabic.fixAdvice, ar->cameraClockNoticeFixApp("GoPro Quik"));
}

TEST(CameraClockAmountTest, PicksTheUnitsThatApply) {
  const auto l10n = catalogue("de");
  struct Case {
    session_video::SessionVideoClockErrorMagnitude magnitude;
    std::string expected;
  };
  // The largest unit that is not zero leads, and a smaller one joins only when it is not zero too.
  // Days stand alone: 2 days 3 hours reads as 2 days. Units left out of a row are zero.
  const Case cases[] = {
      {{.days = 2, .hours = 3}, l10n->videoSyncClockAmountDays(2)},
      {{.hours = 1}, l10n->videoSyncClockAmountHours(1)},
      {{.hours = 1, .minutes = 5}, l10n->videoSyncClockAmountHoursMinutes(1, 5)},
      {{.seconds = 40}, l10n->videoSyncClockAmountSeconds(40)},
      {{.minutes = 4}, l10n->videoSyncClockAmountMinutes(4)},
      {{.minutes = 4, .seconds = 30}, l10n->videoSyncClockAmountMinutesSeconds(4, 30)},
  };
  for (const auto& c : cases) EXPECT_EQ(sessionVideoClockErrorAmount(*l10n, c.magnitude), c.expected);
}

TEST(CameraClockSentenceSeparatorTest, EmptyOnlyForJapaneseAndChinese) {
  // Running over the whole language list means a newly added language is held to a single blank
  // unless it is named in the condition below.
  for (const auto& language : table_checks::allLanguages()) {
    const bool joined = language == "ja" || language == "zh";
    EXPECT_EQ(cameraClockSentenceSeparator(*catalogue(language)), joined ? "" : " ") << language;
  }
}

TEST(TraceChannelLabelTest, RecordedCanonicalAndExtraChannels) {
  for (const char* language : kLabelLanguages) {
    SCOPED_TRACE(language);
    const auto l10n = catalogue(language);
    const auto oil = std::string(l10n->canBusTargetOilTemperature());
    // After the "recorded." prefix the channel name must match by case, so "OilTemperature" finds
    // nothing.
    EXPECT_EQ(canonicalTraceChannelLabel(*l10n, "recorded.oilTemperature"), oil);
    EXPECT_EQ(canonicalTraceChannelLabel(*l10n, "recorded.OilTemperature"), std::nullopt);
    EXPECT_EQ(canonicalTraceChannelLabel(*l10n, "gear"), l10n->analysisTraceGear());
    EXPECT_EQ(canonicalTraceChannelLabel(*l10n, "lateral_g"), l10n->analysisTraceLateral());
    EXPECT_EQ(canonicalTraceChannelLabel(*l10n, "longitudinal_g"), l10n->analysisTraceAccel());
    EXPECT_EQ(canonicalTraceChannelLabel(*l10n, "out_of_shape"), l10n->analysisTraceOutOfShape());
    EXPECT_EQ(canonicalTraceChannelLabel(*l10n, "tyre_pressure_rl_kpa"), l10n->canBusTargetTyrePressureRl());
    EXPECT_EQ(canonicalTraceChannelLabel(*l10n, "tyre_temperature_fr_c"), l10n->canBusTargetTyreTemperatureFr());
    // "speed" has no label in this lookup, so a caller has to be ready for std::nullopt.
    EXPECT_EQ(canonicalTraceChannelLabel(*l10n, "speed"), std::nullopt);
    EXPECT_EQ(overlayChannelLabel(*l10n, "recorded.oilTemperature"), oil);
    // The overlay lookup still returns text here: the "can." prefix is dropped and the underscore
    // becomes a blank. The result is the same in all four languages because it comes from the id,
    // not from the table.
    EXPECT_EQ(overlayChannelLabel(*l10n, "can.oil_pressure"), "oil pressure");

    overlay_layouts::SessionVideoLayoutWidget widget{.type = overlay_layouts::OverlayWidgetType::metricValue,
                                                     .metric = overlay_layouts::OverlayMetric::gear,
                                                     .channelId = "recorded.oilTemperature"};
    // The channel id wins over the metric: the widget is set to gear, but its label names the oil
    // temperature.
    EXPECT_EQ(overlayWidgetLabel(*l10n, widget), oil);
    // Without a channel id the metric decides.
    widget.channelId.reset();
    EXPECT_EQ(overlayWidgetLabel(*l10n, widget), l10n->gear());
    // For rev lights the widget type decides, although the metric is still gear.
    widget.type = overlay_layouts::OverlayWidgetType::revLights;
    EXPECT_EQ(overlayWidgetLabel(*l10n, widget), l10n->videoLayoutWidgetRevLights());
  }
}

TEST(RecordedLapChannelLabelTest, EveryChannelHasItsOwnLabel) {
  for (const char* language : kLabelLanguages) {
    std::set<std::string> labels;
    // The set drops repeats, so two channels that share a wording in one language leave it smaller
    // than the channel count. Such channels could not be told apart in a list.
    for (auto channel : kRecordedLapChannels) labels.insert(recordedLapChannelLabel(*catalogue(language), channel));
    EXPECT_EQ(labels.size(), kRecordedLapChannelCount) << language;
  }
}

TEST(ImportChannelLabelTest, TargetsBorrowTheRecordedChannelLabels) {
  using session_import::ImportChannelTarget;
  const auto l10n = catalogue("ja");
  // Boost pressure is stored under another name among the recorded channels, so its label is the
  // one for relative manifold pressure. Rpm, by contrast, has a message of its own for imports.
  EXPECT_EQ(importChannelTargetLabel(*l10n, ImportChannelTarget::boostPressure),
            l10n->canBusTargetManifoldRelativePressure());
  EXPECT_EQ(importChannelTargetLabel(*l10n, ImportChannelTarget::rpm), l10n->sessionImportChannelTargetRpm());
  EXPECT_EQ(importChannelTargetLabel(*l10n, ImportChannelTarget::tyreTemperatureRr),
            l10n->canBusTargetTyreTemperatureRr());
  // An extra column has no translation and keeps its name from the import; a canonical channel
  // goes through the target labels.
  EXPECT_EQ(importChannelSourceLabel(*l10n, session_import::ImportExtraChannelRef{"oil_temp_f"}), "oil_temp_f");
  EXPECT_EQ(importChannelSourceLabel(*l10n, session_import::ImportCanonicalChannelRef{ImportChannelTarget::gear}),
            l10n->sessionImportChannelTargetGear());
}

TEST(ImportChannelSourceSummaryTest, NotMappedChosenOrAutomatic) {
  using namespace session_import;
  const auto l10n = catalogue("en");
  ImportChannelInventory inventory;
  inventory.channels.push_back({.source = ImportCanonicalChannelRef{ImportChannelTarget::rpm},
                                .unit = "rpm", .sampleCount = 10, .minValue = 800, .maxValue = 7200,
                                .sourceName = "Engine Speed"});
  inventory.channels.push_back({.source = ImportExtraChannelRef{"oil_temp_f"}, .unit = "°F", .sampleCount = 10,
                                .minValue = 0, .maxValue = 0, .sourceName = std::nullopt});
  // An empty mapping means nothing was chosen, which leaves each target to automatic matching.
  const ImportChannelMapping automatic;
  // The inventory has a canonical rpm channel, so it is matched by itself and shown with "Auto"
  // and the column name it had in the source.
  EXPECT_EQ(importChannelSourceSummary(*l10n, ImportChannelTarget::rpm, inventory, automatic),
            "Auto \u00B7 Engine Speed");
  // Oil temperature is only there as an extra column, and those are not matched automatically, so
  // the target stays unmapped until someone picks one.
  EXPECT_EQ(importChannelSourceSummary(*l10n, ImportChannelTarget::oilTemperature, inventory, automatic),
            l10n->sessionImportChannelNotMapped());
  // withAssignment returns a new mapping and leaves the const one as it was, so both changes start
  // from the empty mapping.
  const auto chosen =
      automatic.withAssignment(ImportChannelTarget::oilTemperature, ImportExtraChannelRef{"oil_temp_f"});
  // A chosen source has no "Auto" in front. This channel has no source name, so its own key is
  // shown.
  EXPECT_EQ(importChannelSourceSummary(*l10n, ImportChannelTarget::oilTemperature, inventory, chosen), "oil_temp_f");
  // Assigning std::nullopt is not the same as assigning nothing: it switches off the automatic
  // match that rpm had above.
  const auto cleared = automatic.withAssignment(ImportChannelTarget::rpm, std::nullopt);
  EXPECT_EQ(importChannelSourceSummary(*l10n, ImportChannelTarget::rpm, inventory, cleared),
            l10n->sessionImportChannelNotMapped());
}

TEST(ImportChannelDetailTest, RangeDecimalsFollowTheSpan) {
  using namespace session_import;
  const auto l10n = catalogue("en");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    ImportBindableChannel channel;
    const char* locale;
    std::string expected;
  };
  // The source key "x" appears in none of the expected texts: without a column name the detail
  // starts at the unit, or at the range when the unit is empty too.
  const auto channel = [](std::optional<std::string> column, std::string unit, double min, double max) {
    return ImportBindableChannel{.source = ImportExtraChannelRef{"x"}, .unit = std::move(unit), .sampleCount = 1200,
                                 .minValue = min, .maxValue = max, .sourceName = std::move(column)};
  };
  // A span of 2.75 shows two decimals and one of 6400 shows none. A NaN minimum makes the span
  // NaN, and the maximum then keeps two decimals as 7,200.00. The unit is dropped when it equals
  // the column name apart from case, as with RPM and rpm. The locale shapes only the range's
  // numbers: the German row keeps its English words, and the sample count is not grouped.
  const Case cases[] = {
      {"narrow span", channel("Boost", "bar", 0.5, 3.25), "en", "Boost \u00B7 bar \u00B7 Range 0.50 to 3.25 \u00B7 1200 samples"},
      {"wide span, unit equal to column", channel("RPM", "rpm", 800, 7200), "en", "RPM \u00B7 Range 800 to 7,200 \u00B7 1200 samples"},
      {"German numbers", channel(std::nullopt, "bar", 0.5, 3.25), "de", "bar \u00B7 Range 0,50 to 3,25 \u00B7 1200 samples"},
      {"no unit", channel("Lambda", "", 0.8, 1.2), "en", "Lambda \u00B7 Range 0.80 to 1.20 \u00B7 1200 samples"},
      {"NaN minimum", channel(std::nullopt, "", nan, 7200), "en", "Range NaN to 7,200.00 \u00B7 1200 samples"},
  };
  for (const auto& c : cases) EXPECT_EQ(importChannelDetail(*l10n, c.channel, c.locale), c.expected) << c.name;
}

TEST(LapLabelTest, LapTypesAndNumbers) {
  for (const char* language : kLabelLanguages) {
    const auto l10n = catalogue(language);
    EXPECT_EQ(sessionLapTypeLabel(*l10n, SessionLapType::timed), l10n->lap());
    const auto lap = [](std::int64_t number, SessionLapType type) {
      SessionLapSummary summary;
      summary.number = number;
      summary.type = type;
      return summary;
    };
    // Out and in laps ignore their number, here 0 and 9; only the timed lap shows it.
    EXPECT_EQ(sessionLapLabel(*l10n, lap(0, SessionLapType::out)), l10n->outLap());
    EXPECT_EQ(sessionLapLabel(*l10n, lap(9, SessionLapType::inLap)), l10n->inLap());
    EXPECT_EQ(sessionLapLabel(*l10n, lap(7, SessionLapType::timed)), l10n->liveLapNumber(7));
  }
}

TEST(DeltaReferenceLabelTest, FriendsShareTheFallbackNameAndKindsKeepTheirOrder) {
  const auto l10n = catalogue("en");
  const auto labels = deltaLabelsByReferenceKind(*l10n);
  std::vector<std::string> names;
  for (const auto& [name, label] : labels) names.push_back(name);
  // Comparing a vector, not a set, pins the order of the kinds as well as their names.
  EXPECT_EQ(names, (std::vector<std::string>{"sessionBest", "todayBest", "allTimeBest", "optimal", "friendsTodayBest",
                                             "friendsAllTimeBest", "friendLap", "leaderboardLap"}));
  // No friend's name is passed in, so the label uses the general word.
  EXPECT_EQ(*labels.find("leaderboardLap"), "vs friend");
  EXPECT_EQ(*labels.find("optimal"), l10n->videoOverlayDeltaVsOptimal());
}

TEST(BuiltInLayoutLabelTest, OnlyKnownBuiltInSlugsHaveNames) {
  const auto l10n = catalogue("de");
  EXPECT_EQ(builtInVideoLayoutName(*l10n, "builtin:minimal"), l10n->videoLayoutBuiltinMinimalName());
  EXPECT_EQ(builtInVideoLayoutSubtitle(*l10n, "builtin:vertical"), l10n->videoLayoutBuiltinVerticalSubtitle());
  // Both the "builtin:" prefix and a known slug are needed. An unknown slug and a bare "minimal"
  // each give std::nullopt.
  EXPECT_EQ(builtInVideoLayoutName(*l10n, "builtin:classic"), std::nullopt);
  EXPECT_EQ(builtInVideoLayoutName(*l10n, "minimal"), std::nullopt);
  EXPECT_EQ(videoOverlayOrientationLabel(*l10n, overlay_layouts::VideoOverlayLayoutOrientation::portrait),
            l10n->videoLayoutPortraitFrame());
}

TEST(ImportWarningTextTest, FillsCountAndFilesAndCoversEveryKind) {
  using session_import::ImportWarningKind;
  const auto l10n = catalogue("en");
  // A warning without a count or file names still gets a text, filled with 0 and an empty string.
  EXPECT_EQ(importWarningText(*l10n, {ImportWarningKind::lapCountFromSummary, std::nullopt, std::nullopt}),
            l10n->sessionImportWarningLapCount(0, ""));
  EXPECT_EQ(importWarningText(*l10n, {ImportWarningKind::unrecognisedFile, std::nullopt, "a.csv, b.csv"}),
            l10n->sessionImportUnrecognisedFile("a.csv, b.csv"));
  EXPECT_EQ(importWarningText(*l10n, {ImportWarningKind::trackPointsSkipped, 3, std::nullopt}),
            "3 track points without a readable position were skipped.");
  // Every kind has a text of its own, in every language.
  for (const char* language : kLabelLanguages) {
    const auto table = catalogue(language);
    std::set<std::string> texts;
    // The loop casts plain numbers, so it relies on the kinds being numbered from 0 without gaps
    // and on clockSetAhead being the last. A kind added after it would go unchecked until this
    // bound is moved. Count and file name stay the same throughout, so the texts can differ only
    // by their wording.
    for (int k = 0; k <= static_cast<int>(ImportWarningKind::clockSetAhead); ++k) {
      texts.insert(importWarningText(*table, {static_cast<ImportWarningKind>(k), 2, "run.csv"}));
    }
    EXPECT_EQ(texts.size(), static_cast<size_t>(ImportWarningKind::clockSetAhead) + 1) << language;
  }
}

TEST(AudioImportLabelTest, NamesFilesAndCoverage) {
  using session_video::AudioImportMatch;
  AudioImportMatch untimed;
  untimed.files = {{"/a/rec1.m4a", "rec1.m4a", std::nullopt}, {"/a/rec2.m4a", "rec2.m4a", std::nullopt}};
  AudioImportMatch timed;
  timed.files = {{"/a/rec1.m4a", "rec1.m4a", DateTime::utc(2026, 6, 1, 10)}};
  timed.coveredFraction = 0.5;
  timed.overlapMs = 60'000;
  const auto en = catalogue("en");
  // The label names the first file and counts the others, so two files give "rec1.m4a" and 1.
  EXPECT_EQ(localizedAudioImportMatchLabel(*en, untimed), en->folderAudioImportChunkSummary("rec1.m4a", 1));
  EXPECT_EQ(localizedAudioImportMatchLabel(*en, timed), "rec1.m4a");
  // Without a start time the files cannot be placed on the session's timeline, so no percentage is
  // given.
  EXPECT_EQ(localizedAudioImportCoverage(*en, untimed), en->folderAudioImportUntimed());
  EXPECT_EQ(localizedAudioImportCoverage(*en, timed), "Covers 50% of the session");
  // When the new files cover less than everything together, the new share of 25% comes first and
  // the total of 50% follows in brackets.
  timed.newFilesCoveredFraction = 0.25;
  EXPECT_EQ(localizedAudioImportCoverage(*en, timed), "Covers 25% of the session (50% with the audio already imported)");
  // No overlap wins over the fractions, which are still set to 0.5 and 0.25 here.
  timed.overlapMs = 0;
  EXPECT_EQ(localizedAudioImportCoverage(*en, timed), en->folderAudioImportOutsideSession());
  // German puts a no-break space before the percent sign, so number and sign stay on one line.
  EXPECT_EQ(formatLocalePercent("de", 0.5), "50\u00A0%");
}

TEST(WeatherLabelTest, KnownConditionsInAnyCaseOthersUnchanged) {
  const auto l10n = catalogue("de");
  // Blanks and case are ignored for the match only; an unknown word comes back with its blanks, as
  // " Foggy " shows.
  EXPECT_EQ(localizedWeatherConditionLabel(*l10n, " Wet "), l10n->weatherWet());
  EXPECT_EQ(localizedWeatherConditionLabel(*l10n, "DRY"), l10n->weatherDry());
  EXPECT_EQ(localizedWeatherConditionLabel(*l10n, "mixed"), l10n->weatherMixed());
  EXPECT_EQ(localizedWeatherConditionLabel(*l10n, " Foggy "), " Foggy ");
  // A field always shows something: a session without a weather word reads "—".
  EXPECT_EQ(weatherConditionFieldText(*l10n, ""), "\u2014");
  EXPECT_EQ(weatherConditionFieldText(*l10n, "  "), "\u2014");
  EXPECT_EQ(weatherConditionFieldText(*l10n, "DRY"), l10n->weatherDry());
}

// The car an import stores when none was chosen reads in the language; a driver's own names stay as typed;
// speed units are the language's.
TEST(SessionCarAndUnitLabelsTest, TheImportsCarAndTheSpeedUnitsFollowTheLanguage) {
  struct Case {
    const char* language;
    const char* imported;
    const char* kmh;
    const char* mph;
  };
  const Case cases[] = {
      {"en", "Imported", "km/h", "mph"},
      {"de", "Importiert", "km/h", "mph"},
      {"ar", "\u0633\u064a\u0627\u0631\u0629 \u0645\u0633\u062a\u0648\u0631\u062f\u0629", "\u0643\u0645/\u0633",
       "\u0645\u064a\u0644/\u0633"},
  };
  for (const auto& c : cases) {
    const auto l10n = catalogue(c.language);
    // The word is translated only when both the id and the stored name are the import's own. A car
    // with another id that happens to be called "Imported" keeps its name, and so does an imported
    // car renamed to GT86.
    EXPECT_EQ(sessionCarLabel(*l10n, "imported", "Imported"), c.imported) << c.language;
    EXPECT_EQ(sessionCarLabel(*l10n, "car-1", "Imported"), "Imported") << c.language;
    EXPECT_EQ(sessionCarLabel(*l10n, "imported", "GT86"), "GT86") << c.language;
    EXPECT_EQ(localizedSpeedUnitLabel(*l10n, SpeedUnit::kmh), c.kmh) << c.language;
    EXPECT_EQ(localizedSpeedUnitLabel(*l10n, SpeedUnit::mph), c.mph) << c.language;
  }
}

TEST(OtherLabelsTest, FriendRequestsSpeedNoticeAndLanguages) {
  using community::BefriendOutcome;
  const auto l10n = catalogue("ar");
  EXPECT_EQ(befriendOutcomeMessage(*l10n, BefriendOutcome::accepted, "Sam"), l10n->leaderboardFriendAccepted("Sam"));
  // A busy outcome gives no message at all, while a failed one gives the error text.
  EXPECT_EQ(befriendOutcomeMessage(*l10n, BefriendOutcome::busy, "Sam"), std::nullopt);
  EXPECT_EQ(befriendOutcomeMessage(*l10n, BefriendOutcome::failed, "Sam"), l10n->communityFriendRequestError());
  // Equal bounds read as one value, 80; different bounds read as a range, 60 to 120.
  EXPECT_EQ(gpsSpeedTimingNoticeLabel(*l10n, {80, 80}), l10n->gpsSpeedTimingMoved(80));
  EXPECT_EQ(gpsSpeedTimingNoticeLabel(*l10n, {60, 120}), l10n->gpsSpeedTimingMovedRange(60, 120));
  // Language names come from the table in use, not from the language they name: the English table
  // says "German".
  EXPECT_EQ(appLanguagePreferenceLabel(*l10n, settings::AppLanguagePreference::japanese), l10n->languageJapanese());
  EXPECT_EQ(appLanguagePreferenceLabel(*catalogue("en"), settings::AppLanguagePreference::german), "German");
}

// Elapsed time is tried first: under a minute or in the future is "Just now", then whole minutes,
// then whole hours below 24. Past that the local calendar decides: the day before is "Yesterday"
// and older events show their date.
TEST(ActivityFeedRelativeTimeTest, MinutesHoursYesterdayAndDates) {
  // Must come before the cases, because DateTime::local and the calendar comparison depend on the
  // zone. Berlin has the clock changes that the March and October rows need.
  const testing::ScopedTimeZone berlin("Europe/Berlin");
  const auto l10n = catalogue("en");
  struct Case {
    const char* name;
    DateTime event;
    DateTime now;
    std::string expected;
  };
  // Hours are cut, not rounded: 23 h 59 min reads 23 hr, and two hours across midnight stay hours.
  // Counting days in blocks of 24 hours would fail around the clock changes. From 28 March 23:30
  // to 30 March 23:00 only 46.5 hours pass, yet the date is shown; from 25 October 00:10 to 26
  // October 23:50 it is 48 h 40 min, yet it reads "Yesterday".
  const Case cases[] = {
      {"59 s", DateTime::local(2026, 6, 10, 12, 0, 0), DateTime::local(2026, 6, 10, 12, 0, 59), "Just now"},
      {"in the future", DateTime::local(2026, 6, 10, 12, 5), DateTime::local(2026, 6, 10, 12, 0), "Just now"},
      {"59 min", DateTime::local(2026, 6, 10, 11, 1), DateTime::local(2026, 6, 10, 12, 0), "59 min ago"},
      {"23 h 59 min", DateTime::local(2026, 6, 9, 12, 1), DateTime::local(2026, 6, 10, 12, 0), "23 hr ago"},
      {"2 h across midnight", DateTime::local(2026, 6, 9, 23, 0), DateTime::local(2026, 6, 10, 1, 0), "2 hr ago"},
      {"30 h on the day before", DateTime::local(2026, 6, 9, 17, 0), DateTime::local(2026, 6, 10, 23, 0), "Yesterday"},
      {"two days", DateTime::local(2026, 6, 8, 8, 0), DateTime::local(2026, 6, 10, 10, 0), "Jun 8, 2026"},
      // Clocks went forward on 29 March: that day's midnight and the next are 23 hours apart.
      {"day after the change", DateTime::local(2026, 3, 29, 0, 30), DateTime::local(2026, 3, 30, 23, 0), "Yesterday"},
      {"two days across the change", DateTime::local(2026, 3, 28, 23, 30), DateTime::local(2026, 3, 30, 23, 0),
       "Mar 28, 2026"},
      // Clocks went back on 25 October: 25 hours between midnights.
      {"day after going back", DateTime::local(2026, 10, 25, 0, 10), DateTime::local(2026, 10, 26, 23, 50),
       "Yesterday"},
      // The reader's calendar counts: 9 and 10 June in Berlin, though 8 and 10 June in UTC.
      {"UTC instants", DateTime::utc(2026, 6, 8, 22, 30), DateTime::utc(2026, 6, 10, 21, 0), "Yesterday"},
  };
  for (const auto& c : cases) EXPECT_EQ(activityFeedRelativeTime(*l10n, c.event, c.now), c.expected) << c.name;

  const auto de = catalogue("de");
  // Order of the parts, month name and punctuation follow the language, as the German and Japanese
  // dates show.
  EXPECT_EQ(activityFeedRelativeTime(*de, DateTime::local(2026, 6, 8, 8), DateTime::local(2026, 6, 10, 10)),
            "8. Juni 2026");
  const auto ja = catalogue("ja");
  EXPECT_EQ(activityFeedRelativeTime(*ja, DateTime::local(2026, 6, 8, 8), DateTime::local(2026, 6, 10, 10)),
            "2026年6月8日");
  const auto ar = catalogue("ar");
  // From 11:01 to 12:00 is 59 minutes, and that number is handed to the Arabic message, which
  // words it.
  EXPECT_EQ(activityFeedRelativeTime(*ar, DateTime::local(2026, 6, 10, 11, 1), DateTime::local(2026, 6, 10, 12)),
            ar->communityFeedTimeMinutesAgo(59));
}

}  // namespace
}  // namespace quorvane::l10n
