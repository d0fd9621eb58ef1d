/*
 * Keeps the list of video clips linked to a session, and the managed copies of those clips in the
 * session's "video" folder. Loads, saves and bulk deletions take turns on the operation gate,
 * which also remembers planned paths, past deletions and the tokens that show whether a writer is
 * still current. A writer begins a lease, plans destinations under it, saves with a token and then
 * releases the lease. A save probes clips that have no format yet before the link file is written;
 * a refused save removes managed files that must not stay. Deletions compare resolved locations,
 * since a path's text alone doesn't show where links lead.
 */
#include "core/features/session_video/data/file_session_video_link_store.h"

#include <algorithm>
#include <system_error>
#include <unordered_set>

#include "core/features/session_video/data/session_video_link_store_log.h"
#include "core/features/session_video/domain/camera_source_id.h"
#include "core/features/session_video/domain/session_video_file_paths.h"
#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/json/json_value.h"
#include "core/platform/storage/regular_file.h"
#include "core/platform/storage/session_folder.h"
#include "core/platform/text/ascii_case.h"
#include "core/platform/text/utf8_lower.h"

namespace quorvane::session_video {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> localPathsOf(const std::vector<SessionVideoSegment>& segments) {
  std::vector<std::string> paths;
  paths.reserve(segments.size());
  for (const auto& segment : segments) paths.push_back(segment.localPath);
  return paths;
}

// Tests the entry itself, so a dangling link counts as present and can be removed. A failed status
// query counts as absent.
bool presentAt(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

// Splits a file name at its last "." (the extension keeps it; none gives an empty extension).
std::pair<std::string, std::string> baseAndExtension(const std::string& name) {
  // "clip.tar.gz" gives "clip.tar" and ".gz". A name such as ".mp4" gives an empty base and the
  // extension ".mp4".
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return {name, ""};
  return {name.substr(0, dot), name.substr(dot)};
}

// Whether `name` is base + "-" + digits + extension, compared without regard to ASCII case.
bool isNameVariant(const std::string& name, const std::string& base, const std::string& extension) {
  // For base "clip" and extension ".mp4", "CLIP-12.MP4" matches, while "clip.mp4", "clip-.mp4" and
  // "clip-a.mp4" do not. Both parts must come from baseAndExtension so that the extension carries
  // its dot.
  const std::string lower = asciiLowerCopy(name);
  const std::string prefix = asciiLowerCopy(base) + "-";
  const std::string suffix = asciiLowerCopy(extension);
  // Demands at least one character between prefix and suffix. Without this test the two could
  // overlap, and the length computed for the digits would wrap around.
  if (lower.size() <= prefix.size() + suffix.size()) return false;
  if (!lower.starts_with(prefix) || !lower.ends_with(suffix)) return false;
  const std::string_view digits(lower.data() + prefix.size(), lower.size() - prefix.size() - suffix.size());
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Stricter than the general key check: control characters are refused on top of whatever
// isValidSessionStorageKey refuses.
bool isSessionVideoStorageKey(std::string_view key) {
  // Lead and continuation bytes of UTF-8 are all 128 or above: a byte test finds every control character.
  const bool control = std::any_of(key.begin(), key.end(), [](unsigned char c) { return c < 32 || c == 127; });
  return !control && isValidSessionStorageKey(key);
}

// Returns its own argument, so the result is valid just as long as the caller's string. This lets
// a check wrap a key in the middle of an expression.
const std::string& checkedSessionVideoStorageKey(const std::string& key) {
  if (!isSessionVideoStorageKey(key)) throw InvalidSessionStorageKey(key);
  return key;
}

// Maps a name to a single path component: "a/b" becomes "a_b", and the two-byte "é" becomes one
// "_". Different names can end up equal, as "a b" and "a_b" do, so uniqueness has to be tested on
// the result, as uniqueDestinationFor does.
std::string sanitizeManagedPathPart(std::string_view part) {
  std::string out;
  out.reserve(part.size());
  for (std::size_t i = 0; i < part.size(); ++i) {
    const char c = part[i];
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '_' || c == '-';
    if (kept) {
      out.push_back(c);
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      out.push_back('_');  // one "_" per character, not per byte of it
    }
  }
  if (out.empty()) return "video";
  // The dots are kept characters, so these two names would otherwise pass through and mean the
  // folder itself or its parent. They become "_" and "__".
  if (out == "." || out == "..") return std::string(out.size(), '_');
  return out;
}

// Works on the text: "." and ".." are folded but links are not resolved, and the file need not
// exist. A trailing slash survives, which callers that compare whole paths must allow for.
std::string normalizedAbsolutePath(const fs::path& path) { return fs::absolute(path).lexically_normal().string(); }

// The slash at the end of the prefix keeps siblings out: "/d/video2/a.mp4" is not within
// "/d/video". The directory itself is not within either. Pass resolved paths where links matter,
// since this test does not resolve them.
bool isPathWithinDirectory(const fs::path& path, const fs::path& directory) {
  std::string prefix = normalizedAbsolutePath(directory);
  if (!prefix.ends_with('/')) prefix += '/';
  const std::string normalized = normalizedAbsolutePath(path);
  return normalized.size() > prefix.size() && normalized.starts_with(prefix);
}

// "clip.mp4" with 2 gives "clip-2.mp4", and "clip" gives "clip-2". isNameVariant recognises
// exactly this form, so the two must change together.
std::string managedNameVariant(const std::string& fileName, int n) {
  const auto [base, extension] = baseAndExtension(fileName);
  return base + "-" + std::to_string(n) + extension;
}

// Moves the start of a phone clip forward so that its span equals the probed duration, keeping the
// end fixed. With a span of 10000 to 20000 and a duration of 9400 the gap is 600; if that lies
// within the two limits, the clip starts at 10600. In other cases the segment comes back
// unchanged.
SessionVideoSegment sessionVideoSegmentAtFirstFrame(const SessionVideoSegment& segment,
                                                    std::optional<std::int64_t> probedDurationMs) {
  const bool phone = segment.sourceId == session_video::CameraSourceIds::phoneRear || segment.sourceId == session_video::CameraSourceIds::phoneFront;
  if (!phone || !probedDurationMs || *probedDurationMs <= 0) return segment;
  const std::int64_t duration = *probedDurationMs;
  const std::int64_t gap = (segment.sessionEndMs - segment.sessionStartMs) - duration;
  if (gap < FileSessionVideoLinkStore::kMinFirstFrameGapMs || gap > FileSessionVideoLinkStore::kMaxFirstFrameGapMs) {
    return segment;
  }
  SessionVideoSegment placed = segment;
  placed.sessionStartMs = segment.sessionEndMs - duration;
  placed.durationMs = duration;
  // The capture time moves by the same gap as the start, so the two still describe the same
  // moment. The footage start is cleared instead of shifted.
  if (placed.captureStartedAt) placed.captureStartedAt = placed.captureStartedAt->plusMilliseconds(gap);
  placed.footageStart.reset();
  return placed;
}

FileSessionVideoLinkStore::FileSessionVideoLinkStore(
    std::shared_ptr<session_media::SessionVideoCleanupExportGuard> cleanupGuard,
    std::shared_ptr<const VideoMetadataProbe> metadataProbe, std::shared_ptr<SessionVideoOperationGate> operationGate,
    fs::path rootDirectory)
    : linkFile_(std::move(rootDirectory)),
      gate_(std::move(operationGate)),
      probe_(std::move(metadataProbe)),
      guard_(std::move(cleanupGuard)),
      probePool_(std::make_unique<WorkerPool>("video_probe", kProbeThreads)) {}

fs::path FileSessionVideoLinkStore::videoDirectory(const std::string& sessionKey) const {
  return sessionFolderPath(linkFile_.root(), sessionKey) / "video";
}

// Folder and file name are sanitised separately, so neither can add a level to the path or climb
// out of the video folder.
fs::path FileSessionVideoLinkStore::managedFileFor(const std::string& sessionKey, const std::string& folder,
                                                   const std::string& fileName) const {
  return videoDirectory(sessionKey) / sanitizeManagedPathPart(folder) / sanitizeManagedPathPart(fileName);
}

// ---- loading ----

std::vector<SessionVideoSegment> FileSessionVideoLinkStore::loadRecorded(
    const SessionRecordingSummary& session, bool includeMissingFiles,
    const std::optional<SessionVideoMutationToken>& token) {
  const std::string& key = checkedSessionVideoStorageKey(session.storageKey());
  // Checked inside the gate's turn, right before the read, because a cleanup may have begun while
  // the load was waiting. A load without a token skips this test.
  if (token && (guard_->isCleanupActive(key) || !gate_->mutationTokenIsCurrent(key, *token))) {
    throw SessionVideoDeletionPending();
  }
  auto segments = linkFile_.read(session, includeMissingFiles);
  // The gate learns which paths the link file named, which gives it a basis for judging later
  // writes.
  gate_->recordLinkRead(key, localPathsOf(segments));
  return segments;
}

// The common path of the four public loads, which differ in whether missing files are included and
// whether a token is checked. The queued step uses this store, so the store has to live until that
// step has run.
QCoro::Task<std::vector<SessionVideoSegment>> FileSessionVideoLinkStore::loadInGate(
    SessionRecordingSummary session, bool includeMissingFiles, std::optional<SessionVideoMutationToken> token) {
  auto loading = gate_->run(
      [this, session, includeMissingFiles, token] { return loadRecorded(session, includeMissingFiles, token); });
  co_return co_await std::move(loading);
}

QCoro::Task<std::vector<SessionVideoSegment>> FileSessionVideoLinkStore::loadSegments(SessionRecordingSummary session) {
  return loadInGate(std::move(session), false, std::nullopt);
}

QCoro::Task<std::vector<SessionVideoSegment>> FileSessionVideoLinkStore::loadManifestSegments(
    SessionRecordingSummary session) {
  return loadInGate(std::move(session), true, std::nullopt);
}

QCoro::Task<std::vector<SessionVideoSegment>> FileSessionVideoLinkStore::loadSegmentsWithToken(
    SessionRecordingSummary session, SessionVideoMutationToken token) {
  return loadInGate(std::move(session), false, token);
}

QCoro::Task<std::vector<SessionVideoSegment>> FileSessionVideoLinkStore::loadManifestSegmentsWithToken(
    SessionRecordingSummary session, SessionVideoMutationToken token) {
  return loadInGate(std::move(session), true, token);
}

// ---- saving ----

QCoro::Task<void> FileSessionVideoLinkStore::saveSegmentsWithToken(SessionRecordingSummary session,
                                                                   std::vector<SessionVideoSegment> segments,
                                                                   std::optional<SessionVideoMutationToken> token) {
  // The gate's turn covers the whole task, including the probing, so no other gated step runs
  // between the deletion check and the write.
  auto saving = gate_->run([this, session = std::move(session), segments = std::move(segments), token]() mutable {
    return saveGuarded(std::move(session), std::move(segments), token);
  });
  co_await std::move(saving);
}

QCoro::Task<std::vector<SessionVideoSegment>> FileSessionVideoLinkStore::saveSegmentsIfUnchanged(
    SessionRecordingSummary session, std::vector<SessionVideoSegment> expected, std::vector<SessionVideoSegment> segments,
    SessionVideoMutationToken token) {
  // The comparison and the write run in one turn of the gate, so no other save comes between them.
  auto saving = gate_->run([this, session = std::move(session), expected = std::move(expected),
                            segments = std::move(segments), token]() mutable {
    return saveIfUnchanged(std::move(session), std::move(expected), std::move(segments), token);
  });
  co_return co_await std::move(saving);
}

QCoro::Task<std::vector<SessionVideoSegment>> FileSessionVideoLinkStore::saveIfUnchanged(
    SessionRecordingSummary session, std::vector<SessionVideoSegment> expected, std::vector<SessionVideoSegment> segments,
    SessionVideoMutationToken token) {
  checkedSessionVideoStorageKey(session.storageKey());
  // The comparison includes segments whose files are missing, so the caller's expected list must
  // come from a manifest load. A list from loadSegments would differ as soon as one file was gone.
  if (linkFile_.read(session, true) != expected) {
    // A refused edit gives up its planned paths, so they no longer block these names for other
    // writers.
    gate_->abandonPlannedPaths(localPathsOf(segments));
    sessionVideoLinkStoreLog().info("Video sidecar edit refused: the links changed after it read them.",
                                    {{"sessionId", session.id}});
    throw SessionVideoManifestChanged();
  }
  auto saving = saveGuarded(session, std::move(segments), token);
  co_await std::move(saving);
  // Read back instead of returning the input, because probing may have added formats and moved
  // starts. The caller needs this exact list as the expected one for its next edit.
  co_return linkFile_.read(session, true);
}

// Must run inside a turn of the gate. It either writes the segments and records them, or cleans
// up, gives up the planned paths and throws.
QCoro::Task<void> FileSessionVideoLinkStore::saveGuarded(SessionRecordingSummary session,
                                                         std::vector<SessionVideoSegment> segments,
                                                         std::optional<SessionVideoMutationToken> token) {
  const std::string key = checkedSessionVideoStorageKey(session.storageKey());
  const auto paths = localPathsOf(segments);
  const bool deletionPending = guard_->hasAnyCleanupReservation(key) || gate_->getDeletionIsActive(key);
  const auto stale = gate_->staleLinkWritePaths(key, paths);
  // A missing token is refused like an outdated one. With no deletion pending and no stale path,
  // such a refusal deletes no file, because the stale list is empty.
  if (!deletionPending && stale.empty() && token && gate_->mutationTokenIsCurrent(key, *token)) {
    auto writing = saveUnchecked(std::move(session), std::move(segments));
    // The failure is caught first so that the planned paths are given up before it goes on to the
    // caller. The write is recorded in the gate just after it has succeeded.
    auto saved = co_await settle(std::move(writing));
    if (saved.failed()) {
      gate_->abandonPlannedPaths(paths);
      std::rethrow_exception(saved.error);
    }
    gate_->recordLinkWrite(key, paths);
    co_return;
  }
  // While a deletion is pending, the managed copies of the whole list go, since they would
  // otherwise outlive the deletion. If not, the stale ones go and the rest stay.
  deleteManagedVideoFiles(key, deletionPending ? paths : stale);
  gate_->abandonPlannedPaths(paths);
  sessionVideoLinkStoreLog().warning(deletionPending ? "Video sidecar write rejected while deletion is pending."
                                                     : "Stale video sidecar write rejected after deletion.",
                                     {{"sessionId", session.id}, {"stalePathCount", static_cast<std::int64_t>(stale.size())}});
  throw SessionVideoDeletionPending();
}

QCoro::Task<void> FileSessionVideoLinkStore::saveUnchecked(SessionRecordingSummary session,
                                                           std::vector<SessionVideoSegment> segments) {
  // The folder has to exist before the link file is written. Probing comes before the write, so
  // the file receives measured segments in one go.
  createSessionFolder(linkFile_.root(), session.storageKey());
  auto probing = withProbedFormats(std::move(segments));
  auto probed = co_await std::move(probing);
  linkFile_.write(session, probed);
}

// Fills in the formats of segments that have none. Order and number of segments stay the same, and
// measured segments are left alone, so saving an unchanged measured list costs no probing.
QCoro::Task<std::vector<SessionVideoSegment>> FileSessionVideoLinkStore::withProbedFormats(
    std::vector<SessionVideoSegment> segments) {
  const bool allMeasured =
      std::all_of(segments.begin(), segments.end(), [](const SessionVideoSegment& s) { return s.format.has_value(); });
  if (allMeasured) co_return segments;

  // Every probe starts now, on the pool; they are awaited together afterwards.
  std::vector<std::pair<std::size_t, QCoro::Task<VideoFileMetadata>>> probes;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (segments[i].format) continue;
    // The index goes along with each task so that the result finds its segment. The probe and the
    // path are copied into the work, which then doesn't rely on the segment list.
    probes.emplace_back(i, probePool_->runOrInline([probe = probe_, path = segments[i].localPath] {
      return probe->probe(path);
    }));
  }
  std::int64_t movedCount = 0;
  std::int64_t maxShiftMs = 0;
  for (auto& [index, probing] : probes) {
    auto outcome = co_await settle(std::move(probing));
    SessionVideoSegment& segment = segments[index];
    // One unreadable clip doesn't fail the save. It stays without a format, so a later save that
    // includes it probes it again.
    if (outcome.failed()) {
      sessionVideoLinkStoreLog().warning("Could not read clip media format; linking it unmeasured",
                                         {{"errorType", db::errorTypeName(outcome.error)}});
      continue;
    }
    const VideoFileMetadata metadata = std::move(outcome).get();
    // Placement happens just for clips probed here. Once placed, the span equals the duration, so
    // the same probe result would then give a gap of 0.
    SessionVideoSegment placed = sessionVideoSegmentAtFirstFrame(segment, metadata.durationMs());
    if (const auto format = metadata.format()) placed.format = format;
    if (placed.sessionStartMs != segment.sessionStartMs) {
      ++movedCount;
      maxShiftMs = std::max(maxShiftMs, placed.sessionStartMs - segment.sessionStartMs);
    }
    segment = std::move(placed);
  }
  sessionVideoLinkStoreLog().debug("Probed media format for newly linked clips",
                                   {{"probedCount", static_cast<std::int64_t>(probes.size())},
                                    {"segmentCount", static_cast<std::int64_t>(segments.size())}});
  if (movedCount > 0) {
    sessionVideoLinkStoreLog().info("Placed newly linked phone-camera clips at their first frame",
                                    {{"movedCount", movedCount}, {"maxShiftMs", maxShiftMs}});
  }
  co_return segments;
}

// Deletes the refused files that are managed copies of the session, each with its ".part" file. Nothing
// outside the resolved managed folder is touched, and a link is removed itself, never its target.
void FileSessionVideoLinkStore::deleteManagedVideoFiles(const std::string& sessionKey,
                                                        const std::vector<std::string>& paths) const {
  // Two kinds of test follow: the path's text must lie under the video folder, and its resolved
  // parent must lie there as well. The first is cheap and skips foreign files; the second catches
  // linked folders on the way.
  const fs::path videoDir = videoDirectory(sessionKey);
  fs::path resolvedVideo;
  {
    std::error_code error;
    if (!fs::exists(videoDir, error) || error) return;
    const fs::path resolvedRoot = fs::canonical(fs::absolute(linkFile_.root()), error);
    if (error) return;
    resolvedVideo = fs::canonical(fs::absolute(videoDir), error);
    // If "video" is itself a link that leads out of the data root, nothing is deleted at all.
    if (error || !isPathWithinDirectory(resolvedVideo, resolvedRoot)) return;
  }
  std::string prefix = normalizedAbsolutePath(videoDir);
  if (!prefix.ends_with('/')) prefix += '/';

  const auto deleteChecked = [&](const fs::path& path) {
    if (!presentAt(path)) return;
    // Just the parent is resolved, not the last component, which is why a link is removed as a
    // link. Directories fail the type test below and stay.
    const fs::path parent = fs::canonical(path.parent_path()).lexically_normal();
    if (parent != resolvedVideo && !isPathWithinDirectory(parent, resolvedVideo)) return;
    const fs::path target = parent / path.filename();
    const auto type = fs::symlink_status(target).type();
    if (type == fs::file_type::regular || type == fs::file_type::symlink) fs::remove(target);
  };
  std::unordered_set<std::string> seen;
  for (const auto& path : paths) {
    // A path listed twice is handled once. An empty path would otherwise resolve against the
    // working directory.
    if (!seen.insert(path).second || path.empty()) continue;
    const std::string normalized = normalizedAbsolutePath(path);
    if (!normalized.starts_with(prefix)) continue;
    try {
      deleteChecked(normalized);
      deleteChecked(normalized + ".part");
    } catch (const fs::filesystem_error&) {
      // This copy stays; the next refused file is still tried.
    }
  }
}

// ---- managed files ----

QCoro::Task<void> FileSessionVideoLinkStore::deleteVideo(SessionRecordingSummary session) {
  auto deleting = deleteSessionVideoStorage(session.storageKey());
  co_await std::move(deleting);
}

QCoro::Task<void> FileSessionVideoLinkStore::deleteSessionVideoStorage(std::string sessionKey) {
  // The key is checked before queueing, so a bad one fails without waiting for the gate.
  checkedSessionVideoStorageKey(sessionKey);
  auto deleting = gate_->run([this, sessionKey] { deleteStorageNow(sessionKey); });
  co_await std::move(deleting);
}

// Removes the copies first and the link file after them. If a removal throws, the link file still
// names the clips and no deletion is recorded, so the call can be repeated.
void FileSessionVideoLinkStore::deleteStorageNow(const std::string& sessionKey) {
  const fs::path folder = sessionFolderPath(linkFile_.root(), sessionKey);
  if (presentAt(folder)) {
    // Nothing is removed unless the session folder really lies in the data root's sessions folder.
    const fs::path resolvedSessions = fs::canonical(linkFile_.root()) / "sessions";
    if (!isPathWithinDirectory(fs::canonical(folder), resolvedSessions)) throw UnsafeSessionFolder(folder);

    // Clips lying directly in the session folder belong to the older layout. They are picked by
    // type and file name, so the other files of the session stay. The list is complete before the
    // first removal, which keeps the iteration undisturbed.
    std::vector<fs::path> olderLayout;
    if (fs::symlink_status(folder).type() == fs::file_type::directory) {
      for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.symlink_status().type() != fs::file_type::regular) continue;
        if (isSupportedSessionVideoFilePath(entry.path().filename().string())) olderLayout.push_back(entry.path());
      }
    }
    for (const auto& file : olderLayout) {
      if (presentAt(file)) fs::remove(file);
    }
    const fs::path video = folder / "video";
    const auto videoType = fs::symlink_status(video).type();
    if (videoType == fs::file_type::directory) {
      fs::remove_all(video);  // removes links inside as links, never what they point at
    } else if (videoType != fs::file_type::not_found) {
      fs::remove(video);  // a linked "video" goes as the link
    }
    const fs::path linkFile = folder / SessionVideoLinkFile::kFileName;
    fs::path temporary = linkFile;
    temporary += ".tmp";
    if (presentAt(linkFile)) fs::remove(linkFile);
    if (presentAt(temporary)) fs::remove(temporary);
  }
  // Also reached when the folder is absent, so a writer that began earlier still counts as
  // overtaken by the deletion.
  gate_->recordVideoStorageDeleted(sessionKey);
}

