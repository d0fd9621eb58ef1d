#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace quorvane::video_sync {

enum class WavSampleEncoding { pcmInteger, ieeeFloat };

// A recorder's time of day at a file's first sample, with the date it wrote when it wrote one.
struct WavRecordingClock {
  std::string source;  // "bext", "ixml" or "bextOrigination"
  std::int64_t timeOfDayUs = 0;
  bool precise = false;  // counted in samples ("bext", "ixml"), not a written time of day
  std::optional<int> year{};
  std::optional<int> month{};
  std::optional<int> day{};

  bool hasDate() const { return year && month && day; }
  bool operator==(const WavRecordingClock&) const = default;
};

// The header of a RIFF, RF64 or BW64 WAVE file: the sample format, where the samples lie and the recorder clock.
struct WavFileInfo {
  WavSampleEncoding encoding = WavSampleEncoding::pcmInteger;
  std::uint16_t bitsPerSample = 0;
  std::uint16_t channels = 0;
  std::uint32_t sampleRate = 0;
  std::uint16_t blockAlign = 0;
  std::uint64_t dataOffset = 0;
  std::uint64_t dataSize = 0;  // whole frames only
  std::optional<WavRecordingClock> clock{};

  // Whether the envelope reader can read the samples straight from the file.
  bool isDecodable() const;
  std::int64_t durationUs() const;
};

// The file's header read without its samples; none for a missing, unreadable or malformed file.
std::optional<WavFileInfo> readWavFileInfo(const std::filesystem::path& path);
// The same over the first bytes of a file whose whole length is `fileSize`: reads past the head give what the
// head holds.
std::optional<WavFileInfo> parseWavHead(std::span<const std::uint8_t> head, std::uint64_t fileSize);

}  // namespace quorvane::video_sync
