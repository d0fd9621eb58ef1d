/*
 * Finds the shift between a clip's own timeline and the recording session by locating the
 * session's slates in the clip's sound. With a wall-clock anchor, detect predicts where the slates
 * fall, searches a window around those places and lets combine reduce the candidates to one
 * offset. If the anchor is approximate, a failed narrow search can lead to a wide one and then to
 * a scan of the whole clip, which is also the direct route when there is no anchor. The scan
 * decodes tiles, searches them in chunks and hands the merged hits to combineUnanchored. Chirp
 * detection runs as jobs on a worker pool, while SearchPass and ScanState carry one call's
 * progress between the coroutines.
 */
#include "core/features/video_sync/data/slate_sync_detector.h"

#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/features/video_sync/data/clip_audio_reuse.h"
#include "core/features/video_sync/data/slate_detection_jobs.h"
#include "core/features/video_sync/data/sync_chirp.h"
#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/detail_at_trace_logger.h"
#include "core/platform/time/clock.h"

namespace quorvane::video_sync {
namespace {

using channels::ChannelList;
using channels::ChannelMap;
using channels::ChannelValue;

// Shared by detectAllInWindow and detectAllInChunks, so a failed job logs the same text whichever
// way the chunk was searched.
constexpr const char* kUnanchoredJobFailed = "Slate search without an anchor failed on a background worker";

LogValue optionalValue(const std::optional<std::int64_t>& value) { return value ? LogValue(*value) : LogValue(); }

// The separator depends on the text so far, not on the index, so empty leading parts leave no
// trace: "", "a" gives "a", while "a", "", "b" joined with "," gives "a,,b".
std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
  std::string text;
  for (const auto& part : texts) {
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

// Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3.
std::int64_t roundedMs(double ms) { return static_cast<std::int64_t>(std::llround(ms)); }

std::int64_t nowMicros() { return Clock::current().nowMicros(); }

// Accepts a whole number as well as a double. The result points either into the map or at storage,
// so both must outlive its use; null means the key is missing or holds another type.
const double* numberIn(const ChannelMap& map, std::string_view key, double& storage) {
  const auto* value = map.find(key);
  if (value == nullptr) return nullptr;
  if (value->is<double>()) return &value->as<double>();
  if (value->is<std::int64_t>()) {
    storage = static_cast<double>(value->as<std::int64_t>());
    return &storage;
  }
  return nullptr;
}

// Unlike numberIn, this does not convert: a missing key, or a value held as a double, counts as 0.
std::int64_t integerIn(const ChannelMap& map, std::string_view key) {
  const auto* value = map.find(key);
  return value != nullptr && value->is<std::int64_t>() ? value->as<std::int64_t>() : 0;
}

// The job's detection list, or none when "detections" is not a list; elements without numeric "offsetMicros"
// and "pslr" are passed over.
std::optional<std::vector<SlateJobDetection>> detectionsOf(const ChannelMap& reply) {
  const auto* value = reply.find("detections");
  const auto* list = value != nullptr ? value->asList() : nullptr;
  if (list == nullptr) return std::nullopt;
  std::vector<SlateJobDetection> detections;
  for (const auto& element : *list) {
    const auto* map = element.asMap();
    if (map == nullptr) continue;
    // Both pointers are in use at the same time below, so the two numbers need separate storage;
    // with a shared one, a whole-number pslr would overwrite a whole-number offset.
    double offsetStorage = 0;
    double pslrStorage = 0;
    const auto* offset = numberIn(*map, "offsetMicros", offsetStorage);
    const auto* pslr = numberIn(*map, "pslr", pslrStorage);
    if (offset == nullptr || pslr == nullptr) continue;
    SlateJobDetection detection{*offset, *pslr, std::nullopt, false};
    // The kind and the conflict flag are optional. If one is missing or has the wrong type, the
    // detection stays in the list as unidentified or without conflict.
    if (const auto* kind = map->find("identifiedSlateKind"); kind != nullptr && kind->asString() != nullptr) {
      detection.identifiedSlateKind = *kind->asString();
    }
    if (const auto* conflict = map->find("identityConflict"); conflict != nullptr && conflict->is<bool>()) {
      detection.identityConflict = conflict->as<bool>();
    }
    detections.push_back(std::move(detection));
  }
  return detections;
}

ChannelList kindList(const std::vector<std::string>& kinds) {
  ChannelList list;
  for (const auto& kind : kinds) list.emplace_back(kind);
  return list;
}

// Decodes one tile; a failure is logged and gives no window. The time it took is added to decodeMs, also when
// the scan no longer waits for it.
QCoro::Task<std::optional<VideoAudioWindow>> extractTile(VideoAudioExtractor::Ptr extractor, AsyncContext context,
                                                         std::string clipPath, UnanchoredTile tile, int sampleRate,
                                                         std::shared_ptr<std::int64_t> decodeMs) {
  // The time is cut to whole milliseconds per tile before it is added, so two tiles of 1,900
  // microseconds add 1 + 1 = 2 ms.
  const auto started = nowMicros();
  // The lambda refers to this coroutine's own copies of the arguments. They live in its frame, so
  // a decode that outlasts the scan still has a valid path and extractor.
  auto extraction = settleAction(
      [&] { return extractor->extract(context, clipPath, tile.startMs, tile.endMs - tile.startMs, sampleRate); });
  auto outcome = co_await std::move(extraction);
  *decodeMs += (nowMicros() - started) / 1000;
  if (outcome.failed()) {
    SlateSyncDetector::log(context).debug("Unanchored slate tile did not decode; decoding its chunks one by one",
                                          {{"clip", clipNameOf(clipPath)},
                                           {"startMs", tile.startMs},
                                           {"error", db::errorMessage(outcome.error)}});
    co_return std::nullopt;
  }
  co_return std::move(*outcome.value);
}

}  // namespace

// What one pass over the slates at one tolerance produced. A slate can have a decoded range and
// still no candidate; siblingsMissingFromImpliedPositions relies on that difference between
// "listened and heard nothing" and "never listened".
struct SlateSyncDetector::SearchPass {
  // Clip time that was really decoded, with the end computed from the number of samples received,
  // so it can be shorter than the window asked for.
  struct DecodedRange {
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
  };
  // In slate order as searched; combine sorts a copy by strength and leaves this list as it is.
  std::vector<SlateSyncCandidate> candidates;
  std::vector<std::string> misses;
  std::vector<std::pair<size_t, DecodedRange>> decodedRanges;  // by slate index, in slate order
};

// Running totals of one whole-clip scan, passed by reference through its steps. The steps are
// awaited one after another, so the fields need no lock.
struct SlateSyncDetector::ScanState {
  std::string clip;
  std::int64_t clipDurationMs = 0;
  std::vector<UnanchoredHit> hits;
  std::vector<std::string> kinds;
  std::int64_t extractMicros = 0;
  std::int64_t detectMicros = 0;
  // Shared rather than a plain number because a tile decode started ahead may finish after the
  // scan has returned and this state is gone; extractTile keeps its own reference to write to.
  std::shared_ptr<std::int64_t> tileDecodeMs = std::make_shared<std::int64_t>(0);
  // Counts chunks that gave no usable audio on their own. A tile that fails to decode is not
  // counted here, since its chunks are then tried one by one.
  int extractionMisses = 0;
  // Counts chunks attempted, including those that end up in extractionMisses.
  int scannedChunks = 0;
};

// Without a pool, the detector uses the process-wide one. A pool passed in is kept by pointer and
// must outlive the detector. The slate duration is worked out once for the configured sample rate
// and used as the unit for windows, chunks and merging.
SlateSyncDetector::SlateSyncDetector(VideoAudioExtractor::Ptr extractor, SlateSyncSettings settings, WorkerPool* pool)
    : extractor_(std::move(extractor)),
      settings_(settings),
      pool_(pool != nullptr ? pool : &detectionPool()),
      slateDurationMs_(SyncSlate::duration(settings.sampleRate).count()) {}

// Both loggers are function statics, so the returned reference stays valid across a co_await. The
// detail logger wraps the plain one and must therefore be constructed after it. A missing context
// flag means plain.
const AppLogger& SlateSyncDetector::log(const AsyncContext& context) {
  static const AppLogger& plain = AppLog::of("audio_slate");
  static const DetailAtTraceLogger detail(plain);
  const bool* detailAtTrace = context.find<bool>(kDetailContextKey);
  if (detailAtTrace != nullptr && *detailAtTrace) return detail;
  return plain;
}

// Leaves one processor free but keeps between 1 and 4 workers: 1 processor gives 1, 4 give 3, and
// 16 give 4.
int SlateSyncDetector::detectionWorkersFor(int processors) { return std::clamp(processors - 1, 1, 4); }

// Created on first use and shared by the detectors that bring no pool of their own; the worker
// count is fixed at that moment.
WorkerPool& SlateSyncDetector::detectionPool() {
  static WorkerPool pool("slate_detection", detectionWorkersFor(QThread::idealThreadCount()));
  return pool;
}

// Takes the request by value because the steps below hold references to it across suspensions, and
// the copy in this coroutine's frame lasts until they are done.
QCoro::Task<SlateSyncResult> SlateSyncDetector::detect(AsyncContext context, SlateSyncRequest request) const {
  if (request.slates.empty()) co_return SlateSyncResult{};
  const auto& log = SlateSyncDetector::log(context);
  const auto clip = clipNameOf(request.clipPath);
  LogFields starting{{"clip", clip},
                     {"slates", request.slates.size()},
                     {"clipDurationMs", optionalValue(request.clipDurationMs)},
                     {"anchorIsApproximate", request.anchorIsApproximate},
                     {"hasWallClockAnchor", request.wallClockAnchor.has_value()}};
  if (request.searchTolerance) starting.set("searchToleranceMs", static_cast<std::int64_t>(request.searchTolerance->count()));
  log.debug("Slate sync search starting", std::move(starting));
  if (!request.wallClockAnchor) co_return co_await detectWithoutWallClockAnchor(context, request);

  const std::int64_t tolerance = request.searchTolerance.value_or(settings_.searchTolerance).count();
  const std::int64_t wide = settings_.wideSearchTolerance.count();
  auto pass = co_await searchPass(context, request, tolerance);
  auto result = combine(context, pass, request, "narrow");
  // The retry only makes sense when the wide window is really wider; otherwise the same audio
  // would be searched again. The wide pass replaces the narrow one, so the later messages describe
  // the last pass that ran.
  if (!result.found() && request.anchorIsApproximate && tolerance < wide) {
    log.debug("Slate sync retrying with a wide window (approximate anchor)",
              {{"clip", clip}, {"wideToleranceMs", wide}, {"firstPassMisses", joined(pass.misses, " | ")}});
    pass = co_await searchPass(context, request, wide);
    result = combine(context, pass, request, "wide");
  }
  if (pass.candidates.empty()) {
    log.debug("Slate sync found no chirps; falling back to coarse seed",
              {{"clip", clip}, {"misses", joined(pass.misses, " | ")}});
  }
  if (result.found()) co_return result;
  // An exact anchor is final: its failure is returned as it stands. Only an approximate one may be
  // dropped in favour of the scan, which also needs the clip's duration to lay out its chunks.
  if (request.anchorIsApproximate && request.clipDurationMs) {
    // A budget of zero means "do not scan", while an absent budget means no limit. Checking it
    // here avoids announcing a scan that would not take place.
    if (request.unanchoredScanBudget && request.unanchoredScanBudget->count() == 0) {
      log.trace("Slate sync left the whole-clip scan out (no budget for it)", {{"clip", clip}});
      co_return SlateSyncResult{};
    }
    log.debug("Slate sync anchored search was not corroborated; scanning without the metadata anchor",
              {{"clip", clip}, {"clipDurationMs", *request.clipDurationMs}});
    auto scanned = co_await detectWithoutWallClockAnchor(context, request);
    // If the scan finds nothing either, control falls through to the unsuccessful anchored result.
    if (scanned.found()) co_return scanned;
  }
  co_return result;
}

// Searches the slates one after another, each around its expected place. A slate that cannot be
// searched or heard adds a text to misses and the pass goes on. The request must have a wall-clock
// anchor, which is read here without a check.
QCoro::Task<SlateSyncDetector::SearchPass> SlateSyncDetector::searchPass(AsyncContext context,
                                                                        const SlateSyncRequest& request,
                                                                        std::int64_t toleranceMs) const {
  const std::int64_t d = slateDurationMs_;
  // Long enough to hold a whole slate that starts anywhere within the tolerance. With a slate of
  // 400 ms and a tolerance of 1,000 the window is 2,400 ms: for an expected start of 5,000 it
  // covers 4,000 to 6,400, where a slate starting at 6,000 ends.
  const std::int64_t windowMs = d + 2 * toleranceMs;
  // All places are computed before the search because the closeness test further down compares a
  // slate with later ones too. A value is negative when the slate sounded before the clip began.
  std::vector<std::int64_t> expected;
  for (const auto& slate : request.slates) {
    expected.push_back(slate.emittedAt.microsecondsSince(*request.wallClockAnchor) / 1000);
  }
  SearchPass pass;
  for (size_t i = 0; i < request.slates.size(); ++i) {
    const auto& slate = request.slates[i];
    const auto e = expected[i];
    // Skips a slate that would have ended before the clip even at the full tolerance. With 400 ms
    // slates and a tolerance of 1,000, an expected start of -1,500 ends at -1,100 and is skipped,
    // while -1,300 ends at -900 and is searched.
    if (d + e < -toleranceMs) {
      pass.misses.push_back(slate.kind + ": before clip (" + std::to_string(e) + "ms)");
      continue;
    }
    if (request.clipDurationMs && e > *request.clipDurationMs + toleranceMs) {
      pass.misses.push_back(slate.kind + ": after clip (" + std::to_string(e) + "ms)");
      continue;
    }
    // Only the start is held at 0; the length stays the same, so near the clip's beginning the
    // window reaches further right. An expected start of 200 with a tolerance of 1,000 is searched
    // from 0 to 2,400 instead of to 1,600.
    const auto start = std::max<std::int64_t>(e - toleranceMs, 0);
    auto extraction = settleAction(
        [&] { return extractor_->extract(context, request.clipPath, start, windowMs, settings_.sampleRate); });
    auto outcome = co_await std::move(extraction);
    if (outcome.failed()) {
      pass.misses.push_back(slate.kind + ": extraction threw (" + db::errorMessage(outcome.error) + ")");
      continue;
    }
    auto window = std::move(*outcome.value);
    if (!window || window->samples.empty() || window->sampleRate <= 0) {
      pass.misses.push_back(slate.kind + ": no audio extracted at " + std::to_string(start) + "ms");
      continue;
    }
    // Uses the start the extractor reports, which need not be the one requested; positions and the
    // decoded range are both built on it. It must be read before the window is moved into the job.
    const auto windowStart = window->startMs;
    const auto windowEnd =
        windowStart + roundedMs(static_cast<double>(window->samples.size()) * 1000.0 / static_cast<double>(window->sampleRate));
    const auto detections = co_await detectInWindow(context, std::move(*window), slate.kind);
    // Recorded before the test for detections, so that a window without a chirp can later count
    // against a lone candidate.
    pass.decodedRanges.push_back({i, {windowStart, windowEnd}});
    if (detections.empty()) {
      pass.misses.push_back(slate.kind + ": no chirp near " + std::to_string(e) + "ms");
      continue;
    }
    // If another slate is expected within one window length, a chirp without a matching kind could
    // belong to either. With a window of 2,400 ms, slates expected at 5,000 and 7,000 are 2,000
    // apart and so near each other.
    bool near = false;
    for (size_t k = 0; k < expected.size(); ++k) {
      if (k != i && std::llabs(expected[k] - e) <= windowMs) near = true;
    }
    const auto sessionTime = slateSessionTimeMs(slate, request.sessionStart);
    for (const auto& detection : detections) {
      // Offsets are clip position minus session time: a slate at session time 12,000 heard at clip
      // position 4,500 gives -7,500.
      const auto position = windowStart + roundedMs(detection.offsetMicros / 1000.0);
      // A detection without a kind, or with another slate's kind, is kept as a candidate but
      // counts as unidentified.
      const bool identified = detection.identifiedSlateKind == slate.kind;
      pass.candidates.push_back({.slateKind = slate.kind,
                                 .offsetMs = position - sessionTime,
                                 .positionMs = position,
                                 .pslr = detection.pslr,
                                 .identified = identified,
                                 .ambiguous = detection.identityConflict || detections.size() > 1 ||
                                              (!identified && near)});
    }
  }
  co_return pass;
}

// Turns one pass into an offset or an empty result. Two or more agreeing slates are accepted at
// once. A lone one must be unambiguous and, when the anchor is approximate, must also carry its
// own kind and not be contradicted by the slates it implies.
SlateSyncResult SlateSyncDetector::combine(const AsyncContext& context, const SearchPass& pass,
                                           const SlateSyncRequest& request, const char* windowLabel) const {
  if (pass.candidates.empty()) return {};
  const auto& log = SlateSyncDetector::log(context);
  const auto clip = clipNameOf(request.clipPath);
  auto sorted = pass.candidates;
  // Puts the strongest candidates first for the clustering; the stable sort keeps equally strong
  // ones in slate order, so the outcome is repeatable.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.pslr > b.pslr; });
  const auto cluster = largestAgreeingCluster(sorted, slateEventKey, [](const auto& c) { return c.offsetMs; });
  const auto detections = pass.candidates.size();
  if (cluster.size() == 1) {
    const auto& lone = cluster.front();
    if (lone.ambiguous) {
      log.debug("Slate sync rejected a lone ambiguous detection; falling back to coarse seed",
                {{"clip", clip}, {"slate", lone.slateKind}, {"offsetMs", lone.offsetMs}, {"detections", detections}});
      return {};
    }
    // The check runs for an exact anchor too, but its result is used only when the anchor is
    // approximate.
    const auto missing = siblingsMissingFromImpliedPositions(lone, pass, request);
    if (request.anchorIsApproximate && !missing.empty()) {
      log.info("Slate sync rejected a lone detection the slates it implies do not corroborate",
               {{"clip", clip},
                {"slate", lone.slateKind},
                {"offsetMs", lone.offsetMs},
                {"window", windowLabel},
                {"identified", lone.identified},
                {"missing", joined(missing, ",")},
                {"detections", detections}});
      return {};
    }
    if (request.anchorIsApproximate && !lone.identified) {
      log.info(
          "Slate sync rejected a lone unidentified detection around a metadata anchor that no other slate could "
          "corroborate",
          {{"clip", clip},
           {"slate", lone.slateKind},
           {"offsetMs", lone.offsetMs},
           {"window", windowLabel},
           {"detections", detections}});
      return {};
    }
  }
  // The offset is the plain mean of the cluster, not weighted by strength: 100 and 103 average
  // 101.5 and become 102.
  double sum = 0;
  for (const auto& member : cluster) sum += static_cast<double>(member.offsetMs);
  const auto offset = roundedMs(sum / static_cast<double>(cluster.size()));
  const auto confidence = cluster.size() >= 2 ? SlateSyncConfidence::high : SlateSyncConfidence::medium;
  // Lists the kind of each candidate, including those outside the cluster, so a kind may appear
  // more than once in the log.
  std::vector<std::string> kinds;
  for (const auto& candidate : pass.candidates) kinds.push_back(candidate.slateKind);
  log.info("Slate sync detected",
           {{"clip", clip},
            {"offsetMs", offset},
            {"confidence", std::string(nameOf(confidence))},
            {"detections", detections},
            {"agreement", cluster.size()},
            {"identifiedCandidates", std::count_if(cluster.begin(), cluster.end(), [](const auto& c) { return c.identified; })},
            {"slates", joined(kinds, ",")}});
  // The result carries the full candidate list, strongest first, while the agreement count covers
  // the cluster alone.
  return {confidence, offset, std::move(sorted), static_cast<int>(cluster.size())};
}

// Takes the lone candidate's offset as true and names the slates that should then have been heard
// but were not. An empty list means either that they were found or that none could be checked.
std::vector<std::string> SlateSyncDetector::siblingsMissingFromImpliedPositions(const SlateSyncCandidate& lone,
                                                                                const SearchPass& pass,
                                                                                const SlateSyncRequest& request) const {
  const std::int64_t d = slateDurationMs_;
  // Undoes the subtraction made in searchPass and gives back the session time of the lone
  // candidate's own slate, which is how that slate is recognised and left out below.
  const auto t0 = lone.positionMs - lone.offsetMs;
  std::vector<std::string> missing;
  for (const auto& [index, range] : pass.decodedRanges) {
    const auto& slate = request.slates[index];
    const auto st = slateSessionTimeMs(slate, request.sessionStart);
    const auto p = st + lone.offsetMs;
    // A slate counts as missing only if its implied place lies wholly inside both the clip and its
    // own decoded window. With an offset of -7,500 and a slate of 400 ms, session time 15,000
    // implies 7,500 to 7,900; a window decoded from 7,000 to 9,400 covers that, one that ends at
    // 7,800 does not.
    if ((slate.kind == lone.slateKind && st == t0) || p < 0 ||
        (request.clipDurationMs && p + d > *request.clipDurationMs) || p < range.startMs || p + d > range.endMs) {
      continue;
    }
    // Kind and session time together pick out this very slate, so a later slate of the same kind
    // cannot stand in for it. Its offset must also lie within the agreement tolerance.
    const bool corroborated = std::any_of(pass.candidates.begin(), pass.candidates.end(), [&](const auto& c) {
      return c.slateKind == slate.kind && c.positionMs - c.offsetMs == st &&
             std::llabs(c.offsetMs - lone.offsetMs) <= kSlateAgreementToleranceMs;
    });
    if (!corroborated) missing.push_back(slate.kind + "@" + std::to_string(p) + "ms");
  }
  return missing;
}

// Searches one window for one slate kind. The window is taken by value so its samples can be moved
// into the job without a copy. A failed job gives an empty list, and the pass continues with the
// next slate.
QCoro::Task<std::vector<SlateJobDetection>> SlateSyncDetector::detectInWindow(AsyncContext context,
                                                                             VideoAudioWindow window,
                                                                             std::string slateKind) const {
  ChannelMap message;
  message.set("audio", std::move(window.samples));
  message.set("sampleRate", window.sampleRate);
  message.set("minPslr", settings_.minPslr);
  message.set("slateKind", slateKind);
  auto job = pool_->run(&detectSlateEntry, ChannelValue(std::move(message)));
  auto outcome = co_await settle(std::move(job));
  const auto& log = SlateSyncDetector::log(context);
  if (outcome.failed()) {
    log.warning("Slate detection job failed on a background worker",
                {{"slateKind", slateKind}, {"error", db::errorMessage(outcome.error)}});
    co_return std::vector<SlateJobDetection>{};
  }
  const auto* reply = outcome.value->asMap();
  if (reply == nullptr) co_return std::vector<SlateJobDetection>{};
  auto detections = detectionsOf(*reply);
  const auto* raw = reply->find("rawCandidatesFound");
  // This flag only explains an empty result in the log: chirps were heard but formed no complete
  // slate. It does not change what is returned.
  if (raw != nullptr && raw->is<bool>() && raw->as<bool>() && (!detections || detections->empty())) {
    log.debug("Rejected chirp candidates without a complete sync slate", {{"slateKind", slateKind}});
  }
  co_return detections.value_or(std::vector<SlateJobDetection>{});
}

QCoro::Task<std::vector<SlateJobDetection>> SlateSyncDetector::detectAllInWindow(AsyncContext context,
                                                                                VideoAudioWindow window,
                                                                                int maxResults,
                                                                                std::vector<std::string> kinds) const {
  // Used for the log alone. The detections keep offsets relative to the window, and addHits adds
  // the start later.
  const auto windowStart = window.startMs;
  ChannelMap message;
  message.set("audio", std::move(window.samples));
  message.set("sampleRate", window.sampleRate);
  message.set("minPslr", settings_.minPslr);
  message.set("maxResults", std::int64_t{maxResults});
  message.set("slateKinds", kindList(kinds));
  auto job = pool_->run(&detectAllSlatesEntry, ChannelValue(std::move(message)));
  auto outcome = co_await settle(std::move(job));
  const auto& log = SlateSyncDetector::log(context);
  if (outcome.failed()) {
    log.warning(kUnanchoredJobFailed, {{"error", db::errorMessage(outcome.error)}});
    co_return std::vector<SlateJobDetection>{};
  }
  co_return parseAllSlateDetections(*outcome.value, windowStart, log);
}

// Reads the reply for one window or chunk. A reply that is not a map gives an empty list, and the
// candidate counts serve only to log chirps that led to no accepted slate. Offsets in the result
// stay relative to the window.
std::vector<SlateJobDetection> parseAllSlateDetections(const ChannelValue& reply, std::int64_t windowStartMs,
                                                       const AppLogger& log) {
  const auto* map = reply.asMap();
  if (map == nullptr) return {};
  const auto directional = integerIn(*map, "directionalChirpCandidates");
  const auto pairs = integerIn(*map, "pairCandidates");
  auto detections = detectionsOf(*map);
  if (directional > 0 && (!detections || detections->empty())) {
    log.debug("Rejected directional chirp candidates without an accepted slate",
              {{"windowStartMs", windowStartMs},
               {"directionalChirpCandidates", directional},
               {"pairCandidates", pairs}});
  }
  return detections.value_or(std::vector<SlateJobDetection>{});
}

// Splits the chunks into consecutive runs, one job per run, so that the workers search a tile in
// parallel. Entry k of the result belongs to jobs[k], and after a failure the entries are still
// there but empty.
QCoro::Task<std::vector<std::vector<SlateJobDetection>>> SlateSyncDetector::detectAllInChunks(
    AsyncContext context, const VideoAudioWindow& window, std::vector<ChunkJob> jobs,
    std::vector<std::string> kinds) const {
  // At least 1, so that the division below also works for an empty job list.
  const auto workers = std::max<size_t>(1, std::min<size_t>(static_cast<size_t>(pool_->maxThreads()), jobs.size()));
  // Rounds up: 10 chunks on 4 workers give runs of 3, 3, 3 and 1. There may be fewer runs than
  // workers, as with 5 chunks, which give 2, 2 and 1.
  const auto runLength = (jobs.size() + workers - 1) / workers;
  std::vector<QCoro::Task<ChannelValue>> runs;
  for (size_t first = 0; first < jobs.size(); first += runLength) {
    const auto end = std::min(jobs.size(), first + runLength);
    std::int64_t from = jobs[first].startSample;
    std::int64_t to = 0;
    for (size_t k = first; k < end; ++k) {
      from = std::min(from, jobs[k].startSample);
      to = std::max(to, jobs[k].startSample + jobs[k].sampleCount);
    }
    // Keeps the copied range from running backwards when the chunks of a run hold no samples.
    to = std::max(to, from);
    ChannelList chunks;
    for (size_t k = first; k < end; ++k) {
      // Starts are rebased to the run's own audio: with from at 48,000, chunks at 48,000 and
      // 96,000 are sent as 0 and 48,000.
      chunks.emplace_back(ChannelList{ChannelValue(jobs[k].startSample - from), ChannelValue(jobs[k].sampleCount),
                                      ChannelValue(std::int64_t{jobs[k].maxResults})});
    }
    ChannelMap message;
    // Each run gets its own copy of just the samples it spans, so the workers never touch the
    // window, and samples shared by chunks of one run are copied once.
    message.set("audio", std::vector<float>(window.samples.begin() + from, window.samples.begin() + to));
    message.set("sampleRate", window.sampleRate);
    message.set("minPslr", settings_.minPslr);
    message.set("slateKinds", kindList(kinds));
    message.set("chunks", std::move(chunks));
    runs.push_back(pool_->run(&detectAllSlatesInChunksEntry, ChannelValue(std::move(message))));
  }
  std::vector<ChannelValue> replies;
  std::exception_ptr failure;
  // Awaits the runs in the order they were started, so the replies line up with the jobs whichever
  // worker finishes first. After a failure the remaining runs are still awaited, and the first
  // error is the one reported.
  for (auto& run : runs) {
    auto outcome = co_await settle(std::move(run));
    if (outcome.failed()) {
      if (!failure) failure = outcome.error;
      continue;
    }
    if (const auto* list = outcome.value->asList()) replies.insert(replies.end(), list->begin(), list->end());
  }
  const auto& log = SlateSyncDetector::log(context);
  // Replies are matched to chunks by index alone, so with a wrong count hits would land at the
  // wrong clip time. The whole batch is dropped instead; a reply that is not a list also ends up
  // here.
  if (!failure && replies.size() != jobs.size()) {
    failure = std::make_exception_ptr(std::runtime_error("chunk replies do not match the chunks"));
  }
  std::vector<std::vector<SlateJobDetection>> detections(jobs.size());
  if (failure) {
    log.warning(kUnanchoredJobFailed, {{"error", db::errorMessage(failure)}, {"chunks", jobs.size()}});
    co_return detections;
  }
  const auto rate = static_cast<double>(window.sampleRate);
  for (size_t k = 0; k < jobs.size(); ++k) {
    const auto start = window.startMs + roundedMs(static_cast<double>(jobs[k].startSample) * 1000.0 / rate);
    detections[k] = parseAllSlateDetections(replies[k], start, log);
  }
  co_return detections;
}

// Converts offsets within a window to clip positions: 1,250,400 microseconds in a window that
// starts at 30,000 ms gives 31,250. Positions outside the clip are dropped, with both ends
// allowed, and the rest are merged rather than appended, with the slate duration as the measure.
void SlateSyncDetector::addHits(ScanState& state, const std::vector<SlateJobDetection>& detections,
                                std::int64_t windowStartMs) const {
  for (const auto& detection : detections) {
    const auto position = windowStartMs + roundedMs(detection.offsetMicros / 1000.0);
    if (position < 0 || position > state.clipDurationMs) continue;
    mergeUnanchoredHit(state.hits, {position, detection.pslr, detection.identifiedSlateKind}, slateDurationMs_);
  }
}

// The fallback when a tile gave no usable slices. Request and state are held by reference, so the
// caller has to await this before either goes away. A failure costs this chunk only.
QCoro::Task<void> SlateSyncDetector::scanChunkOnItsOwn(AsyncContext context, const SlateSyncRequest& request,
                                                       ScanState& state, UnanchoredChunk chunk) const {
  const auto started = nowMicros();
  auto extraction = settleAction([&] {
    return extractor_->extract(context, request.clipPath, chunk.startMs, chunk.durationMs, settings_.sampleRate);
  });
  auto outcome = co_await std::move(extraction);
  state.extractMicros += nowMicros() - started;
  if (outcome.failed()) {
    ++state.extractionMisses;
    log(context).warning("Unanchored slate audio extraction threw", {{"clip", state.clip},
                                                                      {"startMs", chunk.startMs},
                                                                      {"error", db::errorMessage(outcome.error)}});
    co_return;
  }
  auto window = std::move(*outcome.value);
  if (!window || window->samples.empty() || window->sampleRate <= 0) {
    ++state.extractionMisses;
    co_return;
  }
  const auto detecting = nowMicros();
  const auto windowStart = window->startMs;
  // Room for as many slates as fit end to end, plus one: a chunk of 10,000 ms with slates of 400
  // ms allows 25 + 1 = 26. The slate duration must not be 0.
  const int maxResults = static_cast<int>(std::max<std::int64_t>(chunk.durationMs / slateDurationMs_ + 1, 1));
  const auto detections = co_await detectAllInWindow(context, std::move(*window), maxResults, state.kinds);
  // Wall time, so it includes waiting for a free worker.
  state.detectMicros += nowMicros() - detecting;
  addHits(state, detections, windowStart);
}

// Scans the clip tile by tile, without any expected positions. Only a scan that reaches the end of
// the clip is evaluated; one stopped by its budget returns an empty result, whatever it had found.
QCoro::Task<SlateSyncResult> SlateSyncDetector::detectWithoutWallClockAnchor(AsyncContext context,
                                                                           SlateSyncRequest request) const {
  const auto& log = SlateSyncDetector::log(context);
  const auto clip = clipNameOf(request.clipPath);
  const auto& budget = request.unanchoredScanBudget;
  if (budget && budget->count() == 0) {
    log.trace("Slate sync left the whole-clip scan out (no budget for it)", {{"clip", clip}});
    co_return SlateSyncResult{};
  }
  if (!request.clipDurationMs || *request.clipDurationMs <= 0) {
    log.debug("Slate sync cannot scan without a wall-clock anchor or clip duration",
              {{"clip", clip}, {"clipDurationMs", optionalValue(request.clipDurationMs)}});
    co_return SlateSyncResult{};
  }
  const auto scanStarted = nowMicros();
  const auto elapsedMs = [&] { return (nowMicros() - scanStarted) / 1000; };
  const std::int64_t d = slateDurationMs_;
  const std::int64_t length = *request.clipDurationMs;
  // A chunk is at least two slates long, however small the setting: with slates of 400 ms, a
  // setting of 500 becomes 800.
  const std::int64_t chunkMs = std::max<std::int64_t>(2 * d, settings_.unanchoredChunk.count());
  const auto starts = unanchoredChunkStarts(chunkMs, length, d + 1'000);
  const auto budgetValue = budget ? LogValue(static_cast<std::int64_t>(budget->count())) : LogValue();
  log.debug("Slate sync scanning without a wall-clock anchor", {{"clip", clip},
                                                                {"clipDurationMs", length},
                                                                {"chunkDurationMs", chunkMs},
                                                                {"chunks", starts.size()},
                                                                {"slates", request.slates.size()},
                                                                {"scanBudgetMs", budgetValue}});
  ScanState state;
  state.clip = clip;
  state.clipDurationMs = length;
  // Each kind is passed to the jobs once, in the order first seen, even if the session played it
  // several times.
  for (const auto& slate : request.slates) {
    if (std::find(state.kinds.begin(), state.kinds.end(), slate.kind) == state.kinds.end()) {
      state.kinds.push_back(slate.kind);
    }
  }
  // Asked only between steps, so a tile already begun is finished: with a budget of 5,000 ms, a
  // tile started at 4,900 still runs to its end and the scan overshoots.
  const auto withinBudget = [&] { return !budget || elapsedMs() < budget->count(); };
  const auto tiles = unanchoredTiles(starts, chunkMs, length);
  // At most one decode runs ahead. When this is set at the top of the loop, it holds the window of
  // the current tile t.
  std::optional<QCoro::Task<std::optional<VideoAudioWindow>>> ahead;
  bool overBudget = false;
  for (size_t t = 0; t < tiles.size(); ++t) {
    if (!withinBudget()) {
      overBudget = true;  // a decode started ahead runs to its end unobserved
      break;
    }
    std::vector<UnanchoredChunk> chunks;
    for (const auto s : tiles[t].chunkStarts) {
      // The last chunk is cut at the clip's end: a start of 58,000 in a clip of 60,000 leaves
      // 2,000 ms. A remainder shorter than one slate cannot contain one and is skipped.
      const auto chunkLength = std::min(chunkMs, length - s);
      if (chunkLength >= d) chunks.push_back({s, chunkLength});
    }
    if (chunks.empty()) {
      // Without the reset, the next round would take this tile's window for its own and place the
      // hits at the wrong time.
      ahead.reset();
      continue;
    }
    std::optional<VideoAudioWindow> window;
    if (ahead) {
      auto decoding = std::move(*ahead);
      // Moving out of an optional leaves it engaged, so it has to be cleared; otherwise the next
      // round could await a task that has already been used.
      ahead.reset();
      window = co_await std::move(decoding);
    } else {
      window = co_await extractTile(extractor_, context, request.clipPath, tiles[t], settings_.sampleRate,
                                    state.tileDecodeMs);
    }
    // The task starts running as soon as it is created, so the next tile decodes while this one is
    // searched. The budget is asked again to avoid a decode that would probably go unused.
    if (t + 1 < tiles.size() && withinBudget()) {
      ahead.emplace(extractTile(extractor_, context, request.clipPath, tiles[t + 1], settings_.sampleRate,
                                state.tileDecodeMs));
    }
    state.scannedChunks += static_cast<int>(chunks.size());
    std::optional<std::vector<UnanchoredSlice>> slices;
    if (window && !window->samples.empty() && window->sampleRate > 0) slices = sliceTile(*window, chunks, d);
    if (!slices) {
      // Reached when the tile failed to decode, was empty or could not be sliced. The decode of
      // the next tile, if started, goes on meanwhile and stays valid.
      for (const auto& chunk : chunks) co_await scanChunkOnItsOwn(context, request, state, chunk);
      continue;
    }
    // Jobs, chunks and slices share the index k, which the loop after the search relies on to give
    // the hits their start time.
    std::vector<ChunkJob> jobs;
    for (size_t k = 0; k < chunks.size(); ++k) {
      jobs.push_back({(*slices)[k].startSample, (*slices)[k].sampleCount,
                      static_cast<int>(std::max<std::int64_t>(chunks[k].durationMs / d + 1, 1))});
    }
    const auto detecting = nowMicros();
    const auto detections = co_await detectAllInChunks(context, *window, std::move(jobs), state.kinds);
    state.detectMicros += nowMicros() - detecting;
    for (size_t k = 0; k < chunks.size(); ++k) addHits(state, detections[k], (*slices)[k].startMs);
  }

  SlateSyncResult result;
  // A match that looks unique in part of a clip may have a rival in the rest, so partial hits are
  // only logged.
  if (overBudget) {
    log.debug("Slate sync discarded a partial budget-limited scan", {{"clip", clip},
                                                                     {"detectedHits", state.hits.size()},
                                                                     {"scannedChunks", state.scannedChunks},
                                                                     {"totalChunks", starts.size()},
                                                                     {"scanBudgetMs", budgetValue}});
  } else {
    result = combineUnanchored(request.clipPath, state.hits, request.sessionStart, request.slates, settings_.timeline,
                               log);
  }
  // Shows each hit as position and kind, such as 31250:start, with "legacy" for a hit without a
  // kind.
  std::vector<std::string> summary;
  for (const auto& hit : state.hits) summary.push_back(std::to_string(hit.positionMs) + ":" + hit.slateKind.value_or("legacy"));
  // Since a tile can decode while the one before is searched, extractMs and detectMs together may
  // exceed elapsedMs.
  log.info(result.found() ? "Slate sync detected without a wall-clock anchor"
                          : "Slate sync found no unique match without a wall-clock anchor",
           {{"clip", clip},
            {"offsetMs", result.found() ? LogValue(result.offsetMs) : LogValue()},
            {"confidence", std::string(nameOf(result.confidence))},
            {"agreement", result.agreementCount},
            {"identifiedCandidates",
             std::count_if(result.candidates.begin(), result.candidates.end(), [](const auto& c) { return c.identified; })},
            {"detectedHits", state.hits.size()},
            {"hitSummary", joined(summary, ",")},
            {"scannedChunks", state.scannedChunks},
            {"totalChunks", starts.size()},
            {"extractionMisses", state.extractionMisses},
            {"scanBudgetMs", budgetValue},
            {"scanBudgetExceeded", overBudget},
            {"extractMs", state.extractMicros / 1000 + *state.tileDecodeMs},
            {"detectMs", state.detectMicros / 1000},
            {"elapsedMs", elapsedMs()}});
  co_return result;
}

std::string_view nameOf(SlateSyncConfidence confidence) {
  switch (confidence) {
    case SlateSyncConfidence::none: return "none";
    case SlateSyncConfidence::medium: return "medium";
    case SlateSyncConfidence::high: return "high";
  }
  // Reached only by a value outside the enumerators; it keeps such a value from running off the
  // end of the function.
  return "none";
}

// Position minus offset is the session time again, so the key names one played slate: position
// 4,500 and offset -7,500 give "arm:12000" for an arm slate. Several detections from one slate's
// window share the key, which lets the clustering tell them from detections of different slates.
std::string slateEventKey(const SlateSyncCandidate& candidate) {
  return candidate.slateKind + ":" + std::to_string(candidate.positionMs - candidate.offsetMs);
}

}  // namespace quorvane::video_sync
