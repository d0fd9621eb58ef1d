#pragma once
// A picked-file import notes each managed copy in a mark in the copies' folder before the copy starts, and
// takes the mark away once the copies are linked or removed. A mark still there at the next start belongs to
// an import that was killed part-way: the copies it names that no link claims are removed then, with their
// ".part" files, before anything can import again.

#include <cstdint>
#include <filesystem>

namespace quorvane::session_video {

// The mark's file name in the folder of the copies (`sessions/<key>/video/imported/`): one copy's file name a
// line.
inline constexpr const char* kPendingVideoCopiesMark = ".import-pending";

// Adds the file name of `targetFile` to the mark in its folder, creating both (private, never through a link)
// and flushing the mark to disk before it returns. Blocking; throws std::system_error when the mark cannot be
// written, so that no copy is made unmarked.
void notePendingVideoCopy(const std::filesystem::path& targetFile);
// Removes the mark of `folder`; a missing one is no failure. Blocking; never throws (a mark left behind only
// makes the next start look at links that hold its copies).
void clearPendingVideoCopies(const std::filesystem::path& folder) noexcept;

struct InterruptedVideoCopySweep {
  std::int64_t removedFiles = 0;    // copies and part files no link claims
  std::int64_t linkedFiles = 0;     // copies the session links, kept
  std::int64_t deferredFolders = 0; // link file unreadable: left for a start that can tell
  std::int64_t reclaimedBytes = 0;
  bool operator==(const InterruptedVideoCopySweep&) const = default;
};

// Settles every mark under `<root>/sessions/*/video/imported/`, judging the copies by the session's link file
// (`SessionVideoLinkFile`). Links are never followed; only regular files named in a mark go. Failures are
// logged ("session_video.import") and counted, never thrown. Blocking; run it before anything can import.
InterruptedVideoCopySweep sweepInterruptedVideoCopies(const std::filesystem::path& root);

}  // namespace quorvane::session_video
