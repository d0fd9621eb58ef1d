#pragma once

// The rules used when audio recordings are offered for a session: which picked files are session audio,
// which recorder files continue one another (a recorder splits a long recording into chunk files), and
// which files of a proposed match the session already holds.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/session_audio/domain/session_audio_track.h"
#include "core/features/session_video/domain/audio_import_match.h"
#include "core/platform/time/date_time.h"

namespace quorvane::session_video {

// A file whose extension is "wav", "m4a", "mp3" or "aac" (any case), read from the last part of the path.
bool isSupportedSessionAudioFilePath(std::string_view path);

struct SessionMediaPaths {
  std::vector<std::string> audio{};
  std::vector<std::string> video{};

  bool operator==(const SessionMediaPaths&) const = default;
};

// Video paths and audio paths, each in the given order; any other path is dropped.
SessionMediaPaths partitionSessionMediaPaths(const std::vector<std::string>& paths);

// The match without the files that a recording track of the session already plays: the match itself when
// none is held, none when all are, else the kept files with newFilesCoveredFraction = the share of the
// session they cover. A track holds a file with its label as name, a duration within 1,000 ms and a start
// within 2,000 ms of its recorded start or, without one, placed within 60,000 ms of it.
std::optional<AudioImportMatch> withoutHeldAudio(const AudioImportMatch& match,
                                                 const std::vector<session_audio::SessionAudioTrack>& tracks,
                                                 std::int64_t sessionDurationMs, const DateTime& sessionStart);

// What chaining needs to know of a recorder file.
struct AudioChunkDescription {
  std::optional<std::int64_t> durationMs{};
  std::string folder{};
  std::optional<DateTime> startedAt{};
  bool timecoded = false;  // the start comes from the recorder's own time code, not from file dates
};

// Indexes into the given chunks, one list per recording. A timed chunk continues another of its folder
// that ends within 5 s of its start (and lasts over 10 s unless both are timecoded); the closest pairs
// link first. Chains go by their first start, then folder; untimed chunks follow, one chain each.
std::vector<std::vector<std::size_t>> chainRecordingChunks(const std::vector<AudioChunkDescription>& chunks);

}  // namespace quorvane::session_video
