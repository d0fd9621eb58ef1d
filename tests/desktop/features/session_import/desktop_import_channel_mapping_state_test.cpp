/*
 * Checks the mapping state that decides which file channel feeds which target: target order,
 * sources on offer, takeovers, losses, reset and log fields. Choices go through Editing, which
 * selects a target, makes the choice and records the mapping the state passes to its callback. The
 * tests then compare the state's answers, the localized summaries and the recorded mappings. Tests
 * that edit build a fresh item and state for themselves, so no decision carries over from one to
 * the next.
 */
#include "desktop/features/session_import/desktop_import_channel_mapping_state.h"

#include <gtest/gtest.h>

#include "l10n/app_localizations_lookup.h"
#include "l10n/labels/domain_labels.h"
#include "tests/desktop/features/session_import/channel_mapping_items.h"

namespace quorvane::desktop {
namespace {

using session_import::ImportCanonicalChannelRef;
using session_import::ImportChannelMapping;
using session_import::ImportChannelSourceRef;
using session_import::ImportChannelTarget;
using session_import::ImportExtraChannelRef;
using session_import::ImportWarningKind;
using T = ImportChannelTarget;

const ImportChannelSourceRef kRpmChannel = ImportCanonicalChannelRef{T::rpm};
const ImportChannelSourceRef kOilPressure = ImportExtraChannelRef{"oil_p"};

const l10n::AppLocalizations& english() {
  static const auto texts = l10n::lookupAppLocalizations(l10n::LocaleTag::language("en"));
  return *texts;
}

// A state over the item that counts the mappings it hands on.
struct Editing {
  // The callback captures this, so an Editing must stay where it was built: a copied or moved one
  // would still append to the first object's list.
  explicit Editing(session_import::SessionImportItemPtr item)
      : state(std::move(item), [this](const ImportChannelMapping& mapping) { applied.push_back(mapping); }) {}

  std::string summaryOf(T target) const {
    return l10n::importChannelSourceSummary(english(), target, state.inventory(), state.mapping());
  }
  // The state's choose() takes no target and acts on the selected one, so the selection has to
  // come first.
  void choose(T target, ImportChannelChoice choice) {
    state.select(target);
    state.choose(choice);
  }

