/*
 * Counts line ends in raw CSV bytes, cuts a buffer into pieces that begin at line starts, and
 * streams a file in fixed-size chunks. Both counters take the byte before the buffer, so chunks
 * can be counted one after another and the counts added up. Both cutters find line starts through
 * one helper, which keeps a CR and its LF together.
 */
#include "core/features/session/data/csv_line_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvane::session {

size_t csvLineFeedCount(std::span<const char> bytes, char previous) {
  const char* data = bytes.data();
  const size_t size = bytes.size();
  if (size == 0) return 0;
  // Files written here end lines with LF alone: count them sixteen bytes at a time, each compare adding
  // one to a byte counter per LF, summed before a counter can pass 255.
  size_t count = 0;
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i zero = _mm_setzero_si128();
  while (i + 16 <= size) {
    const size_t blocks = std::min<size_t>((size - i) / 16, 255);
    __m128i counters = zero;
    for (size_t b = 0; b < blocks; ++b, i += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
      // A matching byte compares to 0xFF, that is -1, so subtracting it adds one.
      counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(bytes, lf));
    }
    // Each half sums eight counters, at most 8 * 255 = 2040, so reading the upper half as 16 bits
    // loses nothing.
    const __m128i sums = _mm_sad_epu8(counters, zero);
    count += static_cast<size_t>(_mm_cvtsi128_si32(sums)) + static_cast<size_t>(_mm_extract_epi16(sums, 4));
  }
#endif
  for (; i < size; ++i) count += data[i] == '\n' ? 1 : 0;
  // An LF that opens the buffer after a CR was already counted with that CR. The count is at least
  // 1 in that case, so it cannot wrap.
  return count - (data[0] == '\n' && previous == '\r' ? 1 : 0);
}

size_t csvTerminatorCount(std::span<const char> bytes, char previous) {
  const char* data = bytes.data();
  const size_t size = bytes.size();
  if (size == 0) return 0;
  if (std::memchr(data, '\r', size) == nullptr) return csvLineFeedCount(bytes, previous);
  size_t count = 0;
  const auto* u = reinterpret_cast<const unsigned char*>(data);
  count = (u[0] == '\r') + (u[0] == '\n' && previous != '\r');
  for (size_t i = 1; i < size; ++i) {
    const unsigned char c = u[i];
    count += (c == '\r') + ((c == '\n') & (u[i - 1] != '\r'));
  }
  return count;
}

namespace {

// The first line start at or after `offset`: just after an LF, or after a CR that no LF follows.
size_t lineStartAtOrAfter(std::span<const char> bytes, size_t offset) {
  const size_t size = bytes.size();
  if (offset == 0 || offset >= size) return std::min(offset, size);
  const char before = bytes[offset - 1];
  // An offset between CR and LF is no line start: in "a\r\nb", offset 2 moves on to 3.
  if (before == '\n' || (before == '\r' && bytes[offset] != '\n')) return offset;
  for (size_t i = offset; i < size; ++i) {
    if (bytes[i] == '\n') return i + 1;
    if (bytes[i] == '\r') return i + 1 < size && bytes[i + 1] == '\n' ? i + 2 : i + 1;
  }
  return size;
}

}  // namespace

CsvPieces cutCsvLines(std::span<const char> bytes, std::vector<std::size_t> offsets) {
  const size_t size = bytes.size();
  // The header ends at its line end; a buffer without one is all header.
  const size_t headerEnd = size == 0 ? 0 : lineStartAtOrAfter(bytes, 1);
  CsvPieces cut;
  cut.header = bytes.first(headerEnd);
  std::sort(offsets.begin(), offsets.end());
  size_t start = headerEnd;
  for (const size_t offset : offsets) {
    const size_t at = lineStartAtOrAfter(bytes, std::max(offset, headerEnd));
    // An offset inside the header moves up to the header's end, equals `start` and is dropped.
    // Pieces pushed in this loop are therefore never empty.
    if (at <= start || at >= size) continue;
    cut.pieces.push_back(bytes.subspan(start, at - start));
    start = at;
  }
  cut.pieces.push_back(bytes.subspan(start));
  return cut;
}

CsvPieces cutCsvLinesEvenly(std::span<const char> bytes, std::size_t count) {
  std::vector<std::size_t> offsets;
  // For 100 bytes and a count of 4 the offsets are 25, 50 and 75; a count of 0 or 1 gives one
  // piece.
  for (size_t i = 1; i < count; ++i) offsets.push_back(bytes.size() * i / count);
  return cutCsvLines(bytes, std::move(offsets));
}

void forEachFileChunk(const std::filesystem::path& file, const std::function<void(std::span<const char>)>& consume) {
  constexpr size_t kChunkSize = 256 * 1024;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(std::fopen(file.c_str(), "rb"), &std::fclose);
  if (!stream) {
    throw std::system_error(errno, std::generic_category(), "Cannot open " + file.string());
  }
  std::vector<char> buffer(kChunkSize);
  while (true) {
    const size_t read = std::fread(buffer.data(), 1, buffer.size(), stream.get());
    if (read > 0) consume(std::span<const char>(buffer.data(), read));
    // fread comes up short only at the end or on an error, and ferror tells the two apart. Bytes
    // read before an error have already gone to `consume`.
    if (read < buffer.size()) {
      if (std::ferror(stream.get())) {
        throw std::system_error(errno, std::generic_category(), "Cannot read " + file.string());
      }
      break;
    }
  }
}

}  // namespace quorvane::session
