/*
 * Reads and writes the JSON file that links videos to a session, keeping paths under the root in
 * relative form. A read parses the file, builds segments, passes them through the two chapter
 * repairs, shortens clips whose media is cut short and sorts the result; an empty result leads to
 * a scan of the session folder instead. A write undoes the shortening in the JSON, sets aside a
 * stored file it could not read back, and then replaces the file atomically. Decoding and encoding
 * must change together, since fields such as cutAwayMs are set by the one and used up by the
 * other.
 */
#include "core/features/session_video/data/session_video_link_file.h"

#include <algorithm>
#include <array>
#include <optional>
#include <system_error>

#include "core/features/session_video/data/mp4_cut_short.h"
#include "core/features/session_video/data/session_video_chapter_repair.h"
#include "core/features/session_video/data/session_video_link_store_log.h"
#include "core/features/session_video/domain/camera_source_id.h"
#include "core/features/session_video/domain/session_video_file_paths.h"
#include "core/features/session_video/domain/video_json_type_error.h"
#include "core/platform/async/atomic_write_string.h"
#include "core/platform/database/error_text.h"
#include "core/platform/storage/regular_file.h"
#include "core/platform/storage/session_folder.h"
#include "core/platform/text/ascii_case.h"
#include "core/platform/time/clock.h"

