// Memory and speed of the compact sample tables: one hour of GPS at 25 Hz and
// at 100 Hz (position fixes at 25 Hz with motion rows between them) and of OBD
// at 20 Hz, with values at the precision the session files keep them (three
// decimals, positions at seven). Reports bytes per row against a plain
// std::vector<double> per column, and rows per second to build and to scan.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "core/features/samples/domain/gps_sample_table_builder.h"
#include "core/features/samples/domain/obd_sample_table_builder.h"

using namespace quorvane::samples;
using quorvane::DateTime;

namespace {

// Microseconds since the epoch, whereas elapsedMs is in milliseconds; hence the factor of 1000
// wherever the two are added.
constexpr std::int64_t kStartMicros = 1'717'236'000'000'000;
constexpr int kHourMs = 3'600'000;

// Scales, rounds to the nearest whole number and scales back: rounded(9.80649, 3) goes through
// 9806.49 and 9806 to 9.806. Halves round away from zero.
double rounded(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

// A car lapping a 4.2 km circuit: speed rises on the straights and falls into
// corners; the motion sensor reads the matching accelerations and yaw rate.
std::vector<GpsSampleFields> gpsHour(int rateHz) {
  // The fixed seed gives the same rows on each run of a build, so table sizes can be compared
  // between runs.
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0.0, 1.0);
  // Jitter goes into the timestamp only; elapsedMs stays on an exact grid. Even at 100 Hz, two
  // neighbouring timestamps stay at least 7 ms apart (10 ms less twice 1.5 ms), so they keep
  // rising.
  std::uniform_int_distribution<int> jitterMicros(-1500, 1500);
  const int stepMs = 1000 / rateHz;
  // Rows per position fix: 1 at 25 Hz, 4 at 100 Hz. The rate must be a multiple of 25 that divides
  // 1000 evenly; below 25 this would be 0 and the remainder taken with it further down would be
  // undefined.
  const int fixEvery = rateHz / 25;
  std::vector<GpsSampleFields> rows;
  rows.reserve(static_cast<std::size_t>(kHourMs / stepMs));
  double distance = 0;
  double speedKph = 80;
  double headingRad = 0;
  double x = 0, y = 0;
  GpsSampleFields lastFix;
  for (int i = 0; i * stepMs < kHourMs; ++i) {
    // Turns the distance driven into an angle from 0 to 2π per lap, so target speed, curvature and
    // altitude repeat at the same places on the circuit.
    const double lapPhase = std::fmod(distance, 4200.0) / 4200.0 * 2 * std::numbers::pi;
    // The product of sine and cosine stays within ±1, so the target lies between 65 and 225 km/h.
    const double targetKph = 145 + 80 * std::sin(3 * lapPhase) * std::cos(lapPhase);
    // Kept from before the update, because the longitudinal acceleration below is worked out from
    // the difference.
    const double previousKph = speedKph;
    // The speed moves towards the target by a limited amount, and braking may be stronger than
    // acceleration. The limits grow with the step, so both rates allow the same change per second:
    // at 10 ms from -1.2 to +0.35 km/h, at 40 ms from -4.8 to +1.4.
    speedKph += std::clamp(targetKph - speedKph, -1.2 * stepMs / 10.0, 0.35 * stepMs / 10.0);
    const double speedMs = speedKph / 3.6;
    const double curvature = 0.012 * std::sin(5 * lapPhase + 0.4) + 0.0015;  // 1/m
    const double yawRate = speedMs * curvature;                             // rad/s
    // The heading is summed up without wrapping; it is brought into one turn only when a fix is
    // written.
    headingRad += yawRate * stepMs / 1000.0;
    // Sine drives x and cosine drives y, so heading 0 points along y, which becomes latitude, and
    // a growing heading turns towards x, which becomes longitude.
    x += speedMs * std::sin(headingRad) * stepMs / 1000.0;
    y += speedMs * std::cos(headingRad) * stepMs / 1000.0;
    distance += speedMs * stepMs / 1000.0;

    GpsSampleFields row;
    row.elapsedMs = static_cast<std::int64_t>(i) * stepMs;
    row.timestamp = DateTime::fromEpochMicroseconds(kStartMicros + row.elapsedMs * 1000 + jitterMicros(random), true);
    // The change in km/h becomes m/s and is divided by the step in seconds. At 100 Hz a gain of
    // 0.35 km/h is 0.097 m/s in 0.01 s, about 9.7 m/s² before noise.
    row.accelerationXMetresPerSecondSquared =
        rounded((speedKph - previousKph) / 3.6 / (stepMs / 1000.0) + 0.05 * noise(random), 3);
    // Sideways acceleration in a turn is speed times yaw rate, so it agrees with the rotation
    // about z written below.
    row.accelerationYMetresPerSecondSquared = rounded(speedMs * yawRate + 0.08 * noise(random), 3);
    row.accelerationZMetresPerSecondSquared = rounded(9.806 + 0.1 * noise(random), 3);
    row.rotationRateXDegreesPerSecond = rounded(0.8 * noise(random), 3);
    row.rotationRateYDegreesPerSecond = rounded(0.6 * noise(random), 3);
    row.rotationRateZDegreesPerSecond = rounded(yawRate * 180 / std::numbers::pi + 0.3 * noise(random), 3);

    // Row 0 is always a fix, so lastFix is filled before any row copies from it.
    if (i % fixEvery == 0) {
      // The inner remainder can be negative, so a full turn is added and the remainder taken
      // again: -450 becomes -90, then 270, and stays 270.
      const double heading = std::fmod(std::fmod(headingRad * 180 / std::numbers::pi, 360.0) + 360.0, 360.0);
      // The initialisers run in the order written and each noise call advances the generator, so
      // reordering them changes all later data. The accuracies use the absolute value of the noise
      // and so never fall below their base figure. Positions turn metres into degrees, with fewer
      // metres to a degree of longitude than of latitude this far from the equator.
      lastFix = GpsSampleFields{
          .gpsWeekTimeMs = 381'600'000 + row.elapsedMs,
          .timeAccuracyNanoseconds = 18 + static_cast<int>(std::fabs(noise(random)) * 6),
          .utcNanoseconds = static_cast<std::int64_t>(noise(random) * 200'000),
          .validityFlags = 0x37,
          .fixStatus = 3,
          .fixStatusFlags = 0x03,
          .dateTimeFlags = 0xe0,
          .satelliteCount = 16 + static_cast<int>(std::fabs(noise(random)) * 3),
          .latitude = rounded(50.4372 + y / 111'200.0, 7),
          .longitude = rounded(5.9714 + x / 70'900.0, 7),
          .altitudeMetres = rounded(401.0 + 12 * std::sin(lapPhase) + 0.2 * noise(random), 3),
          .wgsAltitudeMetres = rounded(448.3 + 12 * std::sin(lapPhase) + 0.2 * noise(random), 3),
          .verticalAccuracyMetres = rounded(1.1 + 0.2 * std::fabs(noise(random)), 3),
          .speedKph = rounded(speedKph + 0.1 * noise(random), 3),
          .headingDegrees = rounded(heading, 3),
          .horizontalAccuracyMetres = rounded(0.55 + 0.1 * std::fabs(noise(random)), 3),
          .speedAccuracyKph = rounded(0.25 + 0.05 * std::fabs(noise(random)), 3),
          .headingAccuracyDegrees = rounded(0.6 + 0.3 * std::fabs(noise(random)), 3),
          .positionDilutionOfPrecision = rounded(1.15 + 0.1 * std::fabs(noise(random)), 3),
          .latLonFlags = 0,
      };
    }
    // Motion rows between fixes carry the last fix's position and status.
    row.gpsWeekTimeMs = lastFix.gpsWeekTimeMs;
    row.timeAccuracyNanoseconds = lastFix.timeAccuracyNanoseconds;
    row.utcNanoseconds = lastFix.utcNanoseconds;
    row.validityFlags = lastFix.validityFlags;
    row.fixStatus = lastFix.fixStatus;
    row.fixStatusFlags = lastFix.fixStatusFlags;
    row.dateTimeFlags = lastFix.dateTimeFlags;
    row.satelliteCount = lastFix.satelliteCount;
    row.latitude = lastFix.latitude;
    row.longitude = lastFix.longitude;
    row.altitudeMetres = lastFix.altitudeMetres;
    row.wgsAltitudeMetres = lastFix.wgsAltitudeMetres;
    row.verticalAccuracyMetres = lastFix.verticalAccuracyMetres;
    // This is the speed of the last fix, not the one just simulated. At 100 Hz it holds still for
    // four rows while the accelerations and rotation rates change on each.
    row.speedKph = lastFix.speedKph;
    row.headingDegrees = lastFix.headingDegrees;
    row.horizontalAccuracyMetres = lastFix.horizontalAccuracyMetres;
    row.speedAccuracyKph = lastFix.speedAccuracyKph;
    row.headingAccuracyDegrees = lastFix.headingAccuracyDegrees;
    row.positionDilutionOfPrecision = lastFix.positionDilutionOfPrecision;
    row.latLonFlags = lastFix.latLonFlags;
    // True on all rows at 25 Hz and on one row in four at 100 Hz.
    row.isFreshPositionFix = i % fixEvery == 0;
    rows.push_back(row);
  }
  return rows;
}

// Resampled OBD rows at 20 Hz: engine speed and pedal follow the driving, slow
// channels (temperatures, fuel, voltage) change rarely.
std::vector<TelemetrySampleFields> obdHour() {
  std::mt19937 random(11);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<TelemetrySampleFields> rows;
  rows.reserve(kHourMs / 50);
  for (int i = 0; i * 50 < kHourMs; ++i) {
    const double t = i * 0.05;
    // A product of a sine and a cosine, so it stays within ±1. Speed, engine speed, pedals, load,
    // manifold pressure, timing and gear all follow it, which keeps the channels consistent with
    // each other.
    const double phase = std::sin(t / 9.0) * std::cos(t / 23.0);
    // Without noise this already runs from 5 to 105, so the clamp is needed to keep it a
    // percentage.
    const double throttle = std::clamp(55 + 50 * phase + 3 * noise(random), 0.0, 100.0);
    // The cast drops the fraction: phase -1 gives gear 2, 0 gives 4, 0.5 gives 5, and 6 appears
    // only at exactly 1.
    const int gear = 2 + static_cast<int>((phase + 1) * 2);
    TelemetrySampleFields row;
    row.elapsedMs = i * 50;
    row.timestamp = DateTime::fromEpochMicroseconds(
        kStartMicros + row.elapsedMs * 1000 + static_cast<int>(noise(random) * 800), true);
    row.speedKph = static_cast<int>(145 + 80 * phase);
    row.rpm = static_cast<int>(5200 + 1800 * phase + 40 * noise(random));
    row.throttlePositionPercent = rounded(throttle, 3);
    row.acceleratorPedalPositionPercent = rounded(std::clamp(throttle * 0.97, 0.0, 100.0), 3);
    // Brake pressure appears only while phase is negative: -0.5 gives 20 percent, and any positive
    // phase gives 0.
    row.brakePositionPercent = rounded(std::max(0.0, -40 * phase), 3);
    // Integer division, so the value rises by one degree every 12,000 rows, or ten minutes, from
    // 92 to 97 over the hour.
    row.coolantTemperatureCelsius = 92 + i / 12'000;
    // The noise is rounded to a whole number first, so the voltage moves in steps of 0.05 and
    // takes only a few distinct values.
    row.batteryVoltage = rounded(13.9 + 0.05 * std::round(noise(random)), 3);
    row.engineLoadPercent = rounded(std::clamp(48 + 45 * phase, 0.0, 100.0), 3);
    row.intakeAirTemperatureCelsius = 31;
    row.oilTemperatureCelsius = 104 + i / 20'000;
    // Falls by 0.0006 per row, less than the last decimal kept, so some neighbouring rows hold the
    // same value. It ends near 34.8.
    row.fuelLevelPercent = rounded(78.0 - i * 0.0006, 3);
    row.manifoldAbsolutePressureKpa = static_cast<int>(120 + 80 * phase);
    row.timingAdvanceDegrees = rounded(18 + 10 * phase, 3);
    row.selectedGear = gear;
    row.gearReported = true;
    rows.push_back(row);
  }
  return rows;
}

// Counts the columns a table really holds: an empty entry in either list stands for a channel
// without a column and adds nothing. Flag columns lie outside these lists, so the callers add
// them.
template <typename Parts>
std::size_t presentColumns(const Parts& parts) {
  std::size_t count = 2;  // elapsed time and timestamp
  for (const auto& c : parts.doubles) count += c ? 1 : 0;
  for (const auto& c : parts.ints) count += c ? 1 : 0;
  return count;
}

// The plain layout is charged eight bytes for each column, whatever its type, so 20 columns come
// to 160 bytes per row. A sizeVsPlain below 1 means the compact table is smaller; 40 bytes per row
// would give 0.25. The row count must not be zero, as it is a divisor.
void reportSize(benchmark::State& state, std::size_t rows, std::size_t tableBytes, std::size_t plainColumns) {
  const double bytesPerRow = static_cast<double>(tableBytes) / static_cast<double>(rows);
  const double plainBytesPerRow = static_cast<double>(plainColumns * sizeof(double));
  state.counters["rowsInTable"] = static_cast<double>(rows);
  state.counters["bytesPerRow"] = bytesPerRow;
  state.counters["plainDoubleBytesPerRow"] = plainBytesPerRow;
  state.counters["sizeVsPlain"] = bytesPerRow / plainBytesPerRow;
  // The total over all iterations, which the library divides by the elapsed time because of
  // kIsRate.
  state.counters["rowsPerSecond"] =
      benchmark::Counter(static_cast<double>(rows) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_BuildGpsTable(benchmark::State& state) {
  // The rows are generated before the loop, so only adding them and building the table is timed.
  const auto rows = gpsHour(static_cast<int>(state.range(0)));
  // Declared outside the loop because the last table built is still needed afterwards for its
  // columns and storage size.
  GpsSampleTable::Ptr table;
  for (auto _ : state) {
    GpsSampleTableBuilder builder;
    for (const auto& row : rows) builder.add(row);
    table = builder.build();
    benchmark::DoNotOptimize(table.get());
  }
  std::size_t plainColumns = presentColumns(table->parts());
  // The fresh-fix flag is kept among the extras, so it is added here and charged as a full column
  // of doubles like the rest.
  if (table->extras().freshPositionFix) ++plainColumns;
  reportSize(state, rows.size(), table->storageBytes(), plainColumns);
}
BENCHMARK(BM_BuildGpsTable)->Arg(25)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_BuildObdTable(benchmark::State& state) {
  const auto rows = obdHour();
  ObdSampleTable::Ptr table;
  for (auto _ : state) {
    ObdSampleTableBuilder builder;
    for (const auto& row : rows) builder.add(row);
    table = builder.build();
    benchmark::DoNotOptimize(table.get());
  }
  std::size_t plainColumns = presentColumns(table->parts());
  // As with the GPS flag, gearReported lies outside the two column lists and counts as one more
  // plain column when present.
  if (table->extras().gearReported) ++plainColumns;
  reportSize(state, rows.size(), table->storageBytes(), plainColumns);
}
BENCHMARK(BM_BuildObdTable)->Unit(benchmark::kMillisecond);

// Gives the GPS scan benchmarks a finished table. They call it before their loops, so neither
// generating nor building is timed.
GpsSampleTable::Ptr builtGpsTable(int rateHz) {
  GpsSampleTableBuilder builder;
  for (const auto& row : gpsHour(rateHz)) builder.add(row);
  return builder.build();
}

// Reads one column straight through, the way a trace or an analysis scans a channel.
void BM_ScanGpsColumn(benchmark::State& state) {
  const auto table = builtGpsTable(static_cast<int>(state.range(0)));
  // A reference to the column, so the table stays in a named local for as long as the scan runs.
  const SampleDoubleColumn& speed = *table->doubleColumn(GpsDoubleChannel::speedKph);
  for (auto _ : state) {
    double sum = 0;
    // Reading a row gives an optional value, so this scan also pays for the check that the plain
    // array of doubles does not need.
    for (std::size_t i = 0; i < speed.rowCount(); ++i) sum += speed[i].value_or(0.0);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["valuesPerSecond"] = benchmark::Counter(
      static_cast<double>(speed.rowCount()) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScanGpsColumn)->Arg(25)->Arg(100);

// Same scan as for speed, but over values kept to seven decimals instead of three. At 100 Hz each
// latitude stands in four rows running.
void BM_ScanGpsLatitudeColumn(benchmark::State& state) {
  const auto table = builtGpsTable(static_cast<int>(state.range(0)));
  const SampleDoubleColumn& latitude = *table->doubleColumn(GpsDoubleChannel::latitude);
  for (auto _ : state) {
    double sum = 0;
    for (std::size_t i = 0; i < latitude.rowCount(); ++i) sum += latitude[i].value_or(0.0);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["valuesPerSecond"] = benchmark::Counter(
      static_cast<double>(latitude.rowCount()) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScanGpsLatitudeColumn)->Arg(100);

// The same scan through the row list, as code that takes a list of samples does.
void BM_ScanGpsRowViews(benchmark::State& state) {
  const auto table = builtGpsTable(static_cast<int>(state.range(0)));
  // Fetched once before the loop; the timing covers indexing the list and reading one channel from
  // each row.
  const auto rows = table->rows();
  for (auto _ : state) {
    double sum = 0;
    const std::size_t n = rows->size();
    for (std::size_t i = 0; i < n; ++i) sum += (*rows)[i].speedKph().value_or(0.0);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["rowsPerSecond"] = benchmark::Counter(
      static_cast<double>(rows->size()) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScanGpsRowViews)->Arg(100);

// Every channel of every row materialised, the cost of a full export pass.
void BM_ScanGpsFullRows(benchmark::State& state) {
  const auto table = builtGpsTable(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::int64_t sum = 0;
    // Only the timestamp enters the sum, but fieldsAt is asked for the whole row each time. The
    // sum gives the loop a result to hand to DoNotOptimize.
    for (std::size_t i = 0; i < table->rowCount(); ++i) sum += table->fieldsAt(i).timestamp.fieldMicroseconds();
    benchmark::DoNotOptimize(sum);
  }
  state.counters["rowsPerSecond"] = benchmark::Counter(
      static_cast<double>(table->rowCount()) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScanGpsFullRows)->Arg(25)->Unit(benchmark::kMillisecond);

// The integer counterpart of the GPS column scans, over 72,000 engine speeds that change on nearly
// every row.
void BM_ScanObdColumn(benchmark::State& state) {
  ObdSampleTableBuilder builder;
  for (const auto& row : obdHour()) builder.add(row);
  const auto table = builder.build();
  const SampleIntColumn& rpm = *table->intColumn(ObdIntChannel::rpm);
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < rpm.rowCount(); ++i) sum += rpm[i].value_or(0);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["valuesPerSecond"] = benchmark::Counter(
      static_cast<double>(rpm.rowCount()) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScanObdColumn);

// The baseline: a plain array of doubles.
void BM_ScanPlainDoubles(benchmark::State& state) {
  std::vector<double> values;
  // Row 0 is a fix and later rows copy from the last one, so speedKph is always set and can be
  // dereferenced. The fixed seed makes these the same 360,000 speeds that the 100 Hz column scan
  // reads, so the two valuesPerSecond figures compare directly.
  for (const auto& row : gpsHour(100)) values.push_back(*row.speedKph);
  for (auto _ : state) {
    double sum = 0;
    for (double v : values) sum += v;
    benchmark::DoNotOptimize(sum);
  }
  state.counters["valuesPerSecond"] = benchmark::Counter(
      static_cast<double>(values.size()) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScanPlainDoubles);

}  // namespace
