#pragma once

// A session's linked footage as the clips this computer can play now: managed copies and links whose file is
// reachable, each with the offset that places it on the telemetry timeline; and, for links that cannot be
// played, why (drive not connected, file gone, file unreadable) and where moved files were found again.

#include <QCoro/QCoroTask>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_video/data/file_session_video_link_store.h"
#include "core/features/session_video/domain/session_video_segment.h"
#include "desktop/features/video/linked_footage.h"

namespace quorvane::desktop {

// One playable chapter file.
struct SessionVideoClip {
  std::filesystem::path file;
  std::int64_t chapterIndex = 0;
  std::string sourceId;
  std::optional<std::string> sourceFileName;
  std::optional<std::int64_t> durationMs;
  // What its index lists when the file is cut short (`durationMs` is then what it holds).
  std::optional<std::int64_t> listedDurationMs;
  int rotationQuarterTurns = 0;  // 0..3
  bool mirrorImage = false;
  std::string groupId;
  std::int64_t sessionStartMs = 0;
  std::int64_t sessionEndMs = 0;
  std::optional<std::int64_t> syncOffsetMs;
  // The earliest start of all the session's segments, playable or not (0 without any).
  std::int64_t sessionFootageStartMs = 0;
  // The position in this file, in ms, that shows telemetry time t is t + alignedOffsetMs.
  std::int64_t alignedOffsetMs = 0;
  // The earliest start among the segments of the same recording.
  std::int64_t anchorStartMs = 0;
  bool operator==(const SessionVideoClip&) const = default;
};

struct SessionVideoResolution {
  std::vector<SessionVideoClip> clips;  // by session start, then chapter
  int segmentCount = 0;
  int managedCount = 0;   // copies in the session's own storage, present or not
  int externalCount = 0;  // links to files elsewhere
  int missingManagedCount = 0;
  std::set<std::string> unavailablePaths;  // link paths as stored
  std::vector<session_video::SessionVideoSegment> segments;  // as the manifest lists them
  std::map<std::string, LinkedFootageUnavailableReason> unavailableReasons;
  std::map<std::string, std::string> unavailableVolumes;
  std::set<std::string> confirmedGone;  // file missing although its drive is there
  std::map<std::string, std::string> foundElsewhere;  // link path → where the same file now lies

  bool hasMissingExternalVideo() const { return !unavailablePaths.empty(); }
  bool allLinksUnavailable() const { return hasMissingExternalVideo() && clips.empty() && managedCount == 0; }
  bool linkedFootageGone() const;
  bool isEntirelyExternal() const { return externalCount > 0 && managedCount == 0; }
  std::optional<LinkedFootageUnavailability> unavailabilityOf(const std::vector<std::string>& linkPaths) const;
  std::optional<LinkedFootageUnavailableReason> externalUnavailableReason() const;
};

class SessionVideoClipResolver {
 public:
  virtual ~SessionVideoClipResolver() = default;
  virtual QCoro::Task<std::vector<SessionVideoClip>> clipsFor(SessionRecordingSummary summary) = 0;
  // The clips with what is known of the footage that does not play; by default the clips alone (every count
  // 0, every set empty).
  virtual QCoro::Task<SessionVideoResolution> resolveFor(SessionRecordingSummary summary);
  // Whether its resolutions come from the link store, so that moved footage it found may be relinked there.
  virtual bool readsLinkStore() const { return false; }
  // The last resolution of the session's clips made here, every clip of it there, while the summary places them
  // as it did then: what a footage panel opening the session shows at once while it resolves them again. None by
  // default, and none where footage was missing (the next resolution may relink it).
  virtual std::optional<SessionVideoResolution> lastResolutionOf(const SessionRecordingSummary& summary) const;
};

// For sessions without footage on this computer (a friend's session).
class NoSessionVideoClips final : public SessionVideoClipResolver {
 public:
  QCoro::Task<std::vector<SessionVideoClip>> clipsFor(SessionRecordingSummary summary) override;
};

// Resolves footage from the link store. Main loop only; the probes of one resolution run one after another
// in timeline order.
class LinkStoreSessionVideoClipResolver final : public SessionVideoClipResolver {
 public:
  struct Collaborators {
    std::shared_ptr<session_video::SessionVideoLinkStore> linkStore;
    // A link's readable path, regained through the member's folder grants when needed; none when unreadable.
    std::function<QCoro::Task<std::optional<std::string>>(std::string linkPath)> resolve;
    // Looks for moved files; may throw (the search is then left out).
    std::function<QCoro::Task<LinkedFootageRelocation>(std::vector<LinkedFootageQuery>, std::set<std::string>)>
        relocate;
    // Why each path cannot be played; off the main loop and bounded in time.
    std::function<QCoro::Task<std::vector<std::pair<std::string, LinkedFootageUnavailability>>>(std::vector<std::string>)>
        classify;
    std::function<QCoro::Task<bool>(std::string)> fileExists;
    std::function<QCoro::Task<bool>(std::string)> opensForRead;
    std::filesystem::path supportDirectory;
  };

  // The collaborators of this computer until the footage import can search granted folders: a link resolves
  // to itself when readable, the search finds nothing, files are classified by what is on disk.
  static Collaborators localCollaborators(std::shared_ptr<session_video::SessionVideoLinkStore> linkStore,
                                          std::filesystem::path supportDirectory);

  explicit LinkStoreSessionVideoClipResolver(Collaborators collaborators);

  // Fails only when the manifest cannot be read (recorded as "session_video_segments_load_failed").
  QCoro::Task<SessionVideoResolution> resolveFor(SessionRecordingSummary summary) override;
  QCoro::Task<std::vector<SessionVideoClip>> clipsFor(SessionRecordingSummary summary) override;
  bool readsLinkStore() const override { return true; }
  std::optional<SessionVideoResolution> lastResolutionOf(const SessionRecordingSummary& summary) const override;
  // Why the given segments' files are missing (the export preflight); empty at once for none.
  QCoro::Task<std::map<std::string, LinkedFootageUnavailability>> explainUnavailableFootage(
      std::vector<session_video::SessionVideoSegment> segments);

 private:
  struct Probe {
    std::string file;
    bool ok = false;
    session_video::SessionVideoSegment segment;
  };
  struct Search {
    LinkedFootageRelocation relocation;
    int splitChapters = 0;
  };
  struct Explanation {
    std::set<std::string> confirmedGone;
    std::vector<std::pair<std::string, LinkedFootageUnavailability>> reasons;
    std::optional<Search> search;
  };

  QCoro::Task<Explanation> explain(std::vector<session_video::SessionVideoSegment> segments,
                                   std::vector<Probe> probes);
  QCoro::Task<std::optional<Search>> search(std::vector<session_video::SessionVideoSegment> segments,
                                            std::vector<Probe> probes);
  std::string absolutePathOf(const std::string& localPath) const;

  // The last resolution of each session (by id), with the alignment of the summary it was made from.
  struct Kept {
    std::optional<std::string> alignmentFootageId;
    std::optional<std::string> alignmentId;
    std::int64_t telemetryOffsetMs = 0;
    SessionVideoResolution resolution;
  };

  Collaborators c_;
  std::map<std::string, Kept> kept_;
};

// Whether a path is absolute on any desktop: "/…", "\\…" or a drive letter ("C:\…", "C:/…").
bool isAbsoluteFootagePath(const std::string& path);

}  // namespace quorvane::desktop
