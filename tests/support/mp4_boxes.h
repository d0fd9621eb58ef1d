#pragma once

// Writes small MP4 box trees and GPMF payloads by hand for the readers' tests, benchmarks and fuzz seeds.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::testing::mp4 {

inline std::string be16(std::uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
inline std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
inline std::string be64(std::uint64_t v) { return be32(static_cast<std::uint32_t>(v >> 32)) + be32(static_cast<std::uint32_t>(v)); }

// A box with a 32-bit size.
inline std::string box(std::string_view type, std::string_view payload) {
  return be32(static_cast<std::uint32_t>(payload.size() + 8)) + std::string(type) + std::string(payload);
}
// A box with a 64-bit size (size32 = 1).
inline std::string largeBox(std::string_view type, std::string_view payload) {
  return be32(1) + std::string(type) + be64(payload.size() + 16) + std::string(payload);
}
// A full box: version, 24 bits of flags, then the body.
inline std::string fullBox(std::string_view type, std::uint8_t version, std::string_view body) {
  return box(type, std::string(1, static_cast<char>(version)) + std::string(3, '\0') + std::string(body));
}

// A movie header: creation (seconds since 1904), timescale, duration.
inline std::string mvhd(std::uint64_t creation, std::uint32_t timescale, std::uint64_t duration, std::uint8_t version = 0) {
  std::string body;
  if (version == 1) {
    body = be64(creation) + be64(creation) + be32(timescale) + be64(duration);
  } else {
    body = be32(static_cast<std::uint32_t>(creation)) + be32(static_cast<std::uint32_t>(creation)) + be32(timescale) +
           be32(static_cast<std::uint32_t>(duration));
  }
  return fullBox("mvhd", version, body + std::string(80, '\0'));
}

// A track header of a width × height frame whose matrix starts with (a, b).
inline std::string tkhd(std::uint32_t width, std::uint32_t height, std::int32_t a = 65536, std::int32_t b = 0,
                        std::uint8_t version = 0) {
  const std::size_t before = version == 1 ? 32 : 20;  // times, track id, reserved, duration
  std::string body(before + 16, '\0');                // then reserved, layer, group, volume, reserved
  body += be32(static_cast<std::uint32_t>(a)) + be32(static_cast<std::uint32_t>(b)) + std::string(28, '\0');
  body += be32(width << 16) + be32(height << 16);
  return fullBox("tkhd", version, body);
}

inline std::string trak(std::string_view children) { return box("trak", children); }

// Seconds since 1904-01-01 of a Unix time in seconds.
constexpr std::uint64_t mp4Seconds(std::int64_t unixSeconds) { return static_cast<std::uint64_t>(unixSeconds + 2'082'844'800); }

// One GPMF record; the data is padded to four bytes.
inline std::string klv(std::string_view key, char type, std::uint8_t size, std::uint16_t repeat, std::string data) {
  data.resize(std::size_t{size} * repeat, '\0');
  std::string out = std::string(key) + std::string(1, type) + std::string(1, static_cast<char>(size)) + be16(repeat) + data;
  out.resize((out.size() + 3) / 4 * 4, '\0');
  return out;
}
inline std::string nested(std::string_view key, std::string_view children) {
  std::string out = std::string(key) + std::string(1, '\0') + std::string(1, '\x01') +
                    be16(static_cast<std::uint16_t>(children.size())) + std::string(children);
  return out;
}
// A device payload with one GPS stream: its GPSU text and GPSF fix (none when negative).
inline std::string gpsPayload(std::string_view gpsu, int fix) {
  std::string stream = klv("GPSU", 'U', static_cast<std::uint8_t>(gpsu.size()), 1, std::string(gpsu));
  if (fix >= 0) stream += klv("GPSF", 'L', 4, 1, be32(static_cast<std::uint32_t>(fix)));
  return nested("DEVC", nested("STRM", stream));
}

// The sample tables of a gpmd track whose samples lie at the given offsets, one sample per chunk.
struct GpmdTrackTables {
  std::uint32_t timescale = 1000;
  std::uint8_t mdhdVersion = 0;
  std::vector<std::uint32_t> sizes{};
  std::vector<std::uint64_t> chunkOffsets{};
  std::uint32_t sampleDuration = 1001;
  bool co64 = false;
  bool gpmdSecond = false;  // put a "tmcd" entry before the "gpmd" one
};

inline std::string gpmdTrak(const GpmdTrackTables& t) {
  const std::string mdhdBody = t.mdhdVersion == 1 ? be64(0) + be64(0) + be32(t.timescale) + be64(0) + be32(0)
                                                  : be32(0) + be32(0) + be32(t.timescale) + be32(0) + be32(0);
  std::string entries = t.gpmdSecond ? box("tmcd", std::string(8, '\0')) : "";
  entries += box("gpmd", std::string(8, '\0'));
  const std::string stsd = fullBox("stsd", 0, be32(t.gpmdSecond ? 2 : 1) + entries);
  const std::string stts = fullBox("stts", 0, be32(1) + be32(static_cast<std::uint32_t>(t.sizes.size())) + be32(t.sampleDuration));
  std::string sizes;
  for (auto s : t.sizes) sizes += be32(s);
  const std::string stsz = fullBox("stsz", 0, be32(0) + be32(static_cast<std::uint32_t>(t.sizes.size())) + sizes);
  std::string offsets;
  for (auto o : t.chunkOffsets) offsets += t.co64 ? be64(o) : be32(static_cast<std::uint32_t>(o));
  const std::string stco = fullBox(t.co64 ? "co64" : "stco", 0, be32(static_cast<std::uint32_t>(t.chunkOffsets.size())) + offsets);
  const std::string stsc = fullBox("stsc", 0, be32(1) + be32(1) + be32(1) + be32(1));
  const std::string stbl = box("stbl", stsd + stts + stsz + stco + stsc);
  return trak(box("mdia", fullBox("mdhd", t.mdhdVersion, mdhdBody) + box("minf", stbl)));
}

// A whole GoPro-like file: ftyp, an mdat holding the payloads, then the moov with a video track and the
// gpmd track pointing into the mdat.
inline std::string goProFile(const std::vector<std::string>& payloads, std::uint32_t timescale = 1000,
                             std::uint32_t sampleDuration = 1001, bool co64 = false) {
  const std::string ftyp = box("ftyp", "mp41" + be32(0));
  std::string data;
  GpmdTrackTables tables{.timescale = timescale, .sampleDuration = sampleDuration, .co64 = co64};
  const std::size_t mdatStart = ftyp.size() + 8;
  for (const auto& p : payloads) {
    tables.chunkOffsets.push_back(mdatStart + data.size());
    tables.sizes.push_back(static_cast<std::uint32_t>(p.size()));
    data += p;
  }
  const std::string moov = box("moov", mvhd(mp4Seconds(1'700'000'000), 1000, 60'000) + trak(tkhd(1920, 1080)) + gpmdTrak(tables));
  return ftyp + box("mdat", data) + moov;
}

// One step of a path into a file's box tree: the `index`-th box of that type among its siblings (0 the first).
struct BoxStep {
  std::string type;
  int index = 0;
};

// The whole box (header included) at `path`, from the top level down, and the offsets of every box holding it;
// throws std::invalid_argument when the path is not there. 32-bit sizes only, as ffmpeg writes small files.
struct FoundBox {
  std::vector<std::size_t> holders;
  std::size_t at = 0;
  std::size_t size = 0;
};
inline FoundBox findBox(const std::string& file, const std::vector<BoxStep>& path) {
  FoundBox found;
  std::size_t start = 0, end = file.size();
  for (std::size_t step = 0; step < path.size(); ++step) {
    int seen = 0;
    std::size_t pos = start;
    bool matched = false;
    while (pos + 8 <= end) {
      const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(file[pos + i])); };
      const std::size_t size = (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
      if (size < 8 || size > end - pos) break;
      if (file.compare(pos + 4, 4, path[step].type) == 0 && seen++ == path[step].index) {
        if (step + 1 < path.size()) found.holders.push_back(pos);
        found.at = pos;
        found.size = size;
        start = pos + 8;
        end = pos + size;
        matched = true;
        break;
      }
      pos += size;
    }
    if (!matched) throw std::invalid_argument("no box " + path[step].type + " on the path");
  }
  return found;
}

// The file with the box at `path` replaced by `replacement` (a whole box, or nothing to remove it), every box
// holding it resized. Offsets into the media are left as they are, so the movie box must lie after the media
// (ffmpeg's order unless asked for a fast start).
inline std::string withBoxReplaced(std::string file, const std::vector<BoxStep>& path, std::string_view replacement) {
  const FoundBox found = findBox(file, path);
  const auto delta = static_cast<std::int64_t>(replacement.size()) - static_cast<std::int64_t>(found.size);
  for (const std::size_t holder : found.holders) {
    std::uint32_t size = 0;
    for (int i = 0; i < 4; ++i) size = (size << 8) | static_cast<unsigned char>(file[holder + i]);
    file.replace(holder, 4, be32(static_cast<std::uint32_t>(static_cast<std::int64_t>(size) + delta)));
  }
  file.replace(found.at, found.size, replacement);
  return file;
}

// An edit list ("elst", version 0) of the given entries: segment duration in the movie's timescale, media
// time in the track's (-1 for an empty edit), at rate 1.
struct EditListEntry {
  std::uint32_t segmentDuration;
  std::int32_t mediaTime;
};
inline std::string elst(const std::vector<EditListEntry>& edits, std::uint32_t claimed) {
  std::string body = be32(claimed);
  for (const EditListEntry& edit : edits) body += be32(edit.segmentDuration) + be32(static_cast<std::uint32_t>(edit.mediaTime)) + be32(0x10000);
  return fullBox("elst", 0, body);
}
inline std::string elst(const std::vector<EditListEntry>& edits) { return elst(edits, static_cast<std::uint32_t>(edits.size())); }

}  // namespace quorvane::testing::mp4
