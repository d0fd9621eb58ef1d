/*
 * Runs the account writer against a cloud embedded in a temporary home and checks the outcome two
 * ways: through the settings store's decoder and as the raw document map. Writer and reader share
 * one document store, so each awaited write shows in the next read. The single test runs in
 * sequence: it seeds a field and a list entry that are not the writer's own, then adds, replaces
 * and removes a car around them.
 */
#include "core/features/settings/data/account_settings_writer.h"

#include <gtest/gtest.h>

#include "core/features/cloud/data/embedded_cloud.h"
#include "core/features/cloud/data/embedded_document_store.h"
#include "core/features/settings/data/firestore_settings_cloud_store.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_home.h"

namespace quorvane::settings {
namespace {

using quorvane::testing::await;

class AccountSettingsWriterTest : public ::testing::Test {
 protected:
  // Members are initialised before this body runs, so the cloud is already open. The uid has to
  // match the one given to the writer and used by stored().
  AccountSettingsWriterTest() { embedded->setSignedInUid("driver-a"); }

  cloud::CloudMap stored() { return await(documents->get(FirestoreSettingsCloudStore::documentPath("driver-a"))).data; }

  // Declared first because the cloud opens under its path; reverse destruction then removes it
  // last.
  quorvane::testing::TempHome home;
  std::shared_ptr<cloud::EmbeddedCloud> embedded = cloud::EmbeddedCloud::open(home.path() / "cloud");
  std::shared_ptr<cloud::EmbeddedDocumentStore> documents = std::make_shared<cloud::EmbeddedDocumentStore>(embedded);
  AccountSettingsWriter writer{documents, "driver-a"};
  FirestoreSettingsCloudStore reader{documents};
};

// What the phone wrote beside the units and cars (its own fields, a garage entry this build cannot read) stays.
TEST_F(AccountSettingsWriterTest, UnitsAndCarsChangeOnlyTheirOwnFields) {
  await(documents->set(FirestoreSettingsCloudStore::documentPath("driver-a"),
                       {{"liveDisplayMode", "glow"}, {"cars", cloud::CloudList{cloud::CloudValue(7)}}}));
  TrackCar car;
  car.id = "c1";
  car.name = "Club car";
  await(writer.addCar(car));
  car.name = "Club car, new tyres";
  await(writer.addCar(car));  // the same id replaces it
  await(writer.setUnits({SpeedUnit::kmh, std::nullopt, PressureUnit::psi}));
  // A nullopt leaves that unit alone: km/h and psi from the previous call must still be there
  // below.
  await(writer.setUnits({std::nullopt, TemperatureUnit::fahrenheit, std::nullopt}));

  const auto snapshot = await(reader.loadSettings("driver-a"));
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->settings.speedUnit, SpeedUnit::kmh);
  EXPECT_EQ(snapshot->settings.pressureUnit, PressureUnit::psi);
  EXPECT_EQ(snapshot->settings.temperatureUnit, TemperatureUnit::fahrenheit);
  ASSERT_EQ(snapshot->settings.cars.size(), 1u);
  EXPECT_EQ(snapshot->settings.cars[0].name, "Club car, new tyres");
  // Taken before the removals and not refreshed by them, so its list still has two entries (the 7
  // and the car) when a new stored() has one.
  const auto fields = stored();
  EXPECT_EQ(*fields.find("liveDisplayMode"), cloud::CloudValue("glow"));
  EXPECT_EQ(fields.find("cars")->asList()->front(), cloud::CloudValue(7));

  EXPECT_FALSE(await(writer.removeCar("missing")));
  EXPECT_TRUE(await(writer.removeCar("c1")));
  EXPECT_TRUE(await(writer.cars()).empty());
  EXPECT_EQ(fields.find("cars")->asList()->size(), 2u);
  EXPECT_EQ(stored().find("cars")->asList()->size(), 1u);
}

}  // namespace
}  // namespace quorvane::settings
