#include "core/features/session_video/data/mp4_movie_header.h"

#include "core/platform/text/ascii_trim.h"

namespace quorvane::session_video {

namespace {

// 1904-01-01T00:00:00Z, the origin of MP4 times, in milliseconds from the Unix epoch.
constexpr std::int64_t kMp4EpochMs = -2'082'844'800'000;
// 2000-01-01T00:00:00Z.
constexpr std::int64_t kEarliestPlausibleCaptureMs = 946'684'800'000;
// The widest instant a date value holds (about ±273,000 years).
constexpr std::int64_t kLatestRepresentableMs = 8'640'000'000'000'000;

struct MovieHeader {
  std::uint32_t timescale = 0;
  std::uint64_t duration = 0;
};

std::optional<MovieHeader> movieHeader(const Mp4BufferedAtom& moov) {
  const Mp4Atom* mvhd = moov.child("mvhd");
  if (mvhd == nullptr) return std::nullopt;
  const Mp4Bytes payload = mvhd->payload();
  if (payload.size() < 20) return std::nullopt;
  if (payload[0] == 1) {
    if (payload.size() < 32) return std::nullopt;
    return MovieHeader{mp4U32(payload, 20), mp4U64(payload, 24)};
  }
  return MovieHeader{mp4U32(payload, 12), mp4U32(payload, 16)};
}

}  // namespace

std::optional<DateTime> plausibleVideoCreationTime(std::int64_t millisecondsSinceEpoch) {
  if (millisecondsSinceEpoch < kEarliestPlausibleCaptureMs || millisecondsSinceEpoch > kLatestRepresentableMs) {
    return std::nullopt;
  }
  return DateTime::fromEpochMilliseconds(millisecondsSinceEpoch, true);
}

std::optional<std::int64_t> mp4DurationUs(const Mp4BufferedAtom& moov) {
  const auto header = movieHeader(moov);
  // A version-1 duration with the top bit set is negative as the format reads it.
  if (!header || header->timescale == 0 || header->duration == 0 ||
      header->duration > static_cast<std::uint64_t>(INT64_MAX)) {
    return std::nullopt;
  }
  const unsigned __int128 micros = static_cast<unsigned __int128>(header->duration) * 1'000'000u / header->timescale;
  if (micros > static_cast<unsigned __int128>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(micros);
}

std::optional<DateTime> mp4CreationTime(const Mp4BufferedAtom& moov) {
  const Mp4Atom* mvhd = moov.child("mvhd");
  if (mvhd == nullptr) return std::nullopt;
  const Mp4Bytes payload = mvhd->payload();
  if (payload.size() < 12) return std::nullopt;
  std::int64_t seconds = 0;
  if (payload[0] == 1) {
    seconds = static_cast<std::int64_t>(mp4U64(payload, 4));
  } else {
    seconds = mp4U32(payload, 4);
  }
  if (seconds <= 0) return std::nullopt;
  const __int128 ms = static_cast<__int128>(kMp4EpochMs) + static_cast<__int128>(seconds) * 1000;
  if (ms > kLatestRepresentableMs) return std::nullopt;
  return plausibleVideoCreationTime(static_cast<std::int64_t>(ms));
}

std::optional<std::string> mp4Firmware(const Mp4BufferedAtom& moov) {
  const Mp4Atom* udta = moov.child("udta");
  const Mp4Atom* firm = udta == nullptr ? nullptr : udta->child("FIRM");
  if (firm == nullptr || firm->payloadSize() < 1 || firm->payloadSize() > 64) return std::nullopt;
  std::string text;
  for (const auto byte : firm->payload()) {
    if (byte >= 32 && byte <= 126) text.push_back(static_cast<char>(byte));
  }
  const std::string trimmed(trimAsciiWhitespace(text));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::optional<Mp4DisplayFrame> mp4FrameFromTkhd(const Mp4Atom& tkhd) {
  if (tkhd.payloadSize() < 4) return std::nullopt;
  const Mp4Bytes bytes = tkhd.bytes();
  const std::size_t base = tkhd.payloadStart() + (bytes[tkhd.payloadStart()] == 1 ? 36 : 24);
  if (base > tkhd.end() || tkhd.end() - base < 60) return std::nullopt;
  const std::int64_t width = mp4U32(bytes, base + 52) / 65536;
  const std::int64_t height = mp4U32(bytes, base + 56) / 65536;
  if (width <= 0 || height <= 0) return std::nullopt;
  const auto a = static_cast<std::int32_t>(mp4U32(bytes, base + 16));
  const auto b = static_cast<std::int32_t>(mp4U32(bytes, base + 20));
  if (a == 0 && b != 0) return Mp4DisplayFrame{height, width};
  return Mp4DisplayFrame{width, height};
}

std::optional<Mp4DisplayFrame> mp4LargestTrackFrame(const Mp4BufferedAtom& moov) {
  std::optional<Mp4DisplayFrame> largest;
  for (const auto& trak : moov.children()) {
    if (trak.type() != "trak") continue;
    const Mp4Atom* tkhd = trak.child("tkhd");
    if (tkhd == nullptr) continue;
    const auto frame = mp4FrameFromTkhd(*tkhd);
    if (frame && (!largest || frame->width * frame->height > largest->width * largest->height)) largest = frame;
  }
  return largest;
}

bool mp4HoldsVideoTrack(const Mp4BufferedAtom& moov) {
  for (const auto& trak : moov.children()) {
    if (trak.type() != "trak") continue;
    const Mp4Atom* mdia = trak.child("mdia");
    const Mp4Atom* hdlr = mdia == nullptr ? nullptr : mdia->child("hdlr");
    // Version and flags, pre_defined, then the handler type.
    if (hdlr == nullptr || hdlr->payloadSize() < 12) continue;
    if (mp4TypeText(hdlr->bytes(), hdlr->payloadStart() + 8) == "vide") return true;
  }
  return false;
}

}  // namespace quorvane::session_video
