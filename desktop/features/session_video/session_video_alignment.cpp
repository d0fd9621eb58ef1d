/*
 * Turns speed and engine-speed rows into the traces of the alignment ribbon and loads the two
 * kinds of sound envelope drawn beside them. A detailed request goes from a window key through the
 * extractor to an analysis on a worker, and its result comes in only while that key still stands.
 * The overview loader turns a recording's loudness into the same envelope type and sets a time for
 * the next try when it gets nothing. Both loaders run one load at a time and turn other requests
 * away instead of queueing them, so the owner has to ask again on `settled`. After each await they
 * check that the object still exists before touching its state.
 */
#include "desktop/features/session_video/session_video_alignment.h"

#include <QElapsedTimer>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/features/gps/domain/gps_row_columns.h"
#include "core/features/obd/domain/obd_row_columns.h"
#include "core/features/video_sync/data/engine_pitch_tracker.h"
#include "core/features/video_sync/data/recording_loudness_envelope.h"
#include "core/platform/async/settled.h"
#include "core/platform/async/worker_pool.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::desktop {

namespace {

// Logs a missing number as null, so the field stays in the entry.
LogValue optionalNumber(const std::optional<std::int64_t>& value) {
  return value ? LogValue(*value) : LogValue(nullptr);
}

}  // namespace

const AppLogger& desktopVideoSyncLog() { return AppLog::of("desktop.video.sync"); }

