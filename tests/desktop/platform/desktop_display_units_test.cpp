#include "desktop/platform/desktop_display_units.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/features/settings/data/shared_preferences_settings_repository.h"
#include "tests/core/features/cloud/cloud_test_support.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::desktop {
namespace {

using quorvane::testing::await;

class DesktopDisplayUnitsTest : public ::testing::Test {
 protected:
  DesktopDisplayUnitsTest() {
    preferences->setString("settings.speedUnit", "kph");
    preferences->setString("settings.pressureUnit", "psi");
    await(device.store->set("users/u1/settings/app",
                            {{"updatedAt", "2024-06-01T10:00:00Z"},
                             {"pressureUnit", "bar"},
                             {"cars", cloud::CloudList{cloud::CloudMap{{"id", "c1"}, {"name", "Clio"}}}}}));
  }

  std::vector<std::string> wiredSources() {
    std::vector<std::string> sources;
    for (const auto& entry : logging.log().visibleEntriesSnapshot()) {
      if (entry.message != "Display units wired.") continue;
      EXPECT_EQ(entry.scope, "desktop.settings");
      EXPECT_EQ(entry.fields->size(), 1u);
      sources.push_back(entry.fields->find("source")->toText());
    }
    return sources;
  }

  QTemporaryDir dir;
  cloud::testing::CloudDevice device{std::filesystem::path(dir.path().toStdString()) / "cloud"};
  std::shared_ptr<cloud::CloudDocumentStore> documents{std::shared_ptr<void>(), device.store.get()};
  std::shared_ptr<PreferencesStore> preferences = std::make_shared<InMemoryPreferencesStore>();
  quorvane::testing::ScopedAppLogging logging;
};

TEST_F(DesktopDisplayUnitsTest, WithoutAnAccountSourceTheLocalPreferencesAnswer) {
  for (const auto& wired : {DesktopDisplayUnits::wire(preferences, nullptr, nullptr),
                            DesktopDisplayUnits::wire(preferences, documents, nullptr)}) {
    EXPECT_FALSE(wired.usesAccount());
    EXPECT_EQ(await(wired.units->loadPressureUnit()), PressureUnit::psi);
    EXPECT_EQ(await(wired.units->loadSpeedUnit()), SpeedUnit::kph);
    EXPECT_TRUE(await(wired.loadGarageCars()).empty());
    wired.invalidate();
  }
  EXPECT_EQ(wiredSources(), (std::vector<std::string>{"local", "local"}));
}

TEST_F(DesktopDisplayUnitsTest, WithTheBackendAndAnAccountTheAccountsSettingsAnswer) {
  const auto wired = DesktopDisplayUnits::wire(preferences, documents, [] { return std::optional<std::string>("u1"); });
  ASSERT_TRUE(wired.usesAccount());
  EXPECT_EQ(await(wired.units->loadPressureUnit()), PressureUnit::bar);
  EXPECT_EQ(await(wired.units->loadSpeedUnit()), SpeedUnit::mph);
  const auto cars = await(wired.loadGarageCars());
  ASSERT_EQ(cars.size(), 1u);
  EXPECT_EQ(cars[0].id, "c1");
  EXPECT_EQ(wiredSources(), (std::vector<std::string>{"account"}));
}

}  // namespace
}  // namespace quorvane::desktop
