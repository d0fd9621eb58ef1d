#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_video/domain/session_video_segment.h"
#include "core/platform/json/json_value.h"

namespace quorvane::session_video {

// Thrown by a write whose segments cannot be stored as JSON text (a path that is not valid UTF-8). The
// link file is left as it was. `code()` is "video-links-unencodable".
class UnencodableSessionVideoLinks : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  static constexpr const char* code() { return "video-links-unencodable"; }
};

// A session's linked video files, kept in "video_links.json" in the session's folder under
// `<root>/sessions/<storage key>/` (root: the application-support folder). The file is an object
// {"schemaVersion": 12, "segments": [...]} written with two-space indentation; paths inside the root are
// stored relative to it, so the files move with the root. Older sessions without a link file keep their
// videos directly in the session folder; those are still read. Every list read passes through the chapter
// repairs (session_video_chapter_repair.h) and comes back ordered by session start, then chapter.
//
// Reads and writes are synchronous; the caller runs one session's reads and writes one at a time (its
// video operation gate).
class SessionVideoLinkFile {
 public:
  static constexpr std::string_view kFileName = "video_links.json";
  static constexpr std::int64_t kSchemaVersion = 12;

  explicit SessionVideoLinkFile(std::filesystem::path root);

  const std::filesystem::path& root() const { return root_; }
  // `<root>/sessions/<storage key>/video_links.json`. Throws InvalidSessionStorageKey.
  std::filesystem::path linkFilePath(const SessionRecordingSummary& session) const;

  // The link file's segments when it yields at least one, else the older layout's. Segments whose video
  // file is missing are left out unless `includeMissingFiles`. A number key holding another kind of value
  // fails the read with VideoJsonTypeError; a link file that is absent, unreadable or malformed reads as
  // empty.
  std::vector<SessionVideoSegment> read(const SessionRecordingSummary& session, bool includeMissingFiles = false) const;
  // The link file alone, repaired and ordered; empty when it is absent, unreadable or malformed.
  std::vector<SessionVideoSegment> readLinkFile(const SessionRecordingSummary& session,
                                                bool includeMissingFiles = false) const;
  // The supported video files lying directly in the session folder (links not followed), in name order,
  // each a group of its own spanning the whole session; empty without a folder. A listing error propagates.
  std::vector<SessionVideoSegment> readOlderLayout(const SessionRecordingSummary& session) const;

  // Replaces the link file with `segments` in their order, through "video_links.json.tmp" and a rename;
  // creates the session folder first. A link file that could not be read is first copied aside as
  // "video_links.json.unreadable-<µs>" (the write fails when the copy does). On failure the temporary file
  // is removed, a warning logged and the error passed on; the previous file stays as it was.
  void write(const SessionRecordingSummary& session, const std::vector<SessionVideoSegment>& segments) const;

  // The file's JSON for `segments`, keys in the stored order, "sessionId" last in each segment.
  Json toJson(const SessionRecordingSummary& session, const std::vector<SessionVideoSegment>& segments) const;
  // A path as stored: relative to the root when it lies inside it, else unchanged.
  std::string storedPath(const std::string& path) const;
  // A stored path made absolute: kept when it begins with "/", "\\" or a drive ("C:\", "c:/"), else under
  // the root.
  std::string resolvedPath(const std::string& stored) const;

 private:
  std::vector<SessionVideoSegment> decode(const Json& document, const SessionRecordingSummary& session,
                                          bool includeMissingFiles) const;
  void keepUnreadableCopy(const SessionRecordingSummary& session, const std::filesystem::path& file) const;

  std::filesystem::path root_;
  std::string rootPrefix_;  // the root's text and one "/"
};

}  // namespace quorvane::session_video
