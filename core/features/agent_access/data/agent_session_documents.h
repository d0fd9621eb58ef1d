#pragma once

// The agent documents built over one loaded session: the session digest (laps, channels, sectors, corners,
// corner metrics) and the lap traces. Each is a self-contained function of the loaded streams, so the
// session's stream source may run it on a background worker.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/features/agent_access/domain/lap_trace_documents.h"
#include "core/features/agent_access/domain/session_digest_documents.h"
#include "core/features/playback/presentation/session_playback_data.h"
#include "core/features/session/data/session_stream_store.h"
#include "core/features/tracks/domain/test_track.h"

namespace quorvane::agent_access {

// What the track catalogue gives a digest: the layout's corner reference, curated sector lines and named
// corners (none and empty without a catalogue track).
struct DigestCatalogueInputs {
  std::shared_ptr<const TrackCornerReference> cornerReference;
  std::optional<std::vector<TrackSectorSplitLine>> curatedLines;
  std::vector<TrackNamedCorner> namedCorners;
};

// The streams an agent read asks for: OBD and heart rate, never the CAN bus.
session::LoadedSessionStreams agentSessionStreams();

// The session's playback data as agent reads see it (OBD rows corrected, log surface "agent_access").
playback::SessionPlaybackData::Ptr agentPlaybackDataOf(const SessionRecordingSummary& session,
                                                      const session::LoadedSession& loaded);

Json sessionDigest(const DigestCatalogueInputs& catalogue, const SessionRecordingSummary& session,
                   const session::LoadedSession& loaded);
std::function<Json(const session::LoadedSession&)> sessionDigestOver(DigestCatalogueInputs catalogue,
                                                                    SessionRecordingSummary session);

Json lapTraces(const LapTraceRequest& request, const SessionRecordingSummary& session,
               const session::LoadedSession& loaded);
std::function<Json(const session::LoadedSession&)> lapTracesOver(LapTraceRequest request,
                                                                SessionRecordingSummary session);

}  // namespace quorvane::agent_access
