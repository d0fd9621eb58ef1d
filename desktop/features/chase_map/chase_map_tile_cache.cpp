/*
 * Moves each tile from a viewer's wish to a decoded image in memory. `request` and `prefetch` fill
 * two queues, `pump` starts loads from them, and a load tries the disk file first and then the
 * network, decoding on a worker. `store` puts the image in memory and emits `changed` if a viewer
 * still wants it, while a failure notes a retry time and a single timer emits `changed` when it
 * comes. The queues, `viewers_`, `failures_` and `loading_` are shared by all these steps, so the
 * coroutines check the `alive_` flag after an await before they touch members again.
 */
#include "desktop/features/chase_map/chase_map_tile_cache.h"

#include <QBuffer>
#include <QDateTime>
#include <QImageReader>
#include <QUrlQuery>
#include <algorithm>
#include <fstream>
#include <system_error>

#include "core/platform/async/time_limit.h"
#include "core/platform/async/worker_pool.h"
#include "core/platform/database/error_text.h"
#include "core/platform/http/bounded_http_get.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/paths/private_storage.h"
#include "desktop/features/chase_map/chase_map_log.h"

#ifndef QUORVANE_CHASE_MAP_TOKEN
#define QUORVANE_CHASE_MAP_TOKEN ""
#endif

namespace quorvane::desktop {
namespace fs = std::filesystem;

namespace {

// Its modification time says when the folder was last pruned. It lies among the tiles, so the
// trimming has to skip it; without it the next prune would not wait for its interval.
constexpr const char* kPruneMarker = ".last_prune";

QByteArray userAgent() { return QByteArrayLiteral("Quorvane desktop"); }

// An empty body counts as a failure even with status 200, so the exception can carry 200. The 15 s
// limit is set separately for connecting, the head and the gap between chunks, so a slow but
// steady download may take longer in total.
QCoro::Task<QByteArray> httpFetch(QUrl url) {
  BoundedHttpGetLimits limits;
  limits.connect = ChaseMapTileCache::kFetchTimeout;
  limits.head = ChaseMapTileCache::kFetchTimeout;
  limits.chunkGap = ChaseMapTileCache::kFetchTimeout;
  HttpHeaders headers;
  headers.emplace(std::string("User-Agent"), userAgent().toStdString());
  const auto response = co_await boundedHttpGet(std::move(url), std::move(headers), limits);
  if (response.statusCode != 200 || response.bodyBytes.isEmpty()) throw ChaseTileFetchException(response.statusCode);
  co_return response.bodyBytes;
}

// The file clock may count from another epoch than the system clock, so the stamp is converted
// before it is compared with the cache clock's microseconds. Throws when the time cannot be read;
// the callers catch that.
std::int64_t modifiedMicros(const fs::path& file) {
  const auto stamp = fs::last_write_time(file);
  const auto system = std::chrono::file_clock::to_sys(stamp);
  return std::chrono::duration_cast<std::chrono::microseconds>(system.time_since_epoch()).count();
}

// The tile file's bytes when it is young enough; none otherwise or on any error.
std::optional<QByteArray> readTileFile(const fs::path& file, std::int64_t nowMicros) {
  std::error_code error;
  // The overload with an error code makes a tile that was never downloaded an ordinary miss, not
  // an exception.
  if (!fs::is_regular_file(file, error)) return std::nullopt;
  try {
    // A file stamped later than now has a negative age and counts as young.
    const auto age = nowMicros - modifiedMicros(file);
    if (age > std::chrono::duration_cast<std::chrono::microseconds>(ChaseMapTileCache::kMaxDiskAge).count()) {
      return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
  } catch (...) {
    return std::nullopt;
  }
}

// After an error the numbers cover only the work done up to that point.
struct DiskTrim {
  std::int64_t remainingBytes = 0;
  int removedForAge = 0;
  int removedForBudget = 0;
  // Holds the name of the exception's type and is empty when the whole pass succeeded.
  std::optional<std::string> error;
};

// Deletes tiles older than the age limit (when `byAge`), then the oldest ones until the folder fits the
// budget. Folders and the prune marker stay.
DiskTrim trimTileFolder(const fs::path& root, std::int64_t nowMicros, bool byAge, std::int64_t budgetBytes) {
  DiskTrim result;
  try {
    struct Entry {
      fs::path path;
      std::int64_t modified;
      std::int64_t size;
    };
    std::vector<Entry> files;
    const auto maxAge = std::chrono::duration_cast<std::chrono::microseconds>(ChaseMapTileCache::kMaxDiskAge).count();
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file() || entry.path().filename() == kPruneMarker) continue;
      const auto modified = modifiedMicros(entry.path());
      const auto size = static_cast<std::int64_t>(entry.file_size());
      // Expired files are left out of `remainingBytes`, so they do not push younger tiles over the
      // budget.
      if (byAge && nowMicros - modified > maxAge) {
        fs::remove(entry.path());
        ++result.removedForAge;
        continue;
      }
      files.push_back({entry.path(), modified, size});
      result.remainingBytes += size;
    }
    if (result.remainingBytes > budgetBytes) {
      std::sort(files.begin(), files.end(), [](const Entry& a, const Entry& b) { return a.modified < b.modified; });
      for (const auto& file : files) {
        // Stops as soon as the rest fits: with a budget of 100 and three files of 40, the total of
        // 120 drops to 80 after the oldest goes, and the other two stay.
        if (result.remainingBytes <= budgetBytes) break;
        fs::remove(file.path);
        result.remainingBytes -= file.size;
        ++result.removedForBudget;
      }
    }
  } catch (...) {
    result.error = db::errorTypeName(std::current_exception());
  }
  return result;
}

}  // namespace

