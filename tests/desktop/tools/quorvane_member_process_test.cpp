/*
 * Runs the quorvane-member and quorvane-import tools on a temporary data folder, then checks exit
 * codes, output and what reached the folder's cloud. One synthetic drive on one synthetic circuit
 * supplies both the recordings and the track descriptions, so expected laps come from the
 * generator and not from typed-in numbers. Tools run first; the tests then open the same folder in
 * this process with the application's own stores, controller or refresher and read back what the
 * tools wrote. The refusal tests compare the cloud's files before and after a command, or require
 * that none exist.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <filesystem>
#include <fstream>
#include <map>

#include "core/features/cloud/data/cloud_value_json.h"
#include "core/features/cloud/data/embedded_object_storage.h"
#include "core/features/session/data/db/session_database.h"
#include "core/features/session/data/file_session_recording_repository.h"
#include "core/features/session/data/sqlite_session_recording_repository.h"
#include "core/features/session_import/data/session_import_file_source.h"
#include "core/features/session_import/presentation/session_import_controller.h"
#include "core/features/settings/data/cloud_unit_preferences.h"
#include "core/features/tracks/data/cloud_custom_tracks.h"
#include "core/features/tracks/data/object_storage_track_catalog_client.h"
#include "core/features/tracks/data/track_catalog_json.h"
#include "core/features/tracks/data/track_catalog_refresher.h"
#include "core/platform/json/json_text.h"
#include "core/platform/preferences/preferences_store.h"
#include "desktop/platform/local_member_cloud.h"
#include "desktop/platform/single_instance_lock.h"
#include "tests/core/features/session_import/data/memory_imported_session_sink.h"
#include "tests/support/main_loop.h"
#include "tests/support/synthetic_logger_file.h"
#include "tests/support/synthetic_track.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_files.h"
#include "tests/desktop/tools/tool_fixtures.h"

namespace quorvane::desktop {
namespace {

namespace fs = std::filesystem;
using quorvane::testing::await;

// Built on the first call and shared from then on. The drive, the track JSON and the catalogue
// JSON must all come from this one object, or the laps would not match the lines they are timed
// against.
const quorvane::testing::SyntheticTrack& circuit() {
  static const auto track = quorvane::testing::SyntheticTrack::circuit();
  return track;
}

const quorvane::testing::SyntheticSession& drive() {
  // At 10 Hz the samples lie 100 ms apart, so a crossing usually falls between two of them. The
  // lap check further down allows 5 ms, which times snapped to the nearest sample could miss.
  static const auto session = quorvane::testing::generateSyntheticSession(circuit(), {.rateHz = 10});
  return session;
}

Json lineJson(double latitude, double longitude, double bearing, double width) {
  // A brace list made up of pairs that each begin with a string becomes a JSON object, so "center"
  // is a nested object here.
  return {{"center", {{"lat", latitude}, {"lng", longitude}}}, {"bearingDegrees", bearing}, {"widthMetres", width}};
}

// The synthetic circuit as a member would describe it: its start/finish line and its two sector lines.
Json circuitTrackJson() {
  const auto line = circuit().startFinishLine();
  // Starting from an explicit array keeps "segments" as [] for a circuit without sector lines; a
  // default-constructed Json would be null.
  Json segments = Json::array();
  const auto sectors = circuit().sectorLines();
  for (std::size_t i = 0; i < sectors.size(); ++i) {
    // Ids and indexes count from 1 while the array counts from 0: the element at i = 1 gets id
    // "s2" and sectorIndex 2. The refusal test relies on this when it damages segments[1] and
    // expects "s2" in the message.
    segments.push_back({{"id", "s" + std::to_string(i + 1)},
                        {"sectorIndex", static_cast<int>(i + 1)},
                        {"splitLine", lineJson(sectors[i].latitude, sectors[i].longitude, sectors[i].bearingDegrees,
                                               sectors[i].widthMetres)}});
  }
  // The id is what the add, list and remove checks look for, and the two names give the label
  // "Home Ring · Full".
  return {{"id", "home-ring"},
          {"name", "Home Ring"},
          {"layoutId", "full"},
          {"layoutName", "Full"},
          {"startFinishLine", lineJson(line.latitude, line.longitude, line.bearingDegrees, line.widthMetres)},
          {"segments", segments}};
}

Json catalogueJson(std::int64_t version) {
  const auto line = circuit().startFinishLine();
  // The extra pair of braces around the venue, and again around the layout, makes each a
  // one-element array, which is why callers reach the venue as ["tracks"][0]. The version is a
  // parameter because publishing depends on it: 40 is accepted and 38 is refused.
  return {{"catalogVersion", version},
          {"schemaVersion", 1},
          {"tracks",
           {{{"id", "published-ring"},
             {"name", "Published Ring"},
             {"layouts",
              {{{"id", "full"},
                {"name", "Full"},
                {"isDefault", true},
                {"startFinishLine", lineJson(line.latitude, line.longitude, line.bearingDegrees, line.widthMetres)}}}}}}}};
}

// Timed laps against the generator's crossings of the start/finish line.
void expectLapsOfTheDrive(const std::vector<SessionLapSummary>& laps) {
  const auto crossings = drive().startFinishCrossingsMs();
  std::vector<std::int64_t> timed;
  // Laps of any other type are skipped, because the stretches before the first crossing and after
  // the last are not bounded by the line at both ends.
  for (const auto& lap : laps) {
    if (lap.type == SessionLapType::timed) timed.push_back(lap.durationMs);
  }
  // N crossings bound N - 1 timed laps, so 4 crossings need 3 laps. Adding 1 on the left avoids an
  // unsigned wrap-around if there are no crossings. A mismatch has to stop here since the loop
  // reads crossings[k + 1]; ASSERT_EQ leaves this helper but not the test that called it.
  ASSERT_EQ(timed.size() + 1, crossings.size());
  for (std::size_t k = 0; k < timed.size(); ++k) {
    EXPECT_NEAR(static_cast<double>(timed[k]), crossings[k + 1] - crossings[k], 5.0) << "lap " << k + 1;
  }
}

// Every file of the data folder's cloud, by relative path.
std::map<std::string, std::string> cloudFiles(const fs::path& dataFolder) {
  std::map<std::string, std::string> files;
  const fs::path folder = cloud::EmbeddedCloud::folderFor(dataFolder);
  // A cloud that was never created yields an empty map instead of the exception the directory
  // iterator would throw, so "no cloud" can be tested with empty().
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      // Whole contents are kept, so a file rewritten at the same size still shows up as a
      // difference. Keys are relative to the cloud folder, and directories without files leave no
      // entry.
      files[fs::relative(entry.path(), folder).string()] = quorvane::testing::readFileText(entry.path());
    }
  }
  return files;
}

// GoogleTest builds a new fixture object for each test, so no test sees tracks, settings or
// sessions left by another. Input files go to a separate temporary home, which keeps them out of
// the data folder the tools work on.
class QuorvaneMemberProcessTest : public ::testing::Test {
 protected:
  ToolRun run(const char* program, const QStringList& arguments) {
    // Passing the same folder on each run is what lets one command see what the previous one
    // wrote.
    return runTool(QString::fromUtf8(program), arguments, dataFolder);
  }
  ToolRun member(const QStringList& arguments) { return run("quorvane-member", arguments); }
  QString file(const std::string& name, const std::string& text) {
    const auto path = inputs.path() / name;
    quorvane::testing::writeFileText(path, text);
    return QString::fromStdString(path.string());
  }
  // The same cloud and member as the tools, opened here as the application would.
  LocalMemberCloud memberCloud() {
    auto opened = LocalMemberCloud::open(dataFolder);
    EXPECT_TRUE(opened.has_value());
    return std::move(*opened);
  }

  quorvane::testing::TempHome home;
  quorvane::testing::TempHome inputs;
  // Initialised from home, so it must stay declared after it: members are constructed in
  // declaration order.
  fs::path dataFolder = home.path() / "data";
};

TEST_F(QuorvaneMemberProcessTest, AddedCustomTrackMakesARecordingOnItImportable) {
  const QString csv = file("home_ring.csv", quorvane::testing::raceChronoCsvOf(drive()));
  // Run without --import, so this reports on the file; the single stored session expected near the
  // end belongs to the later run that passes --import.
  const ToolRun before = run("quorvane-import", {csv});
  EXPECT_NE(before.out.find("track: none"), std::string::npos) << before.out;  // not a catalogue circuit
  // ... and the line says how to give it one.
  EXPECT_NE(before.out.find("--track venue/layout"), std::string::npos) << before.out;
  EXPECT_NE(before.out.find("quorvane-member tracks add"), std::string::npos) << before.out;

  // The track is wrapped in a one-element array here, while the refusal test adds a bare object,
  // so both accepted shapes are exercised.
  const ToolRun added = member({QStringLiteral("tracks"), QStringLiteral("add"),
                                file("home_ring.json", jsonCompactText(Json::array({circuitTrackJson()})))});
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(added.out, "added: home-ring\n");
  const ToolRun listed = member({QStringLiteral("tracks"), QStringLiteral("list")});
  EXPECT_NE(listed.out.find("home-ring\tHome Ring \u00B7 Full\tstart/finish line\t2 sector lines"), std::string::npos)
      << listed.out;

  // Through the import controller, over the tracks the application loads.
  auto cloud = memberCloud();
  // The store shares the opened cloud's documents, and the callback holds its own copy of the uid.
  // Both stay in use until the last line of the test, after another process has changed the same
  // folder.
  auto custom = std::make_shared<CloudCustomTracks>(std::make_shared<FirestoreCustomTrackCloudStore>(cloud.cloud.documents),
                                                    [uid = cloud.uid]() -> std::optional<std::string> { return uid; });
  auto sink = std::make_shared<session_import::testing::MemoryImportedSessionSink>();
  session_import::SessionImportControllerDeps deps;
  // Takes the place of a file dialog by returning the CSV's bytes. A coroutine lambda reads its
  // captures from the closure object, so that object must outlive the task; moving deps into the
  // controller before the first call ensures it.
  deps.pick = [csv]() -> QCoro::Task<std::optional<std::vector<session_import::PickedImportBytes>>> {
    co_return std::vector<session_import::PickedImportBytes>{session_import::readImportFile(csv.toStdString())};
  };
  deps.loadTracks = [custom] { return loadImportTracks(custom); };
  deps.loadCars = []() -> QCoro::Task<std::vector<settings::TrackCar>> { co_return {}; };
  deps.sink = sink;
  // A fixed time keeps the import independent of the day the test runs.
  deps.clock = [] { return DateTime::utc(2026, 5, 1, 10, 0, 0); };
  // The controller takes deps over, so the test keeps its own pointer to the sink to inspect what
  // was saved.
  session_import::SessionImportController controller(std::move(deps));
  await(controller.pickAndAnalyze());
  ASSERT_EQ(controller.items().size(), 1u);
  ASSERT_TRUE(controller.items()[0]->track);
  EXPECT_EQ(controller.items()[0]->track->displayName(), "Home Ring \u00B7 Full");
  await(controller.importAll());
  ASSERT_EQ(sink->saved.size(), 1u);
  expectLapsOfTheDrive(sink->saved[0].laps);
  // Previews may still be running when importAll() completes, so the main loop is turned until
  // they finish.
  ASSERT_TRUE(quorvane::testing::runLoopUntil([&] { return !controller.previewsRunning(); }));

  // Through the command line, into the data folder's sessions.
  const ToolRun imported = run("quorvane-import", {QStringLiteral("--import"), csv});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_NE(imported.out.find("track: Home Ring \u00B7 Full"), std::string::npos) << imported.out;
  EXPECT_NE(imported.out.find("imported: 1"), std::string::npos) << imported.out;
  auto database = session::SessionDatabase::open(dataFolder / "sessions.db");
  auto files = std::make_shared<session::FileSessionRecordingRepository>(dataFolder);
  auto library = await(session::SqliteSessionRecordingRepository::open(database, files,
                                                                       std::make_shared<InMemoryPreferencesStore>()));
  const auto stored = await(library->loadSessions());
  ASSERT_EQ(stored.size(), 1u);
  expectLapsOfTheDrive(stored[0].laps);
  await(database->close());

  // Removed, it is gone for the application too.
  EXPECT_EQ(member({QStringLiteral("tracks"), QStringLiteral("remove"), QStringLiteral("home-ring")}).status, 0);
  EXPECT_TRUE(await(custom->loadTracks()).empty());
}

TEST_F(QuorvaneMemberProcessTest, UnitsAndCarsReachTheApplicationsPreferences) {
  // The car goes in before the units, so the later units commands have a garage they could
  // overwrite.
  const ToolRun car = member({QStringLiteral("cars"), QStringLiteral("add"), QStringLiteral("--name"),
                              QStringLiteral("Club kart"), QStringLiteral("--max-rpm"), QStringLiteral("14500"),
                              QStringLiteral("--gears"), QStringLiteral("1"), QStringLiteral("--type"),
                              QStringLiteral("kart")});
  ASSERT_EQ(car.status, 0) << car.err;
  ASSERT_EQ(member({QStringLiteral("units"), QStringLiteral("--speed"), QStringLiteral("kph"),
                    QStringLiteral("--pressure"), QStringLiteral("bar")})
                .status,
            0);
  // A second units call changes only what it names.
  ASSERT_EQ(member({QStringLiteral("units"), QStringLiteral("--temperature"), QStringLiteral("fahrenheit")}).status, 0);

  auto cloud = memberCloud();
  auto store = std::make_shared<settings::FirestoreSettingsCloudStore>(cloud.cloud.documents);
  settings::CloudUnitPreferences preferences(store, [uid = cloud.uid]() -> std::optional<std::string> { return uid; });
  const SpeedUnit speed = await(preferences.loadSpeedUnit());
  EXPECT_EQ(speed, SpeedUnit::kph);
  // The number comes out unchanged and without decimals: 100.0 is printed as "100 kph".
  EXPECT_EQ(formatSpeedWithUnit(speed, 100.0), "100 kph");
  EXPECT_EQ(await(preferences.loadPressureUnit()), PressureUnit::bar);
  EXPECT_EQ(await(preferences.loadTemperatureUnit()), TemperatureUnit::fahrenheit);
  const auto garage = await(preferences.loadGarageCars());
  ASSERT_EQ(garage.size(), 1u);  // the units writes kept the garage
  EXPECT_EQ(garage[0].name, "Club kart");
  EXPECT_EQ(garage[0].maxRpm, 14500);
  EXPECT_EQ(garage[0].forwardGearCount, 1);
  EXPECT_EQ(garage[0].vehicleType, VehicleType::kart);
  // The command line gave no id, so the tool chose one; the expected output is built from the id
  // found in the store.
  EXPECT_EQ(car.out, "added: " + garage[0].id + "\n");

  // Looks at the stored document directly. No option passed to the tool mentions these two
  // profiles, so their presence shows that the tool fills them in itself.
  const auto document = await(cloud.cloud.documents->get(settings::FirestoreSettingsCloudStore::documentPath(cloud.uid)));
  const Json cars = cloud::cloudValueToJson(*document.data.find("cars"));
  EXPECT_TRUE(cars[0].contains("syntheticGearProfile"));
  EXPECT_TRUE(cars[0].contains("coastProfile"));

  EXPECT_EQ(member({QStringLiteral("cars"), QStringLiteral("remove"), QString::fromStdString(garage[0].id)}).status, 0);
  // This object has already loaded the garage once, and the removal took place in another process,
  // so its earlier answer is dropped before asking again.
  preferences.invalidate();
  EXPECT_TRUE(await(preferences.loadGarageCars()).empty());
}

TEST_F(QuorvaneMemberProcessTest, PublishedCatalogueIsReadByTheRefresh) {
  const ToolRun published =
      member({QStringLiteral("catalogue"), QStringLiteral("publish"), file("catalogue.json", catalogueJson(40).dump())});
  ASSERT_EQ(published.status, 0) << published.err;
  EXPECT_EQ(published.out, "published catalogue version 40\n");

  auto cloud = memberCloud();
  // The cache and the preferences start empty, with no trace of an earlier refresh, so the refresh
  // counts as due and has to fetch version 40 from the cloud the tool published to.
  auto cache = std::make_shared<TrackCatalogCacheStore>(inputs.path() / "track_catalog");
  TrackCatalogRefresher refresher(
      cache,
      std::make_shared<ObjectStorageTrackCatalogClient>(
          std::make_shared<cloud::EmbeddedObjectStorage>(cloud.cloud.embedded, cloud::EmbeddedObjectStorage::Access::backend)),
      std::make_shared<InMemoryPreferencesStore>());
  const auto result = await(refresher.refreshResultIfDue());
  EXPECT_EQ(result.status, TrackCatalogRefreshStatus::updated);
  EXPECT_EQ(result.catalogVersion, 40);
}

TEST_F(QuorvaneMemberProcessTest, RunsBesideTheApplicationWithoutItsLock) {
  SingleInstanceLock::Holder application;
  // A non-null result means this process now holds the lock. The holder lives to the end of the
  // test, so the tool runs while the lock is taken and must still succeed.
  ASSERT_NE(application.tryAcquire(dataFolder), nullptr);
  const ToolRun units = member({QStringLiteral("units"), QStringLiteral("--speed"), QStringLiteral("mph")});
  EXPECT_EQ(units.status, 0) << units.err;
}

TEST_F(QuorvaneMemberProcessTest, BadInputIsRefusedByNameAndWritesNothing) {
  // A store with something in it, so that "nothing written" is a real comparison.
  ASSERT_EQ(member({QStringLiteral("tracks"), QStringLiteral("add"),
                    file("good.json", jsonCompactText(circuitTrackJson()))})
                .status,
            0);
  // Each document below is a valid one with a single thing damaged, so the expected message can be
  // tied to that one change.
  Json noLine = circuitTrackJson();
  noLine.erase("startFinishLine");
  Json lineWithoutBearing = circuitTrackJson();
  lineWithoutBearing["startFinishLine"].erase("bearingDegrees");
  Json farSector = circuitTrackJson();
  // Index 1 is the sector with id "s2", and 200 lies beyond the 180 degree limit; both appear in
  // the expected message.
  farSector["segments"][1]["splitLine"]["center"]["lng"] = 200.0;
  Json wrongLayoutType = circuitTrackJson();
  wrongLayoutType["layoutId"] = 7;
  Json noVenue = catalogueJson(40);
  // The venue keeps its id and name, yet the expected refusal says no venue is readable: with this
  // status it does not count as one. A missing id is a separate case with a message of its own.
  noVenue["tracks"][0]["status"] = "retired";
  Json venueWithoutId = catalogueJson(40);
  venueWithoutId["tracks"][0].erase("id");
  // 16,777,217 bytes, one more than 16 MB. The content is blank and so not JSON either, which
  // means the size message can appear only if size is judged before parsing.
  const std::string big(16 * 1024 * 1024 + 1, ' ');

  struct Case {
    const char* name;
    QStringList arguments;
    const char* message;
  };
  const QString tracksAdd[] = {QStringLiteral("tracks"), QStringLiteral("add")};
  const QString publish[] = {QStringLiteral("catalogue"), QStringLiteral("publish")};
  // Building this table also writes the input files. Messages are matched as fragments, and their
  // prefix follows the shape of the file: "track" for a bare object, "tracks[0]" for an array. The
  // last case shows that an equal version is not enough, since 38 is refused against a built-in
  // 38.
  const std::vector<Case> cases{
      {"malformed JSON", {tracksAdd[0], tracksAdd[1], file("bad.json", "{\"id\": \"x\",")},
       "the file is not JSON"},
      {"no start/finish line", {tracksAdd[0], tracksAdd[1], file("a.json", noLine.dump())},
       "track.startFinishLine: a start/finish line is required"},
      {"a line without its bearing", {tracksAdd[0], tracksAdd[1], file("b.json", lineWithoutBearing.dump())},
       "track.startFinishLine: "},
      {"a sector line off the globe", {tracksAdd[0], tracksAdd[1], file("c.json", Json::array({farSector}).dump())},
       "tracks[0].segments[\"s2\"].splitLine.longitude: 200 is outside -180 to 180"},
      {"a layout id of the wrong type", {tracksAdd[0], tracksAdd[1], file("d.json", wrongLayoutType.dump())},
       "track: custom track \"layoutId\" must be text or null"},
      {"a file over 16 MB", {tracksAdd[0], tracksAdd[1], file("big.json", big)}, "the file is larger than 16 MB"},
      {"unknown unit", {QStringLiteral("units"), QStringLiteral("--speed"), QStringLiteral("knots")},
       "--speed: unknown unit \"knots\""},
      {"gears out of range", {QStringLiteral("cars"), QStringLiteral("add"), QStringLiteral("--name"),
        QStringLiteral("x"), QStringLiteral("--max-rpm"), QStringLiteral("8000"), QStringLiteral("--gears"),
        QStringLiteral("12")}, "--gears: \"12\" is not a whole number from 1 to 10"},
      {"catalogue without a readable venue", {publish[0], publish[1], file("e.json", noVenue.dump())},
       "tracks: no readable venue"},
      {"catalogue venue without an id", {publish[0], publish[1], file("g.json", venueWithoutId.dump())},
       "tracks: track id and name must be strings"},
      {"catalogue no newer than the built-in one", {publish[0], publish[1], file("f.json", catalogueJson(38).dump())},
       "catalogVersion: 38 must be above the built-in catalogue's 38"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken anew for each case, so a stray write is blamed on the command that made it.
    const auto before = cloudFiles(dataFolder);
    const ToolRun refused = member(c.arguments);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find(c.message), std::string::npos) << refused.err;
    EXPECT_TRUE(refused.out.empty()) << refused.out;
    // Comparing inside EXPECT_TRUE keeps a failure short; EXPECT_EQ would print the contents of
    // both maps.
    EXPECT_TRUE(cloudFiles(dataFolder) == before);
  }
  const ToolRun unknown = member({QStringLiteral("tracks"), QStringLiteral("remove"), QStringLiteral("nope")});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, "No custom track with the id \"nope\".\n");
  EXPECT_NE(member({QStringLiteral("tracks"), QStringLiteral("list")}).out.find("home-ring"), std::string::npos);
  // Status 2 marks a command line that names no usable command, such as units without options or
  // an unknown word. Status 1 marks a well-formed command whose input was refused.
  EXPECT_EQ(member({QStringLiteral("units")}).status, 2);
  EXPECT_EQ(member({QStringLiteral("garage")}).status, 2);
}

// The cloud setting is written only when it can be used, is read by the next command as by the next launch,
// and a server nobody here has signed in to writes nothing anywhere.
TEST_F(QuorvaneMemberProcessTest, TheCloudSettingIsCheckedKeptAndFollowed) {
  const QString cloudWord = QStringLiteral("cloud");
  const QString serverOption = QStringLiteral("--server");
  struct Refusal {
    const char* url;
    const char* message;
  };
  // Each URL breaks a different rule: the scheme, plain http to another machine, and a user name
  // inside the URL.
  const Refusal refusals[] = {
      {"ftp://cloud.example.org", "is not an http or https URL"},
      {"http://cloud.example.org", "a server other than this computer needs https"},
      {"https://member:pw@cloud.example.org", "holds a user name"},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.url);
    const ToolRun refused = member({cloudWord, serverOption, QString::fromUtf8(refusal.url)});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find(refusal.message), std::string::npos) << refused.err;
    // Asked again after each refusal, so a rejected URL that was stored anyway would show here.
    EXPECT_EQ(member({cloudWord}).out, "cloud: embedded\n");
  }

  // Plain http is accepted because the address is this computer. The path "/base/" is dropped,
  // leaving scheme, host and port as the setting that is kept and printed.
  const ToolRun chosen = member({cloudWord, serverOption, QStringLiteral("http://127.0.0.1:9/base/")});
  EXPECT_EQ(chosen.status, 0) << chosen.err;
  EXPECT_EQ(chosen.out, "cloud: http://127.0.0.1:9\nThe application uses it from its next launch.\n");
  EXPECT_EQ(member({cloudWord}).out, "cloud: http://127.0.0.1:9\n");

  // Nobody signed in to that server here (and it does not answer): refused, and no embedded cloud is made instead.
  const ToolRun listed = member({QStringLiteral("tracks"), QStringLiteral("list")});
  EXPECT_EQ(listed.status, 1);
  EXPECT_NE(listed.err.find("nobody is signed in to http://127.0.0.1:9"), std::string::npos) << listed.err;
  // Publishing is refused for a different reason than listing: the message concerns which cloud
  // the catalogue belongs to, not who is signed in.
  const ToolRun published = member({QStringLiteral("catalogue"), QStringLiteral("publish"),
                                    file("catalogue.json", catalogueJson(40).dump())});
  EXPECT_EQ(published.status, 1);
  EXPECT_NE(published.err.find("is the embedded cloud's"), std::string::npos) << published.err;
  // Holds because nothing earlier in this test opened the embedded cloud; calling memberCloud()
  // above this line could create files and break the check.
  EXPECT_TRUE(cloudFiles(dataFolder).empty());

  const ToolRun back = member({cloudWord, QStringLiteral("--embedded")});
  EXPECT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(back.out, "cloud: embedded\nThe application uses it from its next launch.\n");
  // Back on the embedded cloud, the command that was refused above succeeds without any sign-in
  // step, even though no track has been added.
  EXPECT_EQ(member({QStringLiteral("tracks"), QStringLiteral("list")}).status, 0);
}

}  // namespace
}  // namespace quorvane::desktop