// Judges the path's text without looking at the disk. For a session folder "/d/s", it accepts
// "/d/s/video", anything below that, and "/d/s/clip.mp4" in the older layout, but not
// "/d/s/notes.txt". A path accepted here may still lead elsewhere through links, so deleting needs
// the further checks in deleteManagedVideoFile.
bool FileSessionVideoLinkStore::isManagedVideoPath(const std::string& sessionKey, const std::string& path) const {
  if (!isSessionVideoStorageKey(sessionKey) || path.empty()) return false;
  const fs::path videoDir = videoDirectory(sessionKey);
  std::string normalized = normalizedAbsolutePath(path);
  std::string video = normalizedAbsolutePath(videoDir);
  const auto withoutSlash = [](std::string text) {
    while (text.size() > 1 && text.ends_with('/')) text.pop_back();
    return text;
  };
  if (withoutSlash(normalized) == withoutSlash(video) || isPathWithinDirectory(normalized, videoDir)) return true;
  const std::string parent = withoutSlash(fs::path(withoutSlash(normalized)).parent_path().string());
  const std::string sessionFolder = withoutSlash(normalizedAbsolutePath(videoDir.parent_path()));
  return parent == sessionFolder && isSupportedSessionVideoFilePath(normalized);
}

// Returns false when the file is already gone, so deleting twice does no harm. A path that isn't a
// managed copy throws instead.
bool FileSessionVideoLinkStore::deleteManagedVideoFile(const std::string& sessionKey, const std::string& path) {
  if (!isManagedVideoPath(sessionKey, path)) throw ManagedVideoPathRefused();
  const fs::path file(path);
  std::error_code error;
  const auto status = fs::symlink_status(file, error);
  // Tested before the error code, because a missing file can also set that code and is no failure
  // here.
  if (status.type() == fs::file_type::not_found) return false;
  if (error) throw fs::filesystem_error("managed video status", file, error);
  // Refuses links and folders, including the video folder itself, which the text test above
  // accepts.
  if (status.type() != fs::file_type::regular) throw ManagedVideoPathRefused();
  // The names in the link file may have been changed by another writer: the resolved place counts, not the text.
  const fs::path videoDir = videoDirectory(sessionKey);
  const fs::path resolved = fs::canonical(file);
  const fs::path sessionFolder = fs::weakly_canonical(videoDir.parent_path());
  const bool inVideoFolder = isPathWithinDirectory(resolved, fs::weakly_canonical(videoDir));
  const bool olderCopy = resolved.parent_path() == sessionFolder && isSupportedSessionVideoFilePath(resolved.string());
  if (!inVideoFolder && !olderCopy) throw ManagedVideoPathRefused();
  fs::remove(resolved);
  return true;
}