const char* sessionVideoAlignmentBandName(SessionVideoAlignmentBand band) {
  switch (band) {
    case SessionVideoAlignmentBand::both: return "both";
    case SessionVideoAlignmentBand::video: return "video";
    case SessionVideoAlignmentBand::telemetry: return "telemetry";
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return "video";
}

// Reduces the samples to one maximum per bin. Times 410 and 590 both divide to bin 2, which gives
// a single point at 2 × 200 + 100 = 500 ms. Division rounds toward zero, so −150 lands in bin 0
// together with 150.
std::vector<SessionVideoAlignmentPoint> peakBinTelemetry(const std::vector<SessionVideoAlignmentPoint>& samples) {
  // Rows come in time order, so the bins do too: one pass, with a sort by bin only for rows that do not.
  std::vector<std::pair<std::int64_t, double>> binned;
  binned.reserve(samples.size());
  for (const auto& sample : samples) {
    // A NaN that came first in its bin would stay the peak, because every comparison with it is
    // false.
    if (std::isnan(sample.value)) continue;
    binned.emplace_back(sample.timeMs / kAlignmentTraceBinMs, sample.value);
  }
  const auto byBin = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (!std::is_sorted(binned.begin(), binned.end(), byBin)) std::stable_sort(binned.begin(), binned.end(), byBin);
  std::vector<SessionVideoAlignmentPoint> points;
  // The inner loop moves `i` past the whole bin, which is why this loop has no step of its own. It
  // relies on equal bins standing next to each other.
  for (std::size_t i = 0; i < binned.size();) {
    const std::int64_t bin = binned[i].first;
    double peak = binned[i].second;
    for (++i; i < binned.size() && binned[i].first == bin; ++i) peak = std::max(peak, binned[i].second);
    points.push_back({bin * kAlignmentTraceBinMs + kAlignmentTraceBinMs / 2, peak});
  }
  return points;
}

std::vector<SessionVideoAlignmentPoint> gpsSpeedAlignmentSamples(const samples::GpsSampleList* rows) {
  std::vector<SessionVideoAlignmentPoint> points;
  // The columns are built from a reference, so a null list has to end here.
  if (!rows) return points;
  const gps::GpsRowColumns columns(*rows);
  const auto times = columns.elapsedMs();
  const auto speeds = columns.doubles(samples::GpsDoubleChannel::speedKph);
  for (std::size_t i = 0; i < times.size(); ++i) {
    // Both columns are indexed by row, so a row without a speed leaves a gap in the trace and does
    // not shift the times of later rows.
    if (speeds[i]) points.push_back({times[i], *speeds[i]});
  }
  return points;
}

std::vector<SessionVideoAlignmentPoint> obdRevsAlignmentSamples(const samples::TelemetrySampleList* rows) {
  const ObdRowColumns columns(rows);
  const auto times = columns.elapsedMs();
  const auto revs = columns.ints(samples::ObdIntChannel::rpm);
  std::vector<SessionVideoAlignmentPoint> points;
  for (std::size_t i = 0; i < times.size(); ++i) {
    if (revs[i]) points.push_back({times[i], static_cast<double>(*revs[i])});
  }
  return points;
}

double maximumAlignmentValue(const std::vector<SessionVideoAlignmentPoint>& points) {
  double largest = 1;
  for (const auto& point : points) largest = std::max(largest, point.value);
  return largest;
}

// For a window from 60,000 to 180,000 ms with full data, the covered times are 70,000 to 170,000.
// If the data stops at 150,000, more than a second short of the requested end, the file is taken
// to end there and every time from 70,000 on counts as covered. The first ten seconds are not
// covered even when the window starts at 0; the key check in `ensure` keeps that window from being
// loaded again and again.
bool SessionVideoAlignmentAudioEnvelope::covers(std::int64_t fileTimeMs) const {
  if (fileTimeMs < startMs + 10'000) return false;
  const std::int64_t end = dataEndMs();
  const bool reachesFileEnd = requestedEndMs && end < *requestedEndMs - 1'000;
  return reachesFileEnd || fileTimeMs <= end - 10'000;
}

bool SessionVideoAlignmentAudioEnvelope::hasPitch() const {
  if (!cachedHasPitch) cachedHasPitch = std::any_of(pitches.begin(), pitches.end(), [](float p) { return p > 0; });
  return *cachedHasPitch;
}

double SessionVideoAlignmentAudioEnvelope::maxAmplitude() const {
  if (!cachedMaxAmplitude) {
    const auto loudest = std::max_element(levels.begin(), levels.end());
    cachedMaxAmplitude = loudest == levels.end() || *loudest <= 0 ? 1.0 : static_cast<double>(*loudest);
  }
  return *cachedMaxAmplitude;
}

// Maps −60 dB to 0, −30 dB to 0.5 and 0 dB or louder to 1. `requestedEndMs` stays empty, so
// `covers` never takes the end of this data for the end of the file.
SessionVideoAlignmentAudioEnvelope SessionVideoAlignmentAudioEnvelope::fromRecordingLoudness(
    const video_sync::RecordingLoudnessEnvelope& envelope, std::string id) {
  SessionVideoAlignmentAudioEnvelope overview;
  overview.id = std::move(id);
  overview.startMs = 0;
  overview.stepMs = envelope.binMs;
  overview.levels.reserve(envelope.levelsDb.size());
  for (const float db : envelope.levelsDb) overview.levels.push_back(std::clamp((db + 60.0f) / 60.0f, 0.0f, 1.0f));
  return overview;
}

// A centre of 90,000 ms gives a start of 30,000. Centres up to 60,000 all give 0, so they share
// one window and one key.
std::int64_t alignmentWindowStartMs(std::int64_t centreMs) {
  return centreMs > kAlignmentWindowMs / 2 ? centreMs - kAlignmentWindowMs / 2 : 0;
}

SessionVideoAlignmentAudioEnvelope analyseAlignmentWindow(const session_audio::VideoAudioWindow& window, std::string id,
                                                          std::int64_t requestedStartMs) {
  const auto analysis = video_sync::analyzeClipAudio({window.samples, window.sampleRate, kAlignmentHopMs});
  SessionVideoAlignmentAudioEnvelope envelope;
  envelope.id = std::move(id);
  envelope.startMs = window.startMs;
  envelope.stepMs = kAlignmentHopMs;
  envelope.levels = analysis.levels;
  envelope.pitches = analysis.pitches;
  // Counted from the requested start, not from the data received, so that `covers` can tell a
  // window cut short by the end of the file.
  envelope.requestedEndMs = requestedStartMs + kAlignmentWindowMs;
  return envelope;
}

SessionVideoAlignmentEnvelopes::SessionVideoAlignmentEnvelopes(AlignmentWindowExtractor extractor, QObject* parent)
    : QObject(parent), extractor_(std::move(extractor)) {}

// The envelope's id is the path alone, while the request keys also hold the source id.
bool SessionVideoAlignmentEnvelopes::fits(const std::string& path, std::int64_t centreMs) const {
  return envelope_ && envelope_->id == path && envelope_->covers(centreMs);
}

// Dropping the key also makes a running load stale: its result is discarded when it arrives, and
// `loading_` stays set until then. The mark of a single silent window is kept.
void SessionVideoAlignmentEnvelopes::clear() {
  envelope_.reset();
  key_.reset();
  silentClipKey_.reset();
  emit changed();
}

void SessionVideoAlignmentEnvelopes::markSilent(const Request& request, const std::string& windowKey,
                                                std::int64_t startMs, const char* message,
                                                const std::optional<std::string>& errorType) {
  // `ensure` turns away a window whose key is still set, even when forced, so the key has to go
  // before this window can be asked for again. A `clear` during the load may have dropped it
  // already.
  if (key_ == windowKey) key_.reset();
  const bool window = request.dragging;
  if (window) {
    silentWindowKey_ = windowKey;
  } else {
    silentClipKey_ = fileKey(request.sourceId, request.path);
  }
  if (errorType) {
    desktopVideoSyncLog().warning(message, {{"type", *errorType}, {"scope", window ? "window" : "clip"}});
  } else {
    desktopVideoSyncLog().debug(message, {{"source", request.sourceId},
                              {"chapter", optionalNumber(request.chapter)},
                              {"startMs", startMs},
                              {"draggedOffsetMs", optionalNumber(request.draggedOffsetMs)},
                              {"scope", window ? "window" : "clip"}});
  }
}

// Requests one window, and the order of the checks matters: a forced request passes the silent
// marks but not a running load, a fitting envelope or an unchanged key. Silence, failure and
// success all end in `changed` and then `settled`.
QCoro::Task<void> SessionVideoAlignmentEnvelopes::ensure(Request request) {
  if (disposed_ || loading_ || !extractor_ || request.path.empty()) co_return;
  if (fits(request.path, request.centreMs)) co_return;
  const std::int64_t startMs = alignmentWindowStartMs(request.centreMs);
  const std::string window = windowKey(request.sourceId, request.path, startMs);
  if (key_ == window) co_return;
  if (!request.force &&
      (silentClipKey_ == fileKey(request.sourceId, request.path) || silentWindowKey_ == window)) {
    co_return;
  }
  if (request.force) silentClipKey_.reset();
  loading_ = true;
  key_ = window;
  QElapsedTimer stopwatch;
  stopwatch.start();
  QPointer<SessionVideoAlignmentEnvelopes> self(this);
  // Tests `self` first, since the object can be destroyed during either await.
  const auto current = [&] { return self && !self->disposed_ && self->key_ == window; };

  auto extracting = settleAction([&] { return extractor_(request.path, startMs, kAlignmentWindowMs, kAlignmentSampleRate); });
  auto extracted = co_await std::move(extracting);
  std::optional<SessionVideoAlignmentAudioEnvelope> analysed;
  std::exception_ptr failure = extracted.failed() ? extracted.error : nullptr;
  bool superseded = false;
  if (!failure && !current()) superseded = true;
  // The outer value belongs to the settled call and the inner one to the extractor. With no window
  // or an empty one, `analysed` stays unset and the request ends as silent.
  if (!failure && !superseded && extracted.value && *extracted.value && !(*extracted.value)->isEmpty()) {
    auto analysing = settleAction([&] {
      return WorkerPool::shared().run(&analyseAlignmentWindow, **extracted.value, request.path, startMs);
    });
    auto result = co_await std::move(analysing);
    if (result.failed()) {
      failure = result.error;
    } else if (!current()) {
      superseded = true;
    } else {
      analysed = std::move(*result.value);
    }
  }
  if (!self) co_return;
  // Cleared before the signals go out, so a handler of `settled` can start the next load directly.
  loading_ = false;
  if (disposed_) co_return;
  if (superseded) {
    desktopVideoSyncLog().debug("Alignment ribbon audio window superseded; asking for the current one.",
                    {{"source", request.sourceId}});
  } else if (failure) {
    markSilent(request, window, startMs, "Alignment ribbon audio analysis failed; it can be retried.",
               db::errorTypeName(failure));
  } else if (!analysed) {
    markSilent(request, window, startMs, "Alignment ribbon audio window is silent.", std::nullopt);
  } else {
    desktopVideoSyncLog().debug("Alignment ribbon audio analyzed.",
                    {{"source", request.sourceId},
                     {"chapter", optionalNumber(request.chapter)},
                     {"rebaseMs", optionalNumber(request.rebaseMs)},
                     {"startMs", analysed->startMs},
                     {"bins", static_cast<std::int64_t>(analysed->levels.size())},
                     {"decodeMs", static_cast<std::int64_t>(stopwatch.elapsed())},
                     {"draggedOffsetMs", optionalNumber(request.draggedOffsetMs)}});
    // Replaced only on success; after a silent or failed window the earlier envelope stays.
    envelope_ = std::move(analysed);
  }
  emit changed();
  emit settled();
}

SessionVideoRecordingOverview::SessionVideoRecordingOverview(Loader loader, QObject* parent)
    : QObject(parent), loader_(std::move(loader)) {}

SessionVideoRecordingOverview::~SessionVideoRecordingOverview() = default;

// A load still under way then ends without storing its result or sending signals.
void SessionVideoRecordingOverview::dispose() {
  disposed_ = true;
  retryTimer_.reset();
}

QCoro::Task<void> SessionVideoRecordingOverview::ensure(std::string trackId) {
  if (disposed_ || !loader_ || loading_ || has(trackId)) co_return;
  Clock& clock = Clock::current();
  // Holds back only the recording whose load came to nothing; another one may load at once. A
  // request at exactly the retry time passes, so the owner can ask straight from `retryDue`.
  if (trackId_ == trackId && retryAtMs_ && *retryAtMs_ > clock.nowMs()) co_return;
  loading_ = true;
  QElapsedTimer stopwatch;
  stopwatch.start();
  QPointer<SessionVideoRecordingOverview> self(this);
  auto loading = settleAction([&] { return loader_(trackId); });
  auto loaded = co_await std::move(loading);
  if (!self) co_return;
  std::optional<video_sync::RecordingLoudnessEnvelope> envelope;
  if (loaded.failed()) {
    desktopVideoSyncLog().warning("Alignment ribbon recording overview failed; it will be retried.",
                                  {{"type", db::errorTypeName(loaded.error)}});
  } else {
    // The loader may succeed and still give no envelope, which is handled below like a failure.
    envelope = std::move(*loaded.value);
  }
  loading_ = false;
  if (disposed_) co_return;
  retryTimer_.reset();
  if (envelope) {
    retryAtMs_.reset();
  } else {
    // A load that comes to nothing at 1,000,000 ms may be repeated from 1,030,000.
    retryAtMs_ = Clock::current().nowMs() + std::chrono::milliseconds(kRetryAfter).count();
    retryTimer_ = Clock::current().startTimer(kRetryAfter, [self] {
      if (self && !self->disposed_) emit self->retryDue();
    });
  }
  // Set after the load and also when it gave nothing, because the retry check compares against it.
  // Until then the previous recording and its overview stay in place.
  trackId_ = trackId;
  overview_ = envelope ? std::make_shared<const SessionVideoAlignmentAudioEnvelope>(
                             SessionVideoAlignmentAudioEnvelope::fromRecordingLoudness(*envelope, trackId))
                       : nullptr;
  desktopVideoSyncLog().debug("Alignment ribbon recording overview ready.",
                              {{"bins", static_cast<std::int64_t>(envelope ? envelope->levelsDb.size() : 0)},
                               {"elapsedMs", static_cast<std::int64_t>(stopwatch.elapsed())}});
  emit changed();
  emit settled();
}

}  // namespace quorvane::desktop
