#include "core/features/session_video/data/mp4_cut_short.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include "core/features/session_video/data/mp4_atom.h"

namespace quorvane::session_video {

namespace {

struct InputCloser {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct DictionaryFreer {
  void operator()(AVDictionary* dictionary) const { av_dict_free(&dictionary); }
};

constexpr AVRational kMicroseconds{1, 1'000'000};

// Whether the file's top-level boxes end exactly at its end: then no box, and no sample inside one, was cut
// away, and FFmpeg need not read the movie box. False when a box runs past the end, a size of 0 leaves it open,
// or a header does not read.
bool topLevelBoxesFillTheFile(const std::filesystem::path& path) {
  try {
    const auto file = PosixFile::openForReading(path);
    const std::uint64_t length = file->length();
    std::uint64_t at = 0;
    while (at < length) {
      if (length - at < 8) return false;
      const auto head = file->readBytes(at, 16 <= length - at ? 16 : 8);
      if (head.size() < 8) return false;
      std::uint64_t size = mp4U32(head, 0);
      if (size == 1) {
        if (head.size() < 16) return false;
        size = mp4U64(head, 8);
        if (size < 16) return false;
      } else if (size < 8) {
        return false;  // 0 runs to the end, whatever is missing
      }
      if (size > length - at) return false;
      at += size;
    }
    return at == length;
  } catch (const FileSystemException&) {
    return false;
  }
}

}  // namespace

std::optional<Mp4CutShort> mp4CutShort(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error) || !isMpeg4FamilyFileAt(path)) return std::nullopt;
  const auto fileSize = static_cast<std::int64_t>(std::filesystem::file_size(path, error));
  if (error) return std::nullopt;
  // Without a movie box at the top level (one written last and cut away) there are no tables to weigh.
  bool holdsMovieBox = false;
  try {
    const auto file = PosixFile::openForReading(path);
    // A limit of nothing reads no payload: a movie box is met either way.
    const auto empty = readTopLevelMp4Atom(*file, file->length(), 0, [&](std::uint64_t) { holdsMovieBox = true; });
    holdsMovieBox = holdsMovieBox || empty.has_value();
  } catch (const FileSystemException&) {
    return std::nullopt;
  }
  if (!holdsMovieBox) return std::nullopt;
  // Boxes that end exactly at the file's end lost nothing: FFmpeg need not read the movie box.
  if (topLevelBoxesFillTheFile(path)) return std::nullopt;
  // FFmpeg allocates what the movie box's tables claim: tables that cannot be true never reach it.
  if (mp4MovieBoxRefusal(path)) return std::nullopt;

  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  std::unique_ptr<AVDictionary, DictionaryFreer> owned(options);
  AVFormatContext* raw = nullptr;
  // The "file:" prefix keeps a colon in a file name from being read as another protocol.
  const std::string url = "file:" + std::filesystem::absolute(path, error).string();
  AVDictionary* remaining = owned.release();
  const int opened = avformat_open_input(&raw, url.c_str(), av_find_input_format("mov"), &remaining);
  owned.reset(remaining);
  if (opened < 0) return std::nullopt;  // raw is freed on failure
  const std::unique_ptr<AVFormatContext, InputCloser> input(raw);
  // The streams' first times shown (reading the first packets); a file that fails this is still measured.
  (void)avformat_find_stream_info(input.get(), nullptr);

  // The index lists every sample with its place in the file; the footage is whole up to the earliest one of
  // any track that ends past the file's end.
  std::optional<std::int64_t> present;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    AVStream* stream = input->streams[i];
    const int entries = avformat_index_get_entries_count(stream);
    std::optional<std::int64_t> first;
    std::optional<std::int64_t> missing;
    for (int at = 0; at < entries; ++at) {
      const AVIndexEntry* entry = avformat_index_get_entry(stream, at);
      if (entry == nullptr) continue;
      if (!first || entry->timestamp < *first) first = entry->timestamp;
      if (entry->pos < 0 || entry->pos + entry->size <= fileSize) continue;
      if (!missing || entry->timestamp < *missing) missing = entry->timestamp;
    }
    if (!missing) continue;
    // The index gives decoding times; a picture shown before the missing sample's decoding time is decoded before
    // it. Counted from the first picture shown (pictures reordered for B-frames are decoded from before it), so
    // the footage counted never runs past the pictures that decode.
    const std::int64_t origin = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : *first;
    const std::int64_t at = std::max<std::int64_t>(0, av_rescale_q(*missing - origin, stream->time_base, kMicroseconds));
    present = present ? std::min(*present, at) : at;
  }
  if (!present) return std::nullopt;
  const std::int64_t listed = input->duration != AV_NOPTS_VALUE ? std::max<std::int64_t>(0, input->duration) : *present;
  return Mp4CutShort{.presentUs = *present, .listedUs = listed};
}

namespace {

struct MeasuredFile {
  std::uintmax_t size = 0;
  std::filesystem::file_time_type modified{};
  std::optional<std::int64_t> presentMs;
};

}  // namespace

std::optional<std::int64_t> mp4CutShortPresentMs(const std::filesystem::path& path) {
  static std::mutex lock;
  static std::map<std::string, MeasuredFile> measured;
  std::error_code error;
  if (path.empty() || !std::filesystem::is_regular_file(path, error)) return std::nullopt;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return std::nullopt;
  const auto modified = std::filesystem::last_write_time(path, error);
  if (error) return std::nullopt;
  {
    const std::scoped_lock held(lock);
    const auto found = measured.find(path.string());
    if (found != measured.end() && found->second.size == size && found->second.modified == modified) {
      return found->second.presentMs;
    }
  }
  std::optional<std::int64_t> present;
  if (const auto cut = mp4CutShort(path)) present = cut->presentUs / 1000;
  const std::scoped_lock held(lock);
  measured[path.string()] = MeasuredFile{size, modified, present};
  return present;
}

}  // namespace quorvane::session_video
