#pragma once

// The satellite imagery under the chase camera. Decoded tiles are kept in memory within a byte budget
// (least recently drawn go first); the downloaded files are kept on disk for 30 days and within a size
// budget (oldest first); missing tiles are fetched over HTTP with at most 6 loads and 6 fetches at once.
// A tile that failed backs off 5 × 2^attempts s (5..300 s); more than 11 failures in a row pause all
// fetching for 30 s. Live layers say which tiles they want on every paint (`request`) and repaint on
// `changed`; the frame pre-renderer waits for a frame's tiles (`ensure`) and queues coming ones
// (`prefetch`). One cache per run, on the main thread.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/features/track_maps/domain/chase_camera_projection.h"
#include "core/platform/async/completer.h"
#include "core/platform/time/clock.h"

namespace quorvane::desktop {

using track_maps::ChaseTileKey;

// The imagery service tiles come from. The host is the build's map tile origin; with a satellite access
// token the satellite service's path (up to zoom 20, "@2x" tiles), without one Esri World Imagery's (up to
// zoom 19). The token travels in the query and never reaches a log.
struct ChaseMapImagery {
  std::string sourceName;
  int maxZoom = 19;
  bool highDensity = false;
  QString urlTemplate;  // empty: no imagery is configured
  QString accessToken;

  static ChaseMapImagery forToken(const QString& origin, const QString& token);
  bool available() const { return !urlTemplate.isEmpty(); }
  QUrl urlFor(const ChaseTileKey& key, bool highDensityWanted) const;
};

inline constexpr const char* kSatelliteImagerySource = "mapbox-satellite";
inline constexpr const char* kEsriImagerySource = "esri-world-imagery";

// The satellite token this build was given (a build setting); empty selects Esri World Imagery.
QString configuredChaseMapToken();

class ChaseTileFetchException : public std::runtime_error {
 public:
  explicit ChaseTileFetchException(int status)
      : std::runtime_error("ChaseTileFetchException(" + std::to_string(status) + ")"), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

struct ChaseTileId {
  ChaseTileKey key;
  bool highDensity = false;
  bool operator==(const ChaseTileId&) const = default;
};

struct ChaseTileIdHash {
  std::size_t operator()(const ChaseTileId& id) const noexcept {
    return std::hash<ChaseTileKey>{}(id.key) * 2 + (id.highDensity ? 1 : 0);
  }
};

// Decodes a tile or label image (JPEG or PNG only); a null image when the bytes are neither.
QImage decodeImageBytes(const QByteArray& bytes);

class ChaseMapTileCache : public QObject {
  Q_OBJECT

 public:
  using Fetcher = std::function<QCoro::Task<QByteArray>(QUrl)>;

  static constexpr std::int64_t kDefaultMemoryBudgetBytes = 167'772'160;
  static constexpr std::int64_t kDefaultDiskBudgetBytes = 1'073'741'824;
  static constexpr int kMaxLoads = 6;
  static constexpr int kMaxFetches = 6;
  static constexpr std::chrono::seconds kMaxDiskAge{2'592'000};
  static constexpr std::chrono::hours kPruneInterval{24};
  static constexpr int kPauseAfterFailures = 11;
  static constexpr std::chrono::seconds kPause{30};
  static constexpr std::chrono::seconds kEnsureWait{12};
  static constexpr std::chrono::seconds kFetchTimeout{15};

  struct Options {
    std::int64_t memoryBudgetBytes = kDefaultMemoryBudgetBytes;
    std::int64_t diskBudgetBytes = kDefaultDiskBudgetBytes;
    std::shared_ptr<Clock> clock;  // the current clock when null
    Fetcher fetcher;               // HTTP GET when empty
  };

  // Without a tile folder tiles live in memory only.
  ChaseMapTileCache(std::optional<std::filesystem::path> tileFolder, ChaseMapImagery imagery, Options options);
  ~ChaseMapTileCache() override;

  const ChaseMapImagery& imagery() const { return imagery_; }

