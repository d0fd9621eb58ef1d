/*
 * Reads the GPS fixes embedded in a GoPro MP4 and places them on the clip's own timeline.
 * extractGoProGps finds the moov atom and its gpmd track, then hands the payloads one by one to
 * parseGpmfGpsPayload with their start and duration in milliseconds. The parser walks the nested
 * entries, decodes GPS5 and GPS9 records into separate lists and returns just one of them. The
 * collected fixes are sorted by time at the end, and failures that arrive as standard exceptions
 * become a log record and an empty list.
 */
#include "core/features/video_sync/data/gopro_gps_extractor.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/features/session_video/data/gpmd_track.h"
#include "core/features/session_video/data/gpmf_reader.h"
#include "core/features/session_video/data/mp4_gopro_gps_extractor.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::video_sync {

namespace {

using session_video::GpmfKlv;
using session_video::GpmfReader;

constexpr int kGpmfGpsMaxDepth = 32;
constexpr std::int64_t kGpmfMaxPayloadBytes = 16 * 1024 * 1024;
const DateTime kGps9Epoch = DateTime::utc(2000, 1, 1);

const AppLogger& goProGpsExtractLog() { return AppLog::of("gopro_gps"); }

std::int64_t gpmfRoundHalfAway(double value) { return static_cast<std::int64_t>(std::llround(value)); }

// The exact point 0, 0 is refused along with non-finite and out-of-range values, so a record
// holding only zeros does not become a fix.
bool gpmfPositionUsable(double latitude, double longitude) {
  return std::isfinite(latitude) && std::isfinite(longitude) && std::abs(latitude) <= 90 && std::abs(longitude) <= 180 &&
         !(latitude == 0 && longitude == 0);
}

// A missing or zero scale leaves the raw number, which avoids a division by zero. With a scale of
// 10,000,000, raw 473,977,000 becomes 47.3977.
double gpmfScaled(double raw, const std::vector<double>& scales, std::size_t field) {
  if (field < scales.size() && scales[field] != 0) return raw / scales[field];
  return raw;
}

// Parses one payload and is meant for a single run, since run moves the collected lists out.
class GpmfGpsPayloadParser {
 public:
  GpmfGpsPayloadParser(std::span<const std::uint8_t> bytes, double startMs, double durationMs)
      : reader_(bytes), bytes_(bytes), startMs_(startMs), durationMs_(durationMs) {}

  GpmfGpsPayload run() {
    // Ranges still to walk, each with its depth and whether it is a stream to parse; an explicit stack keeps a
    // hostile nesting from reaching the call stack.
    struct Work {
      std::size_t start, end;
      int depth;
      bool stream;
    };
    // The payload itself is walked as a plain container; only STRM entries found inside a
    // container are parsed as streams.
    std::vector<Work> pending{{0, bytes_.size(), 0, false}};
    while (!pending.empty()) {
      const Work work = pending.back();
      pending.pop_back();
      if (work.depth > kGpmfGpsMaxDepth) continue;
      const auto entries = reader_.entries(work.start, work.end);
      std::vector<Work> inner;
      if (work.stream) {
        // Containers nested in a stream are queued as plain ones, so a STRM inside them is still
        // found one level further down.
        parseStream(entries, [&](const GpmfKlv& e) { inner.push_back({e.start, e.end, work.depth + 1, false}); });
      } else {
        for (const auto& e : entries) {
          if (e.type == 0) inner.push_back({e.start, e.end, work.depth + 1, e.key == "STRM"});
        }
      }
      // Walked in their order of appearance.
      pending.insert(pending.end(), inner.rbegin(), inner.rend());
    }
    GpmfGpsPayload payload;
    // The choice is made for the whole payload: one usable GPS9 record is enough to discard the
    // GPS5 fixes.
    payload.samples = gps9_.empty() ? std::move(gps5_) : std::move(gps9_);
    payload.unlockedGpsuStreams = unlocked_;
    return payload;
  }