// A key for comparing, not a path to open: names that differ just in letter case give the same
// identity. Sets that hold identities must be searched with identities, never with raw paths.
std::string FileSessionVideoLinkStore::managedPathIdentity(const std::string& path) const {
  return lowerCaseUtf8(normalizedAbsolutePath(path));
}

std::vector<std::string> FileSessionVideoLinkStore::managedPathIdentities(
    const std::string& sessionKey, const std::vector<SessionVideoSegment>& segments) const {
  std::vector<std::string> identities;
  for (const auto& segment : segments) {
    if (!isManagedVideoPath(sessionKey, segment.localPath)) continue;
    std::string identity = managedPathIdentity(segment.localPath);
    // Keeps the first occurrence, so the result follows the order of the segments.
    if (std::find(identities.begin(), identities.end(), identity) == identities.end()) {
      identities.push_back(std::move(identity));
    }
  }
  return identities;
}

// Registers the target with the gate before returning it, so other leases see the name as taken. A
// destination that isn't used has to go through abandonDestinations. The ".part" file lies beside
// the target, where deleteManagedVideoFiles looks for it.
SessionVideoDownloadDestination FileSessionVideoLinkStore::destinationFor(const SessionVideoMutationLease& lease,
                                                                          const std::string& fileName,
                                                                          const std::string& folder,
                                                                          const std::string& sessionKey) {
  const fs::path target = managedFileFor(checkedSessionVideoStorageKey(sessionKey), folder, fileName);
  gate_->planDestination(sessionKey, target.string(), lease);
  fs::path part = target;
  part += ".part";
  return {target, part};
}

