/*
 * Turns a stored export descriptor back into a request that can be rendered, reading the session
 * library and the recorded streams anew. hydrate is the entry and the failure boundary: it runs
 * rebuild, which finds the session, decodes the layout, loads playback data and then branches into
 * hydrateDayOptimal or resolveDeltaReference. Losing a session or layout the picture needs ends
 * the rebuild, while a brake estimate, day-best session or delta profile that fails to load is
 * reported and left out. Loads run one after another, and the member coroutines read the
 * hydrator's sources after suspending, so the hydrator must outlive the task hydrate returns.
 */
#include "core/features/video_export/presentation/video_export_request_hydrator.h"

#include "core/features/gps/data/session_gps_brake_estimate_loading.h"
#include "core/features/lap_timing/data/lap_delta_reference_profile_loader.h"
#include "core/features/overlay_layouts/data/video_layout_json_codec.h"
#include "core/features/playback/presentation/playback_corner_speed_markers.h"
#include "core/features/session/data/session_stream_store.h"
#include "core/features/session_video/data/file_session_video_link_store.h"
#include "core/features/settings/data/unit_preferences.h"
#include "core/features/tracks/data/runtime_track_catalog.h"
#include "core/features/video_export/presentation/video_export_log.h"
#include "core/features/video_overlay/presentation/session_overlay_channel_reader.h"
#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/observability/app_observability.h"

