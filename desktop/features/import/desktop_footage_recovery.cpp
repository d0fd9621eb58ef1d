/*
 * Matches dead links to offered files by exact name and size, and falls back to replacement when
 * no link can be taken over. footageRecoveryFor filters the unavailable paths through
 * deadFootagePaths and stores the result as a plain value. kindFor later tests the chosen matches
 * against that value, without looking at the disk again. An empty recovery lets the import skip
 * the resolution.
 */
#include "desktop/features/import/desktop_footage_recovery.h"

namespace quorvane::desktop {

using session_video::ImportMediaFile;
using session_video::SessionVideoSegment;
using session_video::VideoImportMatch;

const char* desktopFootageRecoveryKindName(DesktopFootageRecoveryKind kind) {
  switch (kind) {
    case DesktopFootageRecoveryKind::relink:
      return "DesktopFootageRecoveryKind.relink";
    case DesktopFootageRecoveryKind::replace:
      return "DesktopFootageRecoveryKind.replace";
  }
  return "DesktopFootageRecoveryKind.relink";
}

const DesktopFootageRecovery& DesktopFootageRecovery::none() {
  static const DesktopFootageRecovery empty;
  return empty;
}

DesktopFootageRecovery::FileKey footageFileKey(const ImportMediaFile& file) {
  // An unknown size becomes -1, which matches no dead link, since those need a size of at least 1
  // to get a key.
  return {file.name, file.sizeBytes.value_or(-1)};
}

std::optional<DesktopFootageRecoveryKind> DesktopFootageRecovery::kindFor(
    const std::vector<VideoImportMatch>& matches) const {
  if (matches.empty()) return std::nullopt;
  for (const auto& match : matches) {
    for (const auto& segment : match.segments) {
      if (relinkFiles.contains(footageFileKey(segment.file))) return DesktopFootageRecoveryKind::relink;
    }
  }
  // Reached when no chosen file relinks. replacePaths is filled only if relinkPaths is empty, so
  // the two kinds don't compete.
  if (!replacePaths.empty()) return DesktopFootageRecoveryKind::replace;
  return std::nullopt;
}

std::set<std::string> deadFootagePaths(const SessionVideoResolution& resolution) {
  std::set<std::string> dead;
  for (const auto& path : resolution.unavailablePaths) {
    const auto reason = resolution.unavailableReasons.find(path);
    if (reason != resolution.unavailableReasons.end() &&
        reason->second == LinkedFootageUnavailableReason::permissionDenied) {
      continue;
    }
    dead.insert(path);
  }
  return dead;
}

DesktopFootageRecovery footageRecoveryFor(const std::optional<SessionVideoResolution>& resolution,
                                          const std::vector<SessionVideoSegment>& linked,
                                          const std::vector<VideoImportMatch>& candidates, bool relinkAllowed) {
  if (!resolution || !resolution->hasMissingExternalVideo()) return DesktopFootageRecovery::none();
  const std::set<std::string> dead = deadFootagePaths(*resolution);
  std::set<DesktopFootageRecovery::FileKey> offered;
  for (const auto& match : candidates) {
    for (const auto& segment : match.segments) offered.insert(footageFileKey(segment.file));
  }
  DesktopFootageRecovery recovery;
  if (relinkAllowed) {
    for (const auto& segment : linked) {
      // A dead link without a known size of its own is never taken over: a name alone is too weak.
      if (!dead.contains(segment.localPath) || !segment.sourceFileName) continue;
      if (!segment.fileSizeBytes || *segment.fileSizeBytes < 1) continue;
      // Both parts must agree: a dead clip.mp4 of 500 bytes isn't relinked by an offered clip.mp4
      // of 501.
      const DesktopFootageRecovery::FileKey key{*segment.sourceFileName, *segment.fileSizeBytes};
      if (!offered.contains(key)) continue;
      recovery.relinkPaths.insert(segment.localPath);
      recovery.relinkFiles.insert(key);
    }
  }
  // With relinking not allowed, relinkPaths stays empty, so footage that is gone can still be
  // replaced.
  if (recovery.relinkPaths.empty() && resolution->linkedFootageGone()) {
    recovery.replacePaths = resolution->unavailablePaths;
  }
  return recovery;
}

}  // namespace quorvane::desktop
