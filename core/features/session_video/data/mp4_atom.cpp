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

// None for a header that is cut off or does not fit; the caller checked `fileLength - pos >= kHeader`.
std::optional<TopLevelBox> topLevelBoxAt(const RandomAccessFile& file, std::uint64_t pos, std::uint64_t fileLength) {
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

}  // namespace quorvane::session_video
