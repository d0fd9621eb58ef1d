/*
 * Turns a day's lap analysis into a video export request by choosing filmed passes, loading the
 * sessions that drove them and adapting the layout. The preparer first reads summaries and video
 * links to pick a plan, then loads the contributors and tries the cut; a refusal ends as a
 * preparation holding an issue and no plan. The request builder accepts a preparation with a plan
 * and no issue, and only then reads extra channels, because the need for them depends on the
 * layout. Copies of a preparation share one channel loader, so a read made for one layout serves
 * the next.
 */
#include "core/features/video_export/presentation/day_optimal_video_export.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "core/features/gps/domain/gps_delivery_lag.h"
#include "core/features/video_export/presentation/day_optimal_timeline.h"
#include "core/features/video_export/presentation/video_export_log.h"
#include "core/features/video_overlay/presentation/session_overlay_channel_reader.h"
#include "core/features/video_overlay/presentation/session_video_overlay_timeline_builder.h"
#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/stack_trace.h"
#include "core/platform/observability/app_observability.h"

namespace quorvane::video_export {

using overlay_layouts::OverlayWidgetType;
using overlay_layouts::SessionVideoLayoutDocumentPtr;
using session_video::SessionVideoExportFailureReason;

namespace {

// What the coverage tests read of one session's footage.
struct DayOptimalCoverage {
  std::optional<std::string> alignmentId;
  std::optional<std::string> footageId;
  std::int64_t gpsDeliveryLagMs = 0;
  std::int64_t offsetMs = 0;
  // The one part that comes from the link read; the other fields are filled from the session
  // summary.
  std::vector<session_video::SessionVideoSegment> segments;
};

// None: the session's links could not be read.
using CoverageTable = std::map<std::string, std::optional<DayOptimalCoverage>>;

// The window's end goes in before its start, in the order the builder's signature takes them;
// swapping two plain integers would compile unnoticed.
bool covers(const DayOptimalCoverage& coverage, const lap_timing::DayOptimalSectionSourceWindow& window) {
  return video_overlay::SessionVideoOverlayTimelineBuilder::coversTelemetryWindow(coverage.gpsDeliveryLagMs, window.endMs,
                                                                   window.startMs, coverage.footageId,
                                                                   coverage.alignmentId, coverage.segments,
                                                                   coverage.offsetMs);
}

// Takes both arguments by value so that they live in the coroutine frame until recording has
// finished.
QCoro::Task<void> reportDayOptimalNonFatal(std::exception_ptr error, std::string reason) {
  auto recording = AppObservability::recordNonFatal(std::move(error), StackTrace{"DayOptimalVideoExportPreparer.prepare"},
                                                    std::move(reason), "video_export");
  co_await std::move(recording);
}

// The plan stays empty, so the counts, times and composites of the result read as zero or none and
// no export request can be built from it.
DayOptimalVideoExportPreparation withIssue(lap_timing::DayOptimalLapAnalysis analysis, DayOptimalVideoExportIssue issue) {
  DayOptimalVideoExportPreparation preparation;
  preparation.analysis = std::move(analysis);
  preparation.issue = issue;
  return preparation;
}

// Every path returns a value, which prepare relies on when it dereferences the result. Reasons
// that tell nothing about footage, such as storageFull, collapse into planUnavailable.
std::optional<DayOptimalVideoExportIssue> issueFor(SessionVideoExportFailureReason reason) {
  switch (reason) {
    case SessionVideoExportFailureReason::lapVideoUnavailable: return DayOptimalVideoExportIssue::footageUnavailable;
    case SessionVideoExportFailureReason::sourceVideoMissing: return DayOptimalVideoExportIssue::sourceVideoMissing;
    case SessionVideoExportFailureReason::exportFailed:
    case SessionVideoExportFailureReason::storageFull: return DayOptimalVideoExportIssue::planUnavailable;
  }
  return DayOptimalVideoExportIssue::planUnavailable;
}

}  // namespace

std::string_view nameOf(DayOptimalVideoExportIssue issue) {
  switch (issue) {
    case DayOptimalVideoExportIssue::analysisUnavailable: return "analysisUnavailable";
    case DayOptimalVideoExportIssue::planUnavailable: return "planUnavailable";
    case DayOptimalVideoExportIssue::footageUnavailable: return "footageUnavailable";
    case DayOptimalVideoExportIssue::sourceVideoMissing: return "sourceVideoMissing";
  }
  return "planUnavailable";
}

DayOptimalExtraChannelLoader::DayOptimalExtraChannelLoader(std::shared_ptr<session::SessionStreamSource> repository)
    : repository_(std::move(repository)) {}

// Shares one read per storage key: the first caller starts it and fills the future, later callers
// wait on the same one. The loader has to stay alive until the task ends, because the map is
// touched again after the wait.
QCoro::Task<session::SessionCanBusChannelData> DayOptimalExtraChannelLoader::load(SessionRecordingSummary summary) {
  // Taken before the summary is moved into the read below.
  const std::string key = summary.storageKey();
  std::optional<SharedFuture<session::SessionCanBusChannelData>> pending;
  if (const auto found = loads_.find(key); found != loads_.end()) pending = found->second;
  if (!pending) {
    Completer<session::SessionCanBusChannelData> done;
    pending = done.future();
    // Published before the first suspension; stored any later, a second caller arriving during the
    // read would start its own.
    loads_.insert_or_assign(key, *pending);
    auto loading = video_overlay::loadCanBusChannelsOrEmpty(repository_, std::move(summary), "video_export");
    done.complete(co_await std::move(loading));
  }
  auto waiting = pending->wait();
  auto channels = co_await std::move(waiting);
  // An empty read is asked again next time, unless a newer read already took its place.
  if (channels.empty()) {
    // Several waiters of the same empty read can get here. The first removes the entry; the others
    // find nothing, or a newer future that differs from theirs and stays.
    const auto current = loads_.find(key);
    if (current != loads_.end() && current->second == *pending) loads_.erase(current);
  }
  co_return channels;
}

int DayOptimalVideoExportPreparation::contributingSessionCount() const {
  return plan ? static_cast<int>(plan->sessionKeys().size()) : 0;
}

// The lap as it will be cut, substitutions included; composite() carries the day optimal's own
// time beside it.
std::optional<std::int64_t> DayOptimalVideoExportPreparation::optimalLapTimeMs() const {
  return plan ? std::optional(plan->lapDurationMs()) : std::nullopt;
}

std::optional<std::chrono::microseconds> DayOptimalVideoExportPreparation::lostToUnfilmedSectors() const {
  return session_video::totalDayOptimalLostTime(substitutions);
}

std::optional<DayOptimalVideoComposite> DayOptimalVideoExportPreparation::composite() const {
  if (!plan) return std::nullopt;
  // Without a separate day-optimal time the plan's own duration stands in, so the two times are
  // then equal.
  return DayOptimalVideoComposite{*plan, substitutions, dayOptimalLapDurationMs.value_or(plan->lapDurationMs()),
                                  sessionStartTimes};
}

// Present only when at least one sector was replaced by another pass; otherwise the video shows
// the day optimal itself and there is no second composite to tell apart.
std::optional<DayOptimalVideoComposite> DayOptimalVideoExportPreparation::videoOptimalComposite() const {
  return substitutions.empty() ? std::nullopt : composite();
}

// Returns a copy whose contributors carry their channel data when the layout shows a channel
// readout. Without a loader, a channel widget or a contributor lacking channels, the copy is
// unchanged and nothing is read.
QCoro::Task<DayOptimalVideoExportPreparation> DayOptimalVideoExportPreparation::withOverlayChannelsFor(
    overlay_layouts::SessionVideoLayoutDocument layout) const {
  if (!channelLoader || overlay_layouts::overlayChannelIdsOf(layout.widgets).empty()) co_return *this;
  std::vector<std::string> missing;
  for (const auto& [key, session] : sessions) {
    // Sessions without playback data are passed over, so each key collected here has data to
    // rebuild from further down.
    if (session.data && session.data->canBusChannels().empty()) missing.push_back(key);
  }
  if (missing.empty()) co_return *this;
  // Counted for the log line alone. Keys the loader already holds are still requested below and
  // join the held read.
  const auto unheld = std::count_if(missing.begin(), missing.end(), [&](const auto& key) {
    return !channelLoader->holds(sessions.at(key).summary);
  });
  if (unheld > 0) {
    videoExportLog().debug("Reading extra channels for day-optimal contributors: the layout shows a channel readout",
                           {{"sessions", static_cast<std::int64_t>(unheld)}, {"contributors", sessions.size()}});
  }
  // A local owner keeps the loader alive across the waits, even if the preparation that started
  // them goes away.
  const auto loader = channelLoader;
  std::vector<QCoro::Task<session::SessionCanBusChannelData>> loads;
  // QCoro tasks start running when called, so the reads overlap; loads[i] belongs to missing[i].
  for (const auto& key : missing) loads.push_back(loader->load(sessions.at(key).summary));
  // Copied before the first co_await, so nothing after a suspension reads this object.
  auto prepared = *this;
  for (std::size_t i = 0; i < missing.size(); ++i) {
    auto channels = co_await std::move(loads[i]);
    // A session that recorded no channels keeps its existing playback data.
    if (channels.channelKeys.empty()) continue;
    auto& entry = prepared.sessions.at(missing[i]);
    auto inputs = video_overlay::SessionVideoOverlayTimelineBuilder::inputsOf(*entry.data);
    inputs.canBusChannels = std::move(channels);
    // Playback data is rebuilt from its inputs with the channels added, so other holders of the
    // old data see no change.
    entry = video_overlay::DayOptimalExportSession{entry.summary, playback::SessionPlaybackData::make(std::move(inputs))};
  }
  co_return prepared;
}

// The session loader and the channel source may be empty: the first is then skipped, the second
// leaves preparations without a channel loader. The link loader is called without a check.
DayOptimalVideoExportPreparer::DayOptimalVideoExportPreparer(SessionsLoader loadSessions, LinksLoader loadLinks,
                                                             std::shared_ptr<session::SessionStreamSource> channels)
    : loadSessions_(std::move(loadSessions)), loadLinks_(std::move(loadLinks)), channels_(std::move(channels)) {}

// Gathers every session that could supply a sector, finds out what each one filmed, and lets the
// plan builder choose among the passes.
QCoro::Task<DayOptimalResolvedPlan> DayOptimalVideoExportPreparer::resolvePlan(
    lap_timing::DayOptimalLapAnalysis analysis, SessionRecordingSummary anchor,
    std::vector<SessionRecordingSummary> knownCandidates) const {
  std::vector<std::string> keys;
  const auto addKey = [&](const std::string& key) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  };
  for (const auto& key : analysis.contributingSessionKeys) addKey(key);
  for (const auto& candidates : analysis.sectionCandidates) {
    // Candidates count as well as contributors, since a sector without footage may be taken from a
    // session the ideal lap never used.
    for (const auto& candidate : candidates) addKey(candidate.window.sessionKey);
  }