// Gives the identity destinationFor would lead to, but plans nothing.
std::string FileSessionVideoLinkStore::managedPathIdentityFor(const std::string& fileName, const std::string& folder,
                                                              const std::string& sessionKey) const {
  return managedPathIdentity(managedFileFor(checkedSessionVideoStorageKey(sessionKey), folder, fileName).string());
}

// Picks the first name that neither this caller nor another lease has taken. If "clip.mp4" is
// reserved and "clip-2.mp4" is planned elsewhere, the result is "clip-3.mp4". Files on disk aren't
// consulted, so the caller must put any it wants to spare into the reserved set. That set is
// extended here and should be passed on from call to call.
std::pair<SessionVideoDownloadDestination, std::string> FileSessionVideoLinkStore::uniqueDestinationFor(
    const SessionVideoMutationLease& lease, const std::string& fileName, const std::string& folder,
    const std::string& sessionKey, std::set<std::string>& reserved) {
  checkedSessionVideoStorageKey(sessionKey);
  std::unordered_set<std::string> others;
  for (const auto& path : gate_->pathsPlannedByOtherLeases(sessionKey, lease)) others.insert(managedPathIdentity(path));
  std::string candidate = fileName;
  std::string identity;
  for (int variant = 2;; ++variant) {
    identity = managedPathIdentity(managedFileFor(sessionKey, folder, candidate).string());
    if (!reserved.contains(identity) && !others.contains(identity)) break;
    // Built from the original name, not from the last candidate, so the third try is "clip-3" and
    // not "clip-2-3".
    candidate = managedNameVariant(fileName, variant);
  }
  reserved.insert(identity);
  return {destinationFor(lease, candidate, folder, sessionKey), candidate};
}

