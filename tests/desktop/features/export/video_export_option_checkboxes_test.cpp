/*
 * Builds the export option rows with English texts and checks the explanation, the box state and
 * the values reported on each click. The tests read a row through box() and hint() and drive it
 * with click(), with no window around it. An optional bool carries the intro row's state: an empty
 * one shows as mixed when the row covers each session, and as off when it does not.
 */
#include <gtest/gtest.h>

#include <QLabel>

#include <optional>
#include <vector>

#include "desktop/features/export/video_export_option_checkboxes.h"
#include "l10n/app_localizations_lookup.h"

namespace quorvane::desktop {
namespace {

std::shared_ptr<const l10n::AppLocalizations> english() {
  return l10n::lookupAppLocalizations(l10n::LocaleTag::language("en"));
}

TEST(StartWithIntroTitleCheckboxTest, ExplanationFollowsTheLayoutAndTheMixedState) {
  struct Case {
    std::optional<bool> value;
    std::optional<std::int64_t> seconds;
    bool eachSession;
    const char* hint;
  };
  // Layout flag and value pick the text together. The third case passes 8 seconds like the first,
  // yet its text names no such length, because with eachSession set every layout brings its own.
  const std::vector<Case> cases = {
      {true, 8, false, "Uses this layout\u2019s intro title (8 s)."},
      {false, std::nullopt, false, "Adds a 5-second title with the track and date."},
      {true, 8, true, "Uses each layout\u2019s intro title, or adds a 5-second one where there is none."},
      {std::nullopt, std::nullopt, true, "Each session follows its own layout\u2019s intro title."},
  };
  const auto texts = english();
  for (const auto& c : cases) {
    StartWithIntroTitleCheckbox row(*texts, c.value, [](std::optional<bool>) {}, c.seconds, c.eachSession);
    EXPECT_EQ(row.hint()->text().toStdString(), c.hint);
    EXPECT_EQ(row.box()->text().toStdString(), "Start with intro title");
  }
}

TEST(StartWithIntroTitleCheckboxTest, MixedBoxCyclesCheckedMixedUncheckedAndReportsEachState) {
  std::vector<std::optional<bool>> changes;
  StartWithIntroTitleCheckbox row(*english(), std::nullopt, [&](std::optional<bool> v) { changes.push_back(v); },
                                  std::nullopt, true);
  EXPECT_EQ(row.box()->checkState(), Qt::PartiallyChecked);
  // Qt's own three-state box steps from mixed to checked, so this order has to come from the row.
  row.box()->click();  // mixed -> unchecked
  row.box()->click();  // unchecked -> checked
  row.box()->click();  // checked -> mixed
  EXPECT_EQ(row.box()->checkState(), Qt::PartiallyChecked);
  // One entry per click and none for the starting state; the mixed state is reported as an empty
  // optional.
  const std::vector<std::optional<bool>> expected = {false, true, std::nullopt};
  EXPECT_EQ(changes, expected);
}

TEST(StartWithIntroTitleCheckboxTest, WithoutTheMixedStateTheBoxTogglesAndAMissingValueReadsOff) {
  std::vector<std::optional<bool>> changes;
  StartWithIntroTitleCheckbox row(*english(), std::nullopt, [&](std::optional<bool> v) { changes.push_back(v); },
                                  std::nullopt, false);
  EXPECT_FALSE(row.box()->isTristate());
  EXPECT_EQ(row.box()->checkState(), Qt::Unchecked);
  row.box()->click();
  row.box()->click();
  const std::vector<std::optional<bool>> expected = {true, false};
  EXPECT_EQ(changes, expected);
}

TEST(ExportOptionCheckboxesTest, RowsWithoutACallbackAreDisabledAndKeepTheirValues) {
  const auto texts = english();
  // An empty callback is what disables a row; its value is still shown, so a disabled box can stay
  // checked.
  StartWithIntroTitleCheckbox intro(*texts, true, {}, 8, false);
  IncludeInAndOutLapsCheckbox laps(*texts, true, {});
  EXPECT_FALSE(intro.box()->isEnabled());
  EXPECT_FALSE(laps.box()->isEnabled());
  EXPECT_EQ(intro.box()->checkState(), Qt::Checked);
  EXPECT_TRUE(laps.box()->isChecked());
}

TEST(IncludeInAndOutLapsCheckboxTest, DefaultOrGivenExplanationAndChangesPassedOn) {
  const auto texts = english();
  std::vector<bool> changes;
  IncludeInAndOutLapsCheckbox plain(*texts, false, [&](bool v) { changes.push_back(v); });
  EXPECT_EQ(plain.hint()->text().toStdString(),
            "When off, the video starts at your first timed lap and ends after your last one.");
  plain.box()->click();
  plain.box()->click();
  EXPECT_EQ(changes, (std::vector<bool>{true, false}));
  // The given text replaces the default one, and it shows even though this row has no callback.
  IncludeInAndOutLapsCheckbox given(*texts, false, {}, QStringLiteral("Only applies when you export the whole video."));
  EXPECT_EQ(given.hint()->text(), QStringLiteral("Only applies when you export the whole video."));
}

}  // namespace
}  // namespace quorvane::desktop
