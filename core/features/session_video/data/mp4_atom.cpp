#include "core/features/session_video/data/mp4_atom.h"

#include <algorithm>
#include <array>
#include <optional>

#include "core/features/session_video/domain/session_video_file_paths.h"
#include "core/platform/text/ascii_case.h"

namespace quorvane::session_video {

namespace {

constexpr std::uint64_t kHeader = 8;
constexpr std::uint64_t kLargeHeader = 16;

const Mp4Atom* firstOfType(const std::vector<Mp4Atom>& atoms, std::string_view type) {
  for (const auto& atom : atoms) {
    if (atom.type() == type) return &atom;
  }
  return nullptr;
}

// A byte as the character of its code; bytes above 127 become U+0080…U+00FF in UTF-8.
void appendLatin1(std::string& text, std::uint8_t byte) {
  if (byte < 0x80) {
    text.push_back(static_cast<char>(byte));
  } else {
    text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
    text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
  }
}

// The header of the top-level box at `pos`: its header and whole size, checked to fit the file, and its type.
struct TopLevelBox {
  std::uint64_t header = kHeader;
  std::uint64_t size = 0;
  std::array<std::uint8_t, 4> type{};
  bool is(const char (&name)[5]) const {
    return type[0] == name[0] && type[1] == name[1] && type[2] == name[2] && type[3] == name[3];
  }
};

// None for a header that is cut off or does not fit; the caller checked `fileLength - pos >= kHeader`. With
// `clampToFile`, a box cut short by the file's end counts as far as the file goes instead.
std::optional<TopLevelBox> topLevelBoxAt(const RandomAccessFile& file, std::uint64_t pos, std::uint64_t fileLength,
                                         bool clampToFile = false) {
  std::array<std::uint8_t, kLargeHeader> head{};
  const std::size_t got = file.readAt(pos, head);
  if (got < kHeader) return std::nullopt;
  const Mp4Bytes view(head.data(), got);
  const std::uint32_t size32 = mp4U32(view, 0);
  TopLevelBox box;
  box.size = size32;
  if (size32 == 1) {
    if (got < kLargeHeader) return std::nullopt;
    box.header = kLargeHeader;
    box.size = mp4U64(view, 8);
  } else if (size32 == 0) {
    box.size = fileLength - pos;
  }
  if (clampToFile) box.size = std::min(box.size, fileLength - pos);
  // A 64-bit size with the top bit set is negative to the format's signed reading: below any header.
  if (box.size > static_cast<std::uint64_t>(INT64_MAX) || box.size < box.header || box.size > fileLength - pos) {
    return std::nullopt;
  }
  std::copy(head.begin() + 4, head.begin() + 8, box.type.begin());
  return box;
}

}  // namespace

std::string mp4TypeText(Mp4Bytes bytes, std::size_t at) {
  std::string text;
  for (std::size_t i = 0; i < 4; ++i) appendLatin1(text, bytes[at + i]);
  return text;
}

std::vector<Mp4Atom> mp4Atoms(Mp4Bytes bytes, std::size_t start, std::size_t end,
                              const std::shared_ptr<const std::vector<std::uint8_t>>& holder) {
  std::vector<Mp4Atom> atoms;
  if (end > bytes.size() || start > end) return atoms;
  std::size_t pos = start;
  // Every size is compared with what is left (end − pos), so no sum can overflow.
  while (end - pos >= kHeader) {
    const std::uint32_t size32 = mp4U32(bytes, pos);
    std::uint64_t header = kHeader;
    std::int64_t size = size32;
    if (size32 == 1 && end - pos >= kLargeHeader) {
      header = kLargeHeader;
      size = static_cast<std::int64_t>(mp4U64(bytes, pos + 8));
    } else if (size32 == 0) {
      size = static_cast<std::int64_t>(end - pos);
    }
    if (size < static_cast<std::int64_t>(header) || static_cast<std::uint64_t>(size) > end - pos) break;
    atoms.emplace_back(mp4TypeText(bytes, pos + 4), bytes, pos + header, pos + static_cast<std::size_t>(size), holder);
    pos += static_cast<std::size_t>(size);
  }
  return atoms;
}

const std::vector<Mp4Atom>& Mp4Atom::children() const {
  if (!children_) {
    children_ = std::make_shared<const std::vector<Mp4Atom>>(mp4Atoms(bytes_, payloadStart_, end_, holder_));
  }
  return *children_;
}

const Mp4Atom* Mp4Atom::child(std::string_view type) const { return firstOfType(children(), type); }

const std::vector<Mp4Atom>& Mp4BufferedAtom::children() const {
  if (!children_) {
    children_ = std::make_shared<const std::vector<Mp4Atom>>(mp4Atoms(*buffer_, 0, buffer_->size(), buffer_));
  }
  return *children_;
}

const Mp4Atom* Mp4BufferedAtom::child(std::string_view type) const { return firstOfType(children(), type); }

std::optional<Mp4BufferedAtom> readTopLevelMp4Atom(const RandomAccessFile& file, std::uint64_t fileLength,
                                                   std::uint64_t payloadLimit,
                                                   const std::function<void(std::uint64_t)>& onOversized) {
  std::uint64_t pos = 0;
  while (pos <= fileLength && fileLength - pos >= kHeader) {
    const auto box = topLevelBoxAt(file, pos, fileLength);
    if (!box) return std::nullopt;
    if (box->is("moov")) {
      const std::uint64_t payload = box->size - box->header;
      if (payload > payloadLimit) {
        if (onOversized) onOversized(payload);
        return std::nullopt;
      }
      return Mp4BufferedAtom(file.readBytes(pos + box->header, payload));
    }
    pos += box->size;
  }
  return std::nullopt;
}

bool isMpeg4FamilyFile(const RandomAccessFile& file, std::uint64_t fileLength) {
  // Real files carry a handful of top-level boxes; a walk this long is no such file.
  constexpr int kMaxBoxes = 4096;
  std::uint64_t pos = 0;
  for (int boxes = 0; boxes < kMaxBoxes && pos <= fileLength && fileLength - pos >= kHeader; ++boxes) {
    const auto box = topLevelBoxAt(file, pos, fileLength);
    if (!box) return false;
    if (box->is("ftyp") || box->is("moov")) return true;
    pos += box->size;
  }
  return false;
}

bool isMpeg4FamilyFileAt(const std::filesystem::path& path) {
  try {
    const auto file = PosixFile::openForReading(path);
    return isMpeg4FamilyFile(*file, file->length());
  } catch (const FileSystemException&) {
    return false;
  }
}

bool hasMpeg4FamilyExtension(std::string_view fileName) {
  const auto dot = fileName.find_last_of('.');
  if (dot == std::string_view::npos) return false;
  const std::string extension = asciiLowerCopy(fileName.substr(dot + 1));
  return extension == "mp4" || extension == "mov" || extension == "m4v" || extension == "3gp";
}

bool isAcceptedFootageFile(const std::filesystem::path& path, std::string_view fileName) {
  if (isSupportedSessionVideoFilePath(fileName) && !hasMpeg4FamilyExtension(fileName)) return true;
  return isMpeg4FamilyFileAt(path);
}

namespace {

struct Mp4TopLevel {
  std::optional<std::uint64_t> moovAt;  // the header's offset
  std::uint64_t moovHeader = 0;
  std::uint64_t moovSize = 0;
  std::uint64_t mediaBytes = 0;  // the payloads of every "mdat"
};

// The top-level boxes as far as their headers fit the file.
Mp4TopLevel mp4TopLevelOf(const RandomAccessFile& file, std::uint64_t fileLength) {
  Mp4TopLevel top;
  std::uint64_t pos = 0;
  while (pos <= fileLength && fileLength - pos >= kHeader) {
    const auto box = topLevelBoxAt(file, pos, fileLength, true);
    if (!box) break;
    if (box->is("mdat")) top.mediaBytes += box->size - box->header;
    if (box->is("moov") && !top.moovAt) {
      top.moovAt = pos;
      top.moovHeader = box->header;
      top.moovSize = box->size;
    }
    pos += box->size;
  }
  return top;
}

// The sample table's refusal, if any: every count is checked against the bytes of its own box first.
std::optional<std::string> mp4SampleTableRefusal(const Mp4Atom& stbl, std::uint64_t mediaBytes) {
  for (const auto& box : stbl.children()) {
    const auto payload = box.payload();
    const std::uint64_t available = payload.size();
    const auto listed = [&](std::size_t countAt, std::uint64_t entryBytes) -> bool {
      if (available < countAt + 4) return false;
      const std::uint64_t count = mp4U32(payload, countAt);
      return count <= (available - countAt - 4) / entryBytes;
    };
    const std::string& type = box.type();
    if (type == "stsz") {
      if (available < 12) return "a sample size table is cut short";
      const std::uint64_t size = mp4U32(payload, 4);
      const std::uint64_t count = mp4U32(payload, 8);
      if (size != 0) {
        if (count > mediaBytes / size) return "a sample table claims more media than the file holds";
        continue;
      }
      // Listed sizes cost what the box holds; their sum may pass the media of a file cut short, which its
      // readers read as far as it goes.
      if (!listed(8, 4)) return "a sample size table lists more samples than it holds";
    } else if (type == "stz2") {
      if (available < 12) return "a sample size table is cut short";
      const std::uint64_t bits = payload[7];
      const std::uint64_t count = mp4U32(payload, 8);
      if (bits != 4 && bits != 8 && bits != 16) return "a sample size table has an unknown field size";
      if (count > (available - 12) * 8 / bits) return "a sample size table lists more samples than it holds";
      if (count > mediaBytes) return "a sample table claims more media than the file holds";
    } else if (type == "stts" || type == "ctts" || type == "co64") {
      if (!listed(4, 8)) return "a sample table lists more entries than it holds";
    } else if (type == "stsc") {
      if (!listed(4, 12)) return "a sample table lists more entries than it holds";
    } else if (type == "stco" || type == "stss") {
      if (!listed(4, 4)) return "a sample table lists more entries than it holds";
    }
  }
  return std::nullopt;
}

// The timescale of a movie or media header ("mvhd", "mdhd"): after the version, flags and two times of 4 bytes
// (version 0) or 8 (version 1). None when the header is cut short; 0 counts as 1, as FFmpeg reads it.
std::optional<std::uint64_t> headerTimescale(const Mp4Atom* header) {
  if (header == nullptr) return std::nullopt;
  const auto payload = header->payload();
  if (payload.empty()) return std::nullopt;
  const std::size_t at = payload[0] == 1 ? 20 : 12;
  if (payload.size() < at + 4) return std::nullopt;
  return std::max<std::uint64_t>(1, mp4U32(payload, at));
}

// The media's length in its own timescale: the samples' durations as the time-to-sample table lists them
// (its count already checked against its box).
std::uint64_t listedMediaDuration(const Mp4Atom* stbl) {
  const Mp4Atom* stts = stbl ? stbl->child("stts") : nullptr;
  if (stts == nullptr) return 0;
  const auto payload = stts->payload();
  if (payload.size() < 8) return 0;
  const std::uint64_t count = std::min<std::uint64_t>(mp4U32(payload, 4), (payload.size() - 8) / 8);
  unsigned __int128 total = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    total += static_cast<unsigned __int128>(mp4U32(payload, 8 + i * 8)) * mp4U32(payload, 12 + i * 8);
  }
  return total > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(total);
}

// One edit list's refusal, if any: `payload` is the box's, `mediaDuration` the samples' length in the media's
// timescale (0 when the table lists none).
std::optional<std::string> editListRefusal(Mp4Bytes payload, std::uint64_t mediaDuration,
                                           std::optional<std::uint64_t> movieTimescale,
                                           std::optional<std::uint64_t> mediaTimescale) {
  if (payload.size() < 8) return "an edit list is cut short";
  const bool wide = payload[0] == 1;
  const std::uint64_t entryBytes = wide ? 20 : 12;
  const std::uint64_t count = mp4U32(payload, 4);
  if (count > kMp4MaxEditListEntries) return "an edit list has too many entries";
  if (count > (payload.size() - 8) / entryBytes) return "an edit list lists more entries than it holds";
  // Without samples in the table (fragments follow) an edit copies nothing; without both timescales
  // FFmpeg reads its own defaults, and the entry bound above holds the cost.
  if (mediaDuration == 0 || !movieTimescale || !mediaTimescale) return std::nullopt;
  // What the edits show, in the media's timescale; one edit shows the media at most once.
  long double shown = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::size_t at = 8 + static_cast<std::size_t>(i * entryBytes);
    const std::uint64_t segment = wide ? mp4U64(payload, at) : mp4U32(payload, at);
    const std::int64_t mediaTime = wide ? static_cast<std::int64_t>(mp4U64(payload, at + 8))
                                        : static_cast<std::int32_t>(mp4U32(payload, at + 4));
    if (mediaTime < 0) continue;  // an empty edit: a pause, no samples
    const long double segmentInMedia =
        static_cast<long double>(segment) * static_cast<long double>(*mediaTimescale) / static_cast<long double>(*movieTimescale);
    shown += std::min(segmentInMedia, static_cast<long double>(mediaDuration));
  }
  if (shown > static_cast<long double>(mediaDuration) * kMp4MaxEditListCoverage) {
    return "an edit list repeats the media too many times";
  }
  return std::nullopt;
}

