/*
 * Fills the in-memory catalogue from parsed text and checks how it answers lookups and announces
 * replacements. The text goes through trackCatalogFromText, and replaceTracks swaps the records in
 * as a whole. Lookups then run both on the catalogue itself and through its TrackLayoutCatalog
 * interface, which yields plain ids and names.
 */
#include "core/features/tracks/data/runtime_track_catalog.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "core/features/tracks/data/track_catalog_text.h"

namespace quorvane {
namespace {

// Venue "ring": its default "full" first, then "club", then a second "club" record; venue "kart"
// with a placeholder layout.
const char* kCatalog = R"({"tracks":[
  {"id":"ring","name":"Ring","layouts":[
    {"id":"club","name":"Club"},
    {"id":"full","name":"Full","isDefault":true},
    {"id":"club","name":"Club again"}]},
  {"id":"kart","name":"Kart","layouts":[{"id":"default-layout","name":"Default Layout"}]}]})";

// Turns a null record into "none", so a failed lookup can sit in the same table as display names.
std::string nameOf(const TestTrackPtr& track) { return track ? track->displayName() : "none"; }

// The lenient lookup falls back to the venue's default: "national" gives "Ring · Full", while the
// exact lookup gives null. For the repeated id "club" the first record wins, so "Club again" does
// not appear. An unknown venue has no default to fall back to.
TEST(RuntimeTrackCatalogTest, LookupsByVenueAndLayout) {
  RuntimeTrackCatalog catalog;
  catalog.replaceTracks(trackCatalogFromText(kCatalog).tracks);
  struct Case {
    const char* venue;
    std::optional<std::string> layout;
    const char* forLayout;
    const char* exact;
  };
  const Case cases[] = {
      {"ring", std::nullopt, "Ring · Full", "none"},
      {"ring", "", "Ring · Full", "Ring · Full"},  // exact with "" is looked up as given: nothing
      {"ring", "club", "Ring · Club", "Ring · Club"},
      {"ring", "national", "Ring · Full", "none"},
      {"kart", "default-layout", "Kart", "Kart"},
      {"unknown", "club", "none", "none"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nameOf(catalog.trackRecordForLayout(c.venue, c.layout)), c.forLayout) << c.venue;
    if (c.layout && !c.layout->empty()) {
      EXPECT_EQ(nameOf(catalog.trackRecordForExactLayout(c.venue, *c.layout)), c.exact) << c.venue << "/" << *c.layout;
    }
  }
  EXPECT_EQ(nameOf(catalog.trackRecordForId("ring")), "Ring · Full");

  // The session model's view of the same records.
  const TrackLayoutCatalog& layouts = catalog;
  EXPECT_EQ(layouts.trackForLayout("ring", std::nullopt),
            (CatalogTrackLayout{"ring", "Ring", "full", std::string("Full")}));
  // The placeholder layout keeps its id but has no name in this view, matching the display name
  // "Kart" without a layout part.
  EXPECT_EQ(layouts.trackForExactLayout("kart", "default-layout"),
            (CatalogTrackLayout{"kart", "Kart", "default-layout", std::nullopt}));
  EXPECT_EQ(layouts.trackForExactLayout("ring", "national"), std::nullopt);
}

TEST(RuntimeTrackCatalogTest, EachReplacementRaisesTheRevisionAndSignalsOnce) {
  RuntimeTrackCatalog catalog;
  QSignalSpy changes(&catalog, &RuntimeTrackCatalog::changes);
  EXPECT_TRUE(catalog.tracks().empty());
  const auto before = catalog.revision();
  catalog.replaceTracks(trackCatalogFromText(kCatalog).tracks);
  // Replacing with an empty list counts like a filled one: the revision rises by two in total and
  // the old records can no longer be found.
  catalog.replaceTracks({});
  EXPECT_EQ(catalog.revision(), before + 2);
  EXPECT_EQ(changes.count(), 2);
  EXPECT_EQ(catalog.trackRecordForExactLayout("ring", "club"), nullptr);
}

}  // namespace
}  // namespace quorvane