  std::map<std::string, SessionRecordingSummary> summaries;
  for (const auto& candidate : knownCandidates) summaries.insert_or_assign(candidate.storageKey(), candidate);
  // Written after the known candidates so that the caller's anchor wins over a listed copy of the
  // same session. The library below uses try_emplace and therefore only fills gaps.
  summaries.insert_or_assign(anchor.storageKey(), anchor);
  const bool unknown = std::any_of(keys.begin(), keys.end(), [&](const auto& key) { return !summaries.contains(key); });
  // The whole library is listed only when some key has no summary yet.
  if (unknown && loadSessions_) {
    auto listing = loadSessions_();
    const auto library = co_await std::move(listing);
    for (const auto& session : accountVisibleSessions(library)) summaries.try_emplace(session.storageKey(), session);
  }

  // One session after another, as the link store reads them.
  CoverageTable coverage;
  for (const auto& key : keys) {
    if (coverage.contains(key)) continue;
    const auto found = summaries.find(key);
    if (found == summaries.end()) {
      // A session without a summary gets blank coverage with no segments, not nullopt: nullopt
      // means the links could not be read and counts as filmed in the lenient test.
      coverage[key] = DayOptimalCoverage{};
      continue;
    }
    const auto& summary = found->second;
    // settle turns a thrown error into a result, so one unreadable session does not end the loop
    // for the rest.
    auto reading = settle(loadLinks_(summary));
    auto links = co_await std::move(reading);
    if (links.failed()) {
      videoExportLog().warning(
          "Could not read a day session's video links while choosing filmed sectors; leaving its passes eligible "
          "rather than substituting around an unread session",
          {{"sessionKey", key}, {"errorType", db::errorTypeName(links.error)}});
      coverage[key] = std::nullopt;
      continue;
    }
    coverage[key] = DayOptimalCoverage{summary.videoAlignmentId, summary.videoAlignmentFootageId,
                                       gps::sessionPhoneClockLagMs(summary.id), summary.videoTelemetryOffsetMs,
                                       std::move(*links.value)};
  }
  // The lenient test: an unread session passes, a key outside the table does not.
  const auto isWindowFilmed = [&coverage](const lap_timing::DayOptimalSectionSourceWindow& window) {
    const auto found = coverage.find(window.sessionKey);
    if (found == coverage.end()) return false;
    return !found->second || covers(*found->second, window);
  };
  // The strict test: an unread session fails here. For a session whose links were read, both tests
  // give the same answer.
  const auto isWindowVerifiedFilmed = [&coverage](const lap_timing::DayOptimalSectionSourceWindow& window) {
    const auto found = coverage.find(window.sessionKey);
    return found != coverage.end() && found->second && covers(*found->second, window);
  };