namespace quorvane::video_export {

namespace {

// Matches on `id`, not on the storage key that day-optimal data uses. The result points into
// `sessions`, so it holds as long as that vector is alive and unchanged; null means no match.
const SessionRecordingSummary* findById(const std::vector<SessionRecordingSummary>& sessions, const std::string& id) {
  for (const auto& session : sessions) {
    if (session.id == id) return &session;
  }
  return nullptr;
}

}  // namespace

// Takes its arguments by value because the coroutine still uses them after suspending, when a
// caller's own variables may be gone. `units` and `links` may be null, `repository` may not. A
// failed stream, clip or unit read propagates to the caller; the brake estimate's failure is
// absorbed here.
QCoro::Task<playback::SessionPlaybackData::Ptr> loadVideoExportPlaybackData(std::shared_ptr<session::SessionStreamSource> repository,
                                                                  SessionRecordingSummary session,
                                                                  std::shared_ptr<settings::UnitPreferences> units,
                                                                  std::shared_ptr<session_video::SessionVideoLinkStore> links,
                                                                  bool includeExtraChannels) {
  auto gpsLoad = repository->loadGpsSamples(session);
  samples::GpsSampleListPtr gps = co_await std::move(gpsLoad);
  auto obdLoad = repository->loadObdSamples(session);
  samples::TelemetrySampleListPtr obd = co_await std::move(obdLoad);
  auto heartRateLoad = repository->loadHeartRateSamples(session);
  samples::HeartRateSampleListPtr heartRate = co_await std::move(heartRateLoad);
  session::SessionCanBusChannelData canBus;
  if (includeExtraChannels) {
    auto channelLoad = video_overlay::loadCanBusChannelsOrEmpty(repository, session, "video_export_queue");
    canBus = co_await std::move(channelLoad);
  }
  // The export repository knows no separate video file on this host; linked clips name the footage.
  std::optional<std::string> videoFilePath;
  // Stays empty without a link store, which later leaves the footage path unset too.
  std::vector<session_video::SessionVideoSegment> clips;
  if (links) {
    auto linkLoad = links->loadSegments(session);
    clips = co_await std::move(linkLoad);
  }
  // Without unit preferences the default-constructed units are used as they are.
  DisplayUnitPreferences displayUnits;
  if (units) {
    auto speedLoad = units->loadSpeedUnit();
    displayUnits.speedUnit = co_await std::move(speedLoad);
    auto temperatureLoad = units->loadTemperatureUnit();
    displayUnits.temperatureUnit = co_await std::move(temperatureLoad);
    auto pressureLoad = units->loadPressureUnit();
    displayUnits.pressureUnit = co_await std::move(pressureLoad);
  }

  std::optional<gps::SessionGpsBrakeEstimate> brakeEstimate;
  // settle turns an exception into a value that can be inspected. The report below has to be
  // awaited, and C++ forbids co_await inside a catch handler. `gps` is still needed here, so it is
  // moved into the inputs only later.
  auto estimating = settle(gps::deriveSessionGpsBrakeEstimateAtLoad(session.coastProfile, gps, session.vehicleType));
  auto estimated = co_await std::move(estimating);
  if (estimated.failed()) {
    auto reporting = AppObservability::recordNonFatal(estimated.error, StackTrace{}, "gps_brake_estimate_failed",
                                                      "video_export_queue");
    co_await std::move(reporting);
  } else {
    brakeEstimate = std::move(estimated).get();
    // This check affects logging alone; the estimate is kept whichever signal it came from.
    if (brakeEstimate->usesGpsMotionFallback()) {
      videoExportQueueLog().info("Derived an estimated brake signal for a cold video export.",
                      {{"sample_count", gps ? gps->size() : std::size_t{0}},
                       {"derived_longitudinal_count", brakeEstimate->derivedLongitudinalSampleCount()}});
    }
  }
  // Has to run before `clips` is moved into the inputs. With clips A and B the path is A's; with
  // none it stays unset.
  if (!clips.empty()) videoFilePath = clips.front().localPath;

  // From here on the loaded streams are moved out one by one, so nothing below may read the locals
  // again.
  playback::SessionPlaybackData::Inputs inputs;
  inputs.gpsSamples = std::move(gps);
  inputs.gpsBrakeEstimate = std::move(brakeEstimate);
  inputs.obdSamples = std::move(obd);
  inputs.heartRateSamples = std::move(heartRate);
  inputs.videoSegments = std::move(clips);
  inputs.videoFilePath = std::move(videoFilePath);
  inputs.speedUnit = displayUnits.speedUnit;
  inputs.displayUnits = displayUnits;
  inputs.canBusChannels = std::move(canBus);
  co_return playback::SessionPlaybackData::fromRecording(std::move(inputs), session, std::string("video_export"));
}

// The loader gets a copy of `session`, and the original is moved into the result once the load is
// done, so the summary and the data in the pair describe the same recording. A failed load
// propagates; each caller decides whether that is fatal.
QCoro::Task<video_overlay::DayOptimalExportSession> loadDayOptimalExportSession(bool includeExtraChannels,
                                                                std::shared_ptr<session::SessionStreamSource> repository,
                                                                SessionRecordingSummary session,
                                                                std::shared_ptr<settings::UnitPreferences> units,
                                                                std::shared_ptr<session_video::SessionVideoLinkStore> links) {
  auto loading = loadVideoExportPlaybackData(repository, session, units, links, includeExtraChannels);
  playback::SessionPlaybackData::Ptr data = co_await std::move(loading);
  co_return video_overlay::DayOptimalExportSession{std::move(session), std::move(data)};
}

// Turns every exception from rebuild into an empty result with a warning. An empty result that
// rebuild returns itself passes through without a second warning, as the reason was logged where
// it arose.
QCoro::Task<std::optional<VideoExportPrepareRequest>> DefaultVideoExportRequestHydrator::hydrate(
    VideoExportRequestDescriptor descriptor) {
  // Copied first because the descriptor is moved into rebuild on the next line, and the warning
  // still needs the id.
  const std::string sessionId = descriptor.sessionId;
  auto rebuilding = settle(rebuild(std::move(descriptor)));
  auto rebuilt = co_await std::move(rebuilding);
  if (rebuilt.failed()) {
    videoExportQueueLog().warning("Failed to rebuild a persisted export; dropping it",
                       {{"session", sessionId}, {"error", describeExportFailure(rebuilt.error)}});
    co_return std::nullopt;
  }
  co_return std::move(rebuilt).get();
}

// Checks that the session exists and the layout decodes before loading any samples, so a
// descriptor that cannot be used is given up early. The descriptor's fields are moved out only at
// the end, after the last read of each.
QCoro::Task<std::optional<VideoExportPrepareRequest>> DefaultVideoExportRequestHydrator::rebuild(
    VideoExportRequestDescriptor descriptor) {
  auto listing = s_.loadSessions();
  const std::vector<SessionRecordingSummary> sessions = co_await std::move(listing);
  const SessionRecordingSummary* found = findById(sessions, descriptor.sessionId);
  if (found == nullptr) {
    videoExportQueueLog().warning("Dropping persisted export: session no longer exists", {{"session", descriptor.sessionId}});
    co_return std::nullopt;
  }
  const SessionRecordingSummary session = *found;
  const overlay_layouts::SessionVideoLayoutDocumentPtr layout =
      overlay_layouts::decodeVideoLayoutDocument(descriptor.layoutPayload);
  if (!layout) {
    videoExportQueueLog().warning("Dropping persisted export: layout could not be decoded", {{"session", descriptor.sessionId}});
    co_return std::nullopt;
  }
  // CAN-bus channels are loaded only if some widget in the layout names a channel. The same flag
  // is passed on for the contributing sessions, so they carry the channels the layout draws.
  const bool extraChannels = !overlay_layouts::overlayChannelIdsOf(layout->widgets).empty();
  videoExportQueueLog().debug("Rebuilding a persisted export", {{"session", descriptor.sessionId},
                                                     {"dayOptimal", descriptor.dayOptimal.has_value()},
                                                     {"extraChannels", extraChannels}});
  auto loading = loadVideoExportPlaybackData(s_.repository, session, s_.units, s_.links, extraChannels);
  const playback::SessionPlaybackData::Ptr playback = co_await std::move(loading);

  std::optional<DayOptimalVideoExportRequestData> dayOptimal;
  std::optional<lap_timing::PreparedDeltaReference> deltaReference;
  // A request gets either day-optimal data or a delta reference, never both; the day-optimal
  // branch brings its own day-best lap to compare against.
  if (descriptor.dayOptimal) {
    auto composing = hydrateDayOptimal(session, playback, *descriptor.dayOptimal, extraChannels, sessions);
    dayOptimal = co_await std::move(composing);
    if (!dayOptimal) co_return std::nullopt;
  } else {
    auto resolving = resolveDeltaReference(session, sessions);
    deltaReference = co_await std::move(resolving);
  }

  std::vector<corners::CornerSpeedMarker> cornerMarkers;
  if (descriptor.hasMapOverlay) {
    const samples::GpsSampleListPtr& positioned = playback->positionedGpsSamples();
    // With fewer than three positioned samples, or none, the marker list stays empty and the
    // request is still built. Two samples, for example, skip detection.
    if (positioned && positioned->size() >= 3) {
      cornerMarkers = detectCornerSpeedMarkersForPlayback(*playback, positioned, false);
    }
  }

  // The delta reference and corner markers are worked out now, whereas the all-time best duration
  // and sector timing are the values stored with the descriptor. The layout travels twice:
  // decoded, and as the stored payload it was decoded from.
  VideoExportPrepareRequest request;
  request.session = session;
  request.playbackData = playback;
  request.audioSnapshots = std::move(descriptor.audioSnapshots);
  request.target = std::move(descriptor.target);
  request.labels = std::move(descriptor.labels);
  request.text = std::move(descriptor.text);
  request.sourceAssignments = std::move(descriptor.sourceAssignments);
  request.metadata = std::move(descriptor.metadata);
  request.layout = *layout;
  request.layoutPayload = std::move(descriptor.layoutPayload);
  request.allTimeBestLapDurationMs = descriptor.allTimeBestLapDurationMs;
  request.deltaReference = std::move(deltaReference);
  request.sectorTimingSnapshot = std::move(descriptor.sectorTimingSnapshot);
  request.cornerMarkers = std::move(cornerMarkers);
  request.hasMapOverlay = descriptor.hasMapOverlay;
  request.destination = descriptor.destination;
  request.dayOptimal = std::move(dayOptimal);
  co_return request;
}

// Collects every contributing session under its session key, then the day-best session if it is
// not among them, then rebuilds the plan. The anchor's playback data, already loaded by rebuild,
// is shared instead of read again.
QCoro::Task<std::optional<DayOptimalVideoExportRequestData>> DefaultVideoExportRequestHydrator::hydrateDayOptimal(
    SessionRecordingSummary anchor, playback::SessionPlaybackData::Ptr anchorData, DayOptimalExportDescriptorData data,
    bool extraChannels, std::vector<SessionRecordingSummary> sessions) {
  video_overlay::DayOptimalContributors contributors;
  for (const auto& segment : data.segments) {
    // A session can supply several segments but is loaded once: for segments from A, B, A the
    // third finds A already in the map.
    if (contributors.contains(segment.sessionKey)) continue;
    if (segment.sessionKey == anchor.storageKey()) {
      contributors.emplace(segment.sessionKey, video_overlay::DayOptimalExportSession{anchor, anchorData});
      continue;
    }
    const SessionRecordingSummary* found = findById(sessions, segment.sessionId);
    // One missing contributor ends the whole export, since its part of the lap would have no data.
    // A contributor whose load throws has the same outcome through hydrate.
    if (found == nullptr) {
      videoExportQueueLog().warning("Dropping persisted day-optimal export: a contributing session no longer exists",
                         {{"session", segment.sessionId}});
      co_return std::nullopt;
    }
    auto loading = loadDayOptimalExportSession(extraChannels, s_.repository, *found, s_.units, s_.links);
    video_overlay::DayOptimalExportSession loaded = co_await std::move(loading);
    contributors.emplace(segment.sessionKey, std::move(loaded));
  }

  std::optional<video_overlay::DayOptimalExportSession> dayBest;
  // A day-best session that also contributes is already in the map, so `dayBest` stays empty then
  // and the key alone leads to it.
  if (data.dayBestLapSessionKey && !contributors.contains(*data.dayBestLapSessionKey)) {
    const std::string& key = *data.dayBestLapSessionKey;
    if (key == anchor.storageKey()) {
      dayBest = video_overlay::DayOptimalExportSession{anchor, anchorData};
    } else {
      // The descriptor holds just a storage key for this session, so findById cannot serve here.
      // If no session matches, `dayBest` stays empty and the export goes on.
      const SessionRecordingSummary* found = nullptr;
      for (const auto& session : sessions) {
        if (session.storageKey() == key) {
          found = &session;
          break;
        }
      }
      if (found != nullptr) {
        // Passes false because this session serves as a delta reference and its CAN-bus channels
        // are not requested. settle keeps a failure local: it costs the delta, not the export.
        auto loading = settle(loadDayOptimalExportSession(false, s_.repository, *found, s_.units, s_.links));
        auto loaded = co_await std::move(loading);
        if (loaded.failed()) {
          videoExportQueueLog().warning(
              "Could not load the day-best session for the composite delta reference; the clip will render without a delta",
              {{"sessionKey", key}, {"errorType", db::errorTypeName(loaded.error)}});
        } else {
          dayBest = std::move(loaded).get();
        }
      }
    }
  }

  // Segments keep their stored order, and each `sessionKey` has an entry in `contributors` by now,
  // so the plan can be joined to its sessions by key.
  std::vector<session_video::OptimalLapVideoSegment> segments;
  segments.reserve(data.segments.size());
  for (const auto& segment : data.segments) {
    segments.push_back({.lap = segment.lapNumber,
                        .sessionKey = segment.sessionKey,
                        .telemetryStartMs = segment.telemetryStartMs,
                        .telemetryEndMs = segment.telemetryEndMs,
                        .outputOffsetMs = segment.outputStartMs,
                        .firstSectionIndex = segment.firstSectionIndex,
                        .lastSectionIndex = segment.lastSectionIndex});
  }
  // The day-best key, lap number and duration are handed on even when its session could not be
  // loaded. The plan's total is the stored lap time, not a sum over the segments.
  co_return DayOptimalVideoExportRequestData{
      .plan = session_video::OptimalLapVideoPlan::fromSegments(std::move(segments), std::chrono::milliseconds(data.lapTimeMs)),
      .sessions = std::move(contributors),
      .dayBestLapSessionKey = data.dayBestLapSessionKey,
      .dayBestLapNumber = data.dayBestLapNumber,
      .dayBestLapDurationMs = data.dayBestLapDurationMs,
      .dayBestSession = std::move(dayBest)};
}

// Always answers with the chosen kind; the second part is filled only when a carried-over lap was
// found and its profile loaded.
QCoro::Task<lap_timing::PreparedDeltaReference> DefaultVideoExportRequestHydrator::resolveDeltaReference(
    SessionRecordingSummary session, std::vector<SessionRecordingSummary> sessions) {
  // The setting is read at rebuild time, so a default changed after the export was queued applies
  // to the resumed export.
  const lap_timing::DeltaReferenceKind kind =
      s_.defaultDeltaReference ? s_.defaultDeltaReference() : lap_timing::DeltaReferenceKind::sessionBest;
  const lap_timing::DeltaReferenceSelection selection(kind);
  std::optional<lap_timing::DeltaReferenceScope> scope;
  if (kind == lap_timing::DeltaReferenceKind::todayBest) scope = lap_timing::DeltaReferenceScope::trackDay;
  if (kind == lap_timing::DeltaReferenceKind::allTimeBest) scope = lap_timing::DeltaReferenceScope::allTime;
  // Only the two kinds that look beyond this session get a scope: todayBest becomes trackDay and
  // allTimeBest becomes allTime. With sessionBest there is no scope, and the function ends here
  // without searching the library.
  if (!scope) co_return lap_timing::PreparedDeltaReference{selection, std::nullopt};
  const TrackLayoutCatalog& catalog = s_.catalog ? *s_.catalog : *RuntimeTrackCatalog::shared();
  const std::optional<lap_timing::CarriedOverDeltaReference> reference = lap_timing::selectCarriedOverDeltaReference(
      catalog, session.carId, session.id, session.layoutId, true, sessions, *scope, session.startedAtUtc(),
      session.trackId);
  if (!reference) co_return lap_timing::PreparedDeltaReference{selection, std::nullopt};
  // Selection above picks a session and lap from summaries alone; the lap's samples are read only
  // now, for the one that won.
  auto loading = settle(lap_timing::loadLapDeltaReferenceProfile(*s_.repository, reference->session, reference->lap));
  auto loaded = co_await std::move(loading);
  if (loaded.failed()) {
    videoExportQueueLog().warning(
        "Could not load the chosen delta reference; the resumed export will show the delta against this session's best lap instead",
        {{"session", session.id},
         {"chosen", std::string(lap_timing::nameOf(kind))},
         {"reference", reference->referenceKey()},
         {"error", describeExportFailure(loaded.error)}});
    co_return lap_timing::PreparedDeltaReference{selection, std::nullopt};
  }
  co_return lap_timing::PreparedDeltaReference{selection, reference->withProfile(std::move(loaded).get().profile)};
}

}  // namespace quorvane::video_export
