#pragma once

#include <QCoro/QCoroTask>
#include <string>
#include <vector>

#include "core/features/tracks/domain/test_track.h"

namespace quorvane {

// A catalogue shipped with the application: a Qt resource path (the built-in one) or, in tests, a
// file path.
class AssetTrackCatalog {
 public:
  static constexpr const char* kBuiltInPath = ":/packages/quorvane_core/assets/data/track_catalog.json";

  explicit AssetTrackCatalog(std::string path = kBuiltInPath) : path_(std::move(path)) {}

  const std::string& path() const { return path_; }

  // The asset's tracks, read on the calling thread. Fails with TrackCatalogFormatError when the asset
  // is missing or is not a catalogue (see trackCatalogFromText), or with TrackCatalogTypeError.
  std::vector<TestTrackPtr> readTracks() const;
  QCoro::Task<std::vector<TestTrackPtr>> loadTracks() const;

 private:
  std::string path_;
};

}  // namespace quorvane