// How deep under a track the edit lists are sought: FFmpeg refuses boxes nested deeper than this.
constexpr int kTrackBoxDepth = 12;

// One box of a walk that reads headers as FFmpeg's container walk reads them: a size of 0 runs to the end of
// the holder, one past the holder's end is cut to it; none for a header that does not fit or is smaller than
// itself, which ends the walk.
struct WalkedBox {
  std::size_t payloadStart = 0;
  std::size_t end = 0;
};
std::optional<WalkedBox> walkedBoxAt(Mp4Bytes bytes, std::size_t pos, std::size_t end) {
  if (end - pos < kHeader) return std::nullopt;
  std::uint64_t size = mp4U32(bytes, pos);
  std::uint64_t header = kHeader;
  if (size == 1) {
    if (end - pos < kLargeHeader) return std::nullopt;
    header = kLargeHeader;
    size = mp4U64(bytes, pos + 8);
  } else if (size == 0) {
    size = end - pos;
  }
  if (size < header) return std::nullopt;
  return WalkedBox{pos + static_cast<std::size_t>(header), pos + static_cast<std::size_t>(std::min<std::uint64_t>(size, end - pos))};
}

bool isType(Mp4Bytes bytes, std::size_t pos, const char (&type)[5]) {
  return bytes[pos + 4] == type[0] && bytes[pos + 5] == type[1] && bytes[pos + 6] == type[2] && bytes[pos + 7] == type[3];
}

