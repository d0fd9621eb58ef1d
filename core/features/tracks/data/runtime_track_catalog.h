#pragma once

#include <QObject>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/features/session/domain/track_layout_catalog.h"
#include "core/features/tracks/domain/test_track.h"

namespace quorvane {

// The catalogue's tracks for code that cannot wait for a load (session labels, grouping,
// leaderboards): empty until start-up fills it, then answering lookups by venue id and by
// (venue id, layout id). Replaced whole on the main loop; lookups may come from any thread and see
// one list or the next, never a mix.
class RuntimeTrackCatalog : public QObject, public TrackLayoutCatalog {
  Q_OBJECT

 public:
  RuntimeTrackCatalog();
  ~RuntimeTrackCatalog() override;

  // The process's registry.
  static std::shared_ptr<RuntimeTrackCatalog> shared();

  // Replaces the tracks, rebuilds the layout index, raises the revision by one and emits changes().
  void replaceTracks(std::vector<TestTrackPtr> tracks);

  std::vector<TestTrackPtr> tracks() const;

  // The full records. By venue: the venue's first track, which is its default layout when it has
  // one. By layout: the exact (venue, layout) track for a non-empty layout id, else the venue's
  // first track, so a layout the venue lacks falls back to it. Exact: the first track registered
  // under that pair.
  TestTrackPtr trackRecordForId(const std::string& trackId) const;
  TestTrackPtr trackRecordForLayout(const std::string& trackId, const std::optional<std::string>& layoutId) const;
  TestTrackPtr trackRecordForExactLayout(const std::string& trackId, const std::string& layoutId) const;

  // The same lookups as the session model sees them.
  std::optional<CatalogTrackLayout> trackForLayout(const std::string& trackId,
                                                   const std::optional<std::string>& layoutId) const override;
  std::optional<CatalogTrackLayout> trackForExactLayout(const std::string& trackId,
                                                        const std::string& layoutId) const override;
  std::int64_t revision() const override;

 signals:
  // Once per replacement.
  void changes();

 private:
  struct Contents {
    std::vector<TestTrackPtr> tracks;
    std::unordered_map<std::string, TestTrackPtr> byLayout;  // venue id, U+0000, layout id
    std::int64_t revision = 0;
  };

  std::shared_ptr<const Contents> contents() const;
  static TestTrackPtr firstOfVenue(const Contents& contents, const std::string& trackId);
  static TestTrackPtr exactLayout(const Contents& contents, const std::string& trackId, const std::string& layoutId);

  mutable std::mutex mutex_;
  std::shared_ptr<const Contents> contents_;
};

}  // namespace quorvane
