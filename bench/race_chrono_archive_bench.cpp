// Parse time of an hour-long RaceChrono session archive: 25 Hz GPS (90,000 fixes with speed, altitude and
// bearing) and ten vehicle channels at 20 Hz (72,000 readings each). Goal: under 500 ms. Items are fixes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/features/session_import/data/parsers/race_chrono_session_archive.h"
#include "tests/support/zip_test_archive.h"

using namespace quorvane::session_import;

namespace {

constexpr int kGpsRows = 3'600 * 25;
constexpr int kVehicleRows = 3'600 * 20;
// Milliseconds since the epoch. The GPS and vehicle series both count from it, so they cover the
// same hour.
constexpr std::int64_t kStartMs = 1'700'000'000'000;

template <typename T>
std::string bytesOf(const std::vector<T>& values) {
  // Copies the values exactly as they lie in memory, so T must be trivially copyable and the bytes
  // follow the host's byte order. 90,000 64-bit times become 720,000 bytes.
  std::string bytes(values.size() * sizeof(T), '\0');
  std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

std::string hourLongArchive() {
  std::vector<quorvane::testing::ZipTestMember> members;
  // The one lap finishes 100 s after kStartMs, inside the recorded hour.
  members.push_back({"session.json", R"({"title":"Hour","laps":[{"finishTimestamp":1700000100000}]})"});
  std::vector<std::int64_t> gpsTimes;
  std::vector<std::int32_t> positions, speed, altitude, bearing;
  for (int i = 0; i < kGpsRows; ++i) {
    gpsTimes.push_back(kStartMs + i * 40);
    // Each fix adds two entries to the same series, so positions holds 180,000 values while the
    // other GPS series hold 90,000.
    positions.push_back(306'000'000 + i);
    positions.push_back(15'000'000 + i);
    speed.push_back(30'000 + i % 1000);
    altitude.push_back(100'000);
    bearing.push_back(i % 360'000);
  }
  members.push_back({"channel_1_0_0_1_1", bytesOf(gpsTimes)});
  members.push_back({"channel_1_0_0_3_1", bytesOf(positions)});
  members.push_back({"channel_1_0_0_4_0", bytesOf(speed)});
  members.push_back({"channel_1_0_0_5_0", bytesOf(altitude)});
  members.push_back({"channel_1_0_0_6_0", bytesOf(bearing)});
  std::vector<std::int64_t> vehicleTimes;
  for (int i = 0; i < kVehicleRows; ++i) vehicleTimes.push_back(kStartMs + i * 50);
  members.push_back({"channel_4_0_0_1_1", bytesOf(vehicleTimes)});
  // Five OBD fields, three canonical series and two extra channels.
  for (int id : {10024, 10025, 10071, 10032, 10026, 10066, 10029, 10063, 25000, 25001}) {
    // Each channel carries one double for each entry in vehicleTimes; the two counts must stay
    // equal for readings and times to pair up.
    std::vector<double> values;
    for (int i = 0; i < kVehicleRows; ++i) values.push_back(50.0 + i % 40);
    members.push_back({"channel2_4_0_0_" + std::to_string(id) + "_3", bytesOf(values)});
  }
  return quorvane::testing::zipTestArchive(members);
}

}  // namespace

static void BM_RaceChronoArchiveHour(benchmark::State& state) {
  const std::string archive = hourLongArchive();
  // Building the archive is left outside the timed loop, and an empty result ends the benchmark
  // before anything is measured.
  if (archive.empty()) {
    state.SkipWithError("archive not written");
    return;
  }
  for (auto _ : state) {
    auto session = RaceChronoSessionArchive::parse(archive, "hour.rcz");
    if (!session) state.SkipWithError("archive not parsed");
    benchmark::DoNotOptimize(session);
  }
  // Only GPS fixes count as items; the 720,000 vehicle readings are parsed in the same time but
  // not counted.
  state.SetItemsProcessed(state.iterations() * kGpsRows);
  // Bytes are those of the finished archive, not the summed sizes of its members.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(archive.size()));
}
BENCHMARK(BM_RaceChronoArchiveHour)->Unit(benchmark::kMillisecond);
