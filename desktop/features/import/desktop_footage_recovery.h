#pragma once

// What a scan's clips can do for a session's linked footage that no longer opens: take over dead links by
// the same file name and size (relink), or, when all of it is gone, let an import put new footage in its
// place (replace). Worked out from the footage resolution; kept in the session's review until the import.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/features/session_video/domain/session_video_segment.h"
#include "core/features/session_video/domain/video_import_match.h"
#include "desktop/features/video/session_video_clip_resolver.h"

namespace quorvane::desktop {

enum class DesktopFootageRecoveryKind { relink, replace };

const char* desktopFootageRecoveryKindName(DesktopFootageRecoveryKind kind);

struct DesktopFootageRecovery {
  // A clip's file name and size in bytes; -1 when the size is unknown.
  using FileKey = std::pair<std::string, std::int64_t>;

  std::set<std::string> relinkPaths;  // dead links an offered file can take over
  std::set<FileKey> relinkFiles;      // the offered files that can take them over
  std::set<std::string> replacePaths;  // dead links an import may replace; only when nothing relinks

  bool isEmpty() const { return relinkPaths.empty() && replacePaths.empty(); }
  // What the chosen matches offer: a relink when one of their files takes over a dead link, else a
  // replace when the session's footage is gone; none for no matches.
  std::optional<DesktopFootageRecoveryKind> kindFor(const std::vector<session_video::VideoImportMatch>& matches) const;

  static const DesktopFootageRecovery& none();
  bool operator==(const DesktopFootageRecovery&) const = default;
};

// The key an offered file is known by.
DesktopFootageRecovery::FileKey footageFileKey(const session_video::ImportMediaFile& file);

// The links that are gone: the missing external paths, less those whose file exists but may not be read.
std::set<std::string> deadFootagePaths(const SessionVideoResolution& resolution);

// The recovery that the candidate matches offer the session's linked footage under its resolution; the empty
// one without a resolution or without missing external footage.
DesktopFootageRecovery footageRecoveryFor(const std::optional<SessionVideoResolution>& resolution,
                                          const std::vector<session_video::SessionVideoSegment>& linked,
                                          const std::vector<session_video::VideoImportMatch>& candidates,
                                          bool relinkAllowed);

}  // namespace quorvane::desktop
