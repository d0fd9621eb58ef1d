/*
 * Checks where overlay layouts come from: the library stored in preferences, the built-in
 * catalogue, the default layouts and the resolver that chooses among them. The inputs are raw JSON
 * texts placed in a preferences store, an in-memory asset map or an embedded cloud, so broken and
 * outdated forms can be written by hand. Results are checked on the returned layouts and also on
 * the log records and reported errors, which tell one fallback from another. Default layouts and
 * observability are process-wide state, so the fixture resets them around each test.
 */
#include <gtest/gtest.h>

#include <map>

#include "core/features/cloud/data/cloud_value_json.h"
#include "core/features/cloud/data/embedded_cloud.h"
#include "core/features/cloud/data/embedded_document_store.h"
#include "core/features/overlay_layouts/data/built_in_video_overlay_layout_catalog_source.h"
#include "core/features/overlay_layouts/data/default_video_overlay_layout_sources.h"
#include "core/features/overlay_layouts/data/effective_video_layout_resolver.h"
#include "core/features/overlay_layouts/data/local_video_layout_repository.h"
#include "core/features/overlay_layouts/data/video_layout_json_codec.h"
#include "core/features/overlay_layouts/domain/default_video_overlay_layouts.h"
#include "core/platform/json/json_text.h"
#include "core/platform/observability/app_observability.h"
#include "tests/support/main_loop.h"
#include "tests/support/recording_observability_backend.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/temp_home.h"

namespace quorvane::overlay_layouts {
namespace {

using quorvane::testing::await;

// Tests write raw text under this key to put the repository in front of a library it did not save
// itself.
constexpr const char* kLibraryKey = "videoLayouts.library";

// Makes a small layout with one visible panel. The extra text is inserted directly after the id,
// so it must begin with a comma, as in ,"name":"dup". Name, orientation and time are left out
// unless given there, which also exercises the decoder's defaults.
std::string layoutText(std::string_view id, std::string_view extra = "") {
  return R"({"schemaVersion":1,"id":")" + std::string(id) + R"(")" + std::string(extra) +
         R"(,"widgets":[{"type":"panel","visible":true,"zIndex":0}]})";
}

class LayoutSourcesTest : public ::testing::Test {
 protected:
  // The reset comes before setBackend so that it cannot undo it. The members are initialised
  // before this body runs, so the backend already exists.
  LayoutSourcesTest() {
    AppObservability::resetForTesting();
    AppObservability::setBackend(backend);
    resetDefaultVideoOverlayLayoutsForTesting();
  }
  // Defaults installed by a test would otherwise stay in force for the next test in the same
  // process.
  ~LayoutSourcesTest() override {
    resetDefaultVideoOverlayLayoutsForTesting();
    AppObservability::resetForTesting();
  }

  std::size_t warnings(std::string_view scope, std::string_view message) {
    return logging.recordsOf(scope, message).size();
  }

  // The map is searched when a path is read, so assets may be added or replaced after the reader
  // is made. A path not in the map yields no text, which plays the part of a missing asset. The
  // reader holds a pointer to the fixture and must not outlive it.
  VideoLayoutAssetReader assetReader() {
    return [this](const std::string& path) -> std::optional<std::string> {
      auto it = assets.find(path);
      if (it == assets.end()) return std::nullopt;
      return it->second;
    };
  }