 private:
  template <typename Nested>
  void parseStream(const std::vector<GpmfKlv>& entries, Nested&& nested) {
    // Fix and time are gathered in a pass of their own, because the lock test below needs both,
    // whatever their order in the stream.
    std::optional<int> fix;
    std::optional<DateTime> utc;
    for (const auto& e : entries) {
      if (e.key == "GPSF") {
        const auto numbers = reader_.decodeFlatNumbers(e);
        if (!numbers.empty() && std::isfinite(numbers[0])) fix = static_cast<int>(gpmfRoundHalfAway(numbers[0]));
      } else if (e.key == "GPSU") {
        utc = GpmfReader::gpsu(session_video::asciiDecode(bytes_.subspan(e.start, e.end - e.start)));
      }
    }
    // A time without at least a 2D fix, or with no fix entry at all, is dropped and counted. The
    // positions are still parsed, only without UTC.
    if (fix.value_or(0) < 2 && utc) {
      utc.reset();
      ++unlocked_;
    }
    // This second pass depends on order: scales, types and precision apply to the GPS entries that
    // follow them in the stream.
    std::vector<double> scales;
    std::string type;
    std::optional<double> precision;
    for (const auto& e : entries) {
      if (e.key == "SCAL") {
        scales = reader_.decodeFlatNumbers(e);
      } else if (e.key == "TYPE") {
        type = session_video::asciiDecode(bytes_.subspan(e.start, e.end - e.start));
      } else if (e.key == "GPSP") {
        const auto numbers = reader_.decodeFlatNumbers(e);
        // Values above 50 are taken as hundredths: 250 becomes 2.5, while 3 stays 3.
        if (!numbers.empty()) precision = numbers[0] > 50 ? numbers[0] / 100 : numbers[0];
      } else if (e.key == "GPS5") {
        parseGps5(e, precision, fix, utc, scales);
      } else if (e.key == "GPS9") {
        parseGps9(e, precision, scales, type);
      }
      if (e.type == 0) nested(e);
    }
  }

  // Spreads the records evenly and puts each in the middle of its slot. Ten records in a payload
  // from 1,000 ms lasting 1,000 ms fall at 1,050, 1,150 and so on up to 1,950.
  double recordTimeMs(std::size_t i, std::size_t repeat) const {
    return startMs_ + (static_cast<double>(i) + 0.5) * durationMs_ / static_cast<double>(repeat);
  }

  void parseGps5(const GpmfKlv& e, std::optional<double> precision, std::optional<int> fix,
                 const std::optional<DateTime>& utc, const std::vector<double>& scales) {
    const std::size_t size = GpmfReader::elementSize(e.type);
    // Records too narrow for five fields are skipped as a whole, so the reads below stay within a
    // record.
    if (size == 0 || e.size < 5 * size) return;
    for (std::size_t i = 0; i < e.repeat; ++i) {
      double fields[5];
      for (std::size_t j = 0; j < 5; ++j) {
        fields[j] = gpmfScaled(reader_.readNumber(e.type, e.start + std::size_t{e.size} * i + size * j), scales, j);
      }
      if (!gpmfPositionUsable(fields[0], fields[1])) continue;
      GoProGpsSample sample{recordTimeMs(i, e.repeat), fields[0], fields[1], fields[3]};
      if (utc) {
        // The stream's time counts as the start of the payload, so a record 50 ms into it gets
        // that time plus 50 ms.
        sample.utc = utc->plusMicroseconds(gpmfRoundHalfAway((sample.timeMs - startMs_) * 1000));
        sample.utcSource = GoProGpsUtcSource::payload;
      }
      sample.fixStatus = fix;
      sample.dilutionOfPrecision = precision;
      gps5_.push_back(sample);
    }
  }

  void parseGps9(const GpmfKlv& e, std::optional<double> precision, const std::vector<double>& scales,
                 const std::string& type) {
    // Nine fields are needed, one type letter each; the fix status is the ninth.
    if (type.size() <= 8) return;
    for (std::size_t i = 0; i < e.repeat; ++i) {
      const std::size_t recordStart = e.start + std::size_t{e.size} * i;
      const std::size_t recordEnd = recordStart + e.size;
      std::vector<double> values;
      std::size_t at = recordStart;
      for (const char c : type) {
        const std::size_t size = GpmfReader::elementSize(static_cast<std::uint8_t>(c));
        // An unknown letter or a field that would pass the record's end stops decoding. The record
        // then survives only if nine fields were already read.
        if (size == 0 || at + size > recordEnd) break;
        // The count of values read so far is also the field's index, which keeps scales and fields
        // in step.
        values.push_back(gpmfScaled(reader_.readNumber(static_cast<std::uint8_t>(c), at), scales, values.size()));
        at += size;
      }
      if (values.size() < 9 || !gpmfPositionUsable(values[0], values[1])) continue;
      // A day, second or fix that is no finite number, or a date outside any camera's life, drops this record.
      const double days = values[5], seconds = values[6], fixValue = values[8];
      if (!std::isfinite(days) || !std::isfinite(seconds) || !std::isfinite(fixValue) || std::abs(days) > 1e6 ||
          std::abs(seconds) > 1e9 || std::abs(fixValue) > 1e9) {
        continue;
      }
      GoProGpsSample sample{recordTimeMs(i, e.repeat), values[0], values[1], values[3]};
      // Days and seconds are added as whole microseconds. The limits checked above keep this in 64
      // bits: 1,000,000 days are 8.64e16 microseconds.
      sample.utc = kGps9Epoch.plusMicroseconds(gpmfRoundHalfAway(days) * 86'400'000'000LL +
                                                  gpmfRoundHalfAway(seconds * 1'000'000));
      sample.utcSource = GoProGpsUtcSource::perFix;
      // The record's own precision wins; the stream's GPSP value stands in when it is not finite.
      sample.dilutionOfPrecision = std::isfinite(values[7]) ? std::optional<double>(values[7]) : precision;
      sample.fixStatus = static_cast<int>(gpmfRoundHalfAway(fixValue));
      gps9_.push_back(sample);
    }
  }

