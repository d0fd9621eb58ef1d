#include "l10n/labels/domain_labels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "l10n/app_localizations_lookup.h"

namespace quorvane::l10n {
namespace {

using session_import::ImportBindableChannel;
using session_import::ImportCanonicalChannelRef;
using session_import::ImportChannelInventory;
using session_import::ImportChannelMapping;
using session_import::ImportChannelTarget;
using session_import::ImportExtraChannelRef;
using session_import::ImportWarning;
using session_import::ImportWarningKind;
using T = ImportChannelTarget;

std::shared_ptr<const AppLocalizations> textsIn(const char* language) {
  return lookupAppLocalizations(LocaleTag::language(language));
}

TEST(ImportChannelLabelsTest, EveryTargetHasItsOwnLabelInEveryLanguage) {
  for (const char* language : {"en", "ar", "de", "ja"}) {
    SCOPED_TRACE(language);
    const auto texts = textsIn(language);
    std::set<std::string> labels;
    for (T target : session_import::kImportChannelTargets) {
      const auto label = importChannelTargetLabel(*texts, target);
      EXPECT_FALSE(label.empty()) << session_import::idOf(target);
      labels.insert(label);
    }
    EXPECT_EQ(labels.size(), session_import::kImportChannelTargetCount);
  }
  const auto english = textsIn("en");
  std::set<std::string> groups;
  for (const auto group : {session_import::ImportChannelTargetGroup::engine, session_import::ImportChannelTargetGroup::driver,
                           session_import::ImportChannelTargetGroup::temperatures,
                           session_import::ImportChannelTargetGroup::pressures,
                           session_import::ImportChannelTargetGroup::fuelAndElectrical,
                           session_import::ImportChannelTargetGroup::tyres}) {
    groups.insert(importChannelGroupLabel(*english, group));
  }
  EXPECT_EQ(groups.size(), 6u);
  EXPECT_FALSE(groups.contains(""));
  EXPECT_EQ(importChannelTargetLabel(*english, T::boostPressure), "Boost pressure");
  EXPECT_EQ(importChannelTargetLabel(*english, T::massAirFlow), "Mass air flow");
}

TEST(ImportChannelLabelsTest, DetailNamesColumnUnitRangeAndSamples) {
  struct Case {
    std::optional<std::string> column;
    std::string unit;
    double min, max;
    std::int64_t samples;
    const char* locale;
    const char* expected;
  };
  const double nan = std::nan("");
  const std::vector<Case> cases{
      {"Engine Speed", "rpm", 800, 7200, 1200, "en", "Engine Speed \u00B7 rpm \u00B7 Range 800 to 7,200 \u00B7 1200 samples"},
      // The unit adds nothing when it is the column's own name, whatever its case.
      {"RPM", "rpm", 800, 7200, 3, "en", "RPM \u00B7 Range 800 to 7,200 \u00B7 3 samples"},
      {std::nullopt, "kPa", 0.5, 3.25, 4, "en", "kPa \u00B7 Range 0.50 to 3.25 \u00B7 4 samples"},
      {std::nullopt, "", 0.5, 3.25, 1, "de", "Bereich 0,50 bis 3,25 \u00B7 Messpunkte: 1"},
      {std::nullopt, "", 9, 19, 2, "en", "Range 9 to 19 \u00B7 2 samples"},
      {std::nullopt, "", nan, 4, 2, "en", "Range NaN to 4.00 \u00B7 2 samples"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    const auto texts = textsIn(c.locale);
    ImportBindableChannel channel{ImportExtraChannelRef{"x"}, c.unit, c.samples, c.min, c.max, c.column};
    EXPECT_EQ(importChannelDetail(*texts, channel, c.locale), c.expected);
  }
}

TEST(ImportChannelLabelsTest, SummarySaysWhatFeedsATarget) {
  ImportChannelInventory inventory;
  inventory.channels = {{ImportCanonicalChannelRef{T::rpm}, "rpm", 5, 1000, 5000, "Engine Speed"},
                        {ImportCanonicalChannelRef{T::brake}, "%", 5, 0, 100, std::nullopt},
                        {ImportExtraChannelRef{"oil p <b>"}, "kPa", 5, 150, 300, std::nullopt}};
  const auto texts = textsIn("en");
  struct Case {
    const char* name;
    T target;
    ImportChannelMapping mapping;
    const char* expected;
  };
  const std::vector<Case> cases{
      {"automatic with its column", T::rpm, {}, "Auto \u00B7 Engine Speed"},
      {"automatic without a column name", T::brake, {}, "Auto"},
      {"nothing in the file", T::gear, {}, "Not mapped"},
      {"explicitly none", T::rpm, ImportChannelMapping().withAssignment(T::rpm, std::nullopt), "Not mapped"},
      {"an extra channel, by its id as written", T::oilTemperature,
       ImportChannelMapping().withAssignment(T::oilTemperature, ImportExtraChannelRef{"oil p <b>"}), "oil p <b>"},
      {"another target's channel", T::gear,
       ImportChannelMapping().withExclusiveAssignment(T::gear, ImportCanonicalChannelRef{T::rpm}), "Engine RPM"},
      {"its channel taken by another", T::rpm,
       ImportChannelMapping().withExclusiveAssignment(T::gear, ImportCanonicalChannelRef{T::rpm}), "Not mapped"},
      {"a decision for a channel the file lacks", T::gear,
       ImportChannelMapping().withAssignment(T::gear, ImportExtraChannelRef{"gone"}), "Not mapped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(importChannelSourceSummary(*texts, c.target, inventory, c.mapping), c.expected);
  }
}

TEST(ImportChannelLabelsTest, WarningTextsCarryTheirCountAndFile) {
  const auto texts = textsIn("en");
  struct Case {
    ImportWarning warning;
    const char* expected;
  };
  const std::vector<Case> cases{
      {{ImportWarningKind::mappedValuesOutOfRange, 1, {}},
       "1 reading outside the plausible range for its channel was skipped."},
      {{ImportWarningKind::mappedValuesOutOfRange, 12, {}},
       "12 readings outside the plausible range for their channel were skipped."},
      {{ImportWarningKind::extraChannelsDropped, 1, {}}, "1 extra channel in the file was not imported."},
      {{ImportWarningKind::extraChannelsDropped, 3, {}}, "3 extra channels in the file were not imported."},
      {{ImportWarningKind::unrecognisedFile, {}, "junk {count}.txt"}, "Unrecognised file: junk {count}.txt"},
      {{ImportWarningKind::emptyFile, {}, "empty.csv"}, "Empty file: empty.csv"},
      {{ImportWarningKind::unsupportedFile, {}, "photo.jpg"}, "Not a supported logger file: photo.jpg"},
      {{ImportWarningKind::fileEndsEarly, {}, "rc.csv"}, "rc.csv ends early: its last row is cut off and was left out."},
      {{ImportWarningKind::untimedPointsSkipped, 1, {}}, "1 track point without a time was left out."},
      {{ImportWarningKind::untimedPointsSkipped, 6, {}}, "6 track points without a time were left out."},
      {{ImportWarningKind::repeatedFixesSkipped, 1, {}}, "1 position fix at a time already recorded was left out."},
      {{ImportWarningKind::repeatedFixesSkipped, 4, {}}, "4 position fixes at times already recorded were left out."},
      {{ImportWarningKind::clockWentBack, 1, {}},
       "The file's clock went back during the recording: 1 sample at a time already recorded was left out."},
      {{ImportWarningKind::clockWentBack, 1'400, {}},
       "The file's clock went back during the recording: 1400 samples at times already recorded were left out."},
      {{ImportWarningKind::clockJumpedAhead, 1, {}},
       "The file's clock jumps ahead by 1 hour during the recording: that gap counts in the session's length from start "
       "to stop, not in its time on track."},
      {{ImportWarningKind::clockJumpedAhead, 8'760, {}},
       "The file's clock jumps ahead by 8760 hours during the recording: that gap counts in the session's length from "
       "start to stop, not in its time on track."},
      {{ImportWarningKind::clockSteppedBack, 1, {}},
       "The file's clock went back during the recording: the samples after that point were timed on from the ones "
       "before it."},
      {{ImportWarningKind::clockSteppedBack, 2, {}},
       "The file's clock went back 2 times during the recording: the samples after each step were timed on from the "
       "ones before it."},
      // The step's size in seconds, as the clock amounts write it.
      {{ImportWarningKind::clockSetAhead, 8, {}},
       "The file's clock jumps ahead by 8 s during the recording: that gap stays in the session, and no lap across it "
       "is timed."},
      {{ImportWarningKind::clockSetAhead, 1'200, {}},
       "The file's clock jumps ahead by 20 min during the recording: that gap stays in the session, and no lap across "
       "it is timed."},
      {{ImportWarningKind::clockSetAhead, 270, {}},
       "The file's clock jumps ahead by 4 min 30 s during the recording: that gap stays in the session, and no lap "
       "across it is timed."},
      {{ImportWarningKind::clockSetAhead, 3'600, {}},
       "The file's clock jumps ahead by 1 h during the recording: that gap stays in the session, and no lap across it "
       "is timed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(importWarningText(*texts, c.warning), c.expected);
    EXPECT_EQ(session_import::englishTextOf(c.warning), c.expected);  // what logs and the tools say
  }
}

}  // namespace
}  // namespace quorvane::l10n
