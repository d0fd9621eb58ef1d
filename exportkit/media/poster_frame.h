#pragma once

#include <QByteArray>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace quorvane::exportkit {

enum class PosterFrameFailure {
  noVideo,  // the file cannot be opened as media or has no video stream
  decode,   // no frame could be decoded
  encode,   // the frame could not be written as JPEG
};

struct PosterFrame {
  QByteArray jpeg;                            // set on success
  std::optional<PosterFrameFailure> failure;  // set otherwise
};

// JPEG quality of a poster frame (the 0.7 compression factor of the picture framework).
inline constexpr int kPosterJpegQuality = 70;

// Where a poster frame is taken: half the duration, at most 1 s in; 0 when the duration is unknown.
std::int64_t posterFrameTimeUs(std::optional<std::int64_t> durationUs);

// A still of the file's first video stream (attached cover pictures are not video) near posterFrameTimeUs,
// turned upright by the stream's display matrix and scaled down to fit maxDimension × maxDimension (never up).
PosterFrame posterFrameJpeg(const std::filesystem::path& path, int maxDimension);

}  // namespace quorvane::exportkit