void FileSessionVideoLinkStore::abandonDestinations(const std::vector<SessionVideoDownloadDestination>& destinations) {
  std::vector<std::string> paths;
  for (const auto& destination : destinations) paths.push_back(destination.targetFile.string());
  gate_->abandonPlannedPaths(paths);
}

QCoro::Task<int> FileSessionVideoLinkStore::removeUnreferencedNameVariants(std::vector<SessionVideoSourceName> names,
                                                                           std::string sessionKey) {
  checkedSessionVideoStorageKey(sessionKey);
  // Sanitised folder → (base, extension) of each name whose numbered variants may go.
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> patterns;
  for (const auto& name : names) {
    // Folder and name are sanitised as they were for the destination, since the files on disk
    // carry the sanitised form. Names that share a folder are grouped, so that folder is scanned
    // once.
    patterns[sanitizeManagedPathPart(name.sourceFolder)].push_back(
        baseAndExtension(sanitizeManagedPathPart(name.sourceFileName)));
  }
  auto removing = gate_->run([this, sessionKey, patterns] { return removeVariantsNow(sessionKey, patterns); });
  co_return co_await std::move(removing);
}

// Removes numbered variants that neither the link file nor a planned destination names, and
// returns how many went. The plain name, such as "clip.mp4", doesn't fit its own pattern and
// therefore stays.
int FileSessionVideoLinkStore::removeVariantsNow(
    const std::string& sessionKey,
    const std::map<std::string, std::vector<std::pair<std::string, std::string>>>& patterns) {
  // The files the link file names. A link file that exists but cannot be read names unknown files: then
  // nothing is removed.
  std::unordered_set<std::string> referenced;
  const fs::path linkFile = sessionFolderPath(linkFile_.root(), sessionKey) / SessionVideoLinkFile::kFileName;
  const RegularFileRead stored = readRegularFile(linkFile);
  // With no link file, nothing is referenced and the clean-up goes on. Any other failed read
  // becomes a null document, which the next test turns into an early return.
  if (stored.status != RegularFileStatus::missing) {
    const Json document =
        stored.status == RegularFileStatus::read ? Json::parse(stored.bytes, nullptr, false) : Json(nullptr);
    const Json* segments = document.is_object() ? jsonMember(document, "segments") : nullptr;
    if (segments == nullptr || !segments->is_array()) {
      sessionVideoLinkStoreLog().warning("Kept managed video variants: the video link file could not be read");
      return 0;
    }
    for (const auto& segment : *segments) {
      if (!segment.is_object()) continue;
      if (const std::string* path = jsonText(jsonMemberOrNull(segment, "localPath"))) {
        // Stored paths are resolved and turned into identities, the same form the found files are
        // compared in below.
        referenced.insert(managedPathIdentity(linkFile_.resolvedPath(*path)));
      }
    }
  }
  std::unordered_set<std::string> planned;
  // Downloads in progress aren't in the link file yet, so their planned targets are spared
  // separately.
  for (const auto& path : gate_->pathsPlannedByOtherLeases(sessionKey, std::nullopt)) {
    planned.insert(managedPathIdentity(path));
  }

  int removed = 0;
  const fs::path videoDir = videoDirectory(sessionKey);
  for (const auto& [folder, names] : patterns) {
    const fs::path directory = videoDir / folder;
    std::error_code error;
    // A missing folder is skipped, and so is a linked one, whose content may lie outside the
    // managed folder.
    if (fs::symlink_status(directory, error).type() != fs::file_type::directory) continue;
    for (const auto& entry : fs::directory_iterator(directory)) {
      if (entry.symlink_status().type() != fs::file_type::regular) continue;
      const std::string name = entry.path().filename().string();
      const bool matches = std::any_of(names.begin(), names.end(), [&](const auto& pattern) {
        return isNameVariant(name, pattern.first, pattern.second);
      });
      if (!matches) continue;
      const std::string identity = managedPathIdentity(entry.path().string());
      if (referenced.contains(identity) || planned.contains(identity)) continue;
      // A file that can't be removed is logged and not counted; the rest are still tried.
      try {
        fs::remove(entry.path());
        ++removed;
      } catch (const fs::filesystem_error&) {
        sessionVideoLinkStoreLog().warning("Could not remove an unreferenced managed video variant.",
                                           {{"errorType", db::errorTypeName(std::current_exception())}});
      }
    }
  }
  return removed;
}

