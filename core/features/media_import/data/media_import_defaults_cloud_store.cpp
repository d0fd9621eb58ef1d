/*
 * Maps the defaults to and from the account's cloud document and rewrites that document in a
 * transaction. An update reads the stored document, lets the caller's function decide on the next
 * snapshot, and writes it with the unknown stored fields carried over. The resulting snapshot
 * leaves the transaction through a shared slot, since the transaction body itself returns nothing.
 */
#include "core/features/media_import/data/media_import_defaults_cloud_store.h"

#include <set>

#include "core/features/cloud/data/cloud_value_json.h"
#include "core/features/cloud/data/newer_cloud_document_guard.h"
#include "core/features/cloud/domain/cloud_document_schema.h"
#include "core/features/cloud/domain/cloud_time_readers.h"
#include "core/features/media_import/data/media_import_defaults_json.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/text/uri_component.h"

namespace quorvane::media_import {

namespace {

// The names this build writes itself; other stored fields are carried over on a write. A field
// added to the encoder must be added here too, or it would be taken for an unknown one.
const std::set<std::string>& knownKeys() {
  static const std::set<std::string> keys = {"schemaVersion",          "updatedAt",           "clipSoundBlend",
                                             "clipSoundRumbleCutLeft", "clipSoundRumbleCutRight",
                                             "clipSoundAutoBalance",   "recordingRumbleCut"};
  return keys;
}

using SnapshotSlot = std::shared_ptr<std::optional<CloudMediaImportDefaultsSnapshot>>;

// The path, function and slot are taken by value because the coroutine still needs them after it
// has been suspended.
QCoro::Task<void> rewriteDefaults(cloud::CloudTransaction& transaction, std::string path,
                          MediaImportDefaultsCloudStore::Mutate mutate, SnapshotSlot result) {
  auto reading = transaction.get(path);
  const cloud::DocumentSnapshot stored = co_await std::move(reading);
  const cloud::CloudMap* storedFields = stored.exists ? &stored.data : nullptr;
  // The schema check stands before the decode and the write, so a refusal leaves the document as
  // it was.
  cloud::refuseNewerCloudDocument(AppLog::of("media_import_defaults_sync"), storedFields,
                                  FirestoreMediaImportDefaultsCloudStore::kSchemaVersion, "media import defaults");
  auto current = decodeCloudMediaImportDefaults(storedFields);
  auto next = mutate(current);
  // When the caller wants no write, the slot still receives the stored snapshot, so update can
  // report what stands.
  if (!next) {
    *result = std::move(current);
    co_return;
  }
  // Encoding reads the snapshot before it is moved into the slot. A repeated run overwrites the
  // slot, which therefore holds the outcome of the last run.
  transaction.set(path, cloud::preserveUnknownFields(encodeCloudMediaImportDefaults(*next), knownKeys(), storedFields));
  *result = std::move(next);
}

}  // namespace

cloud::CloudMap encodeCloudMediaImportDefaults(const CloudMediaImportDefaultsSnapshot& snapshot) {
  cloud::CloudMap fields;
  fields.set("schemaVersion", FirestoreMediaImportDefaultsCloudStore::kSchemaVersion);
  fields.set("updatedAt", cloud::CloudTimestamp{snapshot.updatedAt.toUtc().microsecondsSinceEpoch()});
  // Goes through the JSON codec, so the field names and their order are defined in one table for
  // both the preferences and the cloud.
  const cloud::CloudValue encoded = cloud::cloudValueFromJson(encodeMediaImportDefaults(snapshot.defaults));
  if (const auto* map = encoded.asMap()) {
    for (const auto& [key, value] : *map) fields.set(key, value);
  }
  return fields;
}

std::optional<CloudMediaImportDefaultsSnapshot> decodeCloudMediaImportDefaults(const cloud::CloudMap* data) {
  if (data == nullptr) return std::nullopt;
  const cloud::CloudValue* stamp = data->find("updatedAt");
  // Without a readable stamp the document cannot be ordered against local state, so it counts as
  // absent even if its fields are fine.
  if (stamp == nullptr) return std::nullopt;
  const auto updatedAt = cloud::readFirestoreTimestamp(*stamp);
  if (!updatedAt) return std::nullopt;
  // The whole document is converted, stamp and schema version included; the JSON decoder ignores
  // those extra keys.
  const Json json = cloud::cloudValueToJson(cloud::CloudValue(*data));
  return CloudMediaImportDefaultsSnapshot{decodeMediaImportDefaults(json), updatedAt->toUtc()};
}

// An id of "a/b" gives "users/a%2Fb/settings/mediaImport", not an extra path level.
std::string FirestoreMediaImportDefaultsCloudStore::documentPath(const std::string& uid) {
  // The account id is one path segment whatever it holds.
  return "users/" + encodeUriComponent(uid) + "/settings/mediaImport";
}

QCoro::Task<std::optional<CloudMediaImportDefaultsSnapshot>> FirestoreMediaImportDefaultsCloudStore::load(std::string uid) {
  auto reading = documents_->get(documentPath(uid));
  const cloud::DocumentSnapshot stored = co_await std::move(reading);
  co_return decodeCloudMediaImportDefaults(stored.exists ? &stored.data : nullptr);
}

QCoro::Task<std::optional<CloudMediaImportDefaultsSnapshot>> FirestoreMediaImportDefaultsCloudStore::update(
    std::string uid, Mutate mutate) {
  const std::string path = documentPath(uid);
  // Shared ownership keeps the slot alive for as long as the transaction function or this
  // coroutine may use it.
  auto result = std::make_shared<std::optional<CloudMediaImportDefaultsSnapshot>>();
  auto running = documents_->runTransaction([path, mutate = std::move(mutate), result](cloud::CloudTransaction& t) {
    // The function is copied for each run rather than moved, as the transaction may run again.
    return rewriteDefaults(t, path, mutate, result);
  });
  co_await std::move(running);
  co_return std::move(*result);
}

}  // namespace quorvane::media_import
