/*
 * Extracts the sample format, the audio byte range and, where present, the recording clock from a
 * WAV file's chunks. Both entry points, one for a file on disk and one for bytes already in
 * memory, hand readWavChunks a byte reader and the file's full length. It walks the chunks in file
 * order, keeps what it finds in fmt, data, bext and iXML, and builds the result only after the
 * walk, when wavClockFrom can weigh both metadata sources together. Input that is malformed,
 * unsupported or unreadable ends as an empty optional, not as an exception derived from
 * std::exception.
 */
#include "core/features/video_sync/data/wav_file_info.h"

#include <QRegularExpression>
#include <QString>
#include <functional>
#include <vector>

#include "core/platform/storage/random_access_file.h"

namespace quorvane::video_sync {

namespace {

using WavBytes = std::vector<std::uint8_t>;
// Up to `count` bytes at `offset`; fewer at the end of what can be read.
using WavByteReader = std::function<WavBytes(std::uint64_t offset, std::size_t count)>;

// Bounds the walk over a file made of countless tiny chunks; what was found up to the limit is
// still used.
constexpr int kMaxWavChunks = 4096;
// A larger iXML chunk is skipped whole, not cut, which limits how much a declared size can make
// the reader load.
constexpr std::uint64_t kMaxIxmlBytes = 0x100000;

// None of these little-endian helpers checks bounds, so callers must first make sure the buffer
// reaches the last byte read.
std::uint16_t wavLe16(const WavBytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }
std::uint32_t wavLe32(const WavBytes& b, std::size_t at) {
  // Each byte is widened to unsigned before its shift, since a plain byte becomes a signed int and
  // shifting it by 24 could reach the sign bit. Bytes 44 AC 00 00 (hex) give 44,100.
  return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) | (std::uint32_t{b[at + 2]} << 16) |
         (std::uint32_t{b[at + 3]} << 24);
}
std::uint64_t wavLe64(const WavBytes& b, std::size_t at) { return std::uint64_t{wavLe32(b, at)} | (std::uint64_t{wavLe32(b, at + 4)} << 32); }
std::string wavChunkId(const WavBytes& b, std::size_t at) { return std::string(b.begin() + at, b.begin() + at + 4); }

std::string wavLatin1(const WavBytes& b, std::size_t from, std::size_t to) {
  QString text;
  for (std::size_t i = from; i < to && i < b.size(); ++i) {
    // Zero bytes are dropped wherever they stand, so padding in a fixed-width field does not reach
    // the parsers.
    if (b[i] != 0) text.append(QChar(b[i]));
  }
  return text.toStdString();
}

struct WavDate {
  int year = 0;
  int month = 0;
  int day = 0;
};

// Any non-digit may separate the parts, and text after the day is ignored: "2024-05-17" and
// "2024/5/17 x" give the same date.
std::optional<WavDate> parseWavDate(const std::string& text) {
  static const QRegularExpression pattern(QStringLiteral(R"(^\s*(\d{4})\D(\d{1,2})\D(\d{1,2}))"));
  const auto match = pattern.match(QString::fromStdString(text).remove(QChar(0)));
  if (!match.hasMatch()) return std::nullopt;
  WavDate date{match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt()};
  // The pattern demands four digits, so this serves years written with leading zeros: "0024"
  // becomes 2024.
  if (date.year < 100) date.year += 2000;
  if (date.year < 1990 || date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31) return std::nullopt;
  return date;
}

std::optional<std::int64_t> parseWavTimeUs(const std::string& text) {
  static const QRegularExpression pattern(QStringLiteral(R"(^\s*(\d{1,2})\D(\d{1,2})\D(\d{1,2}))"));
  const auto match = pattern.match(QString::fromStdString(text).remove(QChar(0)));
  if (!match.hasMatch()) return std::nullopt;
  const int h = match.captured(1).toInt(), m = match.captured(2).toInt(), s = match.captured(3).toInt();
  if (h > 23 || m > 59 || s > 59) return std::nullopt;
  // The 60LL keeps the arithmetic in 64 bits, as a time of day in microseconds exceeds 32.
  // "13:05:09" is 47,109 s, giving 47,109,000,000.
  return ((h * 60LL + m) * 60 + s) * 1'000'000;
}

// Samples to microseconds in 128 bits: a day's worth of samples at a high rate times 10⁶ passes 64 bits only
// for hostile counts, and those must not wrap into a plausible time.
std::optional<std::int64_t> wavSamplesToUs(std::int64_t samples, std::int64_t rate) {
  if (rate <= 0) return std::nullopt;
  // The cast has to come before the multiplication. 158,760,000 samples at 44,100 Hz give
  // 3,600,000,000 µs, one hour; fractions are cut off.
  const __int128 micros = static_cast<__int128>(samples) * 1'000'000 / rate;
  if (micros > INT64_MAX || micros < INT64_MIN) return std::nullopt;
  return static_cast<std::int64_t>(micros);
}

struct WavBext {
  std::int64_t timeReference = 0;
  std::optional<WavDate> originationDate;
  std::optional<std::int64_t> originationTimeUs;
};

std::optional<WavBext> parseWavBext(const WavBytes& b) {
  // The time reference ends at byte 346, so a shorter chunk is rejected before any fixed offset is
  // read.
  if (b.size() < 346) return std::nullopt;
  WavBext bext;
  bext.originationDate = parseWavDate(wavLatin1(b, 320, 330));
  bext.originationTimeUs = parseWavTimeUs(wavLatin1(b, 330, 338));
  // The low half comes first. A value with the top bit set turns negative here, and wavClockFrom
  // then passes over it because it accepts only positive references.
  bext.timeReference = static_cast<std::int64_t>(std::uint64_t{wavLe32(b, 338)} + (std::uint64_t{wavLe32(b, 342)} << 32));
  return bext;
}

struct WavIxml {
  std::optional<std::int64_t> samplesSinceMidnight;
  // The rate that belongs to samplesSinceMidnight; it can differ from the fmt chunk's rate.
  std::optional<std::int64_t> sampleRate;
  std::optional<WavDate> originationDate;
};

std::optional<QString> wavIxmlText(const QString& xml, const char* element) {
  const QString name = QString::fromLatin1(element);
  // Finds the first such element at any depth, but only with a bare opening tag and no nested tags
  // inside. The lazy group leaves trailing whitespace out of the captured text.
  const QRegularExpression pattern(QStringLiteral("<%1>\\s*([^<]*?)\\s*</%1>").arg(name),
                                   QRegularExpression::CaseInsensitiveOption);
  const auto match = pattern.match(xml);
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(1);
}

std::optional<std::int64_t> wavIxmlInteger(const QString& xml, const char* element) {
  const auto text = wavIxmlText(xml, element);
  if (!text) return std::nullopt;
  bool ok = false;
  const qlonglong value = text->toLongLong(&ok, 10);
  // Empty text, stray characters and numbers beyond 64 bits all fail the conversion and count as
  // no value.
  if (!ok) return std::nullopt;
  return value;
}

// A 64-bit sample count written as two 32-bit halves; none unless each half is one (the low one below 2^32, the
// high one below 2^31 so the count stays a signed 64-bit number).
std::optional<std::int64_t> wavIxmlSampleCount(const QString& xml, const char* highElement, std::int64_t low) {
  // A high half that is absent or not a number counts as 0, leaving the low half as the whole
  // count.
  const std::int64_t high = wavIxmlInteger(xml, highElement).value_or(0);
  if (low < 0 || low > 0xFFFF'FFFFLL || high < 0 || high > 0x7FFF'FFFFLL) return std::nullopt;
  // A high half of 1 and a low half of 5 make 4,294,967,301.
  return (high << 32) | low;
}

WavIxml parseWavIxml(const QString& xml) {
  WavIxml ixml;
  // The first pair wins by the presence of its low element alone: if its halves are out of range
  // the count stays empty and the BWF pair is not tried.
  if (const auto lo = wavIxmlInteger(xml, "TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO")) {
    ixml.samplesSinceMidnight = wavIxmlSampleCount(xml, "TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI", *lo);
  } else if (const auto low = wavIxmlInteger(xml, "BWF_TIME_REFERENCE_LOW")) {
    ixml.samplesSinceMidnight = wavIxmlSampleCount(xml, "BWF_TIME_REFERENCE_HIGH", *low);
  }
  ixml.sampleRate = wavIxmlInteger(xml, "TIMESTAMP_SAMPLE_RATE");
  if (const auto date = wavIxmlText(xml, "BWF_ORIGINATION_DATE")) ixml.originationDate = parseWavDate(date->toStdString());
  return ixml;
}

// Tries the bext sample count, then the iXML one, then the bext origination time. The date is
// chosen separately, bext before iXML, so a clock may combine a time from one chunk with a date
// from the other. A sample-count clock may lack a date; an origination clock needs one.
std::optional<WavRecordingClock> wavClockFrom(const std::optional<WavBext>& bext, const std::optional<WavIxml>& ixml,
                                           std::uint32_t fmtRate) {
  std::optional<WavDate> date = bext ? bext->originationDate : std::nullopt;
  if (!date && ixml) date = ixml->originationDate;
  auto withDate = [&](WavRecordingClock clock) {
    if (date) {
      clock.year = date->year;
      clock.month = date->month;
      clock.day = date->day;
    }
    return clock;
  };
  // Zero is treated as not set and lets the next source have its turn. A positive count that
  // cannot be converted ends the search instead. At 48,000 Hz, 2,116,800,000 samples are 44,100 s,
  // or 12:15:00.
  if (bext && bext->timeReference > 0) {
    const auto us = wavSamplesToUs(bext->timeReference, fmtRate);
    if (!us) return std::nullopt;
    return withDate({"bext", *us, true});
  }
  if (ixml && ixml->samplesSinceMidnight && *ixml->samplesSinceMidnight > 0) {
    // A rate of zero or below written into the iXML is no rate at all; the fmt chunk's rate stands.
    const std::int64_t rate = ixml->sampleRate && *ixml->sampleRate > 0 ? *ixml->sampleRate : fmtRate;
    const auto us = wavSamplesToUs(*ixml->samplesSinceMidnight, rate);
    if (!us) return std::nullopt;
    return withDate({"ixml", *us, true});
  }
  if (date && bext && bext->originationTimeUs) return withDate({"bextOrigination", *bext->originationTimeUs, false});
  return std::nullopt;
}

std::optional<WavFileInfo> readWavChunks(std::uint64_t length, const WavByteReader& read) {
  // The smallest usable layout takes 44 bytes: 12 of RIFF header, 8 + 16 for fmt and 8 for the
  // data chunk's header.
  if (length < 44) return std::nullopt;
  const WavBytes riff = read(0, 12);
  if (riff.size() < 12) return std::nullopt;
  const std::string container = wavChunkId(riff, 0);
  if ((container != "RIFF" && container != "RF64" && container != "BW64") || wavChunkId(riff, 8) != "WAVE") return std::nullopt;
  const bool wide = container != "RIFF";

  std::optional<std::uint64_t> ds64DataSize;
  bool haveFmt = false, haveData = false;
  std::uint16_t formatTag = 0, channels = 0, blockAlign = 0, bits = 0;
  std::uint32_t rate = 0;
  std::uint64_t dataOffset = 0, dataSize = 0;
  std::optional<WavBext> bext;
  std::optional<WavIxml> ixml;

  std::uint64_t offset = 12;
  for (int chunk = 0; chunk < kMaxWavChunks; ++chunk) {
    // Comparing first keeps the unsigned subtraction from wrapping; a tail too short for a chunk
    // header ends the walk.
    if (offset > length || length - offset < 8) break;
    const WavBytes header = read(offset, 8);
    if (header.size() < 8) break;
    const std::string id = wavChunkId(header, 0);
    std::uint64_t size = wavLe32(header, 4);
    const std::uint64_t payload = offset + 8;
    if (id == "ds64" && wide) {
      const WavBytes b = read(payload, 28);
      // The 64-bit data size follows the 64-bit RIFF size. It helps only if ds64 comes before the
      // data chunk, which is resolved as soon as it is met.
      if (b.size() >= 16) ds64DataSize = wavLe64(b, 8);
    } else if (id == "fmt ") {
      const WavBytes b = read(payload, static_cast<std::size_t>(std::min<std::uint64_t>(size, 40)));
      if (b.size() < 16) return std::nullopt;
      formatTag = wavLe16(b, 0);
      channels = wavLe16(b, 2);
      rate = wavLe32(b, 4);
      blockAlign = wavLe16(b, 12);
      bits = wavLe16(b, 14);
      // 0xFFFE marks the extensible format, whose real tag is the first two bytes of the subformat
      // at offset 24. If the chunk is too short for that, the tag stays 0xFFFE and the file is
      // refused below.
      if (formatTag == 0xFFFE && b.size() >= 26) formatTag = wavLe16(b, 24);
      haveFmt = true;
    } else if (id == "data") {
      // All ones in the 32-bit field refers to the ds64 size. `size` itself is replaced because
      // the step to the next chunk also depends on it.
      if (size == 0xFFFFFFFFu && ds64DataSize) size = *ds64DataSize;
      const std::uint64_t remaining = payload <= length ? length - payload : 0;
      // A size of zero or one past the end means the audio runs to the end of the file: with
      // length 1,044 and payload at 44, it becomes 1,000. Chunks after it are then not looked for.
      if (size == 0 || size > remaining) size = remaining;
      dataOffset = payload;
      dataSize = size;
      haveData = true;
    } else if (id == "bext") {
      bext = parseWavBext(read(payload, static_cast<std::size_t>(std::min<std::uint64_t>(size, 602))));
    } else if (id == "iXML" && size <= kMaxIxmlBytes) {
      const WavBytes b = read(payload, static_cast<std::size_t>(size));
      ixml = parseWavIxml(QString::fromUtf8(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size())));
    }
    // Chunks are padded to even length: a chunk at 36 with 5 payload bytes is followed by one at
    // 50.
    const std::uint64_t next = payload + size + (size % 2);
    // Only 64-bit wraparound could make this true; stopping keeps the walk from going backwards.
    if (next <= offset) break;
    offset = next;
  }
  // The nonzero checks also protect the later divisions by blockAlign and rate.
  if (!haveFmt || !haveData || channels == 0 || rate == 0 || blockAlign == 0 || bits == 0) return std::nullopt;
  WavFileInfo info;
  if (formatTag == 1) {
    info.encoding = WavSampleEncoding::pcmInteger;
  } else if (formatTag == 3) {
    info.encoding = WavSampleEncoding::ieeeFloat;
  } else {
    return std::nullopt;
  }
  info.bitsPerSample = bits;
  info.channels = channels;
  info.sampleRate = rate;
  info.blockAlign = blockAlign;
  info.dataOffset = dataOffset;
  // Drops a partial last frame: 1,003 bytes in 4-byte frames leave 1,000.
  info.dataSize = dataSize - dataSize % blockAlign;
  info.clock = wavClockFrom(bext, ixml, rate);
  return info;
}

}  // namespace