  GpmfReader reader_;
  std::span<const std::uint8_t> bytes_;
  double startMs_;
  double durationMs_;
  std::vector<GoProGpsSample> gps5_;
  std::vector<GoProGpsSample> gps9_;
  int unlocked_ = 0;
};

}  // namespace

const char* goProGpsUtcSourceName(GoProGpsUtcSource source) {
  return source == GoProGpsUtcSource::payload ? "payload" : "perFix";
}

// The answer follows list order, so a list with mixed sources is named after its first sample that
// has one.
std::string goProGpsUtcSourceOf(const std::vector<GoProGpsSample>& samples) {
  for (const auto& s : samples) {
    if (s.utcSource) return goProGpsUtcSourceName(*s.utcSource);
  }
  return "none";
}

GpmfGpsPayload parseGpmfGpsPayload(std::span<const std::uint8_t> payload, double startMs, double durationMs) {
  return GpmfGpsPayloadParser(payload, startMs, durationMs).run();
}

std::vector<GoProGpsSample> extractGoProGps(const std::filesystem::path& path) {
  // Samples are returned only when the whole file was processed; an exception halfway gives an
  // empty list, not a partial one.
  try {
    const auto file = PosixFile::openForReading(path);
    const std::uint64_t length = file->length();
    const auto moov = session_video::readTopLevelMp4Atom(*file, length, session_video::Mp4GoProGpsExtractor::kMoovLimit,
                                                         [](std::uint64_t payload) {
                                                           goProGpsExtractLog().warning(
                                                               "Embedded GoPro GPS extraction skipped an oversized MP4 index",
                                                               {{"moovBytes", static_cast<std::int64_t>(payload)}});
                                                         });
    if (!moov) {
      goProGpsExtractLog().debug("GoPro GPS unavailable: MP4 has no moov atom");
      return {};
    }
    const auto track = session_video::findGpmdTrack(*moov);
    if (!track) {
      goProGpsExtractLog().debug("GoPro GPS unavailable: MP4 has no gpmd track");
      return {};
    }
    std::vector<GoProGpsSample> samples;
    std::int64_t unlocked = 0;
    for (const auto& payload : track->samples()) {
      // Sizes and offsets come from the file's index, so they are checked before a buffer is read
      // for them. Payloads that are empty, larger than 16 MiB or start past the end are skipped
      // without ending the extraction.
      if (payload.size < 1 || payload.size > kGpmfMaxPayloadBytes || payload.offset >= length) continue;
      const auto bytes = file->readBytes(payload.offset, payload.size);
      // Track ticks become milliseconds: 90,000 ticks at a timescale of 30,000 are 3,000 ms.
      const double startMs = static_cast<double>(payload.decodeTime) * 1000.0 / track->timescale;
      const double durationMs = static_cast<double>(payload.duration) * 1000.0 / track->timescale;
      auto parsed = parseGpmfGpsPayload(bytes, startMs, durationMs);
      samples.insert(samples.end(), parsed.samples.begin(), parsed.samples.end());
      unlocked += parsed.unlockedGpsuStreams;
    }
    // Stable, so fixes with equal times keep their order in the file.
    std::stable_sort(samples.begin(), samples.end(), [](const auto& a, const auto& b) { return a.timeMs < b.timeMs; });
    const auto withUtc = std::count_if(samples.begin(), samples.end(), [](const auto& s) { return s.utc.has_value(); });
    goProGpsExtractLog().info("Extracted embedded GoPro GPS", {{"sampleCount", static_cast<std::int64_t>(samples.size())},
                                                {"utcSampleCount", static_cast<std::int64_t>(withUtc)},
                                                {"utcSource", goProGpsUtcSourceOf(samples)},
                                                {"unlockedGpsuStreams", unlocked}});
    return samples;
  } catch (const std::exception& error) {
    goProGpsExtractLog().warning("Embedded GoPro GPS extraction failed", {{"error", std::string(error.what())}});
    return {};
  }
}

}  // namespace quorvane::video_sync