QString configuredChaseMapToken() { return QStringLiteral(QUORVANE_CHASE_MAP_TOKEN); }

// A token of blanks alone counts as none. The source name is set even when the origin is empty,
// because it also names the disk folder: tiles saved earlier can then still be shown although
// nothing can be fetched.
ChaseMapImagery ChaseMapImagery::forToken(const QString& origin, const QString& token) {
  const QString trimmedOrigin = origin.trimmed();
  const QString trimmed = token.trimmed();
  ChaseMapImagery imagery;
  if (!trimmed.isEmpty()) {
    imagery.sourceName = kSatelliteImagerySource;
    imagery.maxZoom = 20;
    imagery.highDensity = true;
    imagery.accessToken = trimmed;
    if (!trimmedOrigin.isEmpty()) imagery.urlTemplate = trimmedOrigin + "/v4/mapbox.satellite/{z}/{x}/{y}{r}.jpg90";
  } else {
    imagery.sourceName = kEsriImagerySource;
    imagery.maxZoom = 19;
    if (!trimmedOrigin.isEmpty()) {
      // This path puts the row before the column: zoom 3, x 5, y 2 ends in "/tile/3/2/5".
      imagery.urlTemplate = trimmedOrigin + "/ArcGIS/rest/services/World_Imagery/MapServer/tile/{z}/{y}/{x}";
    }
  }
  return imagery;
}

QUrl ChaseMapImagery::urlFor(const ChaseTileKey& key, bool highDensityWanted) const {
  QString text = urlTemplate;
  text.replace("{z}", QString::number(key.zoom));
  text.replace("{x}", QString::number(key.x));
  text.replace("{y}", QString::number(key.y));
  // "@2x" needs both a caller that wants it and a source that offers it. A template without "{r}"
  // is left as it is.
  text.replace("{r}", highDensityWanted && highDensity ? "@2x" : "");
  QUrl url(text);
  if (!accessToken.isEmpty()) {
    QUrlQuery query(url);
    // Drops a token already present in the template, so that the query carries exactly one.
    query.removeAllQueryItems("access_token");
    query.addQueryItem("access_token", accessToken);
    url.setQuery(query);
  }
  return url;
}

// Also runs on worker threads, so it keeps no shared state.
QImage decodeImageBytes(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // The bytes come without a file name, so the format is taken from their content and checked
  // before the pixels are decoded.
  reader.setDecideFormatFromContent(true);
  const QByteArray format = reader.format();
  if (format != "jpeg" && format != "jpg" && format != "png") return {};
  QImage image = reader.read();
  if (image.isNull()) return {};
  return image;
}

