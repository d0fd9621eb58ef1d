#include "core/features/settings/data/cloud_unit_preferences.h"

#include "core/platform/async/completer.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::settings {

// Kept in a shared state so a read in flight stays valid when the preferences object goes first.
struct CloudUnitPreferences::State {
  FirestoreSettingsCloudStore::Ptr store;
  CurrentAccount currentAccount;
  std::optional<std::string> cachedAccount;
  std::optional<SharedFuture<Snapshot>> cachedRead;
  // Raised for every new read, so that a late failure of an older read cannot clear a newer cache.
  std::int64_t generation = 0;
};

namespace {

const AppLogger& accountSettingsLog() { return AppLog::of("desktop.settings"); }

// Runs one read to its end and settles `result`; never throws.
QCoro::Task<void> readAccountSettings(std::shared_ptr<CloudUnitPreferences::State> state, std::int64_t generation,
                                      std::string account, Completer<CloudUnitPreferences::Snapshot> result) {
  CloudUnitPreferences::Snapshot snapshot;
  std::exception_ptr failure;
  try {
    snapshot = co_await state->store->loadSettings(account);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (state->generation == generation) {
      state->cachedAccount.reset();
      state->cachedRead.reset();
    }
    accountSettingsLog().warning("Could not read account display units; using defaults.",
                          {{"error", db::errorTypeName(failure)}});
    result.complete(std::nullopt);
    co_return;
  }
  accountSettingsLog().info("Read account display units.", {{"found", snapshot.has_value()}});
  result.complete(std::move(snapshot));
}

QCoro::Task<CloudUnitPreferences::Snapshot> loadAccountSnapshot(std::shared_ptr<CloudUnitPreferences::State> state) {
  const auto account = state->currentAccount ? state->currentAccount() : std::nullopt;
  if (!account) co_return std::nullopt;
  if (state->cachedRead && state->cachedAccount == account) {
    const SharedFuture<CloudUnitPreferences::Snapshot> cached = *state->cachedRead;
    co_return co_await cached.wait();
  }
  // The cache is in place before the read starts: a read that settles at once, failure included,
  // then finds it and clears it as a late one would.
  Completer<CloudUnitPreferences::Snapshot> result;
  const SharedFuture<CloudUnitPreferences::Snapshot> pending = result.future();
  state->cachedAccount = account;
  state->generation += 1;
  state->cachedRead = pending;
  readAccountSettings(state, state->generation, *account, result);
  co_return co_await pending.wait();
}

}  // namespace

CloudUnitPreferences::CloudUnitPreferences(FirestoreSettingsCloudStore::Ptr store, CurrentAccount currentAccount)
    : state_(std::make_shared<State>()) {
  state_->store = std::move(store);
  state_->currentAccount = std::move(currentAccount);
}

QCoro::Task<SpeedUnit> CloudUnitPreferences::loadSpeedUnit() {
  const Snapshot snapshot = co_await loadAccountSnapshot(state_);
  if (!snapshot) co_return SpeedUnit::mph;
  co_return snapshot->settings.speedUnit;
}

QCoro::Task<TemperatureUnit> CloudUnitPreferences::loadTemperatureUnit() {
  const Snapshot snapshot = co_await loadAccountSnapshot(state_);
  if (!snapshot) co_return TemperatureUnit::celsius;
  co_return snapshot->settings.temperatureUnit.value_or(TemperatureUnit::celsius);
}

QCoro::Task<PressureUnit> CloudUnitPreferences::loadPressureUnit() {
  const Snapshot snapshot = co_await loadAccountSnapshot(state_);
  if (!snapshot) co_return PressureUnit::kpa;
  co_return snapshot->settings.pressureUnit.value_or(PressureUnit::kpa);
}

QCoro::Task<std::vector<TrackCar>> CloudUnitPreferences::loadGarageCars() {
  const Snapshot snapshot = co_await loadAccountSnapshot(state_);
  if (!snapshot) co_return std::vector<TrackCar>{};
  co_return snapshot->settings.cars;
}

void CloudUnitPreferences::invalidate() {
  state_->cachedAccount.reset();
  state_->cachedRead.reset();
}

}  // namespace quorvane::settings