  DayOptimalResolvedPlan resolved;
  resolved.planned = session_video::buildDayOptimalLapVideoPlan(analysis, isWindowFilmed, isWindowVerifiedFilmed);
  if (resolved.planned && !resolved.planned->substitutions.empty()) {
    std::string sections;
    for (const auto& substitution : resolved.planned->substitutions) {
      if (!sections.empty()) sections += ",";
      // Section indexes count from zero and are logged from one: indexes 0 and 2 give "1,3".
      sections += std::to_string(substitution.sectionIndex + 1);
    }
    const auto lost = resolved.planned->lostTime();
    videoExportLog().info("Day optimal is not fully filmed; splicing the quickest filmed pass for the sectors it is missing",
                          {{"substituted", resolved.planned->substitutions.size()},
                           {"sections", sections},
                           {"lostMs", lost ? LogValue(static_cast<std::int64_t>(lost->count() / 1000))
                                           : LogValue("unmeasurable")}});
  }
  // Only sessions the analysis names are handed on, not the whole library. A key without a summary
  // is simply absent, which prepare checks for.
  for (const auto& key : keys) {
    if (const auto found = summaries.find(key); found != summaries.end()) resolved.summariesByKey.insert(*found);
  }
  co_return resolved;
}

// Runs from analysis to a ready preparation, or to one holding the first issue met. The preparer
// must outlive the task, as its loaders and channel source are used after suspensions.
QCoro::Task<DayOptimalVideoExportPreparation> DayOptimalVideoExportPreparer::prepare(
    lap_timing::DayOptimalLapAnalysis analysis, SessionRecordingSummary anchor, playback::SessionPlaybackData::Ptr anchorData,
    std::vector<SessionRecordingSummary> knownCandidates, ExportSessionLoader loadExportSession) const {
  if (analysis.analysis.reason) co_return withIssue(std::move(analysis), DayOptimalVideoExportIssue::analysisUnavailable);
  // The analysis is copied here because each later return still moves it into the result.
  auto resolving = resolvePlan(analysis, anchor, std::move(knownCandidates));
  const auto resolved = co_await std::move(resolving);
  if (!resolved.planned) {
    // Planning again without the footage tests tells the causes apart: if a plan exists now,
    // missing footage was what prevented it; if not, the analysis yields no plan at all.
    const bool unfilmed = session_video::buildDayOptimalLapVideoPlan(analysis).has_value();
    videoExportLog().info("Day optimal cannot be cut from the day's footage",
                          {{"reason", unfilmed ? "unfilmed_sector" : "no_plan"}});
    co_return withIssue(std::move(analysis), unfilmed ? DayOptimalVideoExportIssue::footageUnavailable
                                                      : DayOptimalVideoExportIssue::planUnavailable);
  }
  const auto& plan = resolved.planned->plan;
  const auto keys = plan.sessionKeys();
  for (const auto& key : keys) {
    // Checked for all keys before any load starts, so the lookup by key further down finds its
    // summary.
    if (!resolved.summariesByKey.contains(key)) {
      co_return withIssue(std::move(analysis), DayOptimalVideoExportIssue::footageUnavailable);
    }
  }

  // The contributors load side by side; the anchor's data is the caller's.
  const std::string anchorKey = anchor.storageKey();
  std::vector<std::pair<std::string, QCoro::Task<Settled<video_overlay::DayOptimalExportSession>>>> loads;
  video_overlay::DayOptimalContributors sessions;
  for (const auto& key : keys) {
    if (key == anchorKey) {
      sessions.emplace(key, video_overlay::DayOptimalExportSession{anchor, anchorData});
    } else {
      loads.emplace_back(key, settle(loadExportSession(resolved.summariesByKey.at(key))));
    }
  }
  std::exception_ptr loadFailure;
  // Every started load is awaited, even after a failure. The failure kept is the first in key
  // order, not necessarily the first to happen.
  for (auto& [key, load] : loads) {
    auto loaded = co_await std::move(load);
    if (loaded.failed()) {
      if (!loadFailure) loadFailure = loaded.error;
    } else {
      sessions.emplace(key, std::move(*loaded.value));
    }
  }
  if (loadFailure) {
    auto reporting = reportDayOptimalNonFatal(loadFailure, "day_optimal_contributor_load_failed");
    co_await std::move(reporting);
    co_return withIssue(std::move(analysis), DayOptimalVideoExportIssue::footageUnavailable);
  }

  // Resolves the cuts once in advance, so that a refusal shows up now as an issue instead of when
  // the render description is built.
  const auto failure = dayOptimalFailureReasonFor(plan, sessions);
  videoExportLog().info("Day optimal export prepared", {{"sessions", sessions.size()},
                                                        {"segments", plan.segments().size()},
                                                        {"lapDurationMs", plan.lapDurationMs()},
                                                        {"failure", failure ? exportFailureReasonName(*failure) : "none"}});
  if (failure) co_return withIssue(std::move(analysis), *issueFor(*failure));

  std::optional<video_overlay::DayOptimalExportSession> dayBest;
  // Needed only when the day's best lap comes from a session outside the plan; otherwise its data
  // is already among the contributors.
  if (const auto& bestKey = analysis.bestLapSessionKey; bestKey && !sessions.contains(*bestKey)) {
    if (const auto found = resolved.summariesByKey.find(*bestKey); found != resolved.summariesByKey.end()) {
      if (*bestKey == anchorKey) {
        dayBest = video_overlay::DayOptimalExportSession{anchor, anchorData};
      } else {
        auto loading = settle(loadExportSession(found->second));
        auto loaded = co_await std::move(loading);
        // Losing this reference is reported but does not stop the export; dayBest just stays
        // empty.
        if (loaded.failed()) {
          auto reporting = reportDayOptimalNonFatal(loaded.error, "day_optimal_delta_reference_load_failed");
          co_await std::move(reporting);
        } else {
          dayBest = std::move(*loaded.value);
        }
      }
    }
  }

  DayOptimalVideoExportPreparation preparation;
  // Covers the sessions that were only candidates too, not just those in the plan.
  for (const auto& [key, summary] : resolved.summariesByKey) preparation.sessionStartTimes.emplace(key, summary.startedAt);
  preparation.plan = plan;
  preparation.dayOptimalLapDurationMs = resolved.planned->optimalLapDuration.count();
  preparation.substitutions = resolved.planned->substitutions;
  preparation.sessions = std::move(sessions);
  preparation.dayBestSession = std::move(dayBest);
  preparation.analysis = std::move(analysis);
  if (channels_) preparation.channelLoader = std::make_shared<DayOptimalExtraChannelLoader>(channels_);
  co_return preparation;
}