// Calls `visit(payload)` for every "elst" in [start, end) of `bytes` and in the boxes below, `depth` levels at
// most. Every box is walked as a container (see walkedBoxAt). `visit` answers whether to go on.
template <typename Visit>
bool forEachEditListIn(Mp4Bytes bytes, std::size_t start, std::size_t end, int depth, const Visit& visit) {
  for (std::size_t pos = start;;) {
    const auto box = walkedBoxAt(bytes, pos, end);
    if (!box) return true;
    if (isType(bytes, pos, "elst")) {
      if (!visit(bytes.subspan(box->payloadStart, box->end - box->payloadStart))) return false;
    } else if (depth > 1 && !forEachEditListIn(bytes, box->payloadStart, box->end, depth - 1, visit)) {
      return false;
    }
    pos = box->end;
  }
}

// The tracks ("trak") in [start, end) of `bytes` and in the boxes below, `depth` levels at most, every box walked
// as a container, a track's own boxes too; the count stops once it passes `limit`.
std::uint64_t tracksIn(Mp4Bytes bytes, std::size_t start, std::size_t end, int depth, std::uint64_t limit) {
  std::uint64_t tracks = 0;
  for (std::size_t pos = start; tracks <= limit;) {
    const auto box = walkedBoxAt(bytes, pos, end);
    if (!box) break;
    if (isType(bytes, pos, "trak")) ++tracks;
    if (depth > 1) tracks += tracksIn(bytes, box->payloadStart, box->end, depth - 1, limit - std::min(limit, tracks));
    pos = box->end;
  }
  return tracks;
}