// `clock_` and `fetcher_` read the member `options_`, not the moved-from parameter. This relies on
// `options_` being declared before them in the class.
ChaseMapTileCache::ChaseMapTileCache(std::optional<fs::path> tileFolder, ChaseMapImagery imagery, Options options)
    : folder_(std::move(tileFolder)),
      imagery_(std::move(imagery)),
      options_(std::move(options)),
      clock_(options_.clock ? options_.clock : Clock::currentShared()),
      fetcher_(options_.fetcher ? options_.fetcher : Fetcher(&httpFetch)) {}

ChaseMapTileCache::~ChaseMapTileCache() {
  *alive_ = false;
  // The flag is already down here, so loads that `dispose` wakes from their wait for a slot see
  // that the cache is going away and stop.
  dispose();
}

// `pausedUntil_` keeps its value after the time has passed and is reset only by a success, hence
// the comparison with the clock.
bool ChaseMapTileCache::networkPaused() const { return pausedUntil_ && now() < *pausedUntil_; }

bool ChaseMapTileCache::backingOff(const ChaseTileId& id) const {
  const auto found = failures_.find(id);
  return found != failures_.end() && found->second.retryMicros > now();
}

std::optional<std::int64_t> ChaseMapTileCache::backOffSecondsLeft(const ChaseTileId& id) const {
  const auto found = failures_.find(id);
  if (found == failures_.end() || found->second.retryMicros <= now()) return std::nullopt;
  // Rounds up to whole seconds: 1,200,000 µs left gives 2.
  return (found->second.retryMicros - now() + 999'999) / 1'000'000;
}

bool ChaseMapTileCache::queued(const std::deque<ChaseTileId>& queue, const ChaseTileId& id) {
  return std::find(queue.begin(), queue.end(), id) != queue.end();
}

void ChaseMapTileCache::removeFrom(std::deque<ChaseTileId>& queue, const ChaseTileId& id) {
  queue.erase(std::remove(queue.begin(), queue.end(), id), queue.end());
}

// `viewer` serves only as a map key and is never dereferenced. Loads already running are not
// cancelled when their tiles are no longer wanted.
void ChaseMapTileCache::request(const std::vector<ChaseTileKey>& keys, bool highDensity, const void* viewer) {
  if (disposed_) return;
  const bool flag = highDensityFor(highDensity);
  auto& wanted = viewers_[viewer];
  const IdSet old = std::move(wanted);
  // A moved-from set has no specified content, so it is cleared before it is filled again.
  wanted.clear();
  bool changedQueues = false;
  for (const auto& key : keys) {
    const ChaseTileId id{key, flag};
    if (memory_.count(id)) continue;
    // A tile in back-off is not queued. Its failure entry is marked as wanted instead, so the wake
    // timer makes the viewer ask again once the back-off ends.
    if (backingOff(id)) {
      wakeForRetry(id);
      continue;
    }
    wanted.insert(id);
    // A tile that is already loading stays in the viewer's set, so that `store` still announces
    // it. One that was only prefetched moves over to the wanted queue.
    if (!loading_.count(id) && !queued(wanted_, id)) {
      removeFrom(prefetch_, id);
      wanted_.push_back(id);
      changedQueues = true;
    }
  }
  if (wanted.empty()) viewers_.erase(viewer);
  // Comes after the new set is filled, so that tiles in both sets keep their place in the queue.
  unqueueUnwanted(old);
  if (changedQueues) pump();
}

// A tile leaves the queue only when no viewer has it in its set, since several viewers can want
// the same one.
void ChaseMapTileCache::unqueueUnwanted(const IdSet& ids) {
  for (const auto& id : ids) {
    const bool stillWanted = std::any_of(viewers_.begin(), viewers_.end(),
                                         [&](const auto& viewer) { return viewer.second.count(id) > 0; });
    if (!stillWanted) removeFrom(wanted_, id);
  }
}

// Clears the tile from every viewer's set, so one finished load leads to one `changed`. After a
// failure the caller keeps the answer in the failure entry's `wanted` flag.
bool ChaseMapTileCache::takeWanted(const ChaseTileId& id) {
  bool any = false;
  for (auto it = viewers_.begin(); it != viewers_.end();) {
    if (it->second.erase(id)) any = true;
    if (it->second.empty()) {
      it = viewers_.erase(it);
    } else {
      ++it;
    }
  }
  return any;
}

// The queue is chosen anew on each turn, so a prefetch starts only when nothing wanted is waiting.
// `runLoad` calls this again whenever a load ends, which keeps the queues moving.
void ChaseMapTileCache::pump() {
  while (activeLoads_ < kMaxLoads && !disposed_) {
    std::deque<ChaseTileId>* queue = !wanted_.empty() ? &wanted_ : !prefetch_.empty() ? &prefetch_ : nullptr;
    if (!queue) return;
    const ChaseTileId id = queue->front();
    queue->pop_front();
    // `ensure` may have started or finished this tile since it was queued.
    if (!memory_.count(id) && !loading_.count(id)) load(id);
  }
}

// Callers asking for a tile that is already loading share its future, so it is not loaded twice.
// `ensure` calls this directly, past the check in `pump`, so more than `kMaxLoads` loads can be
// active; the fetch slots still bound the downloads.
SharedFuture<bool> ChaseMapTileCache::load(const ChaseTileId& id) {
  if (memory_.count(id)) {
    Completer<bool> done;
    done.complete(true);
    return done.future();
  }
  if (const auto running = loading_.find(id); running != loading_.end()) return running->second.future();
  Completer<bool> done;
  // Registered before `runLoad` is called, because a QCoro task starts running at once and removes
  // this entry when it ends.
  loading_.emplace(id, done);
  ++activeLoads_;
  runLoad(id, done);
  return done.future();
}

// Takes its arguments by value, since the caller's references may be gone once the coroutine
// resumes.
QCoro::Task<void> ChaseMapTileCache::runLoad(ChaseTileId id, Completer<bool> done) {
  // Held in the coroutine's own frame, so it can still be read after the cache is destroyed during
  // an await.
  const std::weak_ptr<bool> alive = alive_;
  bool loaded = false;
  std::exception_ptr error;
  try {
    loaded = co_await loadUncached(id);
  } catch (...) {
    error = std::current_exception();
  }
  if (const auto held = alive.lock(); held && *held) {
    // The books are settled before the future completes, so code that resumes on it finds the tile
    // no longer loading.
    --activeLoads_;
    loading_.erase(id);
  }
  if (error) {
    done.fail(error);
  } else {
    done.complete(loaded);
  }
  // Checked again because code resumed by the completion may have destroyed the cache.
  if (const auto held = alive.lock(); held && *held) pump();
}

// Returns false for a tile that could not be had, with the reason kept in `failures_` where a
// retry makes sense.
QCoro::Task<bool> ChaseMapTileCache::loadUncached(ChaseTileId id) {
  const std::weak_ptr<bool> alive = alive_;
  const auto isAlive = [&alive] {
    const auto held = alive.lock();
    return held && *held;
  };
  if (const auto file = diskFile(id)) {
    const std::int64_t nowMicros = now();
    auto image = co_await WorkerPool::shared().runOrInline(
        [](const fs::path& path, std::int64_t at) {
          const auto bytes = readTileFile(path, at);
          return bytes ? decodeImageBytes(*bytes) : QImage();
        },
        *file, nowMicros);
    if (!isAlive()) co_return false;
    // A file that is absent, expired or undecodable falls through to the network, and a successful
    // download replaces it.
    if (!image.isNull()) {
      ++tilesFromDisk_;
      store(id, std::move(image));
      co_return true;
    }
  }
  if (!imagery_.available()) co_return false;
  co_await acquireSlot();
  if (!isAlive()) co_return false;
  // `acquireSlot` counts a slot even when disposal ended the wait, so it has to be given back
  // here.
  if (disposed_) {
    releaseSlot();
    co_return false;
  }
  // Tested after the wait for a slot, because the pause may have begun meanwhile. The tile was not
  // tried, so `attempts` stays as it was and the entry only lasts until the pause ends.
  if (networkPaused()) {
    const auto existing = failures_.find(id);
    const int attempts = existing != failures_.end() ? existing->second.attempts : 0;
    const bool wanted = takeWanted(id);
    failures_[id] = Failure{attempts, *pausedUntil_, wanted};
    if (wanted) scheduleWake(*pausedUntil_);
    releaseSlot();
    co_return false;
  }
  ++networkFetches_;
  QByteArray bytes;
  std::exception_ptr failed;
  try {
    bytes = co_await fetcher_(imagery_.urlFor(id.key, id.highDensity));
  } catch (...) {
    failed = std::current_exception();
  }
  if (!isAlive()) co_return false;
  // Freed before decoding, so that another download can start while the worker decodes this one.
  releaseSlot();
  if (failed) {
    recordFailure(id, failed);
    co_return false;
  }
  QImage image = co_await WorkerPool::shared().runOrInline(&decodeImageBytes, bytes);
  if (!isAlive()) co_return false;
  // An answer that is no readable image backs off like a failed fetch, and its bytes never reach
  // the disk.
  if (image.isNull()) {
    recordFailure(id, std::make_exception_ptr(std::runtime_error("undecodable tile")));
    co_return false;
  }
  recordSuccess(id);
  writeDisk(id, std::move(bytes));
  // Comes last because it may emit `changed`: by then the failure entry is gone, so a repaint does
  // not find the tile in back-off.
  store(id, std::move(image));
  co_return true;
}

QCoro::Task<void> ChaseMapTileCache::acquireSlot() {
  // A loop rather than a single test, since another load may take the freed slot before the woken
  // one runs.
  while (slotsInUse_ >= kMaxFetches) {
    Completer<void> woken;
    slotWaiters_.push_back(woken);
    co_await woken.future().wait();
    if (disposed_) break;
  }
  ++slotsInUse_;
}

void ChaseMapTileCache::releaseSlot() {
  --slotsInUse_;
  if (!slotWaiters_.empty()) {
    // The waiter is taken off the queue before it is completed, because completing it may run code
    // that changes the queue. The longest waiting goes first.
    auto next = slotWaiters_.front();
    slotWaiters_.pop_front();
    next.complete();
  }
}

// Counts 4 bytes per pixel, whatever the image's real format; adding and removing must use the
// same sum or `memoryBytes_` drifts. A 512 × 512 tile counts 1,048,576 bytes, so the default
// budget holds 160 of them.
void ChaseMapTileCache::store(const ChaseTileId& id, QImage image) {
  if (disposed_) return;
  if (const auto existing = memory_.find(id); existing != memory_.end()) {
    memoryBytes_ -= static_cast<std::int64_t>(existing->second.image.width()) * existing->second.image.height() * 4;
    recency_.erase(existing->second.order);
    memory_.erase(existing);
  }
  memoryBytes_ += static_cast<std::int64_t>(image.width()) * image.height() * 4;
  recency_.push_back(id);
  memory_.emplace(id, MemoryEntry{std::move(image), std::prev(recency_.end())});
  // The newest tile always stays, even when it alone exceeds the budget; otherwise it would vanish
  // before it could be drawn.
  while (memoryBytes_ > options_.memoryBudgetBytes && memory_.size() > 1) {
    const ChaseTileId oldest = recency_.front();
    recency_.pop_front();
    const auto entry = memory_.find(oldest);
    memoryBytes_ -= static_cast<std::int64_t>(entry->second.image.width()) * entry->second.image.height() * 4;
    memory_.erase(entry);
  }
  // Prefetched tiles that no viewer wants arrive without a repaint.
  if (takeWanted(id)) emit changed();
}

// The pointer holds only until the tile is evicted, replaced or disposed of, so it should not be
// kept across a `store`.
const QImage* ChaseMapTileCache::lookup(const ChaseTileId& id) {
  const auto found = memory_.find(id);
  if (found == memory_.end()) return nullptr;
  // Splicing moves the list node itself, so the iterator saved in the memory entry stays valid.
  recency_.splice(recency_.end(), recency_, found->second.order);
  return &found->second.image;
}

void ChaseMapTileCache::recordSuccess(const ChaseTileId& id) {
  failures_.erase(id);
  if (consecutiveFailures_ > kPauseAfterFailures) {
    chaseMapLog().info("Chase map imagery reachable again.", {{"source", imagery_.sourceName}});
  }
  consecutiveFailures_ = 0;
  pausedUntil_.reset();
  // Entries with no attempts were made by the pause alone, so they are lifted now that the network
  // answers. Tiles that failed themselves keep their own back-off.
  for (auto it = failures_.begin(); it != failures_.end();) {
    if (it->second.attempts == 0) {
      it = failures_.erase(it);
    } else {
      ++it;
    }
  }
}

void ChaseMapTileCache::recordFailure(const ChaseTileId& id, const std::exception_ptr& error) {
  ++fetchFailures_;
  const auto existing = failures_.find(id);
  const int attempts = existing != failures_.end() ? existing->second.attempts : 0;
  // `attempts` counts the earlier failures: 0 gives 5 s, 1 gives 10 s, 5 gives 160 s, and from 6
  // on the 320 s are cut to 300. The inner clamp keeps the shift small however often a tile fails.
  const std::int64_t backOffSeconds = std::clamp<std::int64_t>(5LL << std::clamp(attempts, 0, 6), 5, 300);
  const std::int64_t retry = now() + backOffSeconds * 1'000'000;
  const bool wanted = takeWanted(id);
  failures_[id] = Failure{attempts + 1, retry, wanted};
  if (wanted) scheduleWake(retry);
  const int before = consecutiveFailures_++;
  // Only the first failure of a streak is logged in detail, so an outage does not fill the log.
  if (before == 0) {
    LogValue status = std::string("transport");
    try {
      std::rethrow_exception(error);
    } catch (const ChaseTileFetchException& fetch) {
      status = static_cast<std::int64_t>(fetch.status());
    } catch (...) {
    }
    chaseMapLog().debug("Chase map tile fetch failed.", {{"source", imagery_.sourceName},
                                                 {"zoom", static_cast<std::int64_t>(id.key.zoom)},
                                                 {"status", status},
                                                 {"error", db::errorTypeName(error)}});
  }
  // The twelfth failure in a row starts the pause. The count is not reset when the pause ends, so
  // one more failure then pauses again at once.
  if (consecutiveFailures_ <= kPauseAfterFailures) return;
  const bool pausedBefore = pausedUntil_.has_value();
  pausedUntil_ = now() + std::chrono::duration_cast<std::chrono::microseconds>(kPause).count();
  if (std::any_of(failures_.begin(), failures_.end(), [](const auto& f) { return f.second.wanted; })) {
    scheduleWake(*pausedUntil_);
  }
  // `pausedUntil_` outlives the pause itself, so the warning appears once per outage and not at
  // each renewal.
  if (!pausedBefore) {
    chaseMapLog().warning("Chase map imagery unreachable; pausing tile fetches.",
                  {{"source", imagery_.sourceName},
                   {"consecutiveFailures", static_cast<std::int64_t>(consecutiveFailures_)},
                   {"pauseSeconds", static_cast<std::int64_t>(kPause.count())}});
  }
}

// The tile must have a failure entry; `request` calls this only after `backingOff` has found one.
void ChaseMapTileCache::wakeForRetry(const ChaseTileId& id) {
  auto& failure = failures_.at(id);
  if (failure.wanted) return;
  failure.wanted = true;
  scheduleWake(failure.retryMicros);
}

// One timer serves all waiting tiles and is set for the earliest time. A later time is dropped
// here and found again in `failures_` when the timer fires.
void ChaseMapTileCache::scheduleWake(std::int64_t atMicros) {
  if (disposed_) return;
  if (wakeAt_ && *wakeAt_ <= atMicros) return;
  wakeTimer_.reset();
  wakeAt_ = atMicros;
  // Rounds up to whole milliseconds, 1,500 µs to 2 ms, so the timer is not set to fire before the
  // retry time.
  const auto delay = std::chrono::milliseconds(std::max<std::int64_t>(0, (atMicros - now() + 999) / 1000));
  wakeTimer_ = clock_->startTimer(delay, [this, alive = std::weak_ptr<bool>(alive_)] {
    const auto held = alive.lock();
    if (!held || !*held) return;
    // Reset before `changed` goes out; a stale value would make `scheduleWake` turn away the later
    // times that viewers ask for in response.
    wakeAt_.reset();
    // A listener of `changed` may schedule a new wake, which replaces `wakeTimer_` and would
    // otherwise destroy the timer whose callback is running.
    auto timer = std::move(wakeTimer_);  // kept until this call ends
    if (disposed_) return;
    emit changed();
    std::optional<std::int64_t> next;
    const auto at = now();
    for (const auto& [id, failure] : failures_) {
      // Entries whose time has come were served by the signal just sent; only later ones need
      // another wake.
      if (failure.wanted && failure.retryMicros > at && (!next || failure.retryMicros < *next)) next = failure.retryMicros;
    }
    if (next) scheduleWake(*next);
  });
}

// Tiles in back-off count as missing at once and are not waited for.
QCoro::Task<int> ChaseMapTileCache::ensure(std::vector<ChaseTileKey> keys, bool highDensity) {
  const bool flag = highDensityFor(highDensity);
  int missing = 0;
  std::vector<SharedFuture<bool>> loads;
  for (const auto& key : keys) {
    const ChaseTileId id{key, flag};
    if (memory_.count(id)) continue;
    if (backingOff(id)) {
      ++missing;
      continue;
    }
    // Taken out of both queues because the load starts right here. Viewers that want the tile keep
    // it in their sets and are still told.
    removeFrom(wanted_, id);
    removeFrom(prefetch_, id);
    loads.push_back(load(id));
  }
  if (loads.empty()) co_return missing;
  const std::weak_ptr<bool> alive = alive_;
  // All loads are already running, so waiting for them one after another takes only as long as the
  // slowest. The futures are a parameter, so the coroutine's frame owns them.
  auto waitAll = [](std::vector<SharedFuture<bool>> pending) -> QCoro::Task<int> {
    int failed = 0;
    for (auto& future : pending) {
      if (!co_await future.wait()) ++failed;
    }
    co_return failed;
  };
  try {
    missing += co_await withinTimeLimit(waitAll(std::move(loads)),
                                        std::chrono::duration_cast<std::chrono::milliseconds>(kEnsureWait), clock_);
  } catch (const TimeLimitExceeded&) {
    const auto held = alive.lock();
    if (!held || !*held) co_return static_cast<int>(keys.size());
    // The loads go on after the time limit, so the count is taken afresh from memory over all
    // keys.
    co_return static_cast<int>(std::count_if(keys.begin(), keys.end(), [&](const ChaseTileKey& key) {
      return !memory_.count(ChaseTileId{key, flag});
    }));
  }
  co_return missing;
}

void ChaseMapTileCache::prefetch(const std::vector<ChaseTileKey>& keys, bool highDensity) {
  if (disposed_) return;
  const bool flag = highDensityFor(highDensity);
  bool appended = false;
  for (const auto& key : keys) {
    const ChaseTileId id{key, flag};
    // A tile in back-off is skipped without being marked as wanted, so a prefetch never causes a
    // wake.
    if (memory_.count(id) || loading_.count(id) || queued(wanted_, id) || queued(prefetch_, id) || backingOff(id)) {
      continue;
    }
    prefetch_.push_back(id);
    appended = true;
  }
  if (appended) pump();
}

void ChaseMapTileCache::releaseViewer(const void* viewer) {
  const auto found = viewers_.find(viewer);
  if (found == viewers_.end()) return;
  const IdSet ids = std::move(found->second);
  // The viewer is removed first, so that its own set does not keep its tiles in the queue.
  viewers_.erase(found);
  unqueueUnwanted(ids);
}

std::optional<fs::path> ChaseMapTileCache::diskFile(const ChaseTileId& id) const {
  if (!folder_) return std::nullopt;
  return *folder_ / imagery_.sourceName / std::to_string(id.key.zoom) / std::to_string(id.key.x) /
         (std::to_string(id.key.y) + (id.highDensity ? "@2x" : "") + ".tile");
}

// A failure here costs only the disk copy, as the caller still stores the decoded image in memory.
void ChaseMapTileCache::writeDisk(const ChaseTileId& id, QByteArray bytes) {
  const auto file = diskFile(id);
  if (!file) return;
  try {
    createPrivateFolders(file->parent_path());
    // Written under another name and then renamed, so that a reader never finds a half-written
    // tile under the final name.
    const fs::path part = file->string() + ".part";
    {
      std::error_code made;
      replaceWithEmptyPrivateFile(part, made);
      std::ofstream out(part, std::ios::binary | std::ios::trunc);
      if (made || !out) throw std::ios_base::failure("the tile file could not be created");
      out.write(bytes.constData(), bytes.size());
      // Closed before the check, since buffered bytes may fail to be written only at this point.
      out.close();
      if (!out) throw std::ios_base::failure("the tile file could not be written");
    }
    fs::rename(part, *file);
    if (diskBytes_) *diskBytes_ += bytes.size();
    // The folder's size is unknown until a first trim has measured it, so the first write of a run
    // starts one. After that the sum is carried along and a trim starts only above the budget.
    if (!diskBytes_ || *diskBytes_ > options_.diskBudgetBytes) trimDisk();
  } catch (...) {
    chaseMapLog().trace("Chase map tile could not be cached to disk.", {{"error", db::errorTypeName(std::current_exception())}});
  }
}

QCoro::Task<void> ChaseMapTileCache::trimDisk() {
  // Only one trim is started at a time; writes that arrive meanwhile just add to the known size.
  if (trimming_ || !folder_) co_return;
  trimming_ = true;
  const std::weak_ptr<bool> alive = alive_;
  const auto result = co_await WorkerPool::shared().runOrInline(&trimTileFolder, *folder_ / imagery_.sourceName, now(),
                                                                false, options_.diskBudgetBytes);
  const auto held = alive.lock();
  if (!held || !*held) co_return;
  trimming_ = false;
  diskBytes_ = result.remainingBytes;
  if (result.removedForBudget > 0) {
    chaseMapLog().debug("Trimmed chase map tiles to the disk budget.", {{"removed", static_cast<std::int64_t>(result.removedForBudget)}});
  }
}

QCoro::Task<void> ChaseMapTileCache::pruneDisk() {
  if (!folder_) co_return;
  const fs::path root = *folder_ / imagery_.sourceName;
  std::error_code error;
  if (!fs::is_directory(root, error)) co_return;
  const fs::path marker = root / kPruneMarker;
  try {
    if (fs::exists(marker, error)) {
      const auto age = now() - modifiedMicros(marker);
      if (age < std::chrono::duration_cast<std::chrono::microseconds>(kPruneInterval).count()) co_return;
    }
    // The marker is renewed before the trimming, so a prune that stops early also waits a full
    // interval before the next.
    replaceWithEmptyPrivateFile(marker, error);
    std::ofstream out(marker, std::ios::trunc);
    out << QDateTime::fromMSecsSinceEpoch(now() / 1000).toString(Qt::ISODate).toStdString();
    out.close();
    // The marker's time is the cache clock's, so that the next prune measures its interval on it.
    const auto stamp = std::chrono::file_clock::from_sys(
        std::chrono::system_clock::time_point(std::chrono::microseconds(now())));
    fs::last_write_time(marker, stamp);
  } catch (...) {
    chaseMapLog().debug("Chase map tile cache prune stopped early.",
                {{"error", db::errorTypeName(std::current_exception())}, {"removed", static_cast<std::int64_t>(0)}});
    co_return;
  }
  const std::weak_ptr<bool> alive = alive_;
  trimming_ = true;
  const auto result =
      co_await WorkerPool::shared().runOrInline(&trimTileFolder, root, now(), true, options_.diskBudgetBytes);
  const auto held = alive.lock();
  if (!held || !*held) co_return;
  trimming_ = false;
  const std::int64_t removed = result.removedForAge + result.removedForBudget;
  // The total is incomplete after an error, so `diskBytes_` keeps its former value.
  if (result.error) {
    chaseMapLog().debug("Chase map tile cache prune stopped early.", {{"error", *result.error}, {"removed", removed}});
    co_return;
  }
  diskBytes_ = result.remainingBytes;
  if (removed > 0) chaseMapLog().debug("Pruned expired chase map tiles.", {{"removed", removed}});
}

void ChaseMapTileCache::dispose() {
  if (disposed_) return;
  // Set first, so that whatever is woken or finishes below starts no new work. Running loads are
  // not cancelled: they end on their own and `store` drops their images.
  disposed_ = true;
  wakeTimer_.reset();
  wakeAt_.reset();
  memory_.clear();
  recency_.clear();
  memoryBytes_ = 0;
  wanted_.clear();
  prefetch_.clear();
  viewers_.clear();
  // Moved out before completing, because a woken load may reach the member queue while this loop
  // runs.
  auto waiters = std::move(slotWaiters_);
  slotWaiters_.clear();
  for (auto& waiter : waiters) waiter.complete();
}

}  // namespace quorvane::desktop