// Drops the sign and cuts to hundredths without rounding: 1239000 µs is 1239 ms and gives "1.23s",
// while 1050 ms gives "1.05s". Minutes are not split off, so 61234 ms reads "61.23s".
std::string formatDayOptimalLostTime(std::chrono::microseconds duration) {
  const std::int64_t ms = std::llabs(static_cast<long long>(duration.count() / 1000));
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%02llds", static_cast<long long>(ms / 1000),
                static_cast<long long>((ms % 1000) / 10));
  return text;
}

// Hides the widgets that follow a single session and resets the main camera's pan and zoom. The
// very same pointer comes back when nothing needs changing, and the caller compares pointers to
// notice a change.
SessionVideoLayoutDocumentPtr dayOptimalLayoutFor(SessionVideoLayoutDocumentPtr layout) {
  const auto singleSession = [](OverlayWidgetType type) {
    return type == OverlayWidgetType::mapboxChaseMap || type == OverlayWidgetType::sectorStatus;
  };
  // A widget of these types that is already hidden does not by itself call for a new layout.
  const bool shown = std::any_of(layout->widgets.begin(), layout->widgets.end(),
                                 [&](const auto& w) { return w.visible && singleSession(w.type); });
  const bool framed = layout->mainCameraPanX != 0.0 || layout->mainCameraPanY != 0.0 || layout->mainCameraZoomScale != 1.0;
  if (!shown && !framed) return layout;
  // Edited as a copy, because the layout document is shared with its other holders.
  auto widgets = layout->widgets;
  for (auto& widget : widgets) {
    if (singleSession(widget.type)) widget = widget.copyWith({.visible = false});
  }
  return layout->copyWith({.widgets = std::move(widgets),
                           .mainCameraZoomScale = 1.0,
                           .mainCameraPanX = 0.0,
                           .mainCameraPanY = 0.0});
}

