#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/features/tracks/data/track_catalog_cache_store.h"
#include "core/features/tracks/data/track_catalog_refresher.h"
#include "core/platform/preferences/preferences_store.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/temp_home.h"
#include "tests/support/track_catalog_texts.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::testing {

// What a catalogue refresh test stands on: a cache in a fresh home, preferences, a clock moved by hand
// and the track catalogue's log records.
class TrackCatalogRefreshFixture : public ::testing::Test {
 protected:
  TempHome home;
  ScopedAppLogging logging;
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<TrackCatalogCacheStore> store = std::make_shared<TrackCatalogCacheStore>(home.path() / "track_catalog");
  std::shared_ptr<InMemoryPreferencesStore> preferences = std::make_shared<InMemoryPreferencesStore>();

  std::optional<std::int64_t> lastChecked() const {
    return preferences->getInt(TrackCatalogRefresher::kLastCheckedAtKey);
  }
  // A cached catalogue of that version under the tag "\"cached\"" (or the one given).
  void seedCache(std::int64_t version, std::optional<std::string> etag = "\"cached\"") {
    TrackCatalogCacheMetadata metadata{version, 1, std::move(etag), std::nullopt};
    await(store->write(downloadedCatalogText(version), metadata));
  }
  std::optional<TrackCatalogCacheMetadata> cachedMetadata() { return await(store->readStatus()).metadata; }
  std::size_t records(std::string_view message) { return logging.recordsOf("track_catalog", message).size(); }
};

}  // namespace quorvane::testing
