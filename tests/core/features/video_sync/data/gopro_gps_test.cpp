/*
 * Builds GoPro telemetry byte by byte, parses it back, and then matches synthetic camera loops
 * against a session track. The stream helpers produce STRM blocks that the tests wrap in DEVC,
 * pass straight to the parser or put into an MP4 on disk. The detector tests skip files altogether
 * by handing the detector a loader that returns ready samples. Log records are part of the
 * expected outcome, since they tell apart failures that all return an empty or unmatched result.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>

#include "core/features/gps/domain/geodesy.h"
#include "core/features/video_sync/data/gopro_gps_extractor.h"
#include "core/features/video_sync/data/gopro_gps_sync_detector.h"
#include "tests/support/gopro_gps_loop.h"
#include "tests/support/main_loop.h"
#include "tests/support/mp4_boxes.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::video_sync {
namespace {

namespace mp4 = testing::mp4;

// Copies the bit pattern instead of converting the value, so a NaN also reaches the payload
// unchanged.
std::string beF32(float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, 4);
  return mp4::be32(bits);
}
// Rounds before narrowing, so that a product just below a whole number does not lose one unit.
// Negative values go out in two's complement: -0.1 degrees becomes -1,000,000, written as FF F0 BD
// C0.
std::string beI32(double v) { return mp4::be32(static_cast<std::uint32_t>(static_cast<std::int32_t>(std::llround(v)))); }

// A GPS5 stream of fixes (lat, lon) in degrees at 10^7 scale, 2D speed in m/s at scale 1000.
std::string gps5Stream(const std::vector<std::pair<double, double>>& fixes, const std::string& gpsu, int fix,
                       std::optional<int> gpsp = std::nullopt, bool singleScale = false) {
  std::string data;
  // Five 32-bit values make the 20-byte record announced in the GPS5 header below. With the full
  // scales, 100,000 reads as 100 and the speed of 12,000 as 12 m/s.
  for (const auto& [lat, lon] : fixes) data += beI32(lat * 1e7) + beI32(lon * 1e7) + beI32(100'000) + beI32(12'000) + beI32(0);
  std::string scal = singleScale ? mp4::be32(10'000'000) : mp4::be32(10'000'000) + mp4::be32(10'000'000) + mp4::be32(1000) +
                                                               mp4::be32(1000) + mp4::be32(100);
  std::string stream = mp4::klv("SCAL", 'l', 4, std::uint16_t(scal.size() / 4), scal);
  // An empty gpsu, a negative fix or a missing gpsp leaves that entry out of the stream, which is
  // not the same as writing a zero. The entries that describe the fixes come ahead of GPS5.
  if (!gpsu.empty()) stream += mp4::klv("GPSU", 'U', std::uint8_t(gpsu.size()), 1, gpsu);
  if (fix >= 0) stream += mp4::klv("GPSF", 'L', 4, 1, mp4::be32(std::uint32_t(fix)));
  if (gpsp) stream += mp4::klv("GPSP", 'S', 2, 1, mp4::be16(std::uint16_t(*gpsp)));
  stream += mp4::klv("GPS5", 'l', 20, std::uint16_t(fixes.size()), data);
  return mp4::nested("STRM", stream);
}

struct Fix9 {
  double lat, lon, speed;
  double days, seconds;
  float dop;
  double fix;
};
// A GPS9 stream: TYPE "lllllllSS" (lat, lon, alt, speed2d, speed3d, days, seconds ×1000, dop ×100, fix).
std::string gps9Stream(const std::vector<Fix9>& fixes, const std::string& type = "lllllffSS") {
  std::string data;
  for (const auto& f : fixes) {
    // Seven 4-byte values and two 2-byte ones make the 32 bytes given in the GPS9 header. Days and
    // seconds go out as floats, matching the two f letters of the default type, which lets a test
    // write NaN for the day.
    data += beI32(f.lat * 1e7) + beI32(f.lon * 1e7) + beI32(0) + beI32(f.speed * 1000) + beI32(0) + beF32(float(f.days)) +
            beF32(float(f.seconds)) + mp4::be16(std::uint16_t(std::lround(f.dop * 100))) + mp4::be16(std::uint16_t(f.fix));
  }
  const std::string scal = mp4::be32(10'000'000) + mp4::be32(10'000'000) + mp4::be32(1000) + mp4::be32(1000) +
                           mp4::be32(1000) + mp4::be32(1) + mp4::be32(1) + mp4::be32(100) + mp4::be32(1);
  std::string stream = mp4::klv("SCAL", 'L', 4, 9, scal) + mp4::klv("GPSP", 'S', 2, 1, mp4::be16(150)) +
                       mp4::klv("TYPE", 'c', 1, std::uint16_t(type.size()), type) +
                       mp4::klv("GPS9", '?', 32, std::uint16_t(fixes.size()), data);
  return mp4::nested("STRM", stream);
}

// The span only points into s, so the string must outlive every use of it. A temporary lasts until
// the end of the full expression, which covers a parse call made in the same statement.
std::span<const std::uint8_t> bytesOf(const std::string& s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

std::filesystem::path writeFile(const QTemporaryDir& dir, const std::string& name, const std::string& bytes) {
  const auto path = std::filesystem::path(dir.path().toStdString()) / name;
  // The temporary stream is closed at the end of this statement, so the file is complete on disk
  // before its path is returned.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

TEST(GoProGpsExtractionTest, PlacesRecordsAndReadsStreamFields) {
  std::vector<std::pair<double, double>> ten;
  for (int i = 0; i < 10; ++i) ten.push_back({51.5 + i * 1e-5, -0.1});
  const auto payload = mp4::nested("DEVC", gps5Stream(ten, "240601120000.000", 3, 150));
  const auto parsed = parseGpmfGpsPayload(bytesOf(payload), 5'005, 1'001);
  ASSERT_EQ(parsed.samples.size(), 10u);
  // Ten fixes share the payload's 1,001 ms, and each is placed at the middle of its slot: 5,005 +
  // 0.5 * 100.1 is 5,055.05 and 5,005 + 9.5 * 100.1 is 5,955.95.
  EXPECT_NEAR(parsed.samples.front().timeMs, 5'055.05, 1e-9);
  EXPECT_NEAR(parsed.samples.back().timeMs, 5'955.95, 1e-9);
  EXPECT_NEAR(parsed.samples[0].latitude, 51.5, 1e-7);
  EXPECT_NEAR(parsed.samples[0].speedMps, 12.0, 1e-9);
  EXPECT_EQ(parsed.samples[0].dilutionOfPrecision, 1.5);
  EXPECT_EQ(parsed.samples[0].fixStatus, 3);
  ASSERT_TRUE(parsed.samples[0].utc);
  // GPSU gives the time at the payload's start, so the first fix gets half a slot added: 50.05 ms,
  // or 50,050 microseconds.
  EXPECT_EQ(parsed.samples[0].utc->microsecondsSince(DateTime::utc(2024, 6, 1, 12)), 50'050);
  EXPECT_EQ(parsed.samples[0].utcSource, GoProGpsUtcSource::payload);
  EXPECT_EQ(parsed.unlockedGpsuStreams, 0);

  // Unlocked GPSU (fix 0, 1 or none): no UTC, and counted; GPSP 40 stays 40; one SCAL value scales latitude only
  // (a longitude written as 100 stays 100).
  std::vector<std::pair<double, double>> rawLongitudes(10, {51.5, 1e-5});
  for (const int fix : {0, 1, -1}) {
    const auto unlocked = parseGpmfGpsPayload(bytesOf(gps5Stream(rawLongitudes, "240601120000", fix, 40, true)), 0, 1000);
    ASSERT_EQ(unlocked.samples.size(), 10u) << fix;
    EXPECT_FALSE(unlocked.samples[0].utc);
    EXPECT_EQ(unlocked.unlockedGpsuStreams, 1);
    EXPECT_EQ(unlocked.samples[0].fixStatus, fix < 0 ? std::nullopt : std::optional<int>(fix));
    EXPECT_EQ(unlocked.samples[0].dilutionOfPrecision, 40);
    // With one scale value the speed also stays as it was written, 12,000 and not 12.
    EXPECT_EQ(unlocked.samples[0].speedMps, 12'000);
    EXPECT_EQ(unlocked.samples[0].longitude, 100);
  }
  // (0, 0) is no position; latitude 0 with another longitude is.
  const auto zeros = parseGpmfGpsPayload(bytesOf(gps5Stream({{0, 0}, {0, 5}}, "", 3)), 0, 1000);
  ASSERT_EQ(zeros.samples.size(), 1u);
  EXPECT_EQ(zeros.samples[0].longitude, 5);
}

TEST(GoProGpsExtractionTest, Gps9RecordsAndBadInput) {
  std::vector<Fix9> fixes;
  // Day 8918 counted from 1 January 2000 is 1 June 2024 (8,766 days to the start of 2024, then
  // 152), and 43,200.5 s is half a second past noon.
  for (int i = 0; i < 10; ++i) fixes.push_back({51.5, -0.1 + i * 1e-5, 10, 8918, 43'200.5, 0.9f, 3});
  fixes[4].days = std::nan("");
  const auto both = mp4::nested("DEVC", gps9Stream(fixes) + gps5Stream({{51.5, -0.1}}, "", 3));
  const auto parsed = parseGpmfGpsPayload(bytesOf(both), 0, 1000);
  ASSERT_EQ(parsed.samples.size(), 9u);  // GPS9 wins over GPS5; the NaN-day record alone is dropped
  EXPECT_EQ(parsed.samples[0].utcSource, GoProGpsUtcSource::perFix);
  EXPECT_EQ(*parsed.samples[0].utc, DateTime::utc(2024, 6, 1, 12, 0, 0).plusMilliseconds(500));
  // The record's own value of 0.9 is used, although the stream also carries a GPSP of 150, which
  // would read as 1.5.
  EXPECT_NEAR(*parsed.samples[0].dilutionOfPrecision, 0.9, 1e-6);

  // A TYPE of 8 characters reads nothing; a record too short for its TYPE reads nothing.
  EXPECT_TRUE(parseGpmfGpsPayload(bytesOf(gps9Stream(fixes, "lllllffS")), 0, 1000).samples.empty());
  // A tenth TYPE letter does not stop the reading: the nine records with a valid day still come
  // out.
  EXPECT_TRUE(parseGpmfGpsPayload(bytesOf(gps9Stream(fixes, "lllllffSSl")), 0, 1000).samples.size() == 9u);

  // Nesting far deeper than any camera writes: the walk stops quietly.
  std::string deep = gps5Stream({{51.5, -0.1}}, "", 3);
  // Together with the 30 levels below, this brackets the depth limit without fixing its exact
  // value.
  for (int i = 0; i < 40; ++i) deep = mp4::nested("DEVC", deep);
  EXPECT_TRUE(parseGpmfGpsPayload(bytesOf(deep), 0, 1000).samples.empty());
  std::string shallow = gps5Stream({{51.5, -0.1}}, "", 3);
  for (int i = 0; i < 30; ++i) shallow = mp4::nested("DEVC", shallow);
  EXPECT_EQ(parseGpmfGpsPayload(bytesOf(shallow), 0, 1000).samples.size(), 1u);
}

TEST(GoProGpsExtractionTest, FilesPayloadsAndLogs) {
  testing::ScopedAppLogging logging;
  QTemporaryDir dir;
  const auto gps9Only = mp4::nested("DEVC", gps9Stream({{51.5, -0.1, 10, 8918, 10, 1, 3}}) + gps5Stream({{51.6, -0.1}}, "", 3));
  const auto gps5Only = mp4::nested("DEVC", gps5Stream({{51.7, -0.1}, {51.7, -0.2}}, "240601120000", 1));
  const auto file = writeFile(dir, "GX010001.MP4", mp4::goProFile({gps9Only, gps5Only}));
  const auto samples = extractGoProGps(file);
  // GPS9 takes precedence within its own payload only. The first payload gives its one GPS9 fix
  // and drops the GPS5 one, while the second still gives both of its GPS5 fixes.
  ASSERT_EQ(samples.size(), 3u);
  EXPECT_NEAR(samples[0].latitude, 51.5, 1e-7);
  // The second payload starts at 1,001 ms and its two fixes have 500.5 ms each, so the first sits
  // 250.25 ms in.
  EXPECT_NEAR(samples[1].timeMs, 1001 + 250.25, 1e-9);
  const auto logged = logging.recordsOf("gopro_gps", "Extracted embedded GoPro GPS");
  ASSERT_EQ(logged.size(), 1u);
  // The GPS5 fixes have no UTC because their fix status is 1, so the single GPS9 fix settles the
  // source.
  EXPECT_EQ(goProGpsUtcSourceOf(samples), "perFix");

  EXPECT_TRUE(extractGoProGps(writeFile(dir, "plain.mp4", mp4::box("ftyp", "isom") + mp4::box("mdat", "x"))).empty());
  EXPECT_EQ(logging.recordsOf("gopro_gps", "GoPro GPS unavailable: MP4 has no moov atom").size(), 1u);
  EXPECT_TRUE(extractGoProGps(writeFile(dir, "nogpmd.mp4", mp4::box("moov", mp4::trak(mp4::tkhd(1, 1))))).empty());
  EXPECT_EQ(logging.recordsOf("gopro_gps", "GoPro GPS unavailable: MP4 has no gpmd track").size(), 1u);
  // A file that cannot be opened also ends in an empty result, not an exception, but under a
  // different message from a file that merely has no GPS.
  EXPECT_TRUE(extractGoProGps(dir.path().toStdString() + "/missing.mp4").empty());
  EXPECT_EQ(logging.recordsOf("gopro_gps", "Embedded GoPro GPS extraction failed").size(), 1u);
}

using quorvane::testing::cameraLoop;
using quorvane::testing::GpsLoop;
using quorvane::testing::sessionLoop;

TEST(GoProGpsSyncDetectorTest, MatchesALoopByItsUtcFixes) {
  testing::ScopedAppLogging logging;
  const auto start = DateTime::utc(2024, 6, 1, 12);
  // The loader ignores the path and captures start by reference, so start must outlive the
  // detector.
  GoProGpsSyncDetector detector([&](const std::string&) { return cameraLoop(7'000, start); });
  const auto result = testing::await(detector.detect(false, "/clip.mp4", std::nullopt, start, sessionLoop(start)));
  EXPECT_EQ(result.confidence, GoProGpsSyncConfidence::high);
  EXPECT_NEAR(double(result.offsetMs), 7'000, 20);
  const auto logged = logging.recordsOf("gopro_gps", "GoPro GPS auto-sync evaluated");
  ASSERT_EQ(logged.size(), 1u);
  ASSERT_TRUE(logged[0].fields && logged[0].fields->find("usedAbsoluteTime"));
  EXPECT_EQ(*logged[0].fields->find("usedAbsoluteTime")->getIf<bool>(), true);

  // Anchored only (no UTC on the fixes), 5 s off: found within the 8 s radius of a precise anchor (the loop repeats
  // every 50 s, so a wider search would meet its own copies).
  GoProGpsSyncDetector anchored([&](const std::string&) {
    auto samples = cameraLoop(7'000, start);
    for (auto& s : samples) s.utc.reset(), s.utcSource.reset();
    return samples;
  });
  // The anchor 2 s before the session's start corresponds to an offset of 2,000 ms, which is 5,000
  // short of the true 7,000.
  const auto byAnchor = testing::await(anchored.detect(false, "/clip.mp4", start.plusMilliseconds(-2'000), start, sessionLoop(start)));
  EXPECT_NEAR(double(byAnchor.offsetMs), 7'000, 20);
  EXPECT_NE(byAnchor.confidence, GoProGpsSyncConfidence::none);
}

TEST(GoProGpsSyncDetectorTest, RejectsTooLittleGroundOrSamples) {
  testing::ScopedAppLogging logging;
  const auto start = DateTime::utc(2024, 6, 1, 12);
  // The loop's bounding box has a diagonal of about 358 m; shrunk to 79.9 m it is rejected, to 80.5 m not.
  const double diagonal = [&] {
    const auto all = cameraLoop(7'000, start);
    // The limits start reversed so that the first sample replaces all four. The two cases below
    // lie only 0.6 m apart, so the diagonal has to be measured on the samples the detector itself
    // compares.
    double a = 90, b = -90, c = 180, d = -180;
    for (std::size_t i = 0; i < all.size(); i += 4) {  // what thinning to 300 keeps
      a = std::min(a, all[i].latitude), b = std::max(b, all[i].latitude);
      c = std::min(c, all[i].longitude), d = std::max(d, all[i].longitude);
    }
    return gps::haversineMetres(a, c, b, d);
  }();
  GoProGpsSyncDetector small([&](const std::string&) { return cameraLoop(7'000, start, 79.9 / diagonal); });
  const auto tooSmall = testing::await(small.detect(false, "/c.mp4", std::nullopt, start, sessionLoop(start)));
  EXPECT_EQ(tooSmall.confidence, GoProGpsSyncConfidence::none);
  // The clip's fixes were there: the result says it moved too little, not that it had no GPS.
  EXPECT_TRUE(tooSmall.coveredTooLittleGround);
  EXPECT_EQ(logging.recordsOf("gopro_gps", "GoPro GPS match rejected: clip covers too little ground").size(), 1u);
  GoProGpsSyncDetector enough([&](const std::string&) { return cameraLoop(7'000, start, 80.5 / diagonal); });
  EXPECT_FALSE(testing::await(enough.detect(false, "/c.mp4", std::nullopt, start, sessionLoop(start))).coveredTooLittleGround);
  // Records accumulate over the test, so a count still at 1 means that the second clip added no
  // rejection.
  EXPECT_EQ(logging.recordsOf("gopro_gps", "GoPro GPS match rejected: clip covers too little ground").size(), 1u);

  GoProGpsSyncDetector few([&](const std::string&) {
    auto s = cameraLoop(7'000, start);
    s.resize(19);
    return s;
  });
  // An anchor is given and the fixes keep their UTC, so the small number of samples is what stops
  // this match.
  EXPECT_EQ(testing::await(few.detect(false, "/c.mp4", start, start, sessionLoop(start))).confidence, GoProGpsSyncConfidence::none);
  EXPECT_EQ(logging.recordsOf("gopro_gps", "GoPro GPS match unavailable: insufficient usable samples").size(), 1u);
}

TEST(GoProGpsSyncDetectorTest, OffsetScoringNeedsFifteenOverlappingSamples) {
  GpsTrace session, camera;
  for (int i = 0; i < 30; ++i) {
    session.timesMs.push_back(i * 1000);
    session.latitudes.push_back(51.5 + i * 1e-4);
    session.longitudes.push_back(-0.1);
    session.speedsKph.push_back(NAN);
    camera.timesMs.push_back(i * 1000);
    camera.latitudes.push_back(51.5 + i * 1e-4);
    camera.longitudes.push_back(-0.1);
    camera.speedsKph.push_back(40);
  }
  // Both tracks run from 0 to 29,000 ms in steps of one second. Shifted by 16,000, camera samples
  // 0 to 13 still fall inside the session; shifted by 15,000, sample 14 does too.
  EXPECT_FALSE(scoreGpsOffset(camera, session, 16'000));  // 14 samples inside the session's span
  const auto score = scoreGpsOffset(camera, session, 15'000);
  ASSERT_TRUE(score);
  EXPECT_EQ(score->comparedSamples, 15);
  // NaN marks a missing speed. Such pairs must drop out of the comparison, or the median would
  // become NaN instead of 0.
  EXPECT_EQ(score->medianSpeedDeltaKph, 0);  // no session speeds
  const auto exact = searchGpsOffsetRange(camera, session, -300, 100, 300);
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->best.offsetMs, 0);
  EXPECT_FALSE(exact->runnerUp);  // everything within 499 ms of the best
}

}  // namespace
}  // namespace quorvane::video_sync