namespace quorvane::session_video {

namespace fs = std::filesystem;

namespace {

// The keys that must hold a number when present; a value of another kind fails the whole read.
constexpr std::array<std::string_view, 7> kNumberKeys = {"zoomScale", "panX", "panY", "boxX",
                                                        "boxY",      "boxWidth", "boxHeight"};

// Throws VideoJsonTypeError, with the segment's place in the key, for a number key of another kind.
void checkNumberKeys(const Json& object, std::size_t index) {
  // The inner key is added to the error first and the segment's place, such as segments[2], last,
  // so the place is built up from the inside out.
  const std::string place = "segments[" + std::to_string(index) + "]";
  try {
    // Called only for the exception; the value is read again in decode.
    for (const auto key : kNumberKeys) videoJsonNumber(object, key);
    try {
      VideoMediaFormat::maybeFromJson(jsonMemberOrNull(object, "format"));
    } catch (const VideoJsonTypeError& error) {
      throw error.within("format");
    }
  } catch (const VideoJsonTypeError& error) {
    throw error.within(place);
  }
}

// Text of another kind reads as absent here, unlike the number keys, where it fails the read.
std::optional<std::string> textOf(const Json& object, std::string_view key) {
  const std::string* text = jsonText(jsonMemberOrNull(object, key));
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

std::optional<std::int64_t> integerOf(const Json& object, std::string_view key) {
  return jsonInt(jsonMemberOrNull(object, key));
}

// A missing, empty or unparsable time gives none and does not drop the segment; a parsed one is
// converted to UTC.
std::optional<DateTime> timeOf(const Json& object, std::string_view key) {
  const std::string* text = jsonText(jsonMemberOrNull(object, key));
  if (text == nullptr || text->empty()) return std::nullopt;
  const auto parsed = DateTime::parse(*text);
  return parsed ? std::optional<DateTime>(parsed->toUtc()) : std::nullopt;
}

// With the error code overload, a path that cannot be examined counts as no file and throws
// nothing.
bool isExistingFile(const std::string& path) {
  std::error_code error;
  return !path.empty() && fs::is_regular_file(path, error);
}

// Ascending session start, then chapter; equals keep their order.
void sortBySessionPlacement(std::vector<SessionVideoSegment>& segments) {
  std::stable_sort(segments.begin(), segments.end(), [](const SessionVideoSegment& a, const SessionVideoSegment& b) {
    return a.sessionStartMs != b.sessionStartMs ? a.sessionStartMs < b.sessionStartMs : a.chapterIndex < b.chapterIndex;
  });
}

// Whether stored bytes read back as a link file: JSON, an object, a "segments" array and no number key
// holding another kind of value.
bool readsAsLinkFile(const std::string& bytes) {
  const Json document = Json::parse(bytes, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return false;
  const Json* segments = jsonMember(document, "segments");
  if (segments == nullptr || !segments->is_array()) return false;
  try {
    for (std::size_t i = 0; i < segments->size(); ++i) {
      // Entries that are not objects are passed over just as decode does, so they do not make a
      // file count as unreadable.
      if ((*segments)[i].is_object()) checkNumberKeys((*segments)[i], i);
    }
  } catch (const VideoJsonTypeError&) {
    return false;
  }
  return true;
}

}  // namespace

// The prefix ends in exactly one slash: "/data" and "/data//" both give "/data/", and the root "/"
// stays "/".
SessionVideoLinkFile::SessionVideoLinkFile(fs::path root) : root_(std::move(root)) {
  std::string text = root_.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  rootPrefix_ = text == "/" ? text : text + "/";
}

fs::path SessionVideoLinkFile::linkFilePath(const SessionRecordingSummary& session) const {
  return sessionFolderPath(root_, session.storageKey()) / kFileName;
}

std::string SessionVideoLinkFile::storedPath(const std::string& path) const {
  // Because the prefix ends in a slash, "/data/s1/a.mp4" under "/data/" becomes "s1/a.mp4", while
  // "/database/a.mp4" is stored whole. The root itself, with nothing after the prefix, is also
  // kept as it is.
  if (path.size() > rootPrefix_.size() && path.starts_with(rootPrefix_)) return path.substr(rootPrefix_.size());
  return path;
}

// The counterpart of storedPath: "s1/a.mp4" gets the prefix back. An empty path, one starting with
// a slash or two backslashes, and one with a drive such as "C:/a.mp4" are returned unchanged,
// whatever platform this runs on.
std::string SessionVideoLinkFile::resolvedPath(const std::string& stored) const {
  if (stored.empty() || stored.starts_with("/") || stored.starts_with("\\\\")) return stored;
  const char letter = asciiUpper(stored[0]);
  const bool drive = stored.size() >= 3 && letter >= 'A' && letter <= 'Z' && stored[1] == ':' &&
                     (stored[2] == '\\' || stored[2] == '/');
  return drive ? stored : rootPrefix_ + stored;
}

std::vector<SessionVideoSegment> SessionVideoLinkFile::read(const SessionRecordingSummary& session,
                                                            bool includeMissingFiles) const {
  // An empty list, whatever the reason, leads to the folder scan. A number key of the wrong kind
  // throws out of this call, so it reaches the caller and the scan is not tried.
  auto segments = readLinkFile(session, includeMissingFiles);
  if (!segments.empty()) return segments;
  return readOlderLayout(session);
}

std::vector<SessionVideoSegment> SessionVideoLinkFile::readLinkFile(const SessionRecordingSummary& session,
                                                                    bool includeMissingFiles) const {
  const fs::path file = linkFilePath(session);
  const RegularFileRead stored = readRegularFile(file);
  // A session without a link file is an ordinary case and is not logged, while a file that exists
  // but cannot be read gets a warning.
  if (stored.status == RegularFileStatus::missing) return {};
  if (stored.status != RegularFileStatus::read) {
    const char* status = stored.status == RegularFileStatus::notRegular ? "notRegular"
                         : stored.status == RegularFileStatus::tooLarge ? "tooLarge"
                                                                        : "unreadable";
    sessionVideoLinkStoreLog().warning("Video link file could not be read; reading it as empty",
                           {{"sessionId", session.id}, {"status", status}});
    return {};
  }
  // With exceptions turned off, bad JSON comes back as a discarded value and is tested for below.
  const Json document = Json::parse(stored.bytes, nullptr, false);
  if (document.is_discarded()) {
    sessionVideoLinkStoreLog().warning("Video link file is not valid JSON; reading it as empty",
                                       {{"sessionId", session.id}});
    return {};
  }
  return decode(document, session, includeMissingFiles);
}

std::vector<SessionVideoSegment> SessionVideoLinkFile::decode(const Json& document,
                                                              const SessionRecordingSummary& session,
                                                              bool includeMissingFiles) const {
  if (!document.is_object()) return {};
  const Json* entries = jsonMember(document, "segments");
  if (entries == nullptr || !entries->is_array()) return {};

  std::vector<SessionVideoSegment> segments;
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const Json& object = (*entries)[i];
    if (!object.is_object()) continue;
    // Checked before the required fields, so even an entry that would be dropped below fails the
    // whole read when a number key holds another kind.
    checkNumberKeys(object, i);
    const auto localPath = textOf(object, "localPath");
    const auto groupId = textOf(object, "groupId");
    const auto chapterIndex = integerOf(object, "chapterIndex");
    const auto startMs = integerOf(object, "sessionStartMs");
    const auto endMs = integerOf(object, "sessionEndMs");
    // Without one of these five fields an entry has no place in the timeline; only that entry is
    // dropped.
    if (!localPath || !groupId || !chapterIndex || !startMs || !endMs) continue;
    SessionVideoSegment segment;
    segment.localPath = resolvedPath(*localPath);
    if (!includeMissingFiles && !isExistingFile(segment.localPath)) continue;

    const Json& sourceId = jsonMemberOrNull(object, "sourceId");
    const std::string* sourceName = jsonText(sourceId);
    if (sourceName != nullptr && session_video::CameraSourceIds::isKnown(*sourceName)) {
      segment.sourceId = *sourceName;
    } else {
      segment.sourceId = std::string(session_video::CameraSourceIds::gopro);
      // A missing or null id takes the default silently; a warning is given only for a value that
      // is present but not known.
      if (!sourceId.is_null()) {
        // The id is data from the file: it travels as a field, and the message is only ever plain text.
        const std::string id = sourceName ? *sourceName : sourceId.dump(-1, ' ', false, Json::error_handler_t::replace);
        sessionVideoLinkStoreLog().warning(
            "Unknown video source id \"" + id + "\" in sidecar for session " + session.id + "; defaulting to gopro.",
            {{"sourceId", id}, {"sessionId", session.id}});
      }
    }
    segment.sourceFolder = textOf(object, "sourceFolder");
    segment.sourceFileName = textOf(object, "sourceFileName");
    segment.groupId = *groupId;
    segment.chapterIndex = *chapterIndex;
    // Negative times are raised to 0: -5000 to 8000 becomes 0 to 8000, and -5000 to -1000 becomes
    // 0 to 0 and is dropped by the length test further down.
    segment.sessionStartMs = std::max<std::int64_t>(*startMs, 0);
    segment.sessionEndMs = std::max<std::int64_t>(*endMs, 0);
    segment.captureStartedAt = timeOf(object, "captureStartedAt");
    segment.captureEndedAt = timeOf(object, "captureEndedAt");
    segment.durationMs = integerOf(object, "durationMs");
    segment.fileSizeBytes = integerOf(object, "fileSizeBytes");
    segment.syncOffsetMs = integerOf(object, "syncOffsetMs");
    segment.syncSource = textOf(object, "syncSource");
    segment.autoSyncOffsetMs = integerOf(object, "autoSyncOffsetMs");
    segment.autoSyncSource = textOf(object, "autoSyncSource");
    segment.summaryAlignmentId = textOf(object, "summaryAlignmentId");
    // Keeps the turns within 0 to 3: 5 becomes 1 and -1 becomes 3.
    segment.rotationQuarterTurns = integerOf(object, "rotationQuarterTurns").value_or(0) & 3;
    segment.zoomScale = jsonNumber(jsonMemberOrNull(object, "zoomScale")).value_or(1.0);
    segment.panX = jsonNumber(jsonMemberOrNull(object, "panX")).value_or(0.0);
    segment.panY = jsonNumber(jsonMemberOrNull(object, "panY")).value_or(0.0);
    segment.mirrorImage = jsonBool(jsonMemberOrNull(object, "mirrorImage")).value_or(false);
    segment.boxAspect = textOf(object, "boxAspect").value_or("");
    // The box values stay absent when not stored, without a default, because toJson writes a box
    // only when all four are there.
    segment.boxX = jsonNumber(jsonMemberOrNull(object, "boxX"));
    segment.boxY = jsonNumber(jsonMemberOrNull(object, "boxY"));
    segment.boxWidth = jsonNumber(jsonMemberOrNull(object, "boxWidth"));
    segment.boxHeight = jsonNumber(jsonMemberOrNull(object, "boxHeight"));
    segment.format = VideoMediaFormat::maybeFromJson(jsonMemberOrNull(object, "format"));
    // The proxy path is set only when its file exists, even when missing files are included. The
    // sizes, offset and duration are read regardless, but toJson leaves them out when there is no
    // path.
    if (const auto proxy = textOf(object, "proxyPath")) {
      std::string resolved = resolvedPath(*proxy);
      if (isExistingFile(resolved)) segment.proxyPath = std::move(resolved);
    }
    segment.proxySizeBytes = integerOf(object, "proxySizeBytes");
    segment.proxySourceSizeBytes = integerOf(object, "proxySourceSizeBytes");
    segment.proxyOffsetMs = integerOf(object, "proxyOffsetMs").value_or(0);
    segment.proxyDurationMs = integerOf(object, "proxyDurationMs");
    segment.footageStart = textOf(object, "footageStart");
    // Tested on the clamped times and before the repairs, so a segment of zero or negative length
    // never takes part in a chapter run.
    if (segment.sessionStartMs >= segment.sessionEndMs) continue;
    segments.push_back(std::move(segment));
  }
  // Reuniting must run first, since the layout only moves chapters that share a group. Both run
  // before the shortening below, so later chapters are placed by the listed durations.
  segments = normalizeChapterTimeline(session, reuniteSplitCameraChapters(session, std::move(segments)));
  // A file cut short after it came in counts for the footage it holds; the chapters after it keep their place.
  for (auto& segment : segments) {
    const auto present = mp4CutShortPresentMs(segment.localPath);
    if (!present) continue;
    // The new end lies at least 1 ms after the start and not past the stored end. A segment from
    // 10000 to 70000 with 25000 ms present ends at 35000; with 0 ms present it ends at 10001.
    const std::int64_t end =
        std::max(segment.sessionStartMs + 1, std::min(segment.sessionEndMs, segment.sessionStartMs + *present));
    sessionVideoLinkStoreLog().debug("A linked clip is cut short; counting the footage it holds.",
                                     {{"sessionId", session.id},
                                      {"presentMs", *present},
                                      {"listedMs", segment.durationMs ? LogValue(*segment.durationMs) : LogValue()}});
    // The listed length and the cut part must be taken before durationMs and sessionEndMs are
    // overwritten, because toJson restores the stored values from them. In the example above,
    // cutAwayMs is 35000.
    segment.listedDurationMs = segment.durationMs.value_or(segment.sessionEndMs - segment.sessionStartMs);
    segment.cutAwayMs = segment.sessionEndMs - end;
    segment.durationMs = *present;
    segment.sessionEndMs = end;
  }
  // Sorted last because the layout may have moved starts, and the repairs themselves keep the
  // order of the list.
  sortBySessionPlacement(segments);
  return segments;
}

std::vector<SessionVideoSegment> SessionVideoLinkFile::readOlderLayout(const SessionRecordingSummary& session) const {
  // Builds segments from the videos lying in the session folder. The file system calls here take
  // no error code, so a folder that cannot be listed throws to the caller, while a missing one
  // gives an empty list.
  const fs::path folder = sessionFolderPath(root_, session.storageKey());
  if (!fs::is_directory(folder)) return {};
  std::vector<fs::path> videos;
  for (const auto& entry : fs::directory_iterator(folder)) {
    // The entry's own type is tested, so a symbolic link is skipped even when it points to a
    // video.
    if (entry.symlink_status().type() != fs::file_type::regular) continue;
    if (isSupportedSessionVideoFilePath(entry.path().filename().string())) videos.push_back(entry.path());
  }
  // Listing order is the file system's; name order keeps chapter numbers the same from read to read.
  std::sort(videos.begin(), videos.end());
  const std::int64_t length = sessionLengthMs(session);
  std::vector<SessionVideoSegment> segments;
  for (std::size_t i = 0; i < videos.size(); ++i) {
    SessionVideoSegment segment;
    segment.localPath = videos[i].string();
    segment.sourceFileName = videos[i].filename().string();
    // The file name serves as the group id, so each video is a group of its own, although the
    // chapter numbers count up through the folder.
    segment.groupId = videos[i].filename().string();
    segment.chapterIndex = static_cast<std::int64_t>(i) + 1;
    segment.sessionStartMs = 0;
    // The media is not opened: each video is taken to span the whole session, and its duration is
    // the session's length.
    segment.sessionEndMs = length;
    segment.durationMs = length;
    segment.sourceId = std::string(session_video::CameraSourceIds::gopro);
    // The capture times come from the session's acknowledged start and stop, so all videos found
    // here share them.
    segment.captureStartedAt = session.videoCaptureWindow.startAcknowledgedAt;
    segment.captureEndedAt = session.videoCaptureWindow.stopAcknowledgedAt;
    segment.fileSizeBytes = static_cast<std::int64_t>(fs::file_size(videos[i]));
    segments.push_back(std::move(segment));
  }
  sortBySessionPlacement(segments);
  return segments;
}

// Encodes the segments for write. Some absent fields are written as null and others are left out;
// decode reads both as absent.
Json SessionVideoLinkFile::toJson(const SessionRecordingSummary& session,
                                  const std::vector<SessionVideoSegment>& segments) const {
  Json entries = Json::array();
  for (const auto& segment : segments) {
    Json object = Json::object();
    // Stored relative to the root where possible, so the links still resolve after the whole root
    // has been moved.
    object["localPath"] = storedPath(segment.localPath);
    object["sourceFolder"] = jsonOrNull(segment.sourceFolder);
    object["sourceFileName"] = jsonOrNull(segment.sourceFileName);
    object["sourceId"] = segment.sourceId;
    object["groupId"] = segment.groupId;
    object["chapterIndex"] = segment.chapterIndex;
    object["sessionStartMs"] = segment.sessionStartMs;
    // Adds back what decode cut off, 35000 + 35000 = 70000 in its example, so saving a shortened
    // clip does not shrink the stored times. The duration below goes back to the listed one for
    // the same reason.
    object["sessionEndMs"] = segment.sessionEndMs + segment.cutAwayMs;
    const auto isoOrNull = [](const std::optional<DateTime>& t) {
      return t ? Json(t->toIso8601String()) : Json(nullptr);
    };
    object["captureStartedAt"] = isoOrNull(segment.captureStartedAt);
    object["captureEndedAt"] = isoOrNull(segment.captureEndedAt);
    object["durationMs"] = jsonOrNull(segment.isCutShort() ? segment.listedDurationMs : segment.durationMs);
    object["fileSizeBytes"] = jsonOrNull(segment.fileSizeBytes);
    object["syncOffsetMs"] = jsonOrNull(segment.syncOffsetMs);
    if (segment.syncSource) object["syncSource"] = *segment.syncSource;
    if (segment.autoSyncOffsetMs) object["autoSyncOffsetMs"] = *segment.autoSyncOffsetMs;
    if (segment.autoSyncSource) object["autoSyncSource"] = *segment.autoSyncSource;
    if (segment.summaryAlignmentId) object["summaryAlignmentId"] = *segment.summaryAlignmentId;
    object["rotationQuarterTurns"] = segment.rotationQuarterTurns & 3;
    // Left out without framing; decode then falls back to a zoom of 1 and a pan of 0.
    if (segment.hasFraming()) {
      object["zoomScale"] = segment.effectiveZoomScale();
      object["panX"] = segment.panX;
      object["panY"] = segment.panY;
    }
    if (segment.mirrorImage) object["mirrorImage"] = true;
    if (!segment.boxAspect.empty()) object["boxAspect"] = segment.boxAspect;
    // An incomplete box is not written at all.
    if (segment.boxX && segment.boxY && segment.boxWidth && segment.boxHeight) {
      object["boxX"] = *segment.boxX;
      object["boxY"] = *segment.boxY;
      object["boxWidth"] = *segment.boxWidth;
      object["boxHeight"] = *segment.boxHeight;
    }
    if (segment.format) object["format"] = segment.format->toJson();
    if (segment.proxyPath) {
      object["proxyPath"] = storedPath(*segment.proxyPath);
      object["proxySizeBytes"] = jsonOrNull(segment.proxySizeBytes);
      object["proxySourceSizeBytes"] = jsonOrNull(segment.proxySourceSizeBytes);
      // A zero offset is left out because decode reads a missing one as 0.
      if (segment.proxyOffsetMs != 0) object["proxyOffsetMs"] = segment.proxyOffsetMs;
      if (segment.proxyDurationMs) object["proxyDurationMs"] = *segment.proxyDurationMs;
    }
    if (segment.footageStart) object["footageStart"] = *segment.footageStart;
    object["sessionId"] = session.id;
    entries.push_back(std::move(object));
  }
  Json document = Json::object();
  document["schemaVersion"] = kSchemaVersion;
  document["segments"] = std::move(entries);
  return document;
}

void SessionVideoLinkFile::keepUnreadableCopy(const SessionRecordingSummary& session, const fs::path& file) const {
  const RegularFileRead stored = readRegularFile(file);
  if (stored.status == RegularFileStatus::missing) return;
  // A file that parses and passes the number checks can be replaced without a copy. Other cases,
  // such as bad JSON, a file too large to read or a wrong number kind, go on to the copy.
  if (stored.status == RegularFileStatus::read && readsAsLinkFile(stored.bytes)) return;
  fs::path copy = file;
  // The time in microseconds keeps copies from different saves apart.
  copy += ".unreadable-" + std::to_string(Clock::current().nowMicros());
  copyFileAtomically(file, copy);
  sessionVideoLinkStoreLog().warning("Kept a copy of the unreadable video link file before replacing it",
                         {{"sessionId", session.id}, {"copyName", copy.filename().string()}});
}

void SessionVideoLinkFile::write(const SessionRecordingSummary& session,
                                 const std::vector<SessionVideoSegment>& segments) const {
  std::string text;
  // Encoding comes before the file system is touched, so a text that is not valid UTF-8, on which
  // dump throws, leaves the stored file as it was.
  try {
    text = toJson(session, segments).dump(2);
  } catch (const Json::type_error&) {
    throw UnencodableSessionVideoLinks("The video links of session " + session.id +
                                       " hold a path or name that is not valid UTF-8");
  }
  // Declared outside the try block so the handler can tell how far the save got; it is still empty
  // when creating the folder failed, and there is nothing to clean up.
  fs::path file;
  try {
    file = createSessionFolder(root_, session.storageKey()) / kFileName;
    // Must come before the write, which replaces the only stored version. An exception here also
    // stops the save, so the old file stays.
    keepUnreadableCopy(session, file);
    writeStringAtomically(file, text);
  } catch (...) {
    const auto error = std::current_exception();
    int deleted = 0;
    int cleanupFailures = 0;
    if (!file.empty()) {
      fs::path temporary = file;
      temporary += ".tmp";
      // The error code overloads keep the cleanup from throwing over the first error. A missing
      // temporary file is not a failure and is logged as 0 deleted.
      std::error_code cleanupError;
      if (fs::exists(temporary, cleanupError)) {
        deleted = fs::remove(temporary, cleanupError) ? 1 : 0;
      }
      if (cleanupError) cleanupFailures = 1;
    }
    sessionVideoLinkStoreLog().warning("Video sidecar save failed; cleaned up its temporary file",
                           {{"errorType", db::errorTypeName(error)},
                            {"deletedTemporaryCount", deleted},
                            {"cleanupFailureCount", cleanupFailures}});
    // Passes on the original exception, so the caller learns that nothing was saved even though
    // the cleanup succeeded.
    throw;
  }
}

}  // namespace quorvane::session_video