// The track's edit lists' refusal, if any. FFmpeg rebuilds a track's sample index edit by edit, copying the
// samples each edit shows: an edit list of many entries, or of entries that show the media again and again,
// costs memory and time in proportion however small the file. Cameras write one or two entries. FFmpeg takes
// an "elst" from whichever box of the track it meets it in (a second "edts", the track itself, its media box,
// its user data), the last one read in force: every one is weighed.
std::optional<std::string> mp4EditListRefusal(const Mp4Atom& trak, std::optional<std::uint64_t> movieTimescale) {
  const Mp4Atom* mdia = trak.child("mdia");
  const Mp4Atom* minf = mdia ? mdia->child("minf") : nullptr;
  const std::uint64_t mediaDuration = listedMediaDuration(minf ? minf->child("stbl") : nullptr);
  const std::optional<std::uint64_t> mediaTimescale = headerTimescale(mdia ? mdia->child("mdhd") : nullptr);
  std::optional<std::string> refusal;
  forEachEditListIn(trak.bytes(), trak.payloadStart(), trak.end(), kTrackBoxDepth, [&](Mp4Bytes payload) {
    refusal = editListRefusal(payload, mediaDuration, movieTimescale, mediaTimescale);
    return !refusal;
  });
  return refusal;
}

}  // namespace