  // Declared ahead of state because members are built in this order and destroyed in reverse, so
  // the callback has a live list for as long as state exists.
  std::vector<ImportChannelMapping> applied;
  DesktopImportChannelMappingState state;
};

TEST(DesktopImportChannelMappingStateTest, TargetsAreGroupedEngineFirstAndKeepTheirOrderWithinAGroup) {
  std::vector<std::string_view> ids;
  for (T target : DesktopImportChannelMappingState::targets()) ids.push_back(session_import::idOf(target));
  // Mass air flow and timing advance are declared after coolant but belong to the engine group.
  const std::vector<std::string_view> expected{
      "rpm", "throttle_plate", "accelerator_pedal", "brake", "engine_load", "gear", "mass_air_flow",
      "timing_advance", "heart_rate", "coolant", "oil_temperature", "intake_air_temperature",
      "ambient_air_temperature", "manifold_pressure", "boost_pressure", "barometric_pressure", "fuel_level",
      "fuel_rate", "battery_voltage", "tyre_pressure_fl", "tyre_pressure_fr", "tyre_pressure_rl",
      "tyre_pressure_rr", "tyre_temperature_fl", "tyre_temperature_fr", "tyre_temperature_rl",
      "tyre_temperature_rr"};
  // The ids are compared as a full sequence, so adding a target or moving it to another group
  // means updating the list at the exact place.
  EXPECT_EQ(ids, expected);
}

TEST(DesktopImportChannelMappingStateTest, SourcesOfATargetAreItsOwnChannelAndEveryOtherOne) {
  struct Case {
    const char* name;
    session_import::SessionImportItemPtr item;
    T target;
    bool hasOwn;
    std::vector<ImportChannelSourceRef> others;
    ImportChannelChoice choice;
  };
  const std::vector<Case> cases{
      {"only its own channel", testing::rpmOnlyItem(), T::rpm, true, {}, ImportChannelFixedChoice::automatic},
      {"no channel at all", testing::noChannelItem(), T::rpm, false, {}, ImportChannelFixedChoice::notMapped},
      {"no own channel", testing::rpmAndOilPressureItem(), T::oilTemperature, false, {kRpmChannel, kOilPressure},
       ImportChannelFixedChoice::notMapped},
      {"own and an extra", testing::rpmAndOilPressureItem(), T::rpm, true, {kOilPressure},
       ImportChannelFixedChoice::automatic},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Editing editing(c.item);
    EXPECT_EQ(editing.state.selected(), T::rpm);  // the first target starts selected
    editing.state.select(c.target);
    EXPECT_EQ(editing.state.ownChannel(c.target) != nullptr, c.hasOwn);
    std::vector<ImportChannelSourceRef> others;
    for (const auto* channel : editing.state.otherChannels(c.target)) others.push_back(channel->source);
    EXPECT_EQ(others, c.others);
    EXPECT_EQ(editing.state.choiceFor(c.target), c.choice);
    // No decision has been made yet, so a target counts as mapped exactly when the file has its
    // own channel for it.
    EXPECT_EQ(editing.state.isMapped(c.target), c.hasOwn);
    // Selecting is browsing, not a decision: it hands no mapping on.
    EXPECT_TRUE(editing.applied.empty());
  }
}

TEST(DesktopImportChannelMappingStateTest, BindingAnotherTargetsChannelTakesItFromThatTarget) {
  Editing editing(testing::rpmAndOilPressureItem());
  EXPECT_EQ(editing.summaryOf(T::rpm), "Auto \u00B7 Engine Speed");

  // Gear takes the file's rpm channel. Rpm then reads notMapped, not automatic, because its own
  // channel now feeds gear; one source feeds at most one target.
  editing.choose(T::gear, kRpmChannel);
  EXPECT_EQ(editing.state.choiceFor(T::gear), ImportChannelChoice(kRpmChannel));
  EXPECT_EQ(editing.summaryOf(T::gear), "Engine RPM");
  EXPECT_EQ(editing.state.choiceFor(T::rpm), ImportChannelChoice(ImportChannelFixedChoice::notMapped));
  EXPECT_EQ(editing.summaryOf(T::rpm), "Not mapped");

  // Giving rpm its own channel back leaves gear with nothing rather than sharing the channel.
  editing.choose(T::rpm, ImportChannelFixedChoice::automatic);
  EXPECT_EQ(editing.summaryOf(T::rpm), "Auto \u00B7 Engine Speed");
  EXPECT_EQ(editing.summaryOf(T::gear), "Not mapped");

  // The same exclusivity for an extra channel: oil_p goes to oil temperature, then heart rate
  // takes it and oil temperature is left empty.
  editing.choose(T::oilTemperature, kOilPressure);
  EXPECT_EQ(editing.summaryOf(T::oilTemperature), "oil_p");
  editing.choose(T::heartRate, kOilPressure);
  EXPECT_EQ(editing.summaryOf(T::heartRate), "oil_p");
  EXPECT_EQ(editing.summaryOf(T::oilTemperature), "Not mapped");

  // Gear, rpm, oil temperature and heart rate make four choices. Releasing the previous holder is
  // part of the same mapping and triggers no extra callback.
  ASSERT_EQ(editing.applied.size(), 4u);  // one mapping per choice, each the state's own
  EXPECT_EQ(editing.applied.back(), editing.state.mapping());
}

TEST(DesktopImportChannelMappingStateTest, RejectedReadingsAreCountedPerTargetWithTheirWarningText) {
  struct Case {
    T target;
    std::int64_t rejected;
    const char* tooltip;
  };
  // The same oil_p readings are judged by the range of the target they feed: 3 fall outside for
  // oil temperature, 1 for heart rate and none for fuel rate.
  const std::vector<Case> cases{
      {T::oilTemperature, 3, "3 readings outside the plausible range for their channel were skipped."},
      {T::heartRate, 1, "1 reading outside the plausible range for its channel was skipped."},
      {T::fuelRate, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(session_import::idOf(c.target));
    Editing editing(testing::rpmAndOilPressureItem());
    editing.choose(c.target, kOilPressure);
    EXPECT_EQ(editing.state.rejectedFor(c.target), c.rejected);
    EXPECT_EQ(editing.state.rejected().size(), c.rejected > 0 ? 1u : 0u);
    if (c.tooltip == nullptr) {
      EXPECT_TRUE(editing.state.losses().empty());
      EXPECT_TRUE(editing.state.canReset());  // a decision without a loss is still a decision
      continue;
    }
    ASSERT_EQ(editing.state.losses().size(), 1u);
    EXPECT_EQ(editing.state.losses()[0].kind, ImportWarningKind::mappedValuesOutOfRange);
    // The warning is built here from the expected count, which also covers the wording: 1 gives
    // the singular sentence, 3 the plural one.
    EXPECT_EQ(l10n::importWarningText(english(), {ImportWarningKind::mappedValuesOutOfRange, c.rejected, {}}),
              c.tooltip);
  }
}

TEST(DesktopImportChannelMappingStateTest, ResetToAutoIsOnlyPossibleWithDecisionsAndClearsTheLosses) {
  Editing editing(testing::rpmAndOilPressureItem());
  EXPECT_FALSE(editing.state.canReset());
  EXPECT_TRUE(editing.state.losses().empty());

  editing.choose(T::oilTemperature, kOilPressure);
  editing.choose(T::rpm, ImportChannelFixedChoice::notMapped);
  EXPECT_TRUE(editing.state.canReset());
  EXPECT_FALSE(editing.state.losses().empty());

  editing.state.reset();
  EXPECT_FALSE(editing.state.canReset());
  EXPECT_TRUE(editing.state.losses().empty());
  EXPECT_TRUE(editing.state.rejected().empty());
  // Two choices plus the reset, which is passed on as an empty mapping like any other change.
  ASSERT_EQ(editing.applied.size(), 3u);
  EXPECT_TRUE(editing.applied.back().isEmpty());
  EXPECT_EQ(editing.summaryOf(T::rpm), "Auto \u00B7 Engine Speed");
}

TEST(DesktopImportChannelMappingStateTest, PushingAnOwnChannelOffAFullFileDropsOneExtraChannel) {
  Editing editing(testing::fullOfExtraChannelsItem());
  EXPECT_TRUE(editing.state.losses().empty());
  // With rpm unmapped, its own channel no longer feeds a target and has to be kept as an extra
  // one. The file already holds as many extras as fit, so one is dropped.
  editing.choose(T::rpm, ImportChannelFixedChoice::notMapped);
  ASSERT_EQ(editing.state.losses().size(), 1u);
  EXPECT_EQ(editing.state.losses()[0].kind, ImportWarningKind::extraChannelsDropped);
  EXPECT_EQ(editing.state.losses()[0].count, 1);
  EXPECT_EQ(l10n::importWarningText(english(), editing.state.losses()[0]),
            "1 extra channel in the file was not imported.");
}

TEST(DesktopImportChannelMappingStateTest, LogFieldsCountDecisionsAndBothLossesAndAreZeroWithoutChanges) {
  // A missing key yields a marker text, so the comparison fails with a readable value instead of
  // dereferencing null.
  auto fields = [](const LogFields& all, const char* key) {
    const LogValue* value = all.find(key);
    return value != nullptr ? value->toText() : std::string("<missing>");
  };
  Editing untouched(testing::rpmAndOilPressureItem());
  const LogFields closedUntouched = untouched.state.closedLogFields();
  EXPECT_EQ(fields(closedUntouched, "source"), "racechrono");
  EXPECT_EQ(fields(closedUntouched, "decisions"), "0");
  EXPECT_EQ(fields(closedUntouched, "outOfRangeReadings"), "0");
  EXPECT_EQ(fields(closedUntouched, "droppedExtraChannels"), "0");
  EXPECT_EQ(fields(untouched.state.openedLogFields(), "channels"), "2");

  Editing changed(testing::fullOfExtraChannelsItem());
  changed.choose(T::rpm, ImportChannelFixedChoice::notMapped);
  changed.choose(T::gear, ImportChannelSourceRef(ImportExtraChannelRef{"aux_0"}));
  const LogFields closed = changed.state.closedLogFields();
  EXPECT_EQ(fields(closed, "decisions"), "2");
  EXPECT_EQ(fields(closed, "outOfRangeReadings"), "0");  // gear takes any finite reading
  EXPECT_EQ(fields(closed, "droppedExtraChannels"), "0");  // aux_0 now feeds gear, so rpm's channel fits in
}

TEST(DesktopImportChannelMappingStateTest, StartsFromTheItemsCurrentMapping) {
  auto item = testing::rpmAndOilPressureItem();
  // The mapping must be on the item before Editing is built. It is a shared const object, so it is
  // replaced as a whole rather than changed in place.
  item->channelMapping = std::make_shared<const ImportChannelMapping>(
      ImportChannelMapping().withExclusiveAssignment(T::oilTemperature, kOilPressure));
  Editing editing(item);
  EXPECT_EQ(editing.state.choiceFor(T::oilTemperature), ImportChannelChoice(kOilPressure));
  EXPECT_TRUE(editing.state.canReset());
  EXPECT_EQ(editing.state.rejectedFor(T::oilTemperature), 3);  // the losses are measured at once
  // Loading an existing mapping is no change, so it is not handed back.
  EXPECT_TRUE(editing.applied.empty());
}

}  // namespace
}  // namespace quorvane::desktop
