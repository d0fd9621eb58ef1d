/*
 * Chooses one source of display units, the account's cloud settings or the local preferences, and
 * routes garage requests to match. wire makes the choice once; the other methods follow it by
 * testing whether account is set.
 */
#include "desktop/platform/desktop_display_units.h"

#include "core/features/settings/data/shared_preferences_settings_repository.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::desktop {

namespace {
QCoro::Task<std::vector<settings::TrackCar>> noGarageCars() { co_return std::vector<settings::TrackCar>{}; }
}  // namespace

QCoro::Task<std::vector<settings::TrackCar>> DesktopDisplayUnits::loadGarageCars() const {
  // The account's task is returned as it is, so the caller awaits it directly.
  if (account) return account->loadGarageCars();
  return noGarageCars();
}

void DesktopDisplayUnits::invalidate() const {
  if (account) account->invalidate();
}

DesktopDisplayUnits DesktopDisplayUnits::wire(std::shared_ptr<PreferencesStore> preferences,
                                              std::shared_ptr<cloud::CloudDocumentStore> documents,
                                              settings::CloudUnitPreferences::CurrentAccount currentAccount) {
  DesktopDisplayUnits wired;
  // Both parts are needed: documents without an account source still gives the local preferences.
  if (documents && currentAccount) {
    wired.account = std::make_shared<settings::CloudUnitPreferences>(
        std::make_shared<settings::FirestoreSettingsCloudStore>(std::move(documents)), std::move(currentAccount));
    // Both pointers share one object, so invalidate also reaches what pages read through units.
    wired.units = wired.account;
  } else {
    wired.units = std::make_shared<settings::SharedPreferencesSettingsRepository>(std::move(preferences));
  }
  AppLog::of("desktop.settings").info("Display units wired.", {{"source", wired.usesAccount() ? "account" : "local"}});
  return wired;
}

}  // namespace quorvane::desktop
