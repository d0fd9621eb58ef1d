#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/features/session/data/csv_cells.h"
#include "core/platform/text/valid_utf8.h"

namespace quorvane::session {

// What the line reader drives: one header call for the first line (even an empty one), one row call for
// every later line (empty ones included), and finish once, also when there was no line at all.
template <typename D>
concept CsvTableDecoder = requires(D decoder, std::vector<std::string> names, size_t capacityHint,
                                   const CsvCells& cells) {
  decoder.header(std::move(names), capacityHint);
  decoder.row(cells);
  decoder.finish();
};

// Line ends in a buffer: every CR, and every LF that does not directly follow a CR. `previous` is the byte
// before the buffer (0 when there is none), so a CR LF split between two chunks counts once.
size_t csvTerminatorCount(std::span<const char> bytes, char previous);
// csvTerminatorCount of a buffer known to hold no CR.
size_t csvLineFeedCount(std::span<const char> bytes, char previous);

// How many lines a decode will see, and whether its last line is torn (does not end with LF).
struct CsvLineCount {
  size_t terminators = 0;
  bool empty = true;
  char lastByte = 0;
  // Whether any chunk held a CR: a reader given the same bytes need not look for one again.
  bool sawCr = false;

  void add(std::span<const char> chunk) {
    if (chunk.empty()) return;
    const bool cr = std::memchr(chunk.data(), '\r', chunk.size()) != nullptr;
    terminators += cr ? csvTerminatorCount(chunk, lastByte) : csvLineFeedCount(chunk, lastByte);
    sawCr = sawCr || cr;
    lastByte = chunk.back();
    empty = false;
  }
  size_t expectedLines() const {
    return terminators + (!empty && lastByte != '\r' && lastByte != '\n' ? 1 : 0);
  }
  bool lastLineTorn() const { return lastByte != '\n'; }
};

// Splits a byte stream into lines (LF, CR or CR LF each end one line) and feeds them to a decoder. Chunks are
// decoded as they arrive; only a line that spans chunks is copied, into a carry buffer reused for the whole
// decode. The first line is the header; a leading UTF-8 byte-order mark is dropped from it so that header
// names are found by name.
template <CsvTableDecoder Decoder>
class CsvLineReader {
 public:
  // `crFree`: the bytes to come are known to hold no CR (they were counted already), so none is looked for.
  CsvLineReader(Decoder& decoder, size_t expectedLines, bool dropTornLastLine, bool crFree = false)
      : decoder_(decoder), expectedLines_(expectedLines), dropTornLastLine_(dropTornLastLine), crFree_(crFree) {
    carry_.reserve(256);
  }

  void add(std::span<const char> chunk) {
    const char* data = chunk.data();
    const size_t size = chunk.size();
    if (size == 0) return;
    size_t pos = 0;
    if (crPending_) {
      crPending_ = false;
      if (data[0] == '\n') pos = 1;
    }
    size_t lineStart = pos;
    // memchr is vectorised; CR is searched once per chunk and again only after it is passed.
    const char* nextCr = crFree_ ? nullptr : static_cast<const char*>(std::memchr(data + pos, '\r', size - pos));
    while (pos < size) {
      if (nextCr == nullptr && carry_.empty() && headerDone_) {
        // The common case, a chunk without CR: the cells and the line end come from one pass.
        const size_t length = cells_.splitLine(std::string_view(data + pos, size - pos));
        if (length == std::string_view::npos) break;
        if (!isDroppedLine()) decoder_.row(cells_);
        pos += length + 1;
        lineStart = pos;
        continue;
      }
      const char* lf = static_cast<const char*>(std::memchr(data + pos, '\n', size - pos));
      const char* end = lf;
      if (nextCr != nullptr && (lf == nullptr || nextCr < lf)) end = nextCr;
      if (end == nullptr) break;
      const size_t endIndex = static_cast<size_t>(end - data);
      emitPiece(std::string_view(data + lineStart, endIndex - lineStart));
      pos = endIndex + 1;
      if (*end == '\r') {
        if (pos < size && data[pos] == '\n') {
          ++pos;
        } else if (pos == size) {
          crPending_ = true;
        }
        nextCr = pos < size ? static_cast<const char*>(std::memchr(data + pos, '\r', size - pos)) : nullptr;
      }
      lineStart = pos;
    }
    if (lineStart < size) carry_.append(data + lineStart, size - lineStart);
  }

  decltype(auto) close() {
    if (!carry_.empty()) {
      std::string last = std::move(carry_);
      carry_.clear();
      emitLine(last);
    }
    return decoder_.finish();
  }

