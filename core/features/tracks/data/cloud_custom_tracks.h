#pragma once

// The signed-in account's own circuits, kept in its cloud library and read (never written) when
// recordings are matched to tracks at import.

#include <QCoro/QCoroTask>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/features/cloud/data/cloud_document_store.h"
#include "core/features/tracks/domain/test_track.h"
#include "core/platform/json/json_value.h"
#include "core/platform/time/date_time.h"

namespace quorvane {

struct CloudCustomTracksSnapshot {
  std::vector<TestTrackPtr> tracks;
  std::map<std::string, DateTime> tombstones;  // track id → deletion time, UTC
};

// One custom track object: none without a non-empty "id" and "name"; a malformed start/finish
// line leaves the track without one; a "layoutId" or "layoutName" that is neither text nor null,
// or a wrongly typed line value, fails with TrackCatalogTypeError.
std::optional<TestTrack> customTrackFromJson(const Json& object);

// The library document users/{uid}/customTracks/library of the document store.
class FirestoreCustomTrackCloudStore {
 public:
  explicit FirestoreCustomTrackCloudStore(std::shared_ptr<cloud::CloudDocumentStore> documents)
      : documents_(std::move(documents)) {}

  static std::string libraryPath(const std::string& uid) { return "users/" + uid + "/customTracks/library"; }

  // None without the document or without a readable "updatedAt"; a failed read fails.
  QCoro::Task<std::optional<CloudCustomTracksSnapshot>> loadTracks(std::string uid);

 private:
  std::shared_ptr<cloud::CloudDocumentStore> documents_;
};

class CloudCustomTracks {
 public:
  // The signed-in account's user id, or none when signed out. Only the account session answers it,
  // so no input can point the read at another account's library.
  using CurrentUserLookup = std::function<std::optional<std::string>()>;

  CloudCustomTracks(std::shared_ptr<FirestoreCustomTrackCloudStore> store, CurrentUserLookup currentUser)
      : store_(std::move(store)), currentUser_(std::move(currentUser)) {}

  // The account's custom tracks without the deleted ones, in library order; empty when signed out
  // and after any failure (logged), so an import then matches the catalogue alone. Never fails.
  QCoro::Task<std::vector<TestTrackPtr>> loadTracks();

 private:
  std::shared_ptr<FirestoreCustomTrackCloudStore> store_;
  CurrentUserLookup currentUser_;
};

// The import's tracks: the shared catalogue's, then the account's custom tracks when `custom` is
// given.
QCoro::Task<std::vector<TestTrackPtr>> loadImportTracks(std::shared_ptr<CloudCustomTracks> custom);

}  // namespace quorvane
