/*
 * Turns one loaded session into the JSON documents that agents read. The digest and the lap traces
 * both start from agentPlaybackDataOf, which joins the session record with the loaded rows, and
 * then run their own analysis over that playback data. The functions ending in Over bind the
 * inputs known up front and leave the loaded streams as the one argument, so the work can be
 * handed over before the streams exist. Nothing here keeps state between calls.
 */
#include "core/features/agent_access/data/agent_session_documents.h"

#include "core/features/corners/domain/coaching_lap_trace_builder.h"
#include "core/features/lap_timing/domain/sector_split_lines.h"
#include "core/features/session/domain/session_analysis_report.h"

namespace quorvane::agent_access {
namespace {

// Reduces the playback data to yes or no facts about its channels. The brake line is inverted
// because the source reports whether the brake is measured while the fact records whether it is
// estimated, so a measured brake gives false.
SessionChannelFacts channelFactsOf(const playback::SessionPlaybackData& playback) {
  const auto& channels = playback.channels();
  SessionChannelFacts facts;
  facts.hasGps = !playback.gpsSamples()->empty();
  facts.hasObd = !playback.obdSamples()->empty();
  facts.hasHeartRate = !playback.heartRateSamples()->empty();
  facts.throttleIsEstimated = channels.throttleIsEstimated();
  facts.brakeIsEstimated = !channels.brakeIsMeasured();
  facts.gearIsEstimated = channels.gearIsSynthetic();
  facts.gearStillCalibrating = playback.isSyntheticGearCalibrating();
  return facts;
}

// Takes the first trace that has the lap's number and at least one sample. With no lap given, or a
// lap without such a trace, the result is none, so a missing length cannot be mistaken for a
// length of zero.
std::optional<double> lengthOfLap(const corners::RecordedCoachingLapTraces& traces, std::optional<std::int64_t> lap) {
  if (!lap) return std::nullopt;
  for (const auto& trace : traces.traces) {
    if (trace.lapNumber == *lap && !trace.samples.empty()) return trace.lapLengthMetres();
  }
  return std::nullopt;
}

}  // namespace

session::LoadedSessionStreams agentSessionStreams() { return {.obd = true, .heartRate = true, .canBus = false}; }

playback::SessionPlaybackData::Ptr agentPlaybackDataOf(const SessionRecordingSummary& session,
                                                      const session::LoadedSession& loaded) {
  playback::SessionPlaybackData::Inputs inputs;
  inputs.gpsSamples = loaded.gpsRows;
  inputs.gpsSpeedAlignment = loaded.speedAlignment;
  inputs.obdSamples = loaded.obdSamples;
  inputs.heartRateSamples = loaded.heartRateSamples;
  return playback::SessionPlaybackData::fromRecording(std::move(inputs), session, std::string("agent_access"));
}

Json sessionDigest(const DigestCatalogueInputs& catalogue, const SessionRecordingSummary& session,
                   const session::LoadedSession& loaded) {
  const auto playback = agentPlaybackDataOf(session, loaded);
  const auto report = session::SessionAnalysisReport::build(*playback->gpsSamples(), *playback->heartRateSamples(),
                                                            session.laps, *playback->obdSamples());
  // One analysis supplies the optimal lap, the corner analysis and the traces used below, so the
  // sectors, corners and corner metrics of a digest come from the same pass over the data.
  const auto analysis = lap_timing::analyzeSessionSectors(
      playback->coastProfile(), catalogue.cornerReference.get(), catalogue.curatedLines, playback->gpsSamples(),
      session.laps, playback->obdSamples(), playback->vehicleType(), catalogue.namedCorners);
  Json digest;
  digest["laps"] = lapsJson(report);
  digest["channels"] = channelsJson(channelFactsOf(*playback));
  digest["sectors"] = sectorsJson(analysis.optimalLap, lengthOfLap(analysis.traces, analysis.optimalLap.bestLapNumber));
  digest["corners"] = cornersJson(analysis.cornerAnalysis);
  digest["corner_metrics"] = cornerMetricsJson(analysis.cornerAnalysis, analysis.traces, playback->vehicleType());
  return digest;
}

std::function<Json(const session::LoadedSession&)> sessionDigestOver(DigestCatalogueInputs catalogue,
                                                                    SessionRecordingSummary session) {
  // The closure holds its inputs by value, so it stays valid after the caller's variables are gone
  // and needs nothing but the streams passed in.
  return [catalogue = std::move(catalogue), session = std::move(session)](const session::LoadedSession& loaded) {
    return sessionDigest(catalogue, session, loaded);
  };
}

Json lapTraces(const LapTraceRequest& request, const SessionRecordingSummary& session,
               const session::LoadedSession& loaded) {
  const auto playback = agentPlaybackDataOf(session, loaded);
  corners::CoachingLapTraceBuildOptions options;
  options.vehicleType = playback->vehicleType();
  options.gearProfileCalibrated = !playback->isSyntheticGearCalibrating();
  options.minimumTimedLaps = 1;
  // An agent reads every channel the session can give, estimated where nothing measured it.
  options.estimateMissingMotion = true;
  const auto traces = corners::RecordedCoachingLapTraceBuilder{}.build(
      playback->coastProfile(), playback->gpsSamples(), session.laps, playback->obdSamples(), options);
  // The digest's channels come from the same facts, so both documents describe a session's
  // channels alike.
  const auto facts = channelFactsOf(*playback);
  return lapTracesDocument(traces, session.laps, request, channelsJson(facts), facts.throttleIsEstimated);
}

std::function<Json(const session::LoadedSession&)> lapTracesOver(LapTraceRequest request,
                                                                SessionRecordingSummary session) {
  return [request = std::move(request), session = std::move(session)](const session::LoadedSession& loaded) {
    return lapTraces(request, session, loaded);
  };
}

}  // namespace quorvane::agent_access
