/*
 * Checks how a session's clips, its stored layout id and the layouts on offer turn into an
 * orientation, a dropdown list and one effective layout. Two builders make the inputs: one a clip
 * with a camera and perhaps a picture size, the other a layout document with a chosen id, name and
 * orientation. The first two tests run tables of cases through one function each, while the last
 * shares one catalogue, library and fallback between looking up a stored id and listing the
 * choices. No state passes from one test to another.
 */
#include "desktop/features/overlay_layouts/desktop_video_layout_choices.h"

#include <gtest/gtest.h>

#include "core/features/overlay_layouts/domain/default_video_overlay_layouts.h"
#include "desktop/features/overlay_layouts/desktop_video_layout_dropdown.h"
#include "l10n/app_localizations_lookup.h"

namespace quorvane::desktop {
namespace {

using overlay_layouts::SessionVideoLayoutDocument;
using session_video::SessionVideoSegment;
using O = VideoOverlayLayoutOrientation;

// The group id also makes up the file path, so clips of different groups get different paths.
// Without a size the format stays unset, which leaves the source id as the clip's sole hint of
// orientation.
SessionVideoSegment clip(std::string group, std::string source, std::optional<std::pair<int, int>> size = std::nullopt,
                         std::int64_t quarterTurns = 0) {
  SessionVideoSegment segment{.localPath = "/v/" + group, .sourceId = std::move(source), .groupId = group,
                              .chapterIndex = 1, .sessionStartMs = 0, .sessionEndMs = 1000};
  segment.rotationQuarterTurns = quarterTurns;
  if (size) segment.format = session_video::VideoMediaFormat{.displayWidth = size->first, .displayHeight = size->second};
  return segment;
}

// The cases fix an order of evidence: a named background clip decides over the others, a picture
// size that is not square decides over the camera, and the camera settles the rest. With no clips
// at all the answer is landscape.
TEST(DesktopVideoLayoutChoicesTest, TheFootageDecidesTheOrientation) {
  const struct {
    const char* name;
    std::vector<SessionVideoSegment> segments;
    session_video::SessionVideoComposition composition;
    O orientation;
  } cases[] = {
      {"no footage", {}, {}, O::landscape},
      {"action camera", {clip("A", "gopro")}, {}, O::landscape},
      {"phone camera", {clip("P", "phoneRear")}, {}, O::portrait},
      {"a portrait picture on an action camera", {clip("A", "gopro", std::pair{1080, 1920})}, {}, O::portrait},
      {"a phone picture turned on its side", {clip("P", "phoneRear", std::pair{1080, 1920}, 1)}, {}, O::landscape},
      {"a square picture tells nothing", {clip("P", "phoneFront", std::pair{1080, 1080})}, {}, O::portrait},
      {"a clip that names no camera does not count", {clip("P", "phoneRear"), clip("U", "")}, {}, O::portrait},
      {"a background without a picture size still names its camera",
       {clip("A", "gopro", std::pair{1920, 1080}), clip("F", "phoneFront")},
       {.backgroundClipGroupId = "F"},
       O::portrait},
      {"the background's camera counts, not the others",
       {clip("A", "gopro"), clip("P", "phoneRear")},
       {.backgroundClipGroupId = "P"},
       O::portrait},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // For example, 1080x1920 with one quarter turn is shown as 1920x1080, so the phone clip counts
    // as landscape. Unturned 1080x1080 favours neither side, so the phone camera makes it
    // portrait.
    EXPECT_EQ(desktopVideoLayoutOrientationFor(c.composition, c.segments), c.orientation);
  }
}

// The orientation is used twice, to pick the default layout that is copied and again in the copy
// itself, so the two agree.
overlay_layouts::SessionVideoLayoutDocumentPtr named(std::string id, std::string name, O orientation = O::landscape) {
  return overlay_layouts::defaultVideoOverlayLayoutFor(orientation)->copyWith(
      {.id = std::move(id), .name = std::move(name), .orientation = orientation});
}

// Later documents overwrite earlier ones with the same id but keep their slot. With presets mine
// and mineAgain, "mine" takes the third slot after standard and minimal, and the second document
// then replaces the first there.
TEST(DesktopVideoLayoutChoicesTest, DropdownEntriesAreKeyedByIdAtTheFirstPositionStandingForTheLast) {
  const auto standard = named("default", "Default");
  const auto minimal = named("builtin:minimal", "Minimal");
  const auto track = named("builtin:track", "Track");
  const auto mine = named("mine", "Mine");
  const auto mineAgain = named("mine", "Mine, saved again");
  const auto overMinimal = named("builtin:minimal", "My minimal");
  const auto foreign = named("portrait-only", "Upright", O::portrait);

  const struct {
    const char* name;
    std::vector<overlay_layouts::SessionVideoLayoutDocumentPtr> builtIns, presets;
    overlay_layouts::SessionVideoLayoutDocumentPtr layout;
    std::vector<overlay_layouts::SessionVideoLayoutDocumentPtr> entries;
  } cases[] = {
      {"in use among them", {minimal, track}, {mine}, track, {standard, minimal, track, mine}},
      {"two presets with one id", {minimal}, {mine, mineAgain}, standard, {standard, minimal, mineAgain}},
      {"a preset over a built-in id replaces it in place", {minimal, track}, {overMinimal}, standard,
       {standard, overMinimal, track}},
      {"a layout of its own comes last", {minimal}, {}, foreign, {standard, minimal, foreign}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The layout in use is added at the end when its id is not listed yet: track adds no second
    // entry, while the portrait foreign layout still appears.
    EXPECT_EQ(desktopVideoLayoutDropdownEntries(standard, c.builtIns, c.presets, c.layout), c.entries);
  }

  const auto texts = l10n::lookupAppLocalizations(l10n::LocaleTag::language("en"));
  EXPECT_EQ(desktopVideoLayoutLabel(*texts, *standard), "Default");
  EXPECT_EQ(desktopVideoLayoutLabel(*texts, *mine), "Mine");
  // A built-in id without a translated name falls back on the name stored in the document.
  EXPECT_EQ(desktopVideoLayoutLabel(*texts, *named("builtin:nobody-knows", "Own name")), "Own name");
}

TEST(DesktopVideoLayoutChoicesTest, TheSessionsLayoutIsFoundInTheCatalogueOrTheLibraryWhateverItsOrientation) {
  const auto upright = named("builtin:vertical", "Vertical", O::portrait);
  // The catalogue key is "vertical" while the document id is "builtin:vertical"; the stored
  // session id takes the prefixed form.
  const std::vector<overlay_layouts::BuiltInVideoOverlayLayout> catalog{{"vertical", O::portrait, upright}};
  const auto mine = named("mine", "Mine");
  const auto library = overlay_layouts::SessionVideoLayoutLibrary::empty()->copyWith({.presets = std::vector<overlay_layouts::SessionVideoLayoutDocumentPtr>{mine}});
  const auto fallback = named("default", "Default");
  const auto chosen = [&](std::optional<std::string> id) {
    return sessionEffectiveVideoLayout(catalog, {.layoutId = std::move(id)}, fallback, *library);
  };
  EXPECT_EQ(chosen(std::nullopt), fallback);
  EXPECT_EQ(chosen("builtin:vertical"), upright);
  EXPECT_EQ(chosen("mine"), mine);
  // An id found in neither place, prefixed or not, gives the fallback instead of an error.
  EXPECT_EQ(chosen("builtin:gone"), fallback);
  EXPECT_EQ(chosen("gone"), fallback);

  // The list of choices differs from the lookup above: the sole catalogue entry is portrait and
  // the fallback is landscape, so no built-in is offered, though its id can still be resolved.
  const auto [builtIns, presets] = sessionVideoLayoutChoices(catalog, fallback, *library);
  EXPECT_TRUE(builtIns.empty());
  EXPECT_EQ(presets, std::vector<overlay_layouts::SessionVideoLayoutDocumentPtr>{mine});
}

}  // namespace
}  // namespace quorvane::desktop
