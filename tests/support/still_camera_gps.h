#pragma once

// Gives an MP4 clip the ffmpeg command line made a GoPro-style GPS track (a "gpmd" track of GPMF samples) of a
// camera that stood still: one sample a second, each of ten GPS5 fixes with a 3D lock at one place. The clip
// still plays as before; the track only adds a data stream.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/platform/time/date_time.h"
#include "tests/support/mp4_boxes.h"

namespace quorvane::testing {

// The GPMF sample of second `second` of fixes at (latitude, longitude), its GPSU the UTC time of that second.
inline std::string stillGps5Sample(double latitude, double longitude, const DateTime& utc) {
  const auto fixed = [](double v) { return mp4::be32(static_cast<std::uint32_t>(static_cast<std::int32_t>(std::llround(v)))); };
  std::string fixes;
  for (int i = 0; i < 10; ++i) fixes += fixed(latitude * 1e7) + fixed(longitude * 1e7) + fixed(100'000) + fixed(0) + fixed(0);
  const std::string scale =
      mp4::be32(10'000'000) + mp4::be32(10'000'000) + mp4::be32(1000) + mp4::be32(1000) + mp4::be32(100);
  // GPSU reads "yymmddhhmmss.sss".
  const std::string iso = utc.toIso8601String();  // yyyy-mm-ddThh:mm:ss...
  const std::string gpsu = iso.substr(2, 2) + iso.substr(5, 2) + iso.substr(8, 2) + iso.substr(11, 2) +
                           iso.substr(14, 2) + iso.substr(17, 2) + ".000";
  std::string stream = mp4::klv("SCAL", 'l', 4, 5, scale);
  stream += mp4::klv("GPSU", 'U', static_cast<std::uint8_t>(gpsu.size()), 1, gpsu);
  stream += mp4::klv("GPSF", 'L', 4, 1, mp4::be32(3));
  stream += mp4::klv("GPS5", 'l', 20, 10, fixes);
  return mp4::nested("DEVC", mp4::nested("STRM", stream));
}

// Adds `seconds` samples of the still camera at (latitude, longitude) from `utcStart` to `file`, in place.
inline void addStillCameraGps(const std::filesystem::path& file, double latitude, double longitude, int seconds,
                              const DateTime& utcStart) {
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const auto moov = mp4::findBox(bytes, {{"moov"}});
  if (moov.at + moov.size != bytes.size()) throw std::invalid_argument("the movie box is not the file's last box");
  // The samples go into a media box of their own before the movie box, which then ends the file as before.
  std::string media;
  mp4::GpmdTrackTables tables{.timescale = 1000, .sampleDuration = 1000};
  const std::size_t mediaStart = moov.at + 8;
  for (int second = 0; second < seconds; ++second) {
    const std::string sample = stillGps5Sample(latitude, longitude, utcStart.plusMicroseconds(second * 1'000'000LL));
    tables.chunkOffsets.push_back(mediaStart + media.size());
    tables.sizes.push_back(static_cast<std::uint32_t>(sample.size()));
    media += sample;
  }
  const std::string children = bytes.substr(moov.at + 8, moov.size - 8) + mp4::gpmdTrak(tables);
  const std::string out = bytes.substr(0, moov.at) + mp4::box("mdat", media) + mp4::box("moov", children);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << out;
}

}  // namespace quorvane::testing
