// GoPro metadata from the input bytes: the gpmd track search and its sample list over the bytes as a movie
// box, and the GPMF record walk, number decoding and GPS time parsing over the bytes as one payload.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/features/session_video/data/gpmd_track.h"
#include "core/features/session_video/data/gpmf_reader.h"

using namespace quorvane::session_video;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Mp4BufferedAtom moov(std::vector<uint8_t>(data, data + size));
  if (const auto track = findGpmdTrack(moov)) {
    const auto samples = track->samples();
    if (samples.size() > track->sizes.size()) __builtin_trap();
  }

  const Mp4Bytes bytes(data, size);
  const GpmfReader reader(bytes);
  (void)reader.fixedUtcIn(0, size);
  // Every level, breadth first, with its numbers.
  std::vector<GpmfKlv> pending = reader.entries(0, size);
  std::size_t visited = 0;
  while (!pending.empty() && visited < 100'000) {
    const GpmfKlv record = pending.back();
    pending.pop_back();
    ++visited;
    if (record.end > size || record.start > record.end) __builtin_trap();
    if (record.type == 0) {
      for (const auto& child : reader.entries(record.start, record.end)) pending.push_back(child);
    } else {
      (void)reader.decodeFlatNumbers(record);
    }
  }
  (void)GpmfReader::gpsu(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
