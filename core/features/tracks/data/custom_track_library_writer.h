#pragma once
// Writing the account's custom-track library (users/{uid}/customTracks/library) in the form the application
// reads: what the member's phone does in the full system, done here by the member tools of the embedded
// backend. Every write goes through the document store as the signed-in member, in one transaction.

#include <QCoro/QCoroTask>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/cloud/data/cloud_document_store.h"
#include "core/features/tracks/domain/test_track.h"
#include "core/platform/json/json_value.h"

namespace quorvane {

// A custom track file that cannot be saved; the message names the field ("tracks[1].startFinishLine.latitude").
class CustomTrackInputError : public std::runtime_error {
 public:
  explicit CustomTrackInputError(const std::string& message) : std::runtime_error(message) {}
};

// Reads one custom track object, or an array of them, from a file's text. Each object must read with the
// application's own reader, carry a readable start/finish line and keep every line's centre within latitude
// −90…90 and longitude −180…180. Gives the objects with the keys the library keeps ("id", "name", "layoutId",
// "layoutName", "startFinishLine", "segments"), in order; fails with CustomTrackInputError.
std::vector<Json> readCustomTrackInput(std::string_view text);

class CustomTrackLibraryWriter {
 public:
  CustomTrackLibraryWriter(std::shared_ptr<cloud::CloudDocumentStore> documents, std::string uid)
      : documents_(std::move(documents)), uid_(std::move(uid)) {}

  // Adds the tracks (a track with an id already in the library replaces it, and a deleted id comes back),
  // keeping every other field of the library; "updatedAt" becomes the commit time.
  QCoro::Task<void> add(std::vector<Json> tracks);
  // Takes the track out and records its deletion; false (and nothing written) when the library lacks it.
  QCoro::Task<bool> remove(std::string id);
  // The library's tracks as the application reads them (deleted ones left out).
  QCoro::Task<std::vector<TestTrackPtr>> list();

 private:
  std::shared_ptr<cloud::CloudDocumentStore> documents_;
  std::string uid_;
};

}  // namespace quorvane
