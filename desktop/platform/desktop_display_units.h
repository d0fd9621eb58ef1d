#pragma once

#include <QCoro/QCoroTask>
#include <memory>
#include <vector>

#include "core/features/cloud/data/cloud_document_store.h"
#include "core/features/settings/data/cloud_unit_preferences.h"
#include "core/features/settings/data/unit_preferences.h"
#include "core/platform/preferences/preferences_store.h"

namespace quorvane::desktop {

// The one place pages ask for display units, and where the session import asks for the account's
// garage cars. The account's cloud settings answer when the backend runs (a document store and a
// source of the signed-in account); the local preferences answer otherwise.
struct DesktopDisplayUnits {
  std::shared_ptr<settings::UnitPreferences> units;
  std::shared_ptr<settings::CloudUnitPreferences> account;  // null while the local preferences answer

  bool usesAccount() const { return account != nullptr; }

  // The account's garage; empty while the local preferences answer.
  QCoro::Task<std::vector<settings::TrackCar>> loadGarageCars() const;
  // Makes the next load read the account's settings again (the community page calls it when it
  // becomes active). Nothing to forget for the local preferences.
  void invalidate() const;

  // Picks the source and logs "Display units wired." (scope "desktop.settings") with the field
  // `source`, "account" or "local".
  static DesktopDisplayUnits wire(std::shared_ptr<PreferencesStore> preferences,
                                  std::shared_ptr<cloud::CloudDocumentStore> documents,
                                  settings::CloudUnitPreferences::CurrentAccount currentAccount);
};

}  // namespace quorvane::desktop
