/*
 * Maps the layout library to and from its cloud document, and reads or rewrites that document for
 * one account. Loading and rewriting share one decoder, so a document that cannot be used looks
 * the same to callers as one that does not exist. A rewrite runs inside a transaction: read,
 * refuse a newer schema, decode, ask the caller's update for the next snapshot, then encode it
 * together with the stored fields this code does not know. The transaction body returns no value,
 * so its outcome travels through a shared slot.
 */
#include "core/features/overlay_layouts/data/video_layout_cloud_store.h"

#include <memory>
#include <set>
#include <utility>

#include "core/features/cloud/data/cloud_value_json.h"
#include "core/features/cloud/data/newer_cloud_document_guard.h"
#include "core/features/cloud/domain/cloud_document_schema.h"
#include "core/features/cloud/domain/cloud_time_readers.h"
#include "core/features/overlay_layouts/data/video_layout_json_codec.h"
#include "core/features/overlay_layouts/domain/overlay_layout_logs.h"
#include "core/platform/text/uri_component.h"

namespace quorvane::overlay_layouts {

namespace {

// Must name each top-level field the encoder can write, including `deleted`, which it writes only
// when there are tombstones.
const std::set<std::string>& knownLibraryKeys() {
  static const std::set<std::string> keys = {"schemaVersion",     "updatedAt", "activeLayoutId", "landscapeLayoutId",
                                             "portraitLayoutId", "presets",   "deleted"};
  return keys;
}

// Presets are matched by `id`. decodeVideoLayoutDocument keeps no unknown preset fields, unlike
// widgets, which carry theirs along, so a foreign preset field can only come from the stored
// document. A field added to encodeVideoLayoutDocument belongs in this list too.
const cloud::UnknownFieldListSpecs& presetListSpecs() {
  static const cloud::UnknownFieldListSpecs specs = {
      {"presets", cloud::UnknownFieldListSpec{"id",
                                              {"schemaVersion", "id", "name", "updatedAt", "orientation",
                                               "mainCameraSourceId", "mainCameraMirrorImage",
                                               "mainCameraRotationQuarterTurns", "mainCameraZoomScale",
                                               "mainCameraPanX", "mainCameraPanY", "widgets"},
                                              kVideoLayoutDocumentSchemaVersion,
                                              {}}}};
  return specs;
}

cloud::CloudTimestamp timestampOf(const DateTime& instant) { return {instant.toUtc().microsecondsSinceEpoch()}; }

}  // namespace

std::optional<CloudVideoLayoutLibrarySnapshot> decodeCloudVideoLayoutLibrary(const cloud::CloudMap* fields) {
  if (fields == nullptr) return std::nullopt;
  const cloud::CloudValue* stamp = fields->find("updatedAt");
  if (stamp == nullptr) return std::nullopt;
  const auto updatedAt = cloud::readFirestoreTimestamp(*stamp);
  if (!updatedAt) return std::nullopt;
  // The codec expects the stamp as a number, so the copy gets whole milliseconds: 1,234,567 µs
  // becomes 1234, while the snapshot keeps the full value. Tombstones are read from the original
  // fields below.
  cloud::CloudMap copy = *fields;
  copy.set("updatedAt", updatedAt->millisecondsSinceEpoch());
  copy.erase("deleted");
  auto library = decodeVideoLayoutLibrary(cloud::cloudValueToJson(cloud::CloudValue(std::move(copy))));
  if (!library) return std::nullopt;
  const cloud::CloudValue* deleted = fields->find("deleted");
  return CloudVideoLayoutLibrarySnapshot{
      std::move(library), *updatedAt,
      deleted != nullptr ? cloud::readFirestoreTombstones(*deleted) : std::map<std::string, DateTime>{}};
}

cloud::CloudMap encodeCloudVideoLayoutLibrary(const CloudVideoLayoutLibrarySnapshot& snapshot) {
  cloud::CloudValue encoded = cloud::cloudValueFromJson(encodeVideoLayoutLibrary(*snapshot.library));
  cloud::CloudMap fields = encoded.asMap() != nullptr ? std::move(*encoded.asMap()) : cloud::CloudMap{};
  // Replaces the codec's integer milliseconds with a real timestamp; the snapshot's stamp decides,
  // not the library's own `updatedAt`.
  fields.set("updatedAt", timestampOf(snapshot.updatedAt));
  if (!snapshot.tombstones.empty()) {
    cloud::CloudMap deleted;
    for (const auto& [id, at] : snapshot.tombstones) deleted.set(id, timestampOf(at));
    fields.set("deleted", std::move(deleted));
  }
  return fields;
}

namespace {

using SnapshotSlot = std::shared_ptr<std::optional<CloudVideoLayoutLibrarySnapshot>>;

// One run of the rewrite transaction; a rerun after a conflict overwrites the slot.
QCoro::Task<void> rewriteLibrary(cloud::CloudTransaction& transaction, std::string path,
                                 VideoLayoutCloudStore::Update update, SnapshotSlot result) {
  auto reading = transaction.get(path);
  const cloud::DocumentSnapshot stored = co_await std::move(reading);
  // Points into `stored`, which lives in the coroutine frame until the write below is done.
  const cloud::CloudMap* storedFields = stored.exists ? &stored.data : nullptr;
  // Has to come before decoding: the codec gives null for a schema it does not know, so a newer
  // document would pass for an absent one and could be overwritten.
  cloud::refuseNewerCloudDocument(videoLayoutSyncLog(), storedFields, FirestoreVideoLayoutCloudStore::kSchemaVersion,
                                  "video layout library");
  auto current = decodeCloudVideoLayoutLibrary(storedFields);
  auto next = update(current);
  if (!next) {
    *result = std::move(current);
    co_return;
  }
  transaction.set(path, cloud::preserveUnknownFields(encodeCloudVideoLayoutLibrary(*next), knownLibraryKeys(),
                                                     storedFields, presetListSpecs()));
  *result = std::move(next);
}

}  // namespace

std::string FirestoreVideoLayoutCloudStore::documentPath(const std::string& userId) {
  // The account id is one path segment whatever it holds.
  return "users/" + encodeUriComponent(userId) + "/videoLayouts/library";
}

QCoro::Task<std::optional<CloudVideoLayoutLibrarySnapshot>> FirestoreVideoLayoutCloudStore::loadLibrary(
    std::string userId) {
  auto reading = documents_->get(documentPath(userId));
  const cloud::DocumentSnapshot stored = co_await std::move(reading);
  co_return decodeCloudVideoLayoutLibrary(stored.exists ? &stored.data : nullptr);
}

QCoro::Task<std::optional<CloudVideoLayoutLibrarySnapshot>> FirestoreVideoLayoutCloudStore::updateLibrary(
    Update update, std::string userId) {
  const std::string path = documentPath(userId);
  auto result = std::make_shared<std::optional<CloudVideoLayoutLibrarySnapshot>>();
  // Each run gets its own copies of the path and the update, so a rerun starts from the same
  // input.
  auto running = documents_->runTransaction([path, update = std::move(update), result](cloud::CloudTransaction& t) {
    return rewriteLibrary(t, path, update, result);
  });
  co_await std::move(running);
  // Reached only when the transaction succeeded; a failure is thrown by the await above and the
  // slot is never read.
  co_return std::move(*result);
}

}  // namespace quorvane::overlay_layouts
