#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/storage/random_access_file.h"

namespace quorvane::session_video {

using Mp4Bytes = std::span<const std::uint8_t>;

// The largest movie box the check reads: an hour of 4K footage holds a few megabytes of tables.
inline constexpr std::uint64_t kMp4MovieBoxCheckLimit = 64ull << 20;

// The most entries a track's edit list may hold, and how many times over its edits together may show the
// track's media: cameras and editors write one or two edits, each showing the media once at most.
inline constexpr std::uint64_t kMp4MaxEditListEntries = 64;
inline constexpr std::uint64_t kMp4MaxEditListCoverage = 4;

// The most tracks a movie may list. FFmpeg opens a decoder for every track it probes (3.6 MB a 720p video
// track), and a track costs a few hundred bytes of movie box: a thousand copies of one track in a 4 MB file
// cost it gigabytes. Cameras write a handful (a GoPro: video, sound, timecode, metadata; a 360 camera or one
// recording many sound channels a few more).
inline constexpr std::uint64_t kMp4MaxTracks = 64;

// Big-endian integers at an offset the caller has checked lies inside the view.
inline std::uint32_t mp4U32(Mp4Bytes bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
         (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}
inline std::uint64_t mp4U64(Mp4Bytes bytes, std::size_t at) {
  return (std::uint64_t{mp4U32(bytes, at)} << 32) | mp4U32(bytes, at + 4);
}
inline std::uint16_t mp4U16(Mp4Bytes bytes, std::size_t at) {
  return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

// One box inside a buffered top-level box: a view into the buffer that holds it, nothing copied. `children`
// is walked on first use and held; it may be asked of any box, and for a box that is no container it holds
// whatever its payload happens to parse to. Not thread-safe: one thread walks one buffer.
class Mp4Atom {
 public:
  Mp4Atom(std::string type, Mp4Bytes bytes, std::size_t payloadStart, std::size_t end,
          std::shared_ptr<const std::vector<std::uint8_t>> holder = {})
      : type_(std::move(type)), bytes_(bytes), payloadStart_(payloadStart), end_(end), holder_(std::move(holder)) {}

  const std::string& type() const { return type_; }
  Mp4Bytes bytes() const { return bytes_; }
  std::size_t payloadStart() const { return payloadStart_; }
  std::size_t end() const { return end_; }
  std::size_t payloadSize() const { return end_ - payloadStart_; }
  Mp4Bytes payload() const { return bytes_.subspan(payloadStart_, payloadSize()); }

  const std::vector<Mp4Atom>& children() const;
  // The first child of that type.
  const Mp4Atom* child(std::string_view type) const;

 private:
  std::string type_;
  Mp4Bytes bytes_;
  std::size_t payloadStart_;
  std::size_t end_;
  std::shared_ptr<const std::vector<std::uint8_t>> holder_;
  mutable std::shared_ptr<const std::vector<Mp4Atom>> children_;
};

// The boxes lying one after another in [start, end) of `bytes`; the walk stops at the first header that does
// not fit. Never fails; never reads outside the range. `holder` keeps the buffer alive for the boxes.
std::vector<Mp4Atom> mp4Atoms(Mp4Bytes bytes, std::size_t start, std::size_t end,
                              const std::shared_ptr<const std::vector<std::uint8_t>>& holder = {});

// The payload of one top-level box, read whole from a file.
class Mp4BufferedAtom {
 public:
  explicit Mp4BufferedAtom(std::vector<std::uint8_t> payload)
      : buffer_(std::make_shared<const std::vector<std::uint8_t>>(std::move(payload))) {}

  Mp4Bytes bytes() const { return *buffer_; }
  const std::vector<Mp4Atom>& children() const;
  const Mp4Atom* child(std::string_view type) const;

 private:
  std::shared_ptr<const std::vector<std::uint8_t>> buffer_;
  mutable std::shared_ptr<const std::vector<Mp4Atom>> children_;
};

// The payload of the file's top-level "moov" box when it is at most `payloadLimit` bytes. The walk reads
// 16-byte headers and skips every other box; a larger moov is not read (`onOversized` receives its payload
// size) and no later one is sought. Malformed headers end the walk with no result; read failures throw
// FileSystemException.
std::optional<Mp4BufferedAtom> readTopLevelMp4Atom(const RandomAccessFile& file, std::uint64_t fileLength,
                                                   std::uint64_t payloadLimit,
                                                   const std::function<void(std::uint64_t)>& onOversized = {});

// Whether the file is of the MPEG-4 family (MP4, MOV, M4V, 3GP): the walk of its top-level boxes from the start
// meets an "ftyp" or a "moov" before a header that does not fit. A playlist, a page or any other text named like
// such a video has neither. Read failures throw FileSystemException.
bool isMpeg4FamilyFile(const RandomAccessFile& file, std::uint64_t fileLength);

// The same for the regular file at `path` (links followed); false for anything that cannot be opened or read.
bool isMpeg4FamilyFileAt(const std::filesystem::path& path);

// Whether a file name's extension is of the MPEG-4 family ("mp4", "mov", "m4v", "3gp"; any case): those files
// must pass isMpeg4FamilyFile before they are taken as footage.
bool hasMpeg4FamilyExtension(std::string_view fileName);

// Whether the file at `path`, to be known as `fileName` (a copy's final name), may be taken as footage: with an
// MPEG-4-family name, or none of the supported video names, only when isMpeg4FamilyFileAt; with one of the other
// supported containers' names (Matroska, AVI, MPEG-TS) by the name, as the player opens those with their own
// demuxer only.
bool isAcceptedFootageFile(const std::filesystem::path& path, std::string_view fileName);

// Why the file's movie box must not reach FFmpeg or libmpv, whose readers allocate what its tables claim
// before reading any sample: a compressed movie box ("cmov"), a movie box over `payloadLimit` bytes, a
// sample table whose entries do not fit its box or whose samples of one size (count × size) do not fit the
// file's media data, or an edit list ("elst") anywhere in a track (in any box under it, as FFmpeg reads one
// wherever it meets it) whose entries do not fit its box, number more than kMp4MaxEditListEntries or show
// the samples its track lists more than kMp4MaxEditListCoverage times over (FFmpeg copies its sample index
// edit by edit), or more than kMp4MaxTracks tracks ("trak", counted in any box of the movie box, as FFmpeg
// takes a track wherever it meets one). None for a file that may be read, and for one without a movie
// box at the top level (no MPEG-4 file). Read failures throw FileSystemException.
std::optional<std::string> mp4MovieBoxRefusal(const RandomAccessFile& file, std::uint64_t fileLength,
                                              std::uint64_t payloadLimit = kMp4MovieBoxCheckLimit);

// The same for a file on disk; none for one that cannot be opened (its reader reports that itself).
std::optional<std::string> mp4MovieBoxRefusal(const std::filesystem::path& path);

// Four type bytes as text, each byte the character of its code (Latin-1).
std::string mp4TypeText(Mp4Bytes bytes, std::size_t at);

}  // namespace quorvane::session_video
