/*
 * Fetches an account's settings document once and decodes it field by field. The document as a
 * whole must first pass a check for existence and a readable update time. After that each field is
 * read leniently, so one bad value costs only that field or that car. Temperature and pressure may
 * stay absent for the caller to default, whereas the speed unit gets a value here.
 */
#include "core/features/settings/data/firestore_settings_cloud_store.h"

#include "core/features/cloud/data/cloud_value_json.h"
#include "core/features/cloud/domain/cloud_path.h"
#include "core/features/cloud/domain/cloud_time_readers.h"
#include "core/features/settings/data/track_car_json.h"

namespace quorvane::settings {

namespace {

std::optional<std::string_view> settingsText(const cloud::CloudMap& fields, std::string_view key) {
  const cloud::CloudValue* value = fields.find(key);
  if (value == nullptr || value->asString() == nullptr) return std::nullopt;
  // This is a view and not a copy, so the result may be used only while the document behind
  // `fields` is alive.
  return *value->asString();
}

std::vector<TrackCar> garageCars(const cloud::CloudValue* value) {
  std::vector<TrackCar> cars;
  if (value == nullptr || value->asList() == nullptr) return cars;
  for (const auto& element : *value->asList()) {
    if (element.asMap() == nullptr) continue;
    // Each map is converted to JSON so that the shared car decoder can judge it; a car without a
    // text id or name is skipped and the ones after it still load.
    if (auto car = trackCarFromJson(cloud::cloudValueToJson(element))) cars.push_back(std::move(*car));
  }
  return cars;
}

}  // namespace

std::string FirestoreSettingsCloudStore::documentPath(const std::string& uid) {
  return cloud::cloudDocumentPath("users", uid) + "/settings/app";
}

QCoro::Task<std::optional<CloudSettingsSnapshot>> FirestoreSettingsCloudStore::loadSettings(std::string uid) {
  const auto document = co_await documents_->get(documentPath(uid));
  co_return decodeSnapshot(document);
}

std::optional<CloudSettingsSnapshot> FirestoreSettingsCloudStore::decodeSnapshot(const cloud::DocumentSnapshot& document) {
  if (!document.exists) return std::nullopt;
  const cloud::CloudMap& fields = document.data;
  const cloud::CloudValue* updatedAt = fields.find("updatedAt");
  if (updatedAt == nullptr || !cloud::readFirestoreTimestamp(*updatedAt)) return std::nullopt;

  const cloud::CloudValue* usesKmh = fields.find("speedUnitUsesKmh");
  SettingsSnapshot settings;
  // The flag counts only when it is present, a boolean and true. The first asBool() asks whether
  // there is a boolean, the second reads it.
  settings.speedUnit = speedUnitFromStorageValue(settingsText(fields, "speedUnit"),
                                                 usesKmh != nullptr && usesKmh->asBool() && *usesKmh->asBool());
  settings.cars = garageCars(fields.find("cars"));
  settings.temperatureUnit = temperatureUnitFromStorageValue(settingsText(fields, "temperatureUnit"));
  settings.pressureUnit = pressureUnitFromStorageValue(settingsText(fields, "pressureUnit"));
  return CloudSettingsSnapshot{std::move(settings)};
}

}  // namespace quorvane::settings