  // Replaces the viewer's wanted tiles with those missing now and queues them before any prefetch.
  void request(const std::vector<ChaseTileKey>& keys, bool highDensity, const void* viewer);
  // Loads what is not in memory and waits at most 12 s; the number of tiles still missing.
  QCoro::Task<int> ensure(std::vector<ChaseTileKey> keys, bool highDensity);
  // Queues the tiles behind every wanted one.
  void prefetch(const std::vector<ChaseTileKey>& keys, bool highDensity);
  void releaseViewer(const void* viewer);
  // Deletes tiles older than 30 days at most once a day and keeps the folder within its budget. Never fails.
  QCoro::Task<void> pruneDisk();
  void dispose();

  // The decoded tile, moved to the most recently used end; null when not in memory.
  const QImage* lookup(const ChaseTileId& id);
  bool contains(const ChaseTileId& id) const { return memory_.count(id) > 0; }
  bool highDensityFor(bool wanted) const { return wanted && imagery_.highDensity; }
  std::int64_t memoryBytes() const { return memoryBytes_; }
  std::size_t tilesInMemory() const { return memory_.size(); }

  std::int64_t networkFetches() const { return networkFetches_; }
  std::int64_t tilesFromDisk() const { return tilesFromDisk_; }
  std::int64_t fetchFailures() const { return fetchFailures_; }
  bool networkPaused() const;
  // Seconds of back-off before the tile may be fetched again; none when it is not backing off.
  std::optional<std::int64_t> backOffSecondsLeft(const ChaseTileId& id) const;
  std::optional<std::filesystem::path> diskFile(const ChaseTileId& id) const;

 signals:
  void changed();

 private:
  struct Failure {
    int attempts = 0;
    std::int64_t retryMicros = 0;
    bool wanted = false;
  };
  struct MemoryEntry {
    QImage image;
    std::list<ChaseTileId>::iterator order;
  };
  using IdSet = std::unordered_set<ChaseTileId, ChaseTileIdHash>;

  std::int64_t now() const { return clock_->nowMicros(); }
  bool backingOff(const ChaseTileId& id) const;
  void pump();
  SharedFuture<bool> load(const ChaseTileId& id);
  QCoro::Task<void> runLoad(ChaseTileId id, Completer<bool> done);
  QCoro::Task<bool> loadUncached(ChaseTileId id);
  QCoro::Task<void> acquireSlot();
  void releaseSlot();
  void store(const ChaseTileId& id, QImage image);
  void recordSuccess(const ChaseTileId& id);
  void recordFailure(const ChaseTileId& id, const std::exception_ptr& error);
  void wakeForRetry(const ChaseTileId& id);
  void scheduleWake(std::int64_t atMicros);
  bool takeWanted(const ChaseTileId& id);
  void unqueueUnwanted(const IdSet& ids);
  static void removeFrom(std::deque<ChaseTileId>& queue, const ChaseTileId& id);
  static bool queued(const std::deque<ChaseTileId>& queue, const ChaseTileId& id);
  void writeDisk(const ChaseTileId& id, QByteArray bytes);
  QCoro::Task<void> trimDisk();

  std::optional<std::filesystem::path> folder_;
  ChaseMapImagery imagery_;
  Options options_;
  std::shared_ptr<Clock> clock_;
  Fetcher fetcher_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  std::unordered_map<ChaseTileId, MemoryEntry, ChaseTileIdHash> memory_;
  std::list<ChaseTileId> recency_;  // least recently used first
  std::int64_t memoryBytes_ = 0;
  std::unordered_map<ChaseTileId, Completer<bool>, ChaseTileIdHash> loading_;
  int activeLoads_ = 0;
  std::unordered_map<ChaseTileId, Failure, ChaseTileIdHash> failures_;
  std::deque<ChaseTileId> wanted_;
  std::deque<ChaseTileId> prefetch_;
  std::unordered_map<const void*, IdSet> viewers_;
  int slotsInUse_ = 0;
  std::deque<Completer<void>> slotWaiters_;
  int consecutiveFailures_ = 0;
  std::optional<std::int64_t> pausedUntil_;
  std::unique_ptr<ClockTimer> wakeTimer_;
  std::optional<std::int64_t> wakeAt_;
  bool disposed_ = false;
  std::optional<std::int64_t> diskBytes_;
  bool trimming_ = false;
  std::int64_t networkFetches_ = 0;
  std::int64_t tilesFromDisk_ = 0;
  std::int64_t fetchFailures_ = 0;
};

}  // namespace quorvane::desktop
