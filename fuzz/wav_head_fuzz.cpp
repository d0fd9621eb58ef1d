// WAV heads from the input bytes: the RIFF/RF64/BW64 chunk walk, the fmt, ds64, bext and iXML readers and the
// recorder clock over the bytes as a whole file and as the head of a much longer one.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/features/video_sync/data/wav_file_info.h"

using namespace quorvane::video_sync;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const std::uint8_t> head(data, size);
  for (const std::uint64_t fileSize : {std::uint64_t{size}, std::uint64_t{size} + (std::uint64_t{1} << 40)}) {
    const auto info = parseWavHead(head, fileSize);
    if (!info) continue;
    if (info->dataOffset > fileSize || info->dataSize > fileSize - info->dataOffset) __builtin_trap();
    if (info->durationUs() < 0) __builtin_trap();
    (void)info->isDecodable();
  }
  return 0;
}