 private:
  void emitPiece(std::string_view piece) {
    if (carry_.empty()) {
      emitLine(piece);
      return;
    }
    carry_.append(piece);
    emitLine(carry_);
    carry_.clear();
  }

  // Counts a line; true for the torn last line that is left out.
  bool isDroppedLine() {
    ++linesSeen_;
    return dropTornLastLine_ && linesSeen_ == expectedLines_;
  }

  void emitLine(std::string_view line) {
    if (isDroppedLine()) return;
    if (!headerDone_) {
      headerDone_ = true;
      if (line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
      decoder_.header(splitHeader(line), expectedLines_ > 0 ? expectedLines_ - 1 : 0);
      return;
    }
    cells_.split(line);
    decoder_.row(cells_);
  }

  static std::vector<std::string> splitHeader(std::string_view line) {
    std::vector<std::string> names;
    const std::string text = toValidUtf8(line);
    size_t start = 0;
    while (true) {
      const size_t comma = text.find(',', start);
      if (comma == std::string::npos) {
        names.push_back(text.substr(start));
        break;
      }
      names.push_back(text.substr(start, comma - start));
      start = comma + 1;
    }
    return names;
  }

  Decoder& decoder_;
  size_t expectedLines_;
  bool dropTornLastLine_;
  bool crFree_;
  size_t linesSeen_ = 0;
  bool headerDone_ = false;
  bool crPending_ = false;
  std::string carry_;
  CsvCells cells_;
};

// Decodes a buffer held in memory. With `dropTornLastLine`, a last line that does not end in LF is ignored
// (a file cut short while it was being written).
template <CsvTableDecoder Decoder>
decltype(auto) decodeCsvBytes(std::span<const char> bytes, Decoder& decoder, bool dropTornLastLine = false) {
  CsvLineCount count;
  count.add(bytes);
  CsvLineReader<Decoder> reader(decoder, count.expectedLines(), dropTornLastLine && count.lastLineTorn(), !count.sawCr);
  reader.add(bytes);
  return reader.close();
}

// A buffer's lines cut for decoding apart: the header line with its line end, and the lines after it in
// consecutive pieces of whole lines (at least one piece, which may be empty). Views into the buffer.
struct CsvPieces {
  std::span<const char> header;
  std::vector<std::span<const char>> pieces;
};

// Cuts the lines after the header at the given offsets, each moved forward to the start of the next line, so
// that a cut never falls inside a line or between the CR and LF of one line end. Cuts that land at the end,
// or on or before an earlier one, are dropped.
CsvPieces cutCsvLines(std::span<const char> bytes, std::vector<std::size_t> offsets);
// At most `count` pieces of about equal size.
CsvPieces cutCsvLinesEvenly(std::span<const char> bytes, std::size_t count);

// Decodes the header and piece `index` as decodeCsvBytes decodes a buffer of just those bytes; only the
// last piece can lose a torn last line.
template <CsvTableDecoder Decoder>
decltype(auto) decodeCsvPiece(const CsvPieces& cut, std::size_t index, Decoder& decoder, bool dropTornLastLine = false) {
  CsvLineCount count;
  count.add(cut.header);
  count.add(cut.pieces.at(index));
  const bool last = index + 1 == cut.pieces.size();
  CsvLineReader<Decoder> reader(decoder, count.expectedLines(), dropTornLastLine && last && count.lastLineTorn(),
                                !count.sawCr);
  reader.add(cut.header);
  reader.add(cut.pieces[index]);
  return reader.close();
}

// Reads a file in chunks, calling `consume` for each; throws std::system_error when it cannot be opened or read.
void forEachFileChunk(const std::filesystem::path& file, const std::function<void(std::span<const char>)>& consume);

// Decodes a file: a first pass counts its lines so that every column is allocated once at its final size,
// a second pass decodes its chunks as they are read.
template <CsvTableDecoder Decoder>
decltype(auto) decodeCsvFile(const std::filesystem::path& file, Decoder& decoder, bool dropTornLastLine = false) {
  CsvLineCount count;
  forEachFileChunk(file, [&count](std::span<const char> chunk) { count.add(chunk); });
  CsvLineReader<Decoder> reader(decoder, count.expectedLines(), dropTornLastLine && count.lastLineTorn());
  forEachFileChunk(file, [&reader](std::span<const char> chunk) { reader.add(chunk); });
  return reader.close();
}

}  // namespace quorvane::session