// Gives no request for a preparation without a plan or with an issue. The builder is held by
// reference across a suspension, so the caller must keep it alive until the task ends.
QCoro::Task<std::optional<VideoExportPrepareRequest>> buildDayOptimalVideoExportRequest(
    SessionRecordingSummary anchor, playback::SessionPlaybackData::Ptr anchorData, SessionVideoLayoutDocumentPtr layout,
    video_overlay::SessionVideoOverlayLabels labels, DayOptimalVideoExportPreparation preparation,
    const VideoExportRequestBuilder& builder, session_video::SessionVideoExportJobText text) {
  if (!preparation.plan || preparation.issue) co_return std::nullopt;
  const auto adapted = dayOptimalLayoutFor(layout);
  if (adapted != layout) {
    videoExportLog().info(
        "Single-session widgets (chase map / sector card) hidden from day-optimal export: a cross-session composite "
        "cannot feed them.");
  }
  // Uses the adapted layout, so the channels are chosen from the widgets as they will be exported.
  auto adding = preparation.withOverlayChannelsFor(*adapted);
  const auto withChannels = co_await std::move(adding);
  DayOptimalVideoExportRequestData data{.plan = *withChannels.plan,
                                        .sessions = withChannels.sessions,
                                        .dayBestLapSessionKey = withChannels.analysis.bestLapSessionKey,
                                        .dayBestLapNumber = withChannels.analysis.analysis.bestLapNumber,
                                        .dayBestLapDurationMs = std::nullopt,
                                        .dayBestSession = withChannels.dayBestSession};
  // The count is divided by 1000 with the remainder dropped: 83456789 becomes 83456 ms.
  if (const auto& best = withChannels.analysis.analysis.bestLapDuration) data.dayBestLapDurationMs = best->count() / 1000;
  // The marker callback returns an empty list, so this request supplies no corner speed markers.
  co_return builder.buildRequest([] { return std::vector<corners::CornerSpeedMarker>{}; }, *adapted, labels,
                                 anchorData, std::nullopt, anchor, withChannels.plan->exportTarget(), text,
                                 std::move(data), "day-optimal|");
}

}  // namespace quorvane::video_export
