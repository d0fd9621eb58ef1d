#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_audio/data/session_audio_runtime.h"
#include "core/features/session_audio/domain/audio_render_interval.h"
#include "core/features/session_video/domain/session_video_export_spec.h"
#include "core/platform/json/json_value.h"

namespace quorvane::session_audio {

// One session an export shows: its record and its phone-clock lag (receipt time minus vehicle time).
struct SessionAudioExportSession {
  SessionRecordingSummary summary;
  std::int64_t phoneClockLagMs = 0;
};

// The Background of a single-session export: its clip groups and their chapter files, and the clip group of each
// of the session's other chapter files. Where the export's picture comes from another camera (the Background does
// not film that stretch), that camera's own sound is heard wherever no clip sound of the mix is, unless the driver
// switched the Background's own sound off in the mix, or that camera's own (sessionAudioClipSoundSwitchedOff).
struct SessionAudioExportBackground {
  std::set<std::string> groupIds;
  std::set<std::string> files;
  std::map<std::string, std::string> otherClipGroupOfFile;
};

// What the audio of one export is prepared from: the export's own session, the captured audio documents
// (session key → SessionAudioRuntime::capture, in the order the export took them), for a day-optimal
// export the contributing sessions by key, and the Background of the session's own picture.
struct SessionAudioExportRequest {
  SessionAudioExportSession session;
  Json audioSnapshots = Json::object();
  std::optional<std::map<std::string, SessionAudioExportSession>> dayOptimal;
  std::optional<SessionAudioExportBackground> background;
};

// Freezes the sound an export carries: every enabled captured track resolved to a file that still has its
// fingerprint, laid along the export's audio windows (the camera's own sound where a session captured none),
// rendered to WAV, encoded by the host to "<mix folder>/exports/<hash>.m4a" and attached to the render spec. The hash
// covers everything that went into the mix, so an unchanged export reuses its finished file. Keeps no state.
// What a sweep of unfinished export mixes removed.
struct UnfinishedExportMixSweep {
  std::int64_t removedFiles = 0;
  std::int64_t failedFiles = 0;
  std::int64_t reclaimedBytes = 0;
};

class SessionAudioExportPreparer {
 public:
  static constexpr std::int64_t kStaleMixAgeUs = 6LL * 3600 * 1'000'000;

  explicit SessionAudioExportPreparer(SessionAudioRuntime& runtime) : runtime_(runtime) {}

  // The render spec unchanged without captured audio, else with `audioMixPath` set. SessionAudioException: unsupported
  // (no audio windows), unavailable (a document of another version or owner), missingFile, differentFile,
  // invalidFile (the windows do not cover the clip), cancelled. Nothing is written before the layout checks out.
  QCoro::Task<session_video::SessionVideoExportSpec> prepare(session_video::SessionVideoExportSpec spec,
                                                             SessionAudioExportRequest request,
                                                             std::function<bool()> isCancelled);

  // The mix intervals of the windows (step exposed for tests): `sources` by session key, the camera files'
  // sound through `probe` where a session has none, and where the picture is not the Background's and no clip
  // sound of the mix is heard (SessionAudioExportBackground).
  static QCoro::Task<std::vector<AudioRenderInterval>> layOut(
      session_video::SessionVideoExportSpec spec, SessionAudioExportRequest request,
      std::map<std::string, std::vector<ResolvedAudioSource>> sources, SessionAudioDecoder::Ptr decoder);

  // What an export hears where it shows `standInGroupId`, a camera other than the Background: its own sound (its
  // clip sound is on in the mix, or the mix lets pictures fill with their own sound, the driver did not switch its
  // own off and its file has one), else the Background's clip sound over the returned stretches of [fromMs, toMs)
  // (telemetry ms) and no camera's sound elsewhere. `snapshot`: the session's captured audio document, none while the mix is automatic (the host plays
  // the picture's own sound).
  struct StandInSound {
    bool ownSound = false;
    std::vector<std::pair<std::int64_t, std::int64_t>> backgroundHeardMs;
  };
  static StandInSound standInSoundOf(const std::optional<Json>& snapshot, const SessionAudioExportBackground& background,
                                     const std::string& standInGroupId, bool standInHasSound,
                                     std::int64_t phoneClockLagMs, std::int64_t fromMs, std::int64_t toMs);

  // Deletes ".m4a" files of the folder (links not followed) older than 6 hours, except `keep` and `held`;
  // never fails.
  static void collectStaleMixes(const std::filesystem::path& directory, const std::filesystem::path& keep,
                                const std::set<std::string>& held);

  // Removes what renders that never finished (killed, crashed) left in the mix folders of every session under
  // `<root>/sessions/`: their WAVs, the WAVs' partial files and half-encoded mixes. Finished mixes stay for the
  // sweep above, which knows the jobs. Only regular files go; links are not followed. Run it before anything can
  // render (an unfinished file is then nobody's); blocking; never throws.
  static UnfinishedExportMixSweep sweepUnfinishedMixes(const std::filesystem::path& root);

 private:
  QCoro::Task<std::map<std::string, std::vector<ResolvedAudioSource>>> resolveSources(
      SessionAudioExportRequest request, std::function<bool()> isCancelled);

  SessionAudioRuntime& runtime_;
};

}  // namespace quorvane::session_audio
