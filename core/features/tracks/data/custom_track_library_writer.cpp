/*
 * Checks custom tracks given as JSON text and adds, removes or lists them in the account's cloud
 * library. readCustomTrackInput comes first: it refuses bad input with the path of the field and
 * returns objects that add can store as they are. Both add and remove read and write the document
 * inside one transaction and keep two fields in step, the track list and the map of deletions,
 * because readers hide any track whose id is in that map. Each write also renews updatedAt,
 * without which the store's reader finds no library.
 */
#include "core/features/tracks/data/custom_track_library_writer.h"

#include <array>
#include <cmath>
#include <iomanip>
#include <set>
#include <sstream>

#include "core/features/cloud/data/cloud_value_json.h"
#include "core/features/tracks/data/cloud_custom_tracks.h"
#include "core/features/tracks/data/track_catalog_errors.h"
#include "core/features/tracks/data/track_catalog_json.h"
#include "core/platform/json/json_text.h"
#include "core/platform/text/valid_utf8.h"

namespace quorvane {

namespace {

// Far deeper than any custom track (a line's centre sits four levels down).
constexpr int kCustomTrackInputMaxDepth = 16;
// Members outside this list are not carried into the stored track.
constexpr std::array<const char*, 6> kCustomTrackKeys = {"id", "name", "layoutId", "layoutName", "startFinishLine",
                                                         "segments"};

// A coordinate as a person wrote it: 91, -181.5.
std::string shortNumber(double value) {
  std::ostringstream text;
  text << std::setprecision(12) << value;
  return text.str();
}

void requireCoordinates(const std::string& field, double latitude, double longitude) {
  // The finite test is needed because NaN compares false with both limits and would pass. The
  // limits themselves are allowed: 90 passes and 90.5 is refused.
  if (!std::isfinite(latitude) || latitude < -90 || latitude > 90) {
    throw CustomTrackInputError(field + ".latitude: " + shortNumber(latitude) + " is outside -90 to 90");
  }
  if (!std::isfinite(longitude) || longitude < -180 || longitude > 180) {
    throw CustomTrackInputError(field + ".longitude: " + shortNumber(longitude) + " is outside -180 to 180");
  }
}

// Stricter than customTrackFromJson, which quietly skips tracks without id or name and drops a
// malformed line; here each of these is an error that names the field.
Json checkedCustomTrack(const Json& object, const std::string& field) {
  if (!object.is_object()) throw CustomTrackInputError(field + ": a custom track must be a JSON object");
  for (const char* key : {"id", "name"}) {
    if (!jsonNonEmptyText(jsonMemberOrNull(object, key))) {
      throw CustomTrackInputError(field + "." + key + ": a non-empty text is required");
    }
  }
  const Json* line = jsonMember(object, "startFinishLine");
  if (line == nullptr || !line->is_object()) {
    throw CustomTrackInputError(field + ".startFinishLine: a start/finish line is required");
  }
  TrackStartFinishLine startFinish;
  try {
    // Parsed here on its own because customTrackFromJson would swallow a format error and leave
    // the track without its line.
    startFinish = trackStartFinishLineFromJson(*line);
  } catch (const std::runtime_error& error) {
    throw CustomTrackInputError(field + ".startFinishLine: " + error.what());
  }
  requireCoordinates(field + ".startFinishLine", startFinish.latitude, startFinish.longitude);
  // The negated test refuses NaN as well as zero and negative widths.
  if (!(startFinish.widthMetres > 0)) {
    throw CustomTrackInputError(field + ".startFinishLine.widthMetres: the width must be above 0");
  }
  std::optional<TestTrack> track;
  try {
    // Run for its checks and its segments; the stored object is built from the input instead. It
    // returns none without id and name, so using the result below relies on the checks above.
    track = customTrackFromJson(object);
  } catch (const std::runtime_error& error) {
    throw CustomTrackInputError(field + ": " + error.what());
  }
  for (const auto& segment : track->segments) {
    requireCoordinates(field + ".segments[\"" + segment.id + "\"].splitLine", segment.splitLine.latitude,
                       segment.splitLine.longitude);
  }
  Json kept = Json::object();
  for (const char* key : kCustomTrackKeys) {
    if (const Json* value = jsonMember(object, key)) kept[key] = *value;
  }
  return kept;
}

// Gives an empty text when there is no readable id. Since input ids are never empty, add matches
// no such entry and leaves it in the library untouched.
std::string idOfTrackValue(const cloud::CloudValue& value) {
  const cloud::CloudMap* map = value.asMap();
  if (map == nullptr) return {};
  const cloud::CloudValue* id = map->find("id");
  if (id == nullptr || id->asString() == nullptr) return {};
  return *id->asString();
}

}  // namespace

std::vector<Json> readCustomTrackInput(std::string_view text) {
  if (!isValidUtf8(text)) throw CustomTrackInputError("the file is not valid UTF-8 text");
  const std::optional<Json> root = parseJsonText(text, kCustomTrackInputMaxDepth);
  if (!root) throw CustomTrackInputError("the file is not JSON (or nests too deeply)");
  std::vector<Json> tracks;
  if (root->is_array()) {
    if (root->empty()) throw CustomTrackInputError("tracks: the file holds no custom track");
    // The first bad track throws and nothing is returned, so a file is taken whole or not at all.
    // The index goes into the message, as in "tracks[2].name".
    for (std::size_t i = 0; i < root->size(); ++i) {
      tracks.push_back(checkedCustomTrack((*root)[i], "tracks[" + std::to_string(i) + "]"));
    }
  } else {
    tracks.push_back(checkedCustomTrack(*root, "track"));
  }
  return tracks;
}

QCoro::Task<void> CustomTrackLibraryWriter::add(std::vector<Json> tracks) {
  const std::string path = FirestoreCustomTrackCloudStore::libraryPath(uid_);
  std::set<std::string> ids;
  // Reading the id as text presumes objects that have passed readCustomTrackInput.
  for (const auto& track : tracks) ids.insert(jsonMemberOrNull(track, "id").get<std::string>());
  // The body refers to this frame's locals, which outlive the transaction it runs in.
  cloud::CloudDocumentStore::TransactionBody body = [&](cloud::CloudTransaction& transaction) -> QCoro::Task<void> {
    const cloud::DocumentSnapshot stored = co_await transaction.get(path);
    cloud::CloudList library;
    if (const cloud::CloudValue* list = stored.data.find("tracks"); list != nullptr && list->asList() != nullptr) {
      for (const auto& item : *list->asList()) {
        // Stored tracks with an incoming id are left out and the new ones go to the end: a library
        // of A, B, C given a new B becomes A, C, B.
        if (!ids.contains(idOfTrackValue(item))) library.push_back(item);
      }
    }
    for (const auto& track : tracks) library.push_back(cloud::cloudValueFromJson(track));
    cloud::CloudMap deleted;
    if (const cloud::CloudValue* tombstones = stored.data.find("deleted");
        tombstones != nullptr && tombstones->asMap() != nullptr) {
      for (const auto& [id, when] : *tombstones->asMap()) {
        // Adding a track takes away its tombstone; if it stayed, loading would go on hiding the
        // track.
        if (!ids.contains(id)) deleted.set(id, when);
      }
    }
    // "deleted" is rewritten whole, so a merge would keep a tombstone this write took away.
    cloud::CloudMap fields = stored.data;
    // The fields start as a copy of the stored ones because the write replaces the document, and
    // members other than these three would be lost.
    fields.set("tracks", std::move(library));
    fields.set("deleted", std::move(deleted));
    fields.set("updatedAt", cloud::CloudValue::serverTime());
    transaction.set(path, std::move(fields));
  };
  auto running = documents_->runTransaction(std::move(body));
  co_await std::move(running);
}

QCoro::Task<bool> CustomTrackLibraryWriter::remove(std::string id) {
  const std::string path = FirestoreCustomTrackCloudStore::libraryPath(uid_);
  bool found = false;
  cloud::CloudDocumentStore::TransactionBody body = [&](cloud::CloudTransaction& transaction) -> QCoro::Task<void> {
    // Reset on each run because a transaction may run its body again after a conflict, and the
    // answer must come from the last run.
    found = false;
    const cloud::DocumentSnapshot stored = co_await transaction.get(path);
    const cloud::CloudValue* list = stored.data.find("tracks");
    if (list == nullptr || list->asList() == nullptr) co_return;
    cloud::CloudList library;
    for (const auto& item : *list->asList()) {
      // No early exit, so every entry with this id goes, not just the first.
      if (idOfTrackValue(item) == id) {
        found = true;
      } else {
        library.push_back(item);
      }
    }
    // An unknown id writes nothing: no tombstone appears and updatedAt keeps its value.
    if (!found) co_return;
    cloud::CloudMap fields;
    fields.set("tracks", std::move(library));
    // One entry is enough because the merge keeps the tombstones already in the map, while the
    // track list is replaced as a whole.
    fields.set("deleted", cloud::CloudMap{{id, cloud::CloudValue::serverTime()}});
    fields.set("updatedAt", cloud::CloudValue::serverTime());
    transaction.merge(path, std::move(fields));
  };
  auto running = documents_->runTransaction(std::move(body));
  // The body holds references to found, path and id in this frame, so the transaction has to
  // finish before the function returns.
  co_await std::move(running);
  co_return found;
}

QCoro::Task<std::vector<TestTrackPtr>> CustomTrackLibraryWriter::list() {
  FirestoreCustomTrackCloudStore store(documents_);
  auto loading = store.loadTracks(uid_);
  const auto snapshot = co_await std::move(loading);
  std::vector<TestTrackPtr> tracks;
  if (!snapshot) co_return tracks;
  for (const auto& track : snapshot->tracks) {
    // Applies the same tombstone rule as the import, but a failed read passes to the caller here
    // instead of looking like an empty library.
    if (!snapshot->tombstones.contains(track->id)) tracks.push_back(track);
  }
  co_return tracks;
}

}  // namespace quorvane