  quorvane::testing::ScopedAppLogging logging;
  std::shared_ptr<quorvane::testing::RecordingBackend> backend = std::make_shared<quorvane::testing::RecordingBackend>();
  std::shared_ptr<InMemoryPreferencesStore> preferences = std::make_shared<InMemoryPreferencesStore>();
  std::map<std::string, std::string> assets;
};

TEST_F(LayoutSourcesTest, LocalLibraryReadsOldFormsAndKeepsUnreadableTextOnce) {
  auto store = std::make_shared<SharedPreferencesVideoLayoutStore>(preferences);
  LocalVideoLayoutRepository repository(store);
  EXPECT_EQ(*await(repository.loadLibrary()), *SessionVideoLayoutLibrary::empty());

  preferences->setString(kLibraryKey, "{");
  // This compares pointers, not contents: unreadable text gives back the shared empty library.
  EXPECT_EQ(await(repository.loadLibrary()), SessionVideoLayoutLibrary::empty());
  EXPECT_EQ(warnings("video_layout_sync", "Discarded local layout library: invalid JSON."), 1u);
  // Valid JSON this time, but with a schema version that is not accepted, so it takes the second
  // path with its own message.
  preferences->setString(kLibraryKey, R"({"schemaVersion":3,"presets":[]})");
  EXPECT_EQ(await(repository.loadLibrary()), SessionVideoLayoutLibrary::empty());
  EXPECT_EQ(warnings("video_layout_sync",
                     "Discarded unreadable local layout library (schema mismatch or malformed structure)."),
            1u);

  // A save first keeps the text it replaces, once.
  std::vector<SessionVideoLayoutLibraryPtr> seen;
  auto watch = repository.watchLibrary([&](const SessionVideoLayoutLibraryPtr& library) { seen.push_back(library); });
  auto library = SessionVideoLayoutLibrary::empty()->copyWith({.updatedAt = 9});
  await(repository.saveLibrary(library));
  // The copy holds the text that was in place when the save came, character for character. The
  // second save replaces a readable library, so it leaves that copy alone.
  EXPECT_EQ(preferences->getString("videoLayouts.library.discarded"), R"({"schemaVersion":3,"presets":[]})");
  await(repository.saveLibrary(library->copyWith({.updatedAt = 10})));
  EXPECT_EQ(preferences->getString("videoLayouts.library.discarded"), R"({"schemaVersion":3,"presets":[]})");
  ASSERT_EQ(seen.size(), 2u);
  // Pointer equality again: the watcher receives the very object that was saved.
  EXPECT_EQ(seen[0], library);

  // A listener added after a save does not get it.
  std::size_t late = 0;
  auto lateWatch = repository.watchLibrary([&](const SessionVideoLayoutLibraryPtr&) { ++late; });
  EXPECT_EQ(late, 0u);

  // Version 1: the one default serves both orientations, and the next save writes version 2.
  preferences->setString(kLibraryKey, R"({"schemaVersion":1,"updatedAt":3,"activeLayoutId":"p","presets":[)" +
                                          layoutText("p") + "," + layoutText("p", R"(,"name":"dup")") + "]}");
  // Both presets in the text have the id p, and only one survives. The empty name in the text
  // saved further down shows that the first was kept, not the one named dup.
  const auto v1 = await(repository.loadLibrary());
  EXPECT_EQ(v1->landscapeLayoutId, "p");
  EXPECT_EQ(v1->portraitLayoutId, "p");
  ASSERT_EQ(v1->presets.size(), 1u);
  EXPECT_EQ(v1->defaultPresetFor(VideoOverlayLayoutOrientation::landscape), v1->presets[0]);
  // The portrait selection still names p, but looking it up yields null because the orientation
  // does not match. The selection and the preset it leads to are separate questions.
  EXPECT_EQ(v1->defaultPresetFor(VideoOverlayLayoutOrientation::portrait), nullptr);  // a landscape preset
  await(repository.saveLibrary(v1));
  // Comparing the full text fixes the key order and the defaults that are written out. The library
  // moves to version 2 while its preset stays at version 1, and the time remains 3, so saving does
  // not stamp the library.
  EXPECT_EQ(*preferences->getString(kLibraryKey),
            R"({"schemaVersion":2,"updatedAt":3,"activeLayoutId":"p","landscapeLayoutId":"p","portraitLayoutId":"p",)"
            R"("presets":[{"schemaVersion":1,"id":"p","name":"","updatedAt":0,"widgets":[{"type":"panel","visible":true,)"
            R"("zIndex":0}]}]})");
  // When a copy is given both a new value and the clear flag for the same field, the flag wins.
  EXPECT_EQ(v1->copyWith({.landscapeLayoutId = "q", .clearLandscapeLayoutId = true})->landscapeLayoutId, std::nullopt);
}

// A bad entry costs only itself. Of eight manifest entries two load; broken.json is present but
// has no widgets and is reported as undecodable, while gone.json has no asset and is reported as a
// failed load.
TEST_F(LayoutSourcesTest, CatalogKeepsTheEntriesThatLoad) {
  const std::string dir = "packages/quorvane_core/assets/data/default_layouts/";
  assets[dir + "manifest.json"] = R"({"layouts":[
    {"slug":"minimal","asset":")" + dir + R"(minimal.json","orientation":"landscape"},
    {"slug":"tall","asset":")" + dir + R"(tall.json","orientation":"Portrait"},
    {"slug":"minimal","asset":")" + dir + R"(other.json","orientation":"landscape"},
    {"slug":"broken","asset":")" + dir + R"(broken.json","orientation":"landscape"},
    {"slug":"gone","asset":")" + dir + R"(gone.json","orientation":"landscape"},
    {"slug":"vertical","asset":")" + dir + R"(vertical.json","orientation":"portrait"},
    {"slug":"escape","asset":"../secrets.json","orientation":"landscape"},
    "not an entry"]})";
  assets[dir + "minimal.json"] = layoutText("whatever");
  assets[dir + "tall.json"] = layoutText("tall");
  assets[dir + "other.json"] = layoutText("other");
  assets[dir + "broken.json"] = R"({"schemaVersion":1,"widgets":[]})";
  assets[dir + "vertical.json"] = layoutText("v");
  AssetBuiltInVideoOverlayLayoutCatalogSource source(assetReader());
  const auto layouts = await(source.load());
  ASSERT_EQ(layouts->size(), 2u);
  // The id is built from the manifest's slug; the id inside the asset, here "whatever", is not
  // used.
  EXPECT_EQ((*layouts)[0].document->id, "builtin:minimal");
  EXPECT_EQ((*layouts)[1].document->orientation, VideoOverlayLayoutOrientation::portrait);
  EXPECT_EQ(warnings("video_layouts", "Loaded built-in layout catalog: entries=2/8."), 1u);
  EXPECT_EQ(warnings("video_layouts", "Skipped malformed built-in layout manifest entry."), 2u);
  ASSERT_EQ(backend->errors.size(), 2u);
  EXPECT_EQ(backend->errors[0].reason, "builtin_layout_asset_undecodable");
  EXPECT_EQ(backend->errors[1].reason, "builtin_layout_asset_load_failed");

  // The shipped catalogue and defaults load from the application's resources.
  const auto shipped = await(AssetBuiltInVideoOverlayLayoutCatalogSource(bundledVideoLayoutAssetReader()).load());
  ASSERT_EQ(shipped->size(), 2u);
  EXPECT_EQ((*shipped)[1].id(), "builtin:vertical");
  await(installAssetDefaultVideoOverlayLayouts(bundledVideoLayoutAssetReader()));
  EXPECT_EQ(defaultVideoOverlayLayoutFor(VideoOverlayLayoutOrientation::portrait)->orientation,
            VideoOverlayLayoutOrientation::portrait);
  // Still the two errors from the hand-written manifest, so loading the shipped files reported
  // none.
  EXPECT_EQ(backend->errors.size(), 2u);
}

