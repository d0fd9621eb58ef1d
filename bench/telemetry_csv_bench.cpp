// Writing and reading a session's sample files: one hour of GPS at 25 Hz (90,000 rows of gps.csv) and of OBD
// at 20 Hz (72,000 rows of obd.csv).
//
// The GPS read parses all 30 columns by position into the compact GPS sample table (the session GPS
// decoder's work without its motion join); the OBD read is the real obd.csv decoder building its table.
// bench/telemetry_csv_python_baseline.py parses the very same files with Python's csv module plus
// int()/float() per cell; the benchmark leaves them in $TELEMETRY_CSV_BENCH_DIR (default
// /tmp/quorvane_telemetry_csv_bench).
//
// Measured on the development machine (8 shared cores under a load average of 10–13, RelWithDebInfo,
// median of 3, CPU time, 2026-12-17; gps.csv 17.8 MB, obd.csv 10.5 MB), the decoders reading each cell
// straight into its column:
//   BM_DecodeGpsCsvBytes  279–308 MB/s (214–223 with a row struct per line)
//   BM_DecodeObdCsvBytes  235–248 MB/s (197–205 with a row struct per line)
//   Python csv + int/float, same sitting: gps.csv 10.6–18.2 MB/s, obd.csv 10.8–17.6 MB/s
//   BM_WriteGpsCsv  106 MB/s (564k rows/s)   BM_WriteObdCsv  126 MB/s (907k rows/s)
// Number scanning takes about a third of the decode, line and cell splitting about a fifth.
// With plain cells read inline and lines split in one pass (2026-12-17, one core, load 4–9, runs in the
// machine's fast state): gps.csv 49 ms (60–63 before), obd.csv 30–32 ms (46–51 before); Python 1,064–1,118
// and 647–701 ms, so about 21–22×. BM_DecodeAgainstPythonCsv gives the ratio of one run (python3 needed).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "core/features/samples/domain/gps_sample_table_builder.h"
#include "core/features/session/data/csv_column_cells.h"
#include "core/features/session/data/csv_line_reader.h"
#include "core/features/session/data/sample_csv_rows.h"
#include "core/features/session/data/sample_csv_sink.h"
#include "core/features/session/data/session_telemetry_csv_codec.h"

