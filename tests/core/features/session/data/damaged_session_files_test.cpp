// A session's stored files come back from the cloud and from older installs: each sample file and the summary
// record, cut short and with bytes changed, is decoded or refused with the decoder's own error (a timestamp
// beyond the date range), never a crash, undefined behaviour or another exception.
#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/features/session/data/recorded_gps_stream_codec.h"
#include "core/features/session/data/session_recording_codec.h"
#include "core/features/session/data/session_telemetry_csv_codec.h"
#include "core/platform/json/json_text.h"
#include "tests/support/damaged_bytes.h"

namespace quorvane::session {
namespace {

using quorvane::testing::damagedCopies;

// The header and each row must bring their own line end, since nothing is added between them.
std::string rowsOf(const std::string& header, int count, const std::function<std::string(int)>& row) {
  std::string text = header;
  for (int i = 0; i < count; ++i) text += row(i);
  return text;
}

// Both columns advance together, 40 ms a row: row 2 gives 80 and 1700000000080000.
std::string stamp(int i) { return std::to_string(i * 40) + "," + std::to_string(1'700'000'000'000'000 + i * 40'000); }

// The decode function discards its result, so the tests judge a decoder only by what it throws.
struct SampleFile {
  std::string name;
  std::string intact;
  std::function<void(std::span<const char>)> decode;
};

std::vector<SampleFile> sampleFiles() {
  // Two motion rows share each GPS row: rows 6 and 7 both carry 3. The GPS file below stamps its
  // row i with 2 * i, so GPS row 3 has the time of motion row 6, 240 ms.
  const std::string motion = rowsOf("elapsedMs,timestampUs,accelX,accelY,accelZ,gpsRow\n", 20,
                                    [](int i) { return stamp(i) + ",1.25,0.5,9.8," + std::to_string(i / 2) + "\n"; });
  return {
      {"OBD", rowsOf("elapsedMs,timestampUs,speedKph\n", 20,
                     [](int i) {
                       return stamp(i) + ",88,3000,12.500,0.000,90,13.800,40.000,30,20,95,50.000,2.100,101,12.000,"
                                         "10.000,15.000,3,11.000,1700000000100250,220.000,221.000,222.000,223.000,"
                                         "30.000,31.000,32.000,33.000,1,-5.000,101.300\n";
                     }),
       [](std::span<const char> bytes) { (void)decodeObdSamplesCsvBytes(bytes); }},
      {"heart rate", rowsOf("elapsedMs,timestampUs,heartRateBpm,sensorContactDetected\r\n", 20,
                            [](int i) { return stamp(i) + "," + std::to_string(120 + i) + ",true\r\n"; }),
       [](std::span<const char> bytes) { (void)decodeHeartRateSamplesCsvBytes(bytes); }},
      {"CAN bus", rowsOf("elapsedMs,timestampUs,oil_pressure(bar),lap_beacon,b\n", 20,
                         [](int i) { return stamp(i) + ",2.5," + std::to_string(i % 2) + ",7\n"; }),
       [](std::span<const char> bytes) { (void)decodeCanBusChannelsCsvBytes(bytes); }},
      {"raw OBD", rowsOf("elapsedMs,timestampUs,arrivalElapsedMs,deviceDroppedTotal,linkLostTotal,gear,rpm\n", 20,
                         [](int i) { return stamp(i) + "," + std::to_string(i * 40 + 5) + ",0,0,3,4000\n"; }),
       [](std::span<const char> bytes) { (void)decodeObdRawRecordsCsvBytes(bytes); }},
      {"motion", motion, [](std::span<const char> bytes) { (void)decodeRecordedMotionRowsCsvBytes(bytes); }},
      {"GPS",
       rowsOf("elapsedMs,timestampUs,latitude,longitude,altitudeM,speedKph,headingDeg,horizontalAccuracyM,accelX,"
              "accelY,accelZ\n",
              10, [](int i) { return stamp(2 * i) + ",51.5" + std::to_string(i) + ",-0.1,10.000,100.000,90.000,1.500,,,\n"; }),
       [motion](std::span<const char> bytes) {
         // Only the GPS bytes are damaged; the motion text stays intact, held as the lambda's own
         // copy because the local string is gone once the list is returned. The join runs on
         // whatever the damaged bytes decoded to, so its exceptions are caught too. The session
         // start is the base of the row timestamps, in milliseconds.
         const auto decoded = decodeRecordedGpsStreamCsvBytes(bytes, decodeMotionStreamCsvBytes(motion));
         (void)decodeJoinedGpsStream(decoded, gps::GpsTimePlacementInput{.sessionStartMs = 1'700'000'000'000});
       }},
  };
}

TEST(DamagedSessionFilesTest, SampleFilesCutShortOrChangedDecodeOrFailWithTheirOwnError) {
  // Raised before each use, so every file gets its own seed, from 42 on. Inserting a file in the
  // list shifts the seeds of those after it.
  std::uint32_t seed = 41;
  for (const auto& file : sampleFiles()) {
    SCOPED_TRACE(file.name);
    // An intact file that throws ends the test here, because failures on its damaged copies would
    // then say nothing about the damage.
    ASSERT_NO_THROW(file.decode(file.intact));
    for (const auto& copy : damagedCopies(file.intact, ++seed, 40, 80)) {
      SCOPED_TRACE(copy.label);
      // The range_error handler has to stand first: the type derives from std::exception, so the
      // general handler would otherwise report the permitted refusal as a failure.
      try {
        file.decode(copy.bytes);
      } catch (const std::range_error&) {
        // A timestamp beyond the date range: the decoders' own refusal.
      } catch (const std::exception& error) {
        // Records the failure and goes on, so one run reports all the copies that throw, each with
        // its file name and label.
        ADD_FAILURE() << "decoder threw: " << error.what();
      }
    }
  }
}

// Stricter than the sample files: a range_error counts as a failure here as well. The summary
// decoder may only return a result, which can be empty.
TEST(DamagedSessionFilesTest, DamagedSummaryRecordsDecodeOrAreNoSession) {
  SessionRecordingSummary summary;
  summary.id = "session-1";
  summary.trackId = "t";
  summary.trackName = "Ring";
  summary.startedAt = DateTime::utc(2026, 8, 1, 10, 0, 0);
  summary.stoppedAt = DateTime::utc(2026, 8, 1, 10, 30, 0);
  // One lap gives the record a nested entry, so damage can also fall inside the list.
  summary.laps.push_back({.number = 1, .startedAtMs = 0, .endedAtMs = 90'000, .durationMs = 90'000});
  const std::string intact = jsonCompactText(SessionRecordingCodec::encodeSession(summary));
  ASSERT_TRUE(SessionRecordingCodec::decodeSession(*parseJsonText(intact)));
  for (const auto& copy : damagedCopies(intact, 51, 60, 200)) {
    SCOPED_TRACE(copy.label);
    const auto json = parseJsonText(copy.bytes, 64);
    // Text that no longer parses as JSON never reaches the session decoder, and the empty result
    // must not be dereferenced.
    if (!json) continue;
    try {
      (void)SessionRecordingCodec::decodeSession(*json);
    } catch (const std::exception& error) {
      ADD_FAILURE() << "summary decoder threw: " << error.what();
    }
  }
}

}  // namespace
}  // namespace quorvane::session
