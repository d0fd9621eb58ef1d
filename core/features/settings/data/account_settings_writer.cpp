/*
 * Edits the units and the garage of one account's settings document through transactions. A write
 * builds only the fields it changes, adds a server-side "updatedAt" and merges them. The garage
 * edits read the document inside their transaction first, because "cars" is written back as one
 * whole list. Reading the garage goes through FirestoreSettingsCloudStore, which rejects a
 * document without a readable "updatedAt", so the stamp is also what makes a newly created
 * document readable.
 */
#include "core/features/settings/data/account_settings_writer.h"

#include "core/features/cloud/data/cloud_value_json.h"
#include "core/features/settings/data/firestore_settings_cloud_store.h"
#include "core/features/settings/data/track_car_json.h"

namespace quorvane::settings {

namespace {

std::string carIdOf(const cloud::CloudValue& value) {
  const cloud::CloudMap* map = value.asMap();
  if (map == nullptr) return {};
  const cloud::CloudValue* id = map->find("id");
  return id != nullptr && id->asString() != nullptr ? *id->asString() : std::string();
}

// The stored garage without the car of `id`; `removed` tells whether it was there. Elements that are not
// cars stay as they are: they belong to whoever wrote them.
cloud::CloudList garageWithout(const cloud::DocumentSnapshot& stored, const std::string& id, bool* removed) {
  cloud::CloudList garage;
  const cloud::CloudValue* cars = stored.data.find("cars");
  // A missing "cars", or one that is not a list, counts as an empty garage, so addCar then stores
  // a list with just the new car.
  if (cars == nullptr || cars->asList() == nullptr) return garage;
  // The loop does not stop at the first match: if several stored cars share the id, they all go.
  for (const auto& element : *cars->asList()) {
    if (element.asMap() != nullptr && carIdOf(element) == id) {
      *removed = true;
    } else {
      garage.push_back(element);
    }
  }
  return garage;
}

// Writes the garage back with a fresh update time; the other fields of the document stay.
void mergeGarage(cloud::CloudTransaction& transaction, const std::string& path, cloud::CloudList garage) {
  cloud::CloudMap fields;
  fields.set("cars", std::move(garage));
  fields.set("updatedAt", cloud::CloudValue::serverTime());
  transaction.merge(path, std::move(fields));
}

}  // namespace

QCoro::Task<void> AccountSettingsWriter::setUnits(AccountUnitChoice units) {
  cloud::CloudMap fields;
  // Both speed fields are set together so that a flag from an earlier choice cannot linger: mph
  // writes "mph" with false, kmh writes "kph" with true.
  if (units.speed) {
    // Stored as the phone keeps it: "kph" is metric, the flag picks the "km/h" label.
    fields.set("speedUnit", *units.speed == SpeedUnit::mph ? "mph" : "kph");
    fields.set("speedUnitUsesKmh", *units.speed == SpeedUnit::kmh);
  }
  if (units.temperature) fields.set("temperatureUnit", std::string(nameOf(*units.temperature)));
  if (units.pressure) fields.set("pressureUnit", std::string(nameOf(*units.pressure)));
  fields.set("updatedAt", cloud::CloudValue::serverTime());
  const std::string path = FirestoreSettingsCloudStore::documentPath(uid_);
  // The body refers to `path` and `fields` in this coroutine's frame, so the transaction has to be
  // awaited before the method returns. `fields` is not moved into the merge, which keeps it whole
  // should the body run again.
  cloud::CloudDocumentStore::TransactionBody body = [&](cloud::CloudTransaction& transaction) -> QCoro::Task<void> {
    transaction.merge(path, fields);
    co_return;
  };
  auto running = documents_->runTransaction(std::move(body));
  co_await std::move(running);
}

QCoro::Task<void> AccountSettingsWriter::addCar(TrackCar car) {
  const std::string path = FirestoreSettingsCloudStore::documentPath(uid_);
  cloud::CloudDocumentStore::TransactionBody body = [&](cloud::CloudTransaction& transaction) -> QCoro::Task<void> {
    const cloud::DocumentSnapshot stored = co_await transaction.get(path);
    bool replaced = false;
    cloud::CloudList garage = garageWithout(stored, car.id, &replaced);
    // The car goes to the end even when it replaces one: with stored ids a, b, c, adding b again
    // gives a, c, b.
    garage.push_back(cloud::cloudValueFromJson(trackCarToJson(car)));
    mergeGarage(transaction, path, std::move(garage));
  };
  auto running = documents_->runTransaction(std::move(body));
  co_await std::move(running);
}

QCoro::Task<bool> AccountSettingsWriter::removeCar(std::string id) {
  const std::string path = FirestoreSettingsCloudStore::documentPath(uid_);
  bool removed = false;
  cloud::CloudDocumentStore::TransactionBody body = [&](cloud::CloudTransaction& transaction) -> QCoro::Task<void> {
    // Resetting the flag inside the body makes the answer come from the latest run, should the
    // transaction repeat it.
    removed = false;
    const cloud::DocumentSnapshot stored = co_await transaction.get(path);
    cloud::CloudList garage = garageWithout(stored, id, &removed);
    if (!removed) co_return;
    mergeGarage(transaction, path, std::move(garage));
  };
  auto running = documents_->runTransaction(std::move(body));
  co_await std::move(running);
  co_return removed;
}

QCoro::Task<std::vector<TrackCar>> AccountSettingsWriter::cars() {
  FirestoreSettingsCloudStore store(documents_);
  auto loading = store.loadSettings(uid_);
  const auto snapshot = co_await std::move(loading);
  std::vector<TrackCar> garage;
  // This list can be shorter than the stored one: elements that do not decode as cars are left out
  // here, although addCar and removeCar keep them in the document.
  if (snapshot) garage = snapshot->settings.cars;
  co_return garage;
}

}  // namespace quorvane::settings
