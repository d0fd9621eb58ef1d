/*
 * Finds the offset between a clip and its session by trying chirp slates, then GoPro GPS, then
 * engine revolutions. A run is wrapped in audio reuse scopes, settles its anchors, and then makes
 * one or more passes, each trying the methods around one anchor. Later passes happen only while
 * nothing has been applied: first without the corroborated tolerance, then around fallback
 * anchors. Automatic mode leaves a pass at a chirp or GPS match it applies, while other modes go
 * on to report the remaining methods. The passes of a run share the answer of the clip's GPS
 * probe.
 */
#include "core/features/video_sync/data/video_auto_sync_resolver.h"

#include <cstdlib>
#include <exception>
#include <utility>

#include "core/features/gps/domain/gps_delivery_lag.h"
#include "core/features/session_video/data/mp4_gopro_gps_extractor.h"
#include "core/features/video_sync/data/auto_sync_workers.h"
#include "core/features/video_sync/data/clip_audio_reuse.h"
#include "core/features/video_sync/data/slate_chapter_search.h"
#include "core/features/video_sync/data/video_auto_sync_rules.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/observability/performance_monitor.h"

namespace quorvane::video_sync {

namespace {

// A fallback anchor this close to one already searched adds nothing.
constexpr std::int64_t kFallbackApartMs = 20'000;

const AppLogger& resolverLog() { return AppLog::of("audio_slate"); }

VideoAutoSyncConfidence confidenceOf(SlateSyncConfidence confidence) {
  switch (confidence) {
    case SlateSyncConfidence::high: return VideoAutoSyncConfidence::high;
    case SlateSyncConfidence::medium: return VideoAutoSyncConfidence::medium;
    case SlateSyncConfidence::none: return VideoAutoSyncConfidence::none;
  }
  // Reached only by a value outside the enumerators. The switch has no default label, so compilers
  // can warn when an enumerator is added but not mapped.
  return VideoAutoSyncConfidence::none;
}

VideoAutoSyncConfidence confidenceOf(GoProGpsSyncConfidence confidence) {
  switch (confidence) {
    case GoProGpsSyncConfidence::high: return VideoAutoSyncConfidence::high;
    case GoProGpsSyncConfidence::medium: return VideoAutoSyncConfidence::medium;
    case GoProGpsSyncConfidence::none: return VideoAutoSyncConfidence::none;
  }
  return VideoAutoSyncConfidence::none;
}

VideoAutoSyncConfidence confidenceOf(RpmSyncConfidence confidence) {
  switch (confidence) {
    case RpmSyncConfidence::high: return VideoAutoSyncConfidence::high;
    case RpmSyncConfidence::medium: return VideoAutoSyncConfidence::medium;
    case RpmSyncConfidence::none: return VideoAutoSyncConfidence::none;
  }
  return VideoAutoSyncConfidence::none;
}

// A method that could not search, with its reason. `ran` stays false, which keeps it out of the
// closing log's `methodsRun`.
VideoAutoSyncMethodOutcome unavailable(VideoAutoSyncMethod method, VideoAutoSyncUnavailableReason reason) {
  return {.method = method, .ran = false, .unavailableReason = reason};
}

// A method that ran and found nothing, or failed.
VideoAutoSyncMethodOutcome ranWithoutResult(VideoAutoSyncMethod method) { return {.method = method, .ran = true}; }

// `confidence` alone decides whether something was found: with none, the offset is dropped, so
// callers may pass whatever the detector returned. `applied` is the caller's decision and is
// stored as given.
VideoAutoSyncMethodOutcome ranWith(VideoAutoSyncMethod method, VideoAutoSyncConfidence confidence,
                                   std::int64_t offsetMs, bool applied) {
  const bool found = confidence != VideoAutoSyncConfidence::none;
  return {.method = method,
          .ran = true,
          .found = found,
          .applied = applied,
          .offsetMs = found ? std::optional<std::int64_t>(offsetMs) : std::nullopt,
          .confidence = confidence};
}

std::string joinedNames(const std::vector<VideoAutoSyncMethod>& methods) {
  std::string joined;
  for (const auto method : methods) {
    if (!joined.empty()) joined += ",";
    joined += videoAutoSyncMethodName(method);
  }
  return joined;
}

// The distance in either direction, cut to whole milliseconds: 20,000,900 µs gives 20,000, which
// still counts as within `kFallbackApartMs`.
std::int64_t msApart(const DateTime& a, const DateTime& b) { return std::llabs(a.microsecondsSince(b)) / 1000; }

}  // namespace

// Each call builds its own extractor, so the two functions hold nothing between calls and can be
// handed to a worker.
ClipGpsFacts ClipGpsFacts::fromMp4Files() {
  return {[](const std::string& path) { return session_video::Mp4GoProGpsExtractor{}.hasEmbeddedGps(path); },
          [](const std::string& path) { return session_video::Mp4GoProGpsExtractor{}.firstFixUtcAtStart(path); }};
}

// What one run keeps between its passes: the answer of the clip's GPS probe, asked at most once.
struct VideoAutoSyncResolver::Run {
  // Empty means not asked yet, which differs from an answer of false.
  std::optional<bool> clipHasGps;
};

// One pass of the cascade around one anchor.
struct VideoAutoSyncResolver::Pass {
  // Absent when no wall-clock start is known; the chirp and RPM tiers then need the clip's length
  // to search at all.
  std::optional<DateTime> anchor;
  bool anchorIsApproximate = false;
  // When set, the audio tiers do not search as for an approximate anchor, and the RPM tier gets a
  // whole-clip scan budget of zero.
  std::optional<std::chrono::milliseconds> corroboratedSearchTolerance;
  std::optional<std::chrono::milliseconds> rpmWholeClipScanBudget;
  std::optional<std::chrono::milliseconds> unanchoredScanBudget;
};

// Either detector may be null: without the slate detector both the chirp and the RPM tier report
// themselves unsupported, without the GPS detector the GPS tier does.
VideoAutoSyncResolver::VideoAutoSyncResolver(std::shared_ptr<const SlateSyncDetector> slateSyncDetector,
                                             std::shared_ptr<const GoProGpsSyncDetector> goProGpsSyncDetector,
                                             ClipGpsFacts clipGps)
    : slateSyncDetector_(std::move(slateSyncDetector)),
      goProGpsSyncDetector_(std::move(goProGpsSyncDetector)),
      clipGps_(std::move(clipGps)) {}

// Built on first use and kept for later calls, reading audio through the slate detector's
// extractor. Without a slate detector there is no extractor to share, so the result is null.
std::shared_ptr<const RpmSyncDetector> VideoAutoSyncResolver::rpmSyncDetector() const {
  if (!slateSyncDetector_) return nullptr;
  if (!rpmSyncDetector_) rpmSyncDetector_ = std::make_shared<RpmSyncDetector>(slateSyncDetector_->extractor());
  return rpmSyncDetector_;
}

QCoro::Task<bool> VideoAutoSyncResolver::clipHasEmbeddedGps(std::string path) const {
  if (!clipGps_.hasEmbeddedGps) co_return false;
  // An unreadable probe counts as a clip without GPS.
  try {
    auto probing = autoSyncWorkers().run(clipGps_.hasEmbeddedGps, std::move(path));
    // The await has to stay inside the try, since a failure on the worker is rethrown here. Only
    // exceptions derived from std::exception turn into false.
    co_return co_await std::move(probing);
  } catch (const std::exception&) {
  }
  co_return false;
}

std::vector<std::string> VideoAutoSyncResolver::audioPaths(const std::string& clipPath,
                                                           const std::vector<SlateSearchChapter>& chapters) {
  std::vector<std::string> paths{clipPath};
  // Starts at 1 because `clipPath` already takes the first chapter's place. With no chapters the
  // clip is the only path.
  for (std::size_t i = 1; i < chapters.size(); ++i) paths.push_back(chapters[i].path);
  return paths;
}

QCoro::Task<VideoAutoSyncBreakdown> VideoAutoSyncResolver::resolveDetailed(AsyncContext context,
                                                                           VideoAutoSyncRequest request) const {
  // Must come before the request is moved into the lambda below.
  auto paths = audioPaths(request.clipPath, request.chapters);
  // The lambda owns the request and `resolveInScopes` takes a copy by value, so each coroutine
  // frame has its own. `body` itself lives in this frame until the await has finished.
  ClipAudioReuse::Body<VideoAutoSyncBreakdown> body = [this, request = std::move(request)](AsyncContext inner) {
    return resolveInScopes(std::move(inner), request);
  };
  co_return co_await ClipAudioReuse::runAll<VideoAutoSyncBreakdown>(std::move(context), std::move(paths), body);
}

QCoro::Task<VideoAutoSyncBreakdown> VideoAutoSyncResolver::resolveInScopes(AsyncContext context,
                                                                           VideoAutoSyncRequest request) const {
  const std::string sessionId = request.session.id;
  if (!request.skippedMethods.empty()) {
    resolverLog().debug("Auto-sync run leaves methods out",
                        {{"sessionId", sessionId},
                         {"skipped", joinedNames({request.skippedMethods.begin(), request.skippedMethods.end()})}});
  }
  Run run;
  const auto skipped = [&](VideoAutoSyncMethod method) { return request.skippedMethods.contains(method); };
  // These two flags tell the anchor correction whether an audio search can follow at all. They do
  // not gate the tiers, which make their own checks in `resolveAround`.
  const bool chirpCanRun = slateSyncDetector_ && !request.session.audioSlates.empty() && !skipped(VideoAutoSyncMethod::chirp);
  const bool rpmCanRun = hasRpmDetector() && !skipped(VideoAutoSyncMethod::rpm);
  auto correcting = gpsCorrectedAnchors(
      {.anchor = request.anchor,
       .anchorIsApproximate = request.anchorIsApproximate,
       .corroborated = request.corroboratedSearchTolerance.has_value(),
       .audioTierCanRun = chirpCanRun || rpmCanRun,
       .clipDurationMs = request.clipDurationMs,
       .fallbackClipStart = request.fallbackClipStartWallClock,
       .sessionId = sessionId},
      [&]() -> QCoro::Task<bool> {
        // The answer is stored in `run`, so the GPS tier of every later pass reuses it instead of
        // probing the file again.
        if (!run.clipHasGps) run.clipHasGps = co_await clipHasEmbeddedGps(request.clipPath);
        co_return *run.clipHasGps;
      },
      [&]() -> QCoro::Task<std::optional<DateTime>> {
        if (!clipGps_.firstFixUtcAtStart) co_return std::nullopt;
        co_return co_await autoSyncWorkers().run(clipGps_.firstFixUtcAtStart, request.clipPath);
      });
  const VideoAutoSyncAnchors anchors = co_await std::move(correcting);

  Pass first{anchors.anchor, anchors.approximate, request.corroboratedSearchTolerance, request.rpmWholeClipScanBudget,
             request.unanchoredScanBudget};
  auto breakdown = co_await resolveAround(context, request, run, first);
  // The narrow search placed nothing, so the same anchor is searched again without the tolerance,
  // and an approximate anchor now gets the wide search. The second breakdown replaces the first,
  // and `onMethod` can hear of the same method twice.
  if (!breakdown.applied && first.corroboratedSearchTolerance) {
    resolverLog().debug("Corroborated capture-window anchor not confirmed; searching as usual", {{"sessionId", sessionId}});
    first.corroboratedSearchTolerance.reset();
    breakdown = co_await resolveAround(context, request, run, first);
  }

  // Anchors already tried. Only the first can be absent, since fallbacks are the only later
  // additions.
  std::vector<std::optional<DateTime>> searched{anchors.anchor};
  for (const auto& fallback : anchors.fallbacks) {
    if (breakdown.applied) break;
    std::optional<std::int64_t> nearestMs;
    bool anyAbsent = false;
    for (const auto& anchor : searched) {
      if (!anchor) {
        anyAbsent = true;
        break;
      }
      const auto apart = msApart(fallback, *anchor);
      if (!nearestMs || apart < *nearestMs) nearestMs = apart;
    }
    // An absent first anchor rules out all fallbacks. Otherwise the nearest searched anchor
    // decides: with the first at 0 s and fallbacks at 30 s and 45 s, the first fallback is
    // searched, but the second lies only 15 s from it and is passed over.
    if (anyAbsent || !nearestMs || *nearestMs <= kFallbackApartMs) continue;
    resolverLog().debug("Auto-sync found nothing around the first anchor; searching around the fallback",
                        {{"sessionId", sessionId}, {"anchorsApartMs", *nearestMs}});
    searched.emplace_back(fallback);
    // A fallback counts as approximate, so a chirp match there needs high confidence and two
    // agreeing events. Both scan budgets are zero, unlike the first pass, which uses those of the
    // request.
    const Pass around{fallback, true, std::nullopt, std::chrono::milliseconds(0), std::chrono::milliseconds(0)};
    auto attempt = co_await resolveAround(context, request, run, around);
    // An attempt that applied nothing is dropped, so the caller still gets the outcomes found
    // around the first anchor.
    if (attempt.applied) breakdown = std::move(attempt);
  }

  LogFields fields{{"sessionId", sessionId}, {"mode", videoAutoSyncModeName(request.mode)}};
  // Read from the request because the retry may have cleared the copy in `first`.
  if (request.corroboratedSearchTolerance) {
    fields.set("corroboratedSearchToleranceMs", static_cast<std::int64_t>(request.corroboratedSearchTolerance->count()));
  }
  if (breakdown.applied) {
    fields.set("source", breakdown.applied->source);
    fields.set("offsetMs", breakdown.applied->offsetMs);
  }
  std::vector<VideoAutoSyncMethod> methodsRun;
  // Covers the kept breakdown only; methods that ran in a discarded pass are not listed.
  for (const auto& outcome : breakdown.outcomes) {
    if (outcome.ran) methodsRun.push_back(outcome.method);
  }
  fields.set("methodsRun", joinedNames(methodsRun));
  resolverLog().trace(breakdown.applied ? "Auto-sync cascade placed the clip" : "Auto-sync cascade found no match",
                      std::move(fields));
  co_return breakdown;
}

// Runs the tiers in order around one anchor. The parameters are references held across awaits, so
// the caller must keep them alive until the task ends, as `resolveInScopes` does by awaiting it at
// once. Failures inside a tier's search are recorded as outcomes instead of ending the pass.
QCoro::Task<VideoAutoSyncBreakdown> VideoAutoSyncResolver::resolveAround(const AsyncContext& context,
                                                                         const VideoAutoSyncRequest& request, Run& run,
                                                                         const Pass& pass) const {
  using M = VideoAutoSyncMethod;
  using Reason = VideoAutoSyncUnavailableReason;
  const std::string& sessionId = request.session.id;
  const auto skipped = [&](M method) { return request.skippedMethods.contains(method); };
  const auto start = [&](M method) {
    // An empty outcome announces that a method begins; the call from `report` later carries its
    // result.
    if (request.onMethod) request.onMethod(method, std::nullopt);
  };
  VideoAutoSyncRunReport report(sessionId, [&](M method, const VideoAutoSyncMethodOutcome& outcome) {
    if (request.onMethod) request.onMethod(method, outcome);
  });
  const bool automatic = request.mode == VideoAutoSyncMode::automatic;
  // A clip length of 0 counts as unknown.
  const bool anchorOrLength = pass.anchor.has_value() || request.clipDurationMs.value_or(0) > 0;
  const DateTime sessionStart = request.session.startedAtUtc();
  const auto& slates = request.session.audioSlates;
  const bool corroborated = pass.corroboratedSearchTolerance.has_value();
  // A corroborated anchor is searched narrowly even when it is approximate. The rule for applying
  // a chirp match still looks at `anchorIsApproximate` itself and stays strict.
  const bool wideSearch = pass.anchorIsApproximate && !corroborated;
  const TraceAttributes attributes{{"mode", videoAutoSyncModeName(request.mode)}};
  // Holds the first match accepted in this pass. The later tiers check it, so an earlier tier
  // outranks them even when they reach high confidence.
  std::optional<VideoAutoSyncAppliedResult> applied;
  // A tier that failed ran without a result; the cascade goes on.
  const auto recordFailure = [&](M method, const char* message, const std::exception_ptr& failure) {
    resolverLog().warning(message, {{"sessionId", sessionId}, {"error", db::errorMessage(failure)}});
    report.report(ranWithoutResult(method));
  };

  // Chirp slates.
  if (!skipped(M::chirp)) {
    // Settled before the search: in automatic mode a match that could not be applied is not
    // searched for, while other modes search anyway and only report it.
    const bool autoApplicable =
        canAutoApplyChirp(pass.anchorIsApproximate, pass.anchor, static_cast<std::int64_t>(slates.size()));
    if (!slateSyncDetector_ || slates.empty() || !anchorOrLength) {
      start(M::chirp);
      if (slateSyncDetector_ && !slates.empty()) {
        LogFields fields{{"sessionId", sessionId}, {"slates", static_cast<std::int64_t>(slates.size())}};
        fields.set("clipDurationMs", request.clipDurationMs ? LogValue(*request.clipDurationMs) : LogValue());
        resolverLog().debug("Chirp tier skipped: no wall-clock anchor and clip duration is unavailable", std::move(fields));
      }
      // The first missing condition names the reason: with neither a detector nor slates the
      // answer is unsupported, not noSlates.
      report.report(unavailable(M::chirp, !slateSyncDetector_ ? Reason::unsupported
                                          : slates.empty()    ? Reason::noSlates
                                                              : Reason::noAnchor));
    } else if (automatic && !autoApplicable) {
      // This branch calls neither `start` nor `report`, so `onMethod` hears nothing of the chirp
      // method in this pass.
      resolverLog().debug("Chirp tier skipped: corroboration requires two persisted slates",
                          {{"sessionId", sessionId},
                           {"slates", static_cast<std::int64_t>(slates.size())},
                           {"hasWallClockAnchor", pass.anchor.has_value()},
                           {"anchorIsApproximate", pass.anchorIsApproximate}});
    } else {
      start(M::chirp);
      SlateSyncRequest search{.clipPath = request.clipPath,
                              .clipDurationMs = request.clipDurationMs,
                              .wallClockAnchor = pass.anchor,
                              .anchorIsApproximate = wideSearch,
                              .searchTolerance = pass.corroboratedSearchTolerance,
                              .sessionStart = sessionStart,
                              .slates = slates,
                              .unanchoredScanBudget = pass.unanchoredScanBudget};
      auto chirpAttributes = attributes;
      chirpAttributes.emplace_back("corroborated", corroborated ? "true" : "false");
      std::exception_ptr failure;
      SlateSyncResult result;
      try {
        // The lambda captures locals by reference, among them `search`; they stay alive because
        // the task is awaited in this same block.
        auto searching = PerformanceMonitor::trace(
            "video_auto_sync_chirp",
            [&]() -> QCoro::Task<SlateSyncResult> {
              if (request.chapters.size() >= 2) {
                return detectSlatesAcrossChapters(context, request.chapters, slateSyncDetector_, search);
              }
              return slateSyncDetector_->detect(context, search);
            },
            chirpAttributes);
        result = co_await std::move(searching);
      } catch (...) {
        failure = std::current_exception();
      }
      if (failure) {
        recordFailure(M::chirp, "Chirp tier failed; continuing the auto-sync cascade", failure);
      } else {
        // With an approximate or absent anchor, high confidence from a single event is reported
        // but not applied; two agreeing events are needed. With an exact anchor, a medium match
        // from one event is enough if `autoApplicable` holds.
        const bool strict = pass.anchorIsApproximate || !pass.anchor;
        const bool applies = autoApplicable && result.found() &&
                             (!strict || (result.confidence == SlateSyncConfidence::high && result.agreementCount >= 2));
        if (applies) {
          applied = VideoAutoSyncAppliedResult{result.offsetMs, videoAutoSyncMethodName(M::chirp)};
          resolverLog().debug("Chirp match auto-applied", {{"sessionId", sessionId},
                                                           {"offsetMs", result.offsetMs},
                                                           {"confidence", std::string(nameOf(result.confidence))},
                                                           {"agreementCount", result.agreementCount},
                                                           {"anchorIsApproximate", pass.anchorIsApproximate}});
        } else if (result.found()) {
          resolverLog().debug("Chirp match did not have two agreeing acoustic events; not auto-applied",
                              {{"sessionId", sessionId},
                               {"offsetMs", result.offsetMs},
                               {"confidence", std::string(nameOf(result.confidence))},
                               {"agreementCount", result.agreementCount},
                               {"hasWallClockAnchor", pass.anchor.has_value()},
                               {"anchorIsApproximate", pass.anchorIsApproximate}});
        }
        // Reported with its offset even when not applied, so the caller can still see the
        // candidate.
        report.report(ranWith(M::chirp, confidenceOf(result.confidence), result.offsetMs, applies));
      }
    }
  }
  // Other modes go on, and a later match is then reported without being applied.
  if (automatic && applied) co_return report.stopAt(*applied);

  // GoPro GPS.
  if (!skipped(M::goproGps)) {
    start(M::goproGps);
    if (!request.loadGpsSamples || !goProGpsSyncDetector_) {
      // With a detector present, the missing piece can only be the sample loader, hence
      // noSessionGps.
      report.report(unavailable(M::goproGps, goProGpsSyncDetector_ ? Reason::noSessionGps : Reason::unsupported));
    } else {
      std::exception_ptr failure;
      std::optional<VideoAutoSyncMethodOutcome> outcome;
      try {
        if (!run.clipHasGps) run.clipHasGps = co_await clipHasEmbeddedGps(request.clipPath);
        samples::GpsSampleListPtr rows;
        // Session samples are loaded only for a clip with GPS. Otherwise `rows` stays null and the
        // branch below reports noEmbeddedGps.
        if (*run.clipHasGps) rows = co_await request.loadGpsSamples();
        if (!rows || rows->empty()) {
          const auto reason = *run.clipHasGps ? Reason::noSessionGps : Reason::noEmbeddedGps;
          resolverLog().debug("GoPro GPS tier skipped",
                              {{"sessionId", sessionId}, {"reason", *run.clipHasGps ? "noSessionGps" : "noEmbeddedGps"}});
          outcome = unavailable(M::goproGps, reason);
        } else {
          // A copy, because the detector is handed the vector for itself while `rows` is still
          // needed for the lag afterwards.
          std::vector<samples::SessionGpsSample> gps(rows->begin(), rows->end());
          auto matching = PerformanceMonitor::trace(
              "video_auto_sync_gopro_gps",
              [&] {
                // Takes the anchor's own approximate flag, not `wideSearch` as the audio tiers do,
                // so a corroborated tolerance changes nothing here.
                return goProGpsSyncDetector_->detect(pass.anchorIsApproximate, request.clipPath, pass.anchor,
                                                     sessionStart, std::move(gps));
              },
              attributes);
          const auto result = co_await std::move(matching);
          const std::int64_t lagMs = gps::phoneClockLagMsOf(*rows);
          // The phone clock lag is added before anything is logged, applied or reported: a
          // detected 12,000 ms with a lag of 300 ms becomes 12,300 ms everywhere.
          const std::int64_t offsetMs = result.offsetMs + lagMs;
          const auto confidence = confidenceOf(result.confidence);
          // Medium confidence is reported but never applied, whatever the anchor, unlike in the
          // chirp tier.
          const bool applies = !applied && confidence == VideoAutoSyncConfidence::high;
          if (applies) {
            applied = VideoAutoSyncAppliedResult{offsetMs, videoAutoSyncMethodName(M::goproGps)};
            resolverLog().debug("GoPro GPS match auto-applied", {{"sessionId", sessionId},
                                                                 {"offsetMs", offsetMs},
                                                                 {"gpsDeliveryLagMs", lagMs},
                                                                 {"confidence", videoAutoSyncConfidenceName(confidence)},
                                                                 {"comparedSamples", result.comparedSamples}});
          } else if (confidence != VideoAutoSyncConfidence::none) {
            resolverLog().debug("GoPro GPS match not auto-applied", {{"sessionId", sessionId},
                                                                     {"offsetMs", offsetMs},
                                                                     {"gpsDeliveryLagMs", lagMs},
                                                                     {"confidence", videoAutoSyncConfidenceName(confidence)},
                                                                     {"outranked", applied.has_value()}});
          }
          outcome = ranWith(M::goproGps, confidence, offsetMs, applies);
          outcome->clipMovedTooLittle = result.coveredTooLittleGround;
        }
      } catch (...) {
        failure = std::current_exception();
      }
      if (failure) {
        recordFailure(M::goproGps, "GoPro GPS tier failed; continuing the auto-sync cascade", failure);
      } else {
        // Every path through the try block that does not throw has set `outcome`, so it holds a
        // value here.
        report.report(*outcome);
      }
    }
  }
  if (automatic && applied) co_return report.stopAt(*applied);

  // Engine revolutions.
  if (!skipped(M::rpm)) {
    // Fetched only once this tier is reached, so a pass that ended earlier does not build the
    // detector.
    const auto detector = rpmSyncDetector();
    start(M::rpm);
    if (!detector || !anchorOrLength) {
      if (detector) {
        resolverLog().debug("RPM tier skipped: no wall-clock anchor and clip duration is unavailable",
                            {{"sessionId", sessionId}});
      }
      report.report(unavailable(M::rpm, detector ? Reason::noAnchor : Reason::unsupported));
    } else {
      std::exception_ptr failure;
      std::optional<VideoAutoSyncMethodOutcome> outcome;
      try {
        // Thrown into this tier's own handler: a missing loader is logged as a failure and
        // reported as run without a result, not as unavailable.
        if (!request.loadObdSamples) throw std::runtime_error("no engine sample loader for this run");
        const auto obd = co_await request.loadObdSamples();
        if (obd.empty()) {
          outcome = unavailable(M::rpm, Reason::noEngineRevs);
        } else {
          // A corroborated anchor sets the scan budget to zero even if the pass carries one. After
          // the retry clears the tolerance, the pass's own budget applies.
          RpmSyncDetector::DetectInput input{
              .anchorIsApproximate = wideSearch,
              .clipDurationMs = request.clipDurationMs,
              .clipPath = request.clipPath,
              .clipStartAnchor = pass.anchor,
              .diagnosticOffsetMs = request.diagnosticOffsetMs,
              .sessionStartedAt = sessionStart,
              .obdSamples = rpmPointsOf(obd),
              .wholeClipScanBudget = corroborated ? std::optional(std::chrono::milliseconds(0)) : pass.rpmWholeClipScanBudget};
          auto matching = PerformanceMonitor::trace(
              "video_auto_sync_rpm", [&] { return detector->detect(context, std::move(input)); }, attributes);
          const auto result = co_await std::move(matching);
          const auto confidence = confidenceOf(result.confidence);
          // In a non-automatic run where chirp or GPS was already applied, a high match here is
          // logged as outranked and reported with `applied` false.
          const bool applies = !applied && confidence == VideoAutoSyncConfidence::high;
          if (applies) {
            applied = VideoAutoSyncAppliedResult{result.offsetMs, videoAutoSyncMethodName(M::rpm)};
            resolverLog().debug("RPM match auto-applied", {{"sessionId", sessionId},
                                                           {"offsetMs", result.offsetMs},
                                                           {"confidence", videoAutoSyncConfidenceName(confidence)}});
          } else if (confidence != VideoAutoSyncConfidence::none) {
            resolverLog().debug("RPM match not auto-applied", {{"sessionId", sessionId},
                                                               {"offsetMs", result.offsetMs},
                                                               {"confidence", videoAutoSyncConfidenceName(confidence)},
                                                               {"outranked", applied.has_value()}});
          }
          outcome = ranWith(M::rpm, confidence, result.offsetMs, applies);
        }
      } catch (...) {
        failure = std::current_exception();
      }
      if (failure) {
        recordFailure(M::rpm, "RPM tier failed; continuing the auto-sync cascade", failure);
      } else {
        report.report(*outcome);
      }
    }
  }
  // Automatic mode gets here with an RPM match or with none, since earlier matches left through
  // `stopAt`. Other modes always end here, with `applied` empty if no tier qualified.
  co_return VideoAutoSyncBreakdown{report.outcomes(), applied};
}

}  // namespace quorvane::video_sync
