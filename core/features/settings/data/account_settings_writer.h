#pragma once
// Writing the account's settings document (users/{uid}/settings/app) in the form the application reads: the
// display units and the garage cars, which in the full system the member's phone writes. Used by the member
// tools of the embedded backend; every write is a merge in one transaction, so the document's other fields stay.

#include <QCoro/QCoroTask>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/cloud/data/cloud_document_store.h"
#include "core/features/settings/domain/display_units.h"
#include "core/features/settings/domain/track_car.h"

namespace quorvane::settings {

// The units to store; an absent one keeps what the document holds.
struct AccountUnitChoice {
  std::optional<SpeedUnit> speed;
  std::optional<TemperatureUnit> temperature;
  std::optional<PressureUnit> pressure;

  bool isEmpty() const { return !speed && !temperature && !pressure; }
};

class AccountSettingsWriter {
 public:
  AccountSettingsWriter(std::shared_ptr<cloud::CloudDocumentStore> documents, std::string uid)
      : documents_(std::move(documents)), uid_(std::move(uid)) {}

  // Merges the chosen unit fields ("speedUnit" with "speedUnitUsesKmh", "temperatureUnit", "pressureUnit")
  // and a fresh "updatedAt".
  QCoro::Task<void> setUnits(AccountUnitChoice units);
  // Appends the car to "cars" (a car with the same id is replaced), keeping the other cars as stored.
  QCoro::Task<void> addCar(TrackCar car);
  // Takes the car with this id out of "cars"; false (and nothing written) when there is none.
  QCoro::Task<bool> removeCar(std::string id);
  // The garage as the application reads it.
  QCoro::Task<std::vector<TrackCar>> cars();

 private:
  std::shared_ptr<cloud::CloudDocumentStore> documents_;
  std::string uid_;
};

}  // namespace quorvane::settings
