#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/settings/data/firestore_settings_cloud_store.h"
#include "core/features/settings/data/unit_preferences.h"

namespace quorvane::settings {

// The display units and the garage cars of the signed-in account, from its cloud settings document.
// One read per account is shared by every caller and kept until `invalidate` or an account switch; a
// failed read is forgotten so the next call tries again. Nothing here fails: a signed-out user, a
// missing document or a failed read all give the defaults. Logs in scope "desktop.settings". Created
// by start-up when the backend runs; lives on the main loop.
class CloudUnitPreferences final : public UnitPreferences {
 public:
  // The signed-in account's id, none when signed out; asked on every call.
  using CurrentAccount = std::function<std::optional<std::string>()>;
  // A decoded settings document; none when signed out, missing or unreadable.
  using Snapshot = std::optional<CloudSettingsSnapshot>;

  CloudUnitPreferences(FirestoreSettingsCloudStore::Ptr store, CurrentAccount currentAccount);

  QCoro::Task<SpeedUnit> loadSpeedUnit() override;
  QCoro::Task<TemperatureUnit> loadTemperatureUnit() override;
  QCoro::Task<PressureUnit> loadPressureUnit() override;
  // The account's garage, in the document's order; empty without a settings document.
  QCoro::Task<std::vector<TrackCar>> loadGarageCars();

  // Forgets the cached read so the next call reads the document again.
  void invalidate();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quorvane::settings