std::optional<std::string> mp4MovieBoxRefusal(const RandomAccessFile& file, std::uint64_t fileLength,
                                              std::uint64_t payloadLimit) {
  const Mp4TopLevel top = mp4TopLevelOf(file, fileLength);
  if (!top.moovAt) return std::nullopt;
  const std::uint64_t payload = top.moovSize - top.moovHeader;
  if (payload > payloadLimit) return "the movie box is too large";
  const Mp4BufferedAtom moov(file.readBytes(*top.moovAt + top.moovHeader, payload));
  if (moov.child("cmov")) return "the movie box is compressed";
  // Before any track is weighed: a thousand honest tracks cost as much as one bomb.
  if (tracksIn(moov.bytes(), 0, moov.bytes().size(), kTrackBoxDepth + 1, kMp4MaxTracks) > kMp4MaxTracks) {
    return "the movie has too many tracks";
  }
  const std::optional<std::uint64_t> movieTimescale = headerTimescale(moov.child("mvhd"));
  for (const auto& trak : moov.children()) {
    if (trak.type() != "trak") continue;
    const Mp4Atom* mdia = trak.child("mdia");
    const Mp4Atom* minf = mdia ? mdia->child("minf") : nullptr;
    const Mp4Atom* stbl = minf ? minf->child("stbl") : nullptr;
    if (stbl) {
      if (auto refusal = mp4SampleTableRefusal(*stbl, top.mediaBytes)) return refusal;
    }
    // After the tables: the edits are weighed against the samples those list.
    if (auto refusal = mp4EditListRefusal(trak, movieTimescale)) return refusal;
  }
  return std::nullopt;
}

std::optional<std::string> mp4MovieBoxRefusal(const std::filesystem::path& path) {
  std::unique_ptr<PosixFile> file;
  try {
    file = PosixFile::openForReading(path);
  } catch (const FileSystemException&) {
    return std::nullopt;
  }
  return mp4MovieBoxRefusal(*file, file->length());
}

}  // namespace quorvane::session_video