// ---- leases ----

QCoro::Task<SessionVideoMutationLease> FileSessionVideoLinkStore::beginMutationLease(std::string sessionKey) {
  checkedSessionVideoStorageKey(sessionKey);
  // The guard's lease comes first and keeps a cleanup and this writer apart; the gate's lease is
  // opened under it. If no guard lease is to be had, the call fails at once without entering the
  // gate.
  auto guardLease = guard_->tryAcquireVideoMutation(sessionKey);
  if (!guardLease) throw SessionVideoDeletionPending();
  auto opening = gate_->run([gate = gate_, sessionKey] { return gate->beginMutationLease(sessionKey); });
  auto opened = co_await settle(std::move(opening));
  if (opened.failed()) {
    // Without this release, a failed opening would leave the session held in the guard with no
    // lease to give it back.
    guardLease->release();
    std::rethrow_exception(opened.error);
  }
  SessionVideoMutationLease lease = std::move(opened).get();
  // The two leases are paired by id, so that releasing the one handed out also finds the guard's.
  guardLeases_.insert_or_assign(lease.leaseId, *guardLease);
  co_return lease;
}

QCoro::Task<void> FileSessionVideoLinkStore::releaseMutationLease(SessionVideoMutationLease lease) {
  auto closing = gate_->run([gate = gate_, lease] { gate->releaseMutationLease(lease); });
  // A failure in the gate is held back until the guard's lease has been released, and is thrown by
  // the last line.
  auto releasing = co_await settle(std::move(closing));
  const auto paired = guardLeases_.find(lease.leaseId);
  if (paired != guardLeases_.end()) {
    // Copied out before the entry is erased, since erasing ends the life of the stored one. A
    // second release of the same lease finds no entry and leaves the guard alone.
    auto guardLease = paired->second;
    guardLeases_.erase(paired);
    guardLease.release();
  }
  std::move(releasing).get();
}

}  // namespace quorvane::session_video