// Parsing accepts any nonzero bit depth, so a 12-bit integer file yields a WavFileInfo but is
// refused here.
bool WavFileInfo::isDecodable() const {
  if (encoding == WavSampleEncoding::pcmInteger) {
    return bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32;
  }
  return bitsPerSample == 32 || bitsPerSample == 64;
}

std::int64_t WavFileInfo::durationUs() const {
  if (blockAlign == 0 || sampleRate == 0) return 0;
  const __int128 micros = static_cast<__int128>(dataSize / blockAlign) * 1'000'000 / sampleRate;
  // Caps at the largest value, where wavSamplesToUs would return none. 176,400 bytes in 4-byte
  // frames at 44,100 Hz last 1,000,000 µs.
  return micros > INT64_MAX ? INT64_MAX : static_cast<std::int64_t>(micros);
}

std::optional<WavFileInfo> readWavFileInfo(const std::filesystem::path& path) {
  try {
    const auto file = PosixFile::openForReading(path);
    const std::uint64_t length = file->length();
    return readWavChunks(length, [&](std::uint64_t offset, std::size_t count) { return file->readBytes(offset, count); });
  } catch (const std::exception&) {
    // A file that cannot be opened or read looks the same to the caller as one that is not a WAV.
    return std::nullopt;
  }
}

// Sizes are judged against fileSize, so the head need not contain the audio, only the fmt chunk
// and the data chunk's header. Metadata stored after the audio and outside the head is not found,
// so the clock may be absent here yet present through readWavFileInfo.
std::optional<WavFileInfo> parseWavHead(std::span<const std::uint8_t> head, std::uint64_t fileSize) {
  try {
    return readWavChunks(fileSize, [&](std::uint64_t offset, std::size_t count) {
      // Past the head the reader returns nothing, which ends the walk at the next chunk header;
      // the test also keeps the subtraction below from wrapping.
      if (offset >= head.size()) return WavBytes{};
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, head.size() - offset));
      return WavBytes(head.begin() + static_cast<std::ptrdiff_t>(offset), head.begin() + static_cast<std::ptrdiff_t>(offset + n));
    });
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace quorvane::video_sync
