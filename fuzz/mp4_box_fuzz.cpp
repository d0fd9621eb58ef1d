// MP4 box trees from the input bytes: the box walk over every box and its children (iteratively, so a deep
// hostile nesting cannot exhaust the stack), the top-level movie box search over the bytes as a small file,
// the movie-header facts the probes read and the movie box check made before any FFmpeg reader opens a file.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/features/session_video/data/mp4_atom.h"
#include "core/features/session_video/data/mp4_movie_header.h"

using namespace quorvane;
using namespace quorvane::session_video;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Mp4Bytes bytes(data, size);
  std::vector<Mp4Atom> pending = mp4Atoms(bytes, 0, size);
  std::size_t visited = 0;
  while (!pending.empty() && visited < 100'000) {
    const Mp4Atom atom = std::move(pending.back());
    pending.pop_back();
    ++visited;
    if (atom.end() > size || atom.payloadStart() > atom.end()) __builtin_trap();
    for (const auto& child : atom.children()) pending.push_back(child);
  }

  const MemoryRandomAccessFile file(std::vector<uint8_t>(data, data + size));
  std::uint64_t oversized = 0;
  const auto moov = readTopLevelMp4Atom(file, file.length(), 4096, [&](std::uint64_t payload) { oversized = payload; });
  if (moov) {
    if (moov->bytes().size() > 4096) __builtin_trap();
    (void)mp4DurationUs(*moov);
    (void)mp4CreationTime(*moov);
    (void)mp4Firmware(*moov);
    (void)mp4LargestTrackFrame(*moov);
  }
  // The check that stands before FFmpeg and libmpv, over the bytes as a whole file.
  (void)mp4MovieBoxRefusal(file, file.length());
  // The same facts over the input taken as a moov payload itself.
  const Mp4BufferedAtom whole(std::vector<uint8_t>(data, data + size));
  (void)mp4DurationUs(whole);
  (void)mp4CreationTime(whole);
  (void)mp4Firmware(whole);
  (void)mp4LargestTrackFrame(whole);
  return 0;
}
