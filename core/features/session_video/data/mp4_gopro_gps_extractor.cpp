#include "core/features/session_video/data/mp4_gopro_gps_extractor.h"

#include <algorithm>

#include "core/features/session_video/data/gpmf_reader.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::session_video {

namespace {

const AppLogger& goProGpsLog() { return AppLog::of("gopro_gps"); }

// (timescale × 10⁶) would overflow 64 bits for large decode times: the product is formed in 128 bits and an
// answer outside int64 is none.
std::optional<std::int64_t> microsecondsOf(std::uint64_t units, std::uint32_t timescale) {
  if (timescale == 0) return std::nullopt;
  const unsigned __int128 micros = static_cast<unsigned __int128>(units) * 1'000'000u / timescale;
  if (micros > static_cast<unsigned __int128>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(micros);
}

}  // namespace

bool Mp4GoProGpsExtractor::hasEmbeddedGps(const std::filesystem::path& path) const {
  try {
    const auto file = PosixFile::openForReading(path);
    return hasEmbeddedGps(*file);
  } catch (const std::exception& error) {
    goProGpsLog().debug("Embedded GoPro GPS probe failed; treating the clip as GPS-less", {{"error", error.what()}});
    return false;
  }
}

bool Mp4GoProGpsExtractor::hasEmbeddedGps(const RandomAccessFile& file) const {
  try {
    const auto moov = readTopLevelMp4Atom(file, file.length(), kMoovLimit, [](std::uint64_t payload) {
      goProGpsLog().warning("Embedded GoPro GPS extraction skipped an oversized MP4 index",
                    {{"moovBytes", static_cast<std::int64_t>(payload)}});
    });
    if (!moov) return false;
    for (const auto& trak : moov->children()) {
      if (trak.type() != "trak") continue;
      const Mp4Atom* stbl = mp4SampleTableOf(trak);
      if (stbl != nullptr && isGpmdSampleDescription(stbl->child("stsd"))) return true;
    }
    return false;
  } catch (const std::exception& error) {
    goProGpsLog().debug("Embedded GoPro GPS probe failed; treating the clip as GPS-less", {{"error", error.what()}});
    return false;
  }
}

std::optional<DateTime> Mp4GoProGpsExtractor::firstFixUtcAtStart(const std::filesystem::path& path,
                                                                 const Mp4BufferedAtom* moov) const {
  try {
    const auto file = PosixFile::openForReading(path);
    return firstFixUtcAtStart(*file, moov);
  } catch (const std::exception&) {
    goProGpsLog().trace("Could not read a GoPro GPS time; the header stays unconverted",
                {{"error", db::errorTypeName(std::current_exception())}});
    return std::nullopt;
  }
}

std::optional<DateTime> Mp4GoProGpsExtractor::firstFixUtcAtStart(const RandomAccessFile& file,
                                                                 const Mp4BufferedAtom* moov) const {
  try {
    const std::uint64_t length = file.length();
    std::optional<Mp4BufferedAtom> read;
    if (moov == nullptr) {
      read = readTopLevelMp4Atom(file, length, kMoovLimit);
      if (!read) return std::nullopt;
      moov = &*read;
    }
    const auto track = findGpmdTrack(*moov);
    if (!track) return std::nullopt;
    const auto samples = track->samples();
    std::vector<std::int64_t> estimates;
    for (std::size_t i = 0; i < samples.size() && i < kSamplesSearched && estimates.size() < kEstimatesKept; ++i) {
      const auto& sample = samples[i];
      if (sample.size < 1 || sample.size > kMaxSampleBytes || sample.offset > length ||
          sample.size > length - sample.offset) {
        continue;
      }
      const auto bytes = file.readBytes(sample.offset, sample.size);
      const auto locked = GpmfReader(bytes).fixedUtcIn(0, bytes.size());
      if (!locked) continue;
      const auto decodeMicros = microsecondsOf(sample.decodeTime, track->timescale);
      if (!decodeMicros) continue;
      estimates.push_back(locked->microsecondsSinceEpoch() - *decodeMicros);
    }
    if (estimates.empty()) return std::nullopt;
    std::sort(estimates.begin(), estimates.end());
    goProGpsLog().trace("Read the GPS time at the start of the file",
                {{"lockedPayloads", static_cast<std::int64_t>(estimates.size())},
                 {"spreadMs", (estimates.back() - estimates.front()) / 1000}});
    return DateTime::fromEpochMicroseconds(estimates[estimates.size() / 2], true);
  } catch (const std::exception&) {
    goProGpsLog().trace("Could not read a GoPro GPS time; the header stays unconverted",
                {{"error", db::errorTypeName(std::current_exception())}});
    return std::nullopt;
  }
}

}  // namespace quorvane::session_video