namespace {

using namespace quorvane;
using namespace quorvane::session;
using namespace quorvane::samples;

constexpr int kGpsRows = 3600 * 25;
constexpr int kObdRows = 3600 * 20;
constexpr int64_t kStartUs = 1'717'236'000'000'000;

std::filesystem::path benchDirectory() {
  const char* configured = std::getenv("TELEMETRY_CSV_BENCH_DIR");
  std::filesystem::path dir = configured ? configured : "/tmp/quorvane_telemetry_csv_bench";
  std::filesystem::create_directories(dir);
  return dir;
}

// Receivers deliver positions in steps of 1e-7 degrees; the rest rounds to what a logger records.
double quantised(double value, double step) { return std::round(value / step) * step; }

// A car lapping a 3.6 km circuit for an hour, with sensor noise.
std::vector<SessionGpsSample> makeGpsSamples() {
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<SessionGpsSample> samples;
  samples.reserve(kGpsRows);
  for (int i = 0; i < kGpsRows; ++i) {
    const int64_t elapsedMs = i * 40;
    const double lap = elapsedMs / 90000.0 * 2 * M_PI;
    GpsSampleFields f;
    f.elapsedMs = elapsedMs;
    f.timestamp = DateTime::fromEpochMicroseconds(kStartUs + elapsedMs * 1000, true);
    f.latitude = quantised(52.0712345 + 0.0052 * std::sin(lap), 1e-7);
    f.longitude = quantised(-1.0161234 + 0.0085 * std::cos(lap), 1e-7);
    f.altitudeMetres = 152.4 + 3 * std::sin(lap * 2) + 0.2 * noise(random);
    f.speedKph = 145 + 45 * std::sin(lap * 7) + 0.3 * noise(random);
    f.headingDegrees = std::fmod(std::fmod(lap * 180 / M_PI, 360.0) + 360.0, 360.0);
    f.horizontalAccuracyMetres = 0.6 + 0.05 * std::abs(noise(random));
    f.accelerationXMetresPerSecondSquared = 3 * std::cos(lap * 7) + 0.2 * noise(random);
    f.accelerationYMetresPerSecondSquared = 9 * std::sin(lap * 5) + 0.2 * noise(random);
    f.accelerationZMetresPerSecondSquared = 9.81 + 0.1 * noise(random);
    f.gpsWeekTimeMs = 172'800'000 + elapsedMs;
    f.timeAccuracyNanoseconds = 20 + i % 7;
    f.utcNanoseconds = (i % 25) * 40'000'000;
    f.validityFlags = 55;
    f.fixStatus = 3;
    f.fixStatusFlags = 1;
    f.dateTimeFlags = 224;
    f.satelliteCount = 17 + i % 5;
    f.wgsAltitudeMetres = *f.altitudeMetres + 47.3;
    f.verticalAccuracyMetres = 0.9 + 0.05 * std::abs(noise(random));
    f.speedAccuracyKph = 0.25;
    f.headingAccuracyDegrees = 0.4 + 0.01 * (i % 9);
    f.positionDilutionOfPrecision = 1.12;
    f.latLonFlags = 0;
    f.differentialCorrectionAge = 0;
    f.rotationRateXDegreesPerSecond = 0.5 * noise(random);
    f.rotationRateYDegreesPerSecond = 0.5 * noise(random);
    f.rotationRateZDegreesPerSecond = 30 * std::sin(lap * 5) + 0.5 * noise(random);
    f.isFreshPositionFix = true;
    samples.emplace_back(std::move(f));
  }
  return samples;
}

std::vector<SessionTelemetrySample> makeObdSamples() {
  std::mt19937 random(11);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<SessionTelemetrySample> samples;
  samples.reserve(kObdRows);
  for (int i = 0; i < kObdRows; ++i) {
    const int64_t elapsedMs = i * 50;
    const double lap = elapsedMs / 90000.0 * 2 * M_PI;
    const double throttle = std::clamp(60 + 45 * std::sin(lap * 7), 0.0, 100.0);
    TelemetrySampleFields f;
    f.elapsedMs = elapsedMs;
    f.timestamp = DateTime::fromEpochMicroseconds(kStartUs + elapsedMs * 1000, true);
    f.speedKph = std::lround(145 + 45 * std::sin(lap * 7));
    f.rpm = std::lround(5200 + 1800 * std::sin(lap * 11));
    f.throttlePositionPercent = quantised(throttle, 1.0 / 2.55);
    f.acceleratorPedalPositionPercent = quantised(throttle * 0.98, 1.0 / 2.55);
    f.brakePositionPercent = throttle < 5 ? 40.0 : 0.0;
    f.coolantTemperatureCelsius = 92 + i / 20000;
    f.batteryVoltage = quantised(14.1 + 0.05 * noise(random), 0.001);
    f.engineLoadPercent = quantised(throttle * 0.9, 1.0 / 2.55);
    f.intakeAirTemperatureCelsius = 31;
    f.ambientAirTemperatureCelsius = 22;
    f.oilTemperatureCelsius = 105 + i / 30000;
    f.fuelLevelPercent = 80 - i * 0.0008;
    f.manifoldAbsolutePressureKpa = std::lround(30 + throttle * 1.5);
    f.barometricPressureKpa = 101;
    f.massAirFlowGramsPerSecond = quantised(20 + throttle * 1.8, 0.01);
    f.timingAdvanceDegrees = quantised(18 + 6 * std::sin(lap * 3), 0.5);
    f.selectedGear = 2 + (i / 40) % 4;
    f.gearReported = true;
    f.deviceCapturedAtIsDeviceClock = false;
    f.deviceCapturedAt = f.timestamp.plusMicroseconds(1200);
    samples.emplace_back(std::move(f));
  }
  return samples;
}

template <typename Sample, typename Encode>
void writeFile(const std::filesystem::path& path, std::string_view header, const std::vector<Sample>& samples,
                      Encode encode) {
  SampleCsvSink sink(path);
  sink.write(std::string(header) + "\n");
  std::string line;
  for (size_t i = 0; i < samples.size(); ++i) {
    line.clear();
    encode(line, samples[i]);
    line += '\n';
    sink.write(line);
    if (i % 20 == 19) sink.flush();
  }
  sink.close();
}

const std::vector<SessionGpsSample>& gpsSamples() {
  static const auto samples = makeGpsSamples();
  return samples;
}

const std::vector<SessionTelemetrySample>& obdSamples() {
  static const auto samples = makeObdSamples();
  return samples;
}

const std::filesystem::path& gpsFile() {
  static const std::filesystem::path path = [] {
    auto p = benchDirectory() / "gps.csv";
    writeFile(p, kGpsCsvHeader, gpsSamples(), appendGpsCsvRow);
    return p;
  }();
  return path;
}

const std::filesystem::path& obdFile() {
  static const std::filesystem::path path = [] {
    auto p = benchDirectory() / "obd.csv";
    writeFile(p, kObdCsvHeader, obdSamples(), appendObdCsvRow);
    return p;
  }();
  return path;
}

std::string readAll(const std::filesystem::path& path) {
  std::string bytes;
  forEachFileChunk(path, [&bytes](std::span<const char> chunk) { bytes.append(chunk.data(), chunk.size()); });
  return bytes;
}

// Every gps.csv column, by position, into the compact GPS sample table: the work of the session's GPS
// decoder without its motion join and custom-field fallbacks. Each cell goes straight into its column.
class GpsTableDecoder {
 public:
  void header(std::vector<std::string>, size_t capacityHint) { builder_.emplace(capacityHint); }
  void row(const CsvCells& cells) {
    if (cells.count() < 11) return;
    const auto elapsedMs = cells.integer(0);
    const auto timestampUs = cells.integer(1);
    if (!elapsedMs || !timestampUs) return;
    auto& b = *builder_;
    b.startRow(*elapsedMs, DateTime::fromEpochMicroseconds(checkedMicros(*timestampUs), true));
    for (const auto& [channel, index] : kDoubleCells) addCsvDecimal(b.column(channel), cells, index);
    for (const auto& [channel, index] : kIntCells) addCsvInteger(b.column(channel), cells, index);
    b.finishRow(cells.boolean(29), 0, SampleCustomFields{});
  }
  GpsSampleTable::Ptr finish() {
    if (!builder_) builder_.emplace(0);
    return builder_->build();
  }

