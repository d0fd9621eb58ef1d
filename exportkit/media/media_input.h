#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "exportkit/media/ffmpeg_objects.h"

namespace quorvane::exportkit {

// The container formats the host reads (demuxer names); anything else, playlists and concat lists among them,
// is refused before a byte of it is parsed.
inline constexpr const char* kMediaDemuxerWhitelist = "mov,mp4,m4a,3gp,wav,mp3,aac,flac,matroska,webm";
// Probing reads at most this much of a file, and this much of its time, before it gives up on finding streams.
inline constexpr std::int64_t kMediaProbeSizeBytes = 8 * 1024 * 1024;
inline constexpr std::int64_t kMediaAnalyzeDurationUs = 10'000'000;

// A path the host will not hand to FFmpeg: not a regular local file (missing, a folder, a device, a pipe).
class MediaInputRefused : public std::runtime_error {
 public:
  explicit MediaInputRefused(const std::string& path) : std::runtime_error("not a readable media file: " + path) {}
};

// Opens a local media file for reading with its stream information found. Only the file protocol and the
// formats above are allowed; a URL, a device or a playlist never reaches a demuxer. Throws MediaInputRefused
// or FfmpegException.
FormatInput openMediaInput(const std::filesystem::path& path);
// The same with a narrower list of demuxer names.
FormatInput openMediaInput(const std::filesystem::path& path, const char* demuxerWhitelist);

// A decoder for one stream, opened. Audio decodes on the calling thread; video may use a few threads.
CodecContext openStreamDecoder(const AVStream& stream);

// What one receive from a decoder gave.
enum class DecodeStep { frame, needInput, finished };

// One avcodec_receive_frame: a frame, "send more input", or "drained". Any other code throws.
DecodeStep receiveFrame(AVCodecContext& decoder, AVFrame& frame);

// Reads the stream's packets from where the demuxer stands and hands each decoded frame to onFrame until it
// returns false (the answer is then false) or the stream is drained, the decoder flushed at the end of the file
// (the answer is then true). A damaged packet is skipped, its span left out. A read error other than the end
// throws, or with readErrorsEnd counts as the end (what was decoded before still counts).
bool decodeStreamFrames(AVFormatContext& format, int streamAt, AVCodecContext& decoder,
                        const std::function<bool(AVFrame&)>& onFrame, bool readErrorsEnd = false);

// A stream timestamp in microseconds; nothing for AV_NOPTS_VALUE.
std::optional<std::int64_t> timestampUs(std::int64_t timestamp, AVRational timeBase);

// The position among the file's streams of its `ordinal`-th stream of the type (counted from 0), or -1.
int nthStreamOfType(const AVFormatContext& format, AVMediaType type, std::int64_t ordinal);

}  // namespace quorvane::exportkit