TEST_F(LayoutSourcesTest, DefaultsComeFromAssetsThenTheCloudAndTheResolverPicksPerOrientation) {
  assets[std::string(AssetDefaultVideoOverlayLayoutSource::kLandscapePath)] = layoutText("shipped");
  // Without widgets the portrait asset is invalid. Only that orientation falls back to the
  // built-in default; the landscape asset is still used.
  assets[std::string(AssetDefaultVideoOverlayLayoutSource::kPortraitPath)] = R"({"schemaVersion":1})";
  await(installAssetDefaultVideoOverlayLayouts(assetReader()));
  const auto landscape = defaultVideoOverlayLayoutFor(VideoOverlayLayoutOrientation::landscape);
  EXPECT_EQ(landscape->widgets.size(), 1u);
  // An installed default has the id "default" whatever its source says, which is "shipped" here
  // and "ops" for the remote one below.
  EXPECT_EQ(landscape->id, "default");
  EXPECT_EQ(warnings("video_layout_default", "Loaded default layout from asset: widgets=1."), 1u);
  EXPECT_EQ(warnings("video_layout_default", "Bundled default layout asset was invalid; using built-in default."), 1u);
  EXPECT_EQ(defaultVideoOverlayLayoutFor(VideoOverlayLayoutOrientation::portrait)->widgets,
            builtInDefaultVideoOverlayLayout()->widgets);

  // A remote default published in the embedded store replaces the asset default once signed in.
  quorvane::testing::TempHome home;
  auto embedded = cloud::EmbeddedCloud::open(home.path() / "cloud");
  embedded->setAccessRule([](const auto&, const auto&, cloud::CloudAccess) { return true; });  // the operator
  auto documents = std::make_shared<cloud::EmbeddedDocumentStore>(embedded);
  auto remote = cloud::cloudValueFromJson(*parseJsonText(
      R"({"schemaVersion":1,"id":"ops","updatedAt":"2024-06-01T10:00:00Z","widgets":[{"type":"watermark"},{"type":"panel"}]})"));
  await(documents->set("appConfig/videoOverlayDefaultLayout", *remote.asMap()));
  embedded->setSignedInUid("driver-a");
  // Replaces the open rule used for publishing, so the loader reads as an ordinary signed-in user
  // who may see published configuration and their own data.
  embedded->setAccessRule([](const std::optional<std::string>& uid, const std::vector<std::string>& segments,
                             cloud::CloudAccess access) {
    return cloud::EmbeddedCloud::readsPublishedConfiguration(uid, segments, access) || cloud::EmbeddedCloud::ownDataOnly(uid, segments, access);
  });
  // The first argument completes with true at once, so the load goes ahead. Each orientation has
  // its own source, and only the landscape document was written, which is why one override is
  // applied and the portrait default stays as it was.
  RemoteDefaultVideoOverlayLayoutStartupLoader loader(
      []() -> QCoro::Task<bool> { co_return true; },
      FirestoreDefaultVideoOverlayLayoutSource::create(documents),
      FirestoreDefaultVideoOverlayLayoutSource::create(
          documents, std::string(FirestoreDefaultVideoOverlayLayoutSource::kPortraitDocument)));
  await(loader.load());
  const auto published = defaultVideoOverlayLayoutFor(VideoOverlayLayoutOrientation::landscape);
  EXPECT_EQ(published->widgets.size(), 2u);
  EXPECT_EQ(published->id, "default");
  // The document gives its time as text, and the layout carries the same instant in milliseconds.
  EXPECT_EQ(published->updatedAt, DateTime::utc(2024, 6, 1, 10).millisecondsSinceEpoch());
  EXPECT_EQ(warnings("video_layout_default", "Applied remote default layout override: widgets=2."), 1u);
  EXPECT_EQ(warnings("video_layout_default", "No remote default layout override; using bundled default."), 1u);

  // The resolver: preset, built-in or default per orientation.
  const std::string dir = "packages/quorvane_core/assets/data/default_layouts/";
  assets[std::string(AssetBuiltInVideoOverlayLayoutCatalogSource::kManifestPath)] =
      R"({"layouts":[{"slug":"wide","asset":")" + dir + R"(wide.json","orientation":"landscape"}]})";
  assets[dir + "wide.json"] = layoutText("wide");
  EffectiveVideoLayoutResolver resolver(std::make_shared<AssetBuiltInVideoOverlayLayoutCatalogSource>(assetReader()));
  auto portraitPreset = decodeVideoLayoutDocument(*parseJsonText(layoutText("mine", R"(,"orientation":"portrait")")));
  auto library = SessionVideoLayoutLibrary::empty()->copyWith(
      {.presets = std::vector{portraitPreset}, .landscapeLayoutId = "builtin:wide", .portraitLayoutId = "mine"});
  using O = VideoOverlayLayoutOrientation;
  // The resolver hands back the preset object from the library itself, not a copy, as the pointer
  // comparison shows.
  EXPECT_EQ(await(resolver.resolve(library, O::portrait)).layout, portraitPreset);
  EXPECT_EQ(await(resolver.resolve(library, O::landscape)).layout->id, "builtin:wide");
  // Both ids exist but belong to the other orientation. A selection that does not fit is passed
  // over in favour of the default in force: the remote layout for landscape and the built-in one
  // for portrait.
  auto wrongWay = library->copyWith({.landscapeLayoutId = "mine", .portraitLayoutId = "builtin:wide"});
  EXPECT_EQ(await(resolver.resolve(wrongWay, O::landscape)).layout, published);
  EXPECT_EQ(await(resolver.resolve(wrongWay, O::portrait)).layout, defaultVideoOverlayLayoutFor(O::portrait));
}

}  // namespace
}  // namespace quorvane::overlay_layouts
