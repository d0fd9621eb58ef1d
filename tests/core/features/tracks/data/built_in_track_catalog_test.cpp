/*
 * Reads the catalogue that ships with the program and checks the rules its data must keep, first
 * through AssetTrackCatalog and then as raw JSON. The tracks are grouped by venue id, because the
 * default layout rule applies per venue. A change to the shipped file that breaks one of these
 * rules fails here.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <map>
#include <set>

#include "core/features/tracks/data/asset_track_catalog.h"
#include "core/features/tracks/data/track_catalog_cache_metadata.h"
#include "core/platform/json/json_text.h"

namespace quorvane {
namespace {

TEST(BuiltInTrackCatalogTest, TheShippedCatalogueIsReadableAndEveryLayoutHasALine) {
  const auto tracks = AssetTrackCatalog().readTracks();
  ASSERT_GE(tracks.size(), 5u);
  std::map<std::string, std::vector<TestTrackPtr>> venues;
  for (const auto& track : tracks) {
    // Layouts are appended in reading order, which the check for the default coming first depends
    // on.
    venues[track->id].push_back(track);
    // An ASSERT, because the next line dereferences the start line.
    ASSERT_TRUE(track->startFinishLine.has_value()) << track->selectionId();
    const auto& line = *track->startFinishLine;
    EXPECT_GE(line.widthMetres, 20) << track->selectionId();
    EXPECT_LE(line.widthMetres, 30) << track->selectionId();
    EXPECT_GE(line.bearingDegrees, 0) << track->selectionId();
    EXPECT_LT(line.bearingDegrees, 360) << track->selectionId();
    EXPECT_TRUE(track->cornerReference == nullptr) << track->selectionId();
  }
  // Every venue has exactly one default layout, and it comes first.
  bool sharedLine = false;
  for (const auto& [venue, layouts] : venues) {
    EXPECT_TRUE(layouts.front()->isDefault) << venue;
    EXPECT_EQ(std::count_if(layouts.begin(), layouts.end(), [](const auto& t) { return t->isDefault; }), 1) << venue;
    // Layouts of a venue may share one start line. At least one venue must have its first two
    // layouts do so; it is not demanded of each venue.
    if (layouts.size() > 1) sharedLine |= layouts[0]->startFinishLine == layouts[1]->startFinishLine;
  }
  EXPECT_TRUE(sharedLine);

  QFile file(AssetTrackCatalog::kBuiltInPath);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const auto root = parseJsonText(file.readAll().toStdString());
  ASSERT_TRUE(root.has_value());
  // The version constants are compiled in separately from the file, so raising a number in one
  // place means raising it in the other.
  EXPECT_EQ(root->at("catalogVersion"), kBuiltInTrackCatalogVersion);
  EXPECT_EQ(root->at("schemaVersion"), kTrackCatalogSchemaVersion);
}

}  // namespace
}  // namespace quorvane
