/*
 * Reads an account's custom tracks from its cloud library and joins them to the shared catalogue
 * for an import. FirestoreCustomTrackCloudStore turns the document into tracks and tombstones
 * without applying the one to the other; CloudCustomTracks filters out the deleted ones and turns
 * a failed read into an empty list. loadImportTracks waits for the catalogue first and then
 * appends the account's tracks.
 */
#include "core/features/tracks/data/cloud_custom_tracks.h"

#include "core/features/cloud/data/cloud_value_json.h"
#include "core/features/cloud/domain/cloud_time_readers.h"
#include "core/features/tracks/data/shared_track_catalog.h"
#include "core/features/tracks/data/track_catalog_errors.h"
#include "core/features/tracks/data/track_catalog_json.h"
#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"

namespace quorvane {

namespace {

const AppLogger& customTracksLog() { return AppLog::of("desktop.custom_tracks"); }

// A value of the wrong type counts as missing here, whereas textOrNull below throws for it. That
// is why a bad id drops one track but a bad layoutId fails the parse.
std::optional<std::string> nonEmptyText(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  std::string text = found->get<std::string>();
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> textOrNull(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) throw TrackCatalogTypeError(std::string("custom track \"") + key + "\" must be text or null");
  return found->get<std::string>();
}

}  // namespace

std::optional<TestTrack> customTrackFromJson(const Json& object) {
  const auto id = nonEmptyText(object, "id");
  const auto name = nonEmptyText(object, "name");
  if (!id || !name) return std::nullopt;
  TestTrack track;
  track.id = *id;
  track.name = *name;
  // A value that is no object is passed over like a missing line. Only the format error is caught
  // below, so a wrongly typed value inside the line still reaches the caller.
  if (const auto line = object.find("startFinishLine"); line != object.end() && line->is_object()) {
    try {
      track.startFinishLine = trackStartFinishLineFromJson(*line);
    } catch (const TrackCatalogFormatError&) {
      // A line missing a value only costs this track its line.
    }
  }
  track.layoutId = textOrNull(object, "layoutId");
  track.layoutName = textOrNull(object, "layoutName");  // kept as written, "Default Layout" included
  if (const auto segments = object.find("segments"); segments != object.end()) {
    track.segments = trackSegmentListFromJson(*segments);
  }
  return track;
}

QCoro::Task<std::optional<CloudCustomTracksSnapshot>> FirestoreCustomTrackCloudStore::loadTracks(std::string uid) {
  auto reading = documents_->get(libraryPath(uid));
  const cloud::DocumentSnapshot document = co_await std::move(reading);
  if (!document.exists) co_return std::nullopt;
  const cloud::CloudValue* updatedAt = document.data.find("updatedAt");
  // A document without a readable time is treated as no library, so whatever writes this document
  // has to set updatedAt or its tracks are not found.
  if (!updatedAt || !cloud::readFirestoreTimestamp(*updatedAt)) co_return std::nullopt;

  CloudCustomTracksSnapshot snapshot;
  // Missing or non-list tracks still give a snapshot, with no tracks but with any tombstones.
  if (const cloud::CloudValue* tracks = document.data.find("tracks")) {
    const Json list = cloud::cloudValueToJson(*tracks);
    if (list.is_array()) {
      for (const Json& item : list) {
        if (!item.is_object()) continue;
        // An item without id or name is left out alone, but an exception from one item ends the
        // whole load.
        if (auto track = customTrackFromJson(item)) {
          snapshot.tracks.push_back(std::make_shared<const TestTrack>(std::move(*track)));
        }
      }
    }
  }
  if (const cloud::CloudValue* deleted = document.data.find("deleted")) {
    snapshot.tombstones = cloud::readFirestoreTombstones(*deleted);
  }
  co_return snapshot;
}

QCoro::Task<std::vector<TestTrackPtr>> CloudCustomTracks::loadTracks() {
  // An unset lookup counts as signed out, and so does an empty id, which would otherwise build a
  // library path without a user in it.
  const std::optional<std::string> uid = currentUser_ ? currentUser_() : std::nullopt;
  if (!uid || uid->empty()) co_return std::vector<TestTrackPtr>{};

  // The outcome is settled into a value, so a failure can be tested, logged by its type name and
  // answered with an empty list.
  auto loading = settle(store_->loadTracks(*uid));
  Settled<std::optional<CloudCustomTracksSnapshot>> loaded = co_await std::move(loading);
  if (loaded.failed()) {
    customTracksLog().warning("Could not read account custom tracks; matching the catalogue only.",
                              {{"error", db::errorTypeName(loaded.error)}});
    co_return std::vector<TestTrackPtr>{};
  }
  const std::optional<CloudCustomTracksSnapshot> snapshot = std::move(loaded).get();
  std::vector<TestTrackPtr> tracks;
  if (snapshot) {
    for (const auto& track : snapshot->tracks) {
      // The tombstone wins over a track that is still in the stored list.
      if (!snapshot->tombstones.contains(track->id)) tracks.push_back(track);
    }
  }
  customTracksLog().info("Read account custom tracks.", {{"count", tracks.size()}});
  co_return tracks;
}

QCoro::Task<std::vector<TestTrackPtr>> loadImportTracks(std::shared_ptr<CloudCustomTracks> custom) {
  auto loadingCatalogue = loadSharedTrackCatalog();
  std::vector<TestTrackPtr> tracks = co_await std::move(loadingCatalogue);
  if (custom) {
    // A catalogue failure above passes to the caller, while this load answers with an empty list,
    // so trouble with the account's library does not stop an import.
    auto loadingCustom = custom->loadTracks();
    std::vector<TestTrackPtr> own = co_await std::move(loadingCustom);
    tracks.insert(tracks.end(), own.begin(), own.end());
  }
  co_return tracks;
}

}  // namespace quorvane