 private:
  static constexpr std::pair<GpsDoubleChannel, size_t> kDoubleCells[] = {
      {GpsDoubleChannel::latitude, 2},
      {GpsDoubleChannel::longitude, 3},
      {GpsDoubleChannel::altitudeMetres, 4},
      {GpsDoubleChannel::speedKph, 5},
      {GpsDoubleChannel::headingDegrees, 6},
      {GpsDoubleChannel::horizontalAccuracyMetres, 7},
      {GpsDoubleChannel::accelerationXMetresPerSecondSquared, 8},
      {GpsDoubleChannel::accelerationYMetresPerSecondSquared, 9},
      {GpsDoubleChannel::accelerationZMetresPerSecondSquared, 10},
      {GpsDoubleChannel::wgsAltitudeMetres, 19},
      {GpsDoubleChannel::verticalAccuracyMetres, 20},
      {GpsDoubleChannel::speedAccuracyKph, 21},
      {GpsDoubleChannel::headingAccuracyDegrees, 22},
      {GpsDoubleChannel::positionDilutionOfPrecision, 23},
      {GpsDoubleChannel::rotationRateXDegreesPerSecond, 26},
      {GpsDoubleChannel::rotationRateYDegreesPerSecond, 27},
      {GpsDoubleChannel::rotationRateZDegreesPerSecond, 28},
  };
  static constexpr std::pair<GpsIntChannel, size_t> kIntCells[] = {
      {GpsIntChannel::gpsWeekTimeMs, 11}, {GpsIntChannel::timeAccuracyNanoseconds, 12},
      {GpsIntChannel::utcNanoseconds, 13}, {GpsIntChannel::validityFlags, 14},
      {GpsIntChannel::fixStatus, 15},     {GpsIntChannel::fixStatusFlags, 16},
      {GpsIntChannel::dateTimeFlags, 17}, {GpsIntChannel::satelliteCount, 18},
      {GpsIntChannel::latLonFlags, 24},   {GpsIntChannel::differentialCorrectionAge, 25},
  };
  std::optional<GpsSampleTableBuilder> builder_;
};

void BM_WriteGpsCsv(benchmark::State& state) {
  const auto& samples = gpsSamples();
  const auto path = benchDirectory() / "gps_write.csv";
  for (auto _ : state) writeFile(path, kGpsCsvHeader, samples, appendGpsCsvRow);
  const auto bytes = static_cast<int64_t>(std::filesystem::file_size(path));
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(samples.size()) * state.iterations(),
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WriteGpsCsv)->Unit(benchmark::kMillisecond);

void BM_WriteObdCsv(benchmark::State& state) {
  const auto& samples = obdSamples();
  const auto path = benchDirectory() / "obd_write.csv";
  for (auto _ : state) writeFile(path, kObdCsvHeader, samples, appendObdCsvRow);
  const auto bytes = static_cast<int64_t>(std::filesystem::file_size(path));
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(samples.size()) * state.iterations(),
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WriteObdCsv)->Unit(benchmark::kMillisecond);

void BM_DecodeGpsCsvBytes(benchmark::State& state) {
  const std::string bytes = readAll(gpsFile());
  for (auto _ : state) {
    GpsTableDecoder decoder;
    benchmark::DoNotOptimize(decodeCsvBytes(std::span<const char>(bytes.data(), bytes.size()), decoder));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_DecodeGpsCsvBytes)->Unit(benchmark::kMillisecond);

void BM_DecodeGpsCsvFile(benchmark::State& state) {
  const auto& path = gpsFile();
  for (auto _ : state) {
    GpsTableDecoder decoder;
    benchmark::DoNotOptimize(decodeCsvFile(path, decoder));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_DecodeGpsCsvFile)->Unit(benchmark::kMillisecond);

void BM_DecodeObdCsvBytes(benchmark::State& state) {
  const std::string bytes = readAll(obdFile());
  for (auto _ : state) {
    auto rows = decodeObdSamplesCsvBytes(std::span<const char>(bytes.data(), bytes.size()));
    benchmark::DoNotOptimize(rows);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_DecodeObdCsvBytes)->Unit(benchmark::kMillisecond);

void BM_DecodeObdCsvFile(benchmark::State& state) {
  const auto& path = obdFile();
  for (auto _ : state) {
    auto rows = decodeObdSamplesCsvFile(path);
    benchmark::DoNotOptimize(rows);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_DecodeObdCsvFile)->Unit(benchmark::kMillisecond);

// Python's best wall time on each file, as telemetry_csv_python_baseline.py prints it; none when python3 or
// the script is missing or prints something else.
struct PythonBaseline {
  double gpsMs = 0;
  double obdMs = 0;
};

std::optional<PythonBaseline> runPythonBaseline() {
  const auto script = std::filesystem::path(QUORVANE_BENCH_SOURCE_DIR) / "telemetry_csv_python_baseline.py";
  if (!std::filesystem::exists(script)) return std::nullopt;
  ::setenv("TELEMETRY_CSV_BENCH_DIR", benchDirectory().c_str(), 1);
  const std::string command = "python3 '" + script.string() + "' 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), &::pclose);
  if (!pipe) return std::nullopt;
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) output += buffer;
  std::optional<double> gps;
  std::optional<double> obd;
  const std::regex line(R"((gps|obd)\.csv: .*best ([0-9]+) ms)");
  for (std::sregex_iterator it(output.begin(), output.end(), line), end; it != end; ++it) {
    ((*it)[1] == "gps" ? gps : obd) = std::stod((*it)[2]);
  }
  if (!gps || !obd) return std::nullopt;
  return PythonBaseline{*gps, *obd};
}

template <typename Decode>
double bestWallMs(int runs, Decode decode) {
  double best = 0;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    decode();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    best = i == 0 ? ms : std::min(best, ms);
  }
  return best;
}

// The goal's own figure: how many times faster than Python's csv module (plus int()/float() per cell) the
// decoders read the same files in the same run, each side its best wall time of three.
void BM_DecodeAgainstPythonCsv(benchmark::State& state) {
  const std::string gpsBytes = readAll(gpsFile());
  const std::string obdBytes = readAll(obdFile());
  for (auto _ : state) {
    const auto python = runPythonBaseline();
    if (!python) {
      state.SkipWithError("python3 or bench/telemetry_csv_python_baseline.py is missing");
      return;
    }
    const double gpsMs = bestWallMs(3, [&] {
      GpsTableDecoder decoder;
      benchmark::DoNotOptimize(decodeCsvBytes(std::span<const char>(gpsBytes.data(), gpsBytes.size()), decoder));
    });
    const double obdMs = bestWallMs(3, [&] {
      benchmark::DoNotOptimize(decodeObdSamplesCsvBytes(std::span<const char>(obdBytes.data(), obdBytes.size())));
    });
    state.counters["gps_python_ms"] = python->gpsMs;
    state.counters["gps_ms"] = gpsMs;
    state.counters["gps_x_python"] = python->gpsMs / gpsMs;
    state.counters["obd_python_ms"] = python->obdMs;
    state.counters["obd_ms"] = obdMs;
    state.counters["obd_x_python"] = python->obdMs / obdMs;
  }
}
BENCHMARK(BM_DecodeAgainstPythonCsv)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
