/*
 * Builds a session from the binary columns and JSON descriptions inside an archive. The parse
 * method indexes the members by path, groups the columns into streams by folder and device, picks
 * one GPS stream per folder and charges the time columns to a shared RowBudget before rows are
 * built. The earliest GPS fix becomes time zero. Vehicle series are then joined, put in time
 * order, cut at that start and routed to sample fields, canonical series or extra channels.
 * Streams hold pointers into one vector of LazyMember, and the routing holds pointers into the
 * series vector, so neither may be resized or reordered after that.
 */
#include "core/features/session_import/data/parsers/race_chrono_rcz_parser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "core/features/canbus/domain/race_chrono_channel_catalog.h"
#include "core/features/session_import/data/import_text_decoding.h"
#include "core/features/session_import/data/parsers/parser_support.h"
#include "core/features/session_import/domain/import_bounds.h"
#include "core/features/session_import/domain/import_channel_inventory.h"
#include "core/features/session_import/domain/import_channel_target.h"
#include "core/features/session_import/domain/import_conversions.h"
#include "core/features/session_import/domain/import_text.h"
#include "core/features/session_import/domain/session_import_parser.h"
#include "core/platform/json/json_value.h"
#include "core/platform/time/date_time.h"

namespace quorvane::session_import {

namespace race_chrono_rcz {

// Marks a missing reading in the 32-bit columns. The 64-bit floating-point columns are filtered
// for non-finite values instead.
constexpr std::int32_t kNoValue = 0x7FFFFFFF;
// A lap whose finish time equals this has no finish and yields no boundary.
constexpr std::int64_t kNoFinish = std::numeric_limits<std::int64_t>::max();
// A stored 306000000 is 51 degrees. The largest longitude, 180 degrees, is 1080000000 and still
// fits in 32 bits.
constexpr double kPositionUnitsPerDegree = 6'000'000.0;
// Upper bound for fix times. Together with the lower bound of zero it keeps differences between
// two fixes from overflowing.
constexpr auto kLargestEpochMs = static_cast<std::int64_t>(kLargestEpochSeconds * 1000);

constexpr int kTimeColumn = 1;
constexpr int kPositionColumn = 3;
constexpr int kHeartRateColumn = 41;

// A member read once and then kept: the primary-stream choice and the fix reader both need a time column.
// Each member is read in one role only (a time column, a value column or a description), so the first
// read's limit is the one that holds.
struct LazyMember {
  // Takes the largest number of bytes the caller wants and returns the member's content.
  std::function<std::string(std::uint64_t)> read;
  // Empty when no size was declared; the row check then relies on the bytes actually read.
  std::optional<std::uint64_t> declaredBytes;
  // Being set, not being non-empty, marks the member as read, so an empty member is not read
  // twice.
  std::optional<std::string> bytes;

  const std::string& get(std::uint64_t limit) {
    if (!bytes) bytes = read(limit);
    return *bytes;
  }
};

// The rows of the whole archive: every time column read is charged its rows, whatever its folder or
// device, and together they may not pass what one import may produce. A time column is refused on its
// declared size before it is inflated, and never inflated past one row beyond what is left. Value columns
// are read no further than their stream's rows (one element more shows a longer column), so they add no
// rows of their own.
class RowBudget {
 public:
  explicit RowBudget(const std::string& fileName) : fileName_(fileName) {}

  const std::string& timeColumn(LazyMember& member) {
    // A column already read was charged at that time, so parse can ask for it again while
    // choosing, charging and building without counting its rows twice.
    if (member.bytes) return *member.bytes;
    // Cannot wrap below zero: rows are added to used_ only after they have been found to fit in
    // what was left.
    const std::uint64_t left = kMaxImportRows - used_;
    if (member.declaredBytes && *member.declaredBytes / sizeof(std::int64_t) > left) throw tooManyRows();
    // Asking for one row more than is left is what reveals a column that is too long. With 10 rows
    // left the limit is 88 bytes, and 11 rows coming back are refused below.
    const std::string& bytes = member.get((left + 1) * sizeof(std::int64_t));
    const std::uint64_t rows = bytes.size() / sizeof(std::int64_t);
    if (rows > left) throw tooManyRows();
    used_ += rows;
    return bytes;
  }

  static const std::string& valueColumn(LazyMember& member, std::size_t rows, std::size_t elementBytes) {
    return member.get((static_cast<std::uint64_t>(rows) + 1) * elementBytes);
  }

 private:
  ImportParseException tooManyRows() const {
    return ImportParseException(fileName_ + ": more rows than one import may hold");
  }

  // A reference, so the name given to the constructor has to outlive the budget. In parse it is a
  // local declared before it.
  const std::string& fileName_;
  std::uint64_t used_ = 0;
};

// Identifies one device's columns inside one folder. The same device in another folder gives a
// separate stream, and joinedSeries later brings their vehicle channels together.
struct StreamKey {
  std::string folder;
  std::int64_t deviceType = 0;
  std::int64_t deviceIndex = 0;
  std::int64_t deviceSubIndex = 0;
  bool operator==(const StreamKey&) const = default;
};

// The columns found for one StreamKey, by column id. The pointers are not owned; they lead into
// the vector of members in parse.
struct Stream {
  StreamKey key;
  std::map<std::int64_t, LazyMember*> baseColumns;
  std::map<std::int64_t, LazyMember*> int32Columns;
  // In the order the members appeared; a later file of the same id replaces the earlier in place.
  std::vector<std::pair<std::int32_t, LazyMember*>> float64Columns;
};

struct ChannelName {
  bool isChannel2 = false;
  // In order: device type, device index, device sub-index, column id and the kind of column, which
  // parse uses to sort the member into one of the stream's three containers.
  std::array<std::int64_t, 5> numbers{};
};

// "channel_1_0_0_3_1" or "channel2_4_0_0_10024_3": five unsigned decimals after the prefix.
std::optional<ChannelName> channelNameOf(std::string_view base) {
  // "channel_1_0_0_3_1" gives the numbers {1, 0, 0, 3, 1}: device type 1, column 3, kind 1, which
  // is the position column of a GPS stream.
  ChannelName name;
  if (base.starts_with("channel2_")) {
    name.isChannel2 = true;
    base.remove_prefix(9);
  } else if (base.starts_with("channel_")) {
    base.remove_prefix(8);
  } else {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < 5; ++i) {
    if (base.empty() || base.front() < '0' || base.front() > '9') return std::nullopt;
    std::int64_t value = 0;
    while (!base.empty() && base.front() >= '0' && base.front() <= '9') {
      // Cannot overflow: value is at most 4294967295 before the step, and ten times that plus nine
      // is far inside 64 bits.
      value = value * 10 + (base.front() - '0');
      // Ids are 32-bit on the logger; a longer number names nothing.
      if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
      base.remove_prefix(1);
    }
    name.numbers[i] = value;
    if (i < 4) {
      if (base.empty() || base.front() != '_') return std::nullopt;
      base.remove_prefix(1);
    }
  }
  // Anything after the fifth number, such as an extension or a sixth number, makes the whole name
  // unusable.
  if (!base.empty()) return std::nullopt;
  return name;
}

// Too large, unparsable and not an object all give none rather than an exception, so a damaged
// description costs the session its laps and titles but not its track. Reading one byte past the
// limit is what shows that a member is too large.
std::optional<nlohmann::json> jsonObjectOf(LazyMember& member) {
  const std::string& bytes = member.get(kMaxRaceChronoJsonBytes + 1);
  if (bytes.size() > kMaxRaceChronoJsonBytes) return std::nullopt;
  auto json = nlohmann::json::parse(decodeImportText(std::string_view(bytes)), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  return json;
}

// Little-endian columns read element by element with memcpy: member bytes have no alignment.
template <typename T>
std::vector<T> columnOf(const std::string& bytes, std::size_t width = 1) {
  // A trailing partial row is dropped. For 32-bit pairs (width 2), 20 bytes make 2 rows, so 4
  // values are copied and the last 4 bytes are ignored.
  const std::size_t rows = bytes.size() / (sizeof(T) * width);
  std::vector<T> out(rows * width);
  // Guarded because an empty vector may have a null data pointer, which memcpy must not be given.
  if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
  return out;
}

std::optional<std::int64_t> elapsedSince(std::int64_t timeMs, std::int64_t startMs) {
  std::int64_t elapsed = 0;
  // Stamps of vehicle columns are not range-checked, and signed overflow would be undefined
  // behaviour, so an unrepresentable difference is reported as none and the caller skips that
  // reading.
  if (__builtin_sub_overflow(timeMs, startMs, &elapsed)) return std::nullopt;
  return elapsed;
}

// One usable row of a GPS stream, on the absolute clock. Speed is in metres per second until parse
// converts it.
struct GpsFix {
  std::int64_t timeMs = 0;
  double latitude = 0;
  double longitude = 0;
  std::optional<double> speed, altitude, heading, accuracy;
  std::optional<int> satellites;
};

// The stream must have both a time and a position column, since at() throws for a missing one;
// parse picks its primaries from such streams only. The budget charges nothing if the time column
// has been read before.
std::vector<GpsFix> fixesOf(Stream& stream, RowBudget& budget) {
  const auto times = columnOf<std::int64_t>(budget.timeColumn(*stream.baseColumns.at(kTimeColumn)));
  const auto positions = columnOf<std::int32_t>(
      RowBudget::valueColumn(*stream.baseColumns.at(kPositionColumn), times.size(), 2 * sizeof(std::int32_t)), 2);
  // When one of the two columns is shorter, only the rows present in both are used.
  const std::size_t rows = std::min(times.size(), positions.size() / 2);
  auto optionalColumn = [&](int id) -> std::vector<std::int32_t> {
    auto found = stream.int32Columns.find(id);
    if (found == stream.int32Columns.end()) return {};
    auto column = columnOf<std::int32_t>(RowBudget::valueColumn(*found->second, times.size(), sizeof(std::int32_t)));
    // A column whose length differs from the time column cannot be matched to rows with
    // confidence, so it is dropped whole. An empty vector then stands for an absent column in the
    // loop below.
    if (column.size() != times.size()) return {};
    return column;
  };
  const auto speed = optionalColumn(4);
  const auto altitude = optionalColumn(5);
  const auto bearing = optionalColumn(6);
  const auto accuracy = optionalColumn(30007);
  const auto satellites = optionalColumn(30002);
  // Indexing by row is in range, because a non-empty column has as many entries as the time
  // column. A stored 27500 gives 27.5.
  auto thousandths = [](const std::vector<std::int32_t>& column, std::size_t row) -> std::optional<double> {
    if (column.empty() || column[row] == kNoValue) return std::nullopt;
    return column[row] / 1000.0;
  };
  std::vector<GpsFix> fixes;
  fixes.reserve(rows);
  for (std::size_t row = 0; row < rows; ++row) {
    const std::int32_t lat = positions[2 * row];
    const std::int32_t lon = positions[2 * row + 1];
    // Half a position is no position, so one missing coordinate drops the whole fix together with
    // its other readings.
    if (lat == kNoValue || lon == kNoValue) continue;
    // A damaged time column gives stamps no logger clock could have written (before 1970, or hundreds of
    // millennia ahead); such a fix would become the session's start and push every real row out of reach.
    // Within these bounds every elapsed time, and its start instant, stays within the clock's range.
    if (times[row] < 0 || times[row] > kLargestEpochMs) continue;
    GpsFix fix;
    fix.timeMs = times[row];
    fix.latitude = lat / kPositionUnitsPerDegree;
    fix.longitude = lon / kPositionUnitsPerDegree;
    fix.speed = thousandths(speed, row);
    fix.altitude = thousandths(altitude, row);
    fix.heading = thousandths(bearing, row);
    fix.accuracy = thousandths(accuracy, row);
    // Satellites are a plain count and are not divided by 1000 like the other optional columns.
    if (!satellites.empty() && satellites[row] != kNoValue) fix.satellites = satellites[row];
    fixes.push_back(fix);
  }
  return fixes;
}

// One channel of one device, with times and values as parallel vectors: each change to one has to
// be made to the other.
struct VehicleSeries {
  StreamKey key;
  std::int32_t channelId = 0;
  // Part of both keys, so a heart rate from a 32-bit column is not joined with a floating-point
  // channel that has the same id.
  bool fromInt32 = false;
  std::vector<std::int64_t> timesMs;
  std::vector<double> values;

  // Leaves out the folder, so pieces of one channel recorded in several folders share a key and
  // are joined.
  auto groupKey() const { return std::tuple(key.deviceType, key.deviceIndex, key.deviceSubIndex, channelId, fromInt32); }
  // Puts the device index first. As parse gives a field to the first series that claims it, this
  // order decides which device wins.
  auto sortKey() const { return std::tuple(key.deviceIndex, channelId, key.deviceType, key.deviceSubIndex, fromInt32); }
};

// Whether readSeriesOf reads the stream's time column.
bool readsSeries(const Stream& stream) {
  // The conditions have to match those in readSeriesOf. If that function read a time column this
  // one did not report, its rows would be charged only after the fixes had already been built.
  const auto type = stream.key.deviceType;
  if (type == 2 || type == 3 || type == 8 || !stream.baseColumns.contains(kTimeColumn)) return false;
  return (type != 1 && !stream.float64Columns.empty()) || stream.int32Columns.contains(kHeartRateColumn);
}

// Appends the stream's vehicle series to out, still on the absolute clock. Device type 1, the GPS,
// contributes only a heart rate here; its other columns are read by fixesOf.
void readSeriesOf(Stream& stream, RowBudget& budget, std::vector<VehicleSeries>& out) {
  const auto type = stream.key.deviceType;
  if (type == 2 || type == 3 || type == 8) return;
  auto time = stream.baseColumns.find(kTimeColumn);
  if (time == stream.baseColumns.end()) return;
  if (type != 1 && !stream.float64Columns.empty()) {
    const auto times = columnOf<std::int64_t>(budget.timeColumn(*time->second));
    for (auto& [id, member] : stream.float64Columns) {
      if (id == 1 || id == 2) continue;
      const auto values = columnOf<double>(RowBudget::valueColumn(*member, times.size(), sizeof(double)));
      VehicleSeries series{stream.key, id, false, {}, {}};
      // A value column of another length is still used for the rows it shares with the time
      // column, unlike the heart rate below, which has to match exactly.
      const std::size_t rows = std::min(times.size(), values.size());
      for (std::size_t row = 0; row < rows; ++row) {
        // The time is skipped along with the value, so the two vectors stay parallel.
        if (!std::isfinite(values[row])) continue;
        series.timesMs.push_back(times[row]);
        series.values.push_back(values[row]);
      }
      // Only series with at least one reading leave this function, and cutAtStart also leaves at
      // least one, so later steps can rely on that.
      if (!series.values.empty()) out.push_back(std::move(series));
    }
  }
  auto heart = stream.int32Columns.find(kHeartRateColumn);
  if (heart != stream.int32Columns.end()) {
    const auto times = columnOf<std::int64_t>(budget.timeColumn(*time->second));
    const auto values = columnOf<std::int32_t>(RowBudget::valueColumn(*heart->second, times.size(), sizeof(std::int32_t)));
    if (values.size() != times.size()) return;
    VehicleSeries series{stream.key, kHeartRateColumn, true, {}, {}};
    for (std::size_t row = 0; row < values.size(); ++row) {
      if (values[row] == kNoValue) continue;
      series.timesMs.push_back(times[row]);
      series.values.push_back(values[row]);
    }
    if (!series.values.empty()) out.push_back(std::move(series));
  }
}

void orderByTime(VehicleSeries& series) {
  std::vector<std::size_t> order(series.timesMs.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // An index is sorted instead of the data, so that times and values are moved by the same
  // permutation. Stability keeps readings of equal time in recorded order: times {30, 10, 10} give
  // the order {1, 2, 0}.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return series.timesMs[a] < series.timesMs[b]; });
  std::vector<std::int64_t> times;
  std::vector<double> values;
  times.reserve(order.size());
  values.reserve(order.size());
  for (auto i : order) {
    times.push_back(series.timesMs[i]);
    values.push_back(series.values[i]);
  }
  series.timesMs = std::move(times);
  series.values = std::move(values);
}

std::vector<VehicleSeries> joinedSeries(std::vector<VehicleSeries> pieces) {
  std::vector<VehicleSeries> joined;
  // Maps a group key to its place in joined. The first piece of a key is moved there whole, and
  // later pieces are appended to it.
  std::map<decltype(pieces.front().groupKey()), std::size_t> slotOf;
  std::vector<std::size_t> pieceCount;
  for (auto& piece : pieces) {
    auto [slot, fresh] = slotOf.emplace(piece.groupKey(), joined.size());
    if (fresh) {
      joined.push_back(std::move(piece));
      pieceCount.push_back(1);
      continue;
    }
    auto& into = joined[slot->second];
    into.timesMs.insert(into.timesMs.end(), piece.timesMs.begin(), piece.timesMs.end());
    into.values.insert(into.values.end(), piece.values.begin(), piece.values.end());
    ++pieceCount[slot->second];
  }
  for (std::size_t i = 0; i < joined.size(); ++i) {
    // Pieces from different folders may overlap in time, so a joined series is reordered. A single
    // piece is left as recorded, and parse checks its order afterwards.
    if (pieceCount[i] > 1) orderByTime(joined[i]);
  }
  return joined;
}

// Heart rate stored in thousandths of a beat per minute is brought back to bpm.
void rescaleHeartRate(VehicleSeries& series) {
  if (!series.fromInt32 || series.channelId != kHeartRateColumn) return;
  // Zeros are left out of the median, since a sensor without contact could otherwise hide the
  // scale of the real readings.
  std::vector<double> positive;
  for (double v : series.values) {
    if (v > 0) positive.push_back(v);
  }
  if (positive.empty()) return;
  std::sort(positive.begin(), positive.end());
  // Above 1000 the middle reading cannot be beats per minute. For {0, 72000, 75000} the positive
  // values are {72000, 75000}, the one at index 1 is 75000, and the series becomes {0, 72, 75}.
  // The decision holds for the whole series, which is why it is made after joining.
  if (positive[positive.size() / 2] <= 1000) return;
  for (double& v : series.values) v /= 1000;
}

// Rows before the start are dropped; the last of them is carried to the start so that a value held when the
// session began is not lost.
void cutAtStart(VehicleSeries& series, std::int64_t startMs) {
  // Relies on the series being in time order. With times {900, 980, 1040} and a start of 1000,
  // first is 2, the value from 980 is carried, and the result has times {1000, 1040}.
  std::size_t first = 0;
  while (first < series.timesMs.size() && series.timesMs[first] < startMs) ++first;
  if (first == 0) return;
  const double carried = series.values[first - 1];
  series.timesMs.erase(series.timesMs.begin(), series.timesMs.begin() + static_cast<std::ptrdiff_t>(first));
  series.values.erase(series.values.begin(), series.values.begin() + static_cast<std::ptrdiff_t>(first));
  // A reading exactly at the start is kept in preference to the carried one. If all readings lie
  // before the start, the carried one is all that remains.
  if (series.timesMs.empty() || series.timesMs.front() != startMs) {
    series.timesMs.insert(series.timesMs.begin(), startMs);
    series.values.insert(series.values.begin(), carried);
  }
}

struct ElapsedSeries {
  std::vector<std::int64_t> elapsedMs;
  std::vector<double> values;
};

// Leaves the series untouched, because parse may need it a second time: once for the canonical
// attempt and again as an extra channel.
ElapsedSeries elapsedOf(const VehicleSeries& series, std::int64_t startMs) {
  ElapsedSeries out;
  for (std::size_t i = 0; i < series.timesMs.size(); ++i) {
    auto elapsed = elapsedSince(series.timesMs[i], startMs);
    if (!elapsed) continue;
    out.elapsedMs.push_back(*elapsed);
    out.values.push_back(series.values[i]);
  }
  return out;
}

// The values double as indexes into the source, cursor and held arrays, and obdFieldCount gives
// their size. A new field goes before it.
enum ObdField { obdRpm, obdThrottlePlate, obdAcceleratorPedal, obdBrake, obdEngineLoad, obdGear, obdCoolant, obdFieldCount };

std::optional<ObdField> obdFieldOf(std::int32_t channelId) {
  switch (channelId) {
    case 10024: return obdRpm;
    case 10025: return obdThrottlePlate;
    case 10071: return obdAcceleratorPedal;
    case 1002: return obdBrake;
    case 10032: return obdEngineLoad;
    case 1004: return obdGear;
    case 10026: return obdCoolant;
    default: return std::nullopt;
  }
}

// In the order of ObdField, which indexes it; the two have to be changed together.
constexpr std::array<std::string_view, obdFieldCount> kObdKeys = {
    "rpm", "throttle_plate", "accelerator_pedal", "brake", "engine_load", "gear", "coolant"};

std::optional<std::string_view> canonicalKeyOf(std::int32_t channelId) {
  // The full id is matched, including the bits above the lowest 15. The four tyre pressures share
  // the base id 1014 and differ only in those upper bits: 197622 is 6 * 32768 + 1014, and 164854
  // is 5 * 32768 + 1014.
  static const std::unordered_map<std::int32_t, std::string_view> keys = {
      {41, "heart_rate"},
      {10030, "mass_air_flow"},
      {10028, "timing_advance"},
      {10066, "oil_temperature"},
      {10029, "intake_air_temperature"},
      {10031, "ambient_air_temperature"},
      {10027, "manifold_pressure"},
      {10075, "boost_pressure"},
      {10062, "barometric_pressure"},
      {10058, "fuel_level"},
      {10068, "fuel_rate"},
      {10063, "battery_voltage"},
      {197622, "tyre_pressure_fl"},
      {164854, "tyre_pressure_fr"},
      {132086, "tyre_pressure_rl"},
      {99318, "tyre_pressure_rr"},
      {197621, "tyre_temperature_fl"},
      {164853, "tyre_temperature_fr"},
      {132085, "tyre_temperature_rl"},
      {99317, "tyre_temperature_rr"},
  };
  auto found = keys.find(channelId);
  if (found == keys.end()) return std::nullopt;
  return found->second;
}

std::string_view unitOf(std::int32_t channelId) {
  struct Range {
    int from, to;
    std::string_view unit;
  };
  // Both ends of a range are inclusive, and the first range that fits is used.
  static const std::vector<Range> ranges = {
      {2, 2, "m"}, {5, 5, "m"}, {1010, 1010, "m"}, {1017, 1017, "m"}, {5007, 5009, "m"}, {10052, 10052, "m"},
      {10060, 10060, "m"}, {30001, 30001, "m"}, {30007, 30007, "m"}, {32013, 32013, "m"}, {32016, 32016, "m"},
      {32025, 32025, "m"},
      {4, 4, "m/s"}, {16, 16, "m/s"}, {1015, 1015, "m/s"},
      {6, 6, "°"}, {37, 39, "°"}, {48, 48, "°"}, {52, 55, "°"}, {1001, 1001, "°"}, {1012, 1012, "°"},
      {1025, 1025, "°"}, {5010, 5010, "°"}, {10028, 10028, "°"},
      {7, 11, "m/s²"}, {43, 43, "m/s²"}, {5004, 5004, "m/s²"},
      {12, 14, "°/s"}, {49, 51, "°/s"},
      {15, 15, "Hz"}, {1016, 1016, "Hz"}, {5002, 5002, "Hz"},
      {17, 17, "s"}, {20, 20, "s"}, {5006, 5006, "s"}, {10043, 10043, "s"}, {32001, 32001, "s"},
      {32003, 32003, "s"}, {32012, 32012, "s"}, {32015, 32015, "s"}, {32024, 32024, "s"}, {32026, 32026, "s"},
      {32031, 32031, "s"},
      {18, 19, "kB"},
      {28, 30, "μT"},
      {41, 41, "bpm"},
      {46, 46, "%"}, {1002, 1003, "%"}, {1008, 1008, "%"}, {1019, 1019, "%"}, {1021, 1021, "%"},
      {1026, 1026, "%"}, {1034, 1036, "%"}, {1038, 1038, "%"}, {1040, 1040, "%"}, {1042, 1042, "%"},
      {5011, 5011, "%"}, {10025, 10025, "%"}, {10032, 10036, "%"}, {10055, 10058, "%"}, {10064, 10065, "%"},
      {10067, 10067, "%"}, {10069, 10073, "%"}, {10077, 10077, "%"},
      {47, 47, "V"}, {1043, 1043, "V"}, {5012, 5012, "V"}, {10044, 10051, "V"}, {10063, 10063, "V"},
      {1005, 1006, "°C"}, {1009, 1009, "°C"}, {1013, 1013, "°C"}, {1037, 1037, "°C"}, {1039, 1039, "°C"},
      {1041, 1041, "°C"}, {1046, 1046, "°C"}, {1048, 1048, "°C"}, {5003, 5003, "°C"}, {10026, 10026, "°C"},
      {10029, 10029, "°C"}, {10031, 10031, "°C"}, {10066, 10066, "°C"},
      {1007, 1007, "kPa"}, {1011, 1011, "kPa"}, {1014, 1014, "kPa"}, {1033, 1033, "kPa"}, {5005, 5005, "kPa"},
      {10027, 10027, "kPa"}, {10037, 10037, "kPa"}, {10053, 10054, "kPa"}, {10061, 10062, "kPa"},
      {10075, 10075, "kPa"},
      {1020, 1020, "l"}, {1022, 1022, "l"}, {1024, 1024, "l"},
      {1027, 1027, "W"}, {1030, 1030, "W"}, {1044, 1045, "W"}, {5016, 5016, "W"},
      {1028, 1028, "A"}, {1032, 1032, "A"}, {5015, 5015, "A"},
      {1029, 1029, "Nm"}, {1047, 1047, "Nm"}, {5017, 5017, "Nm"},
      {10024, 10024, "rpm"}, {20002, 20002, "rpm"},
      {10030, 10030, "g/s"},
      {10068, 10068, "l/h"},
      {30002, 30002, "sats"},
      {30004, 30006, "DOP"},
  };
  // Only the low 15 bits choose the unit, so 197622 is looked up as 1014 and gives "kPa". The mask
  // also turns a negative id into a valid base. An id in no range gets an empty unit.
  const int base = channelId & 0x7FFF;
  for (const auto& range : ranges) {
    if (base >= range.from && base <= range.to) return range.unit;
  }
  return {};
}

// A missing key, a value that is not text and a blank text all give none, so the metadata never
// holds an empty title. The result is a copy, because the trimmed view points into the JSON
// object.
std::optional<std::string> textOf(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  auto trimmed = trimText(found->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::string folderOf(std::string_view path) {
  auto slash = path.rfind('/');
  // A member at the top of the archive has the empty folder "", the key under which parse looks
  // for a fallback fragment.
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

std::string_view baseNameOf(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The OBD samples: at each time any source has a reading, every field holds its latest reading so far.
ParsedImportSamples obdSamplesOf(const std::array<const VehicleSeries*, obdFieldCount>& sources,
                                 std::int64_t startMs) {
  // A set, so sources with a reading at the same moment share one sample.
  std::set<std::int64_t> times;
  for (const auto* source : sources) {
    if (source) times.insert(source->timesMs.begin(), source->timesMs.end());
  }
  // One cursor per field. They only move forward, so each source has to be in time order. With rpm
  // at 0 and 100 and brake at 50, the sample at 50 holds the rpm from 0, and the one at 100 still
  // holds the brake from 50.
  std::array<std::size_t, obdFieldCount> next{};
  std::array<std::optional<double>, obdFieldCount> held{};
  ParsedImportSamples samples;
  samples.reserve(times.size());
  for (auto time : times) {
    auto elapsed = elapsedSince(time, startMs);
    for (std::size_t f = 0; f < obdFieldCount; ++f) {
      const auto* source = sources[f];
      if (!source) continue;
      while (next[f] < source->timesMs.size() && source->timesMs[next[f]] <= time) held[f] = source->values[next[f]++];
    }
    // Tested after the cursors have moved, so a skipped time still passes its readings on to later
    // samples.
    if (!elapsed) continue;
    ParsedImportSample sample;
    sample.elapsedMs = *elapsed;
    sample.rpm = roundedReading(held[obdRpm]);
    sample.throttlePlate = held[obdThrottlePlate];
    sample.acceleratorPedal = held[obdAcceleratorPedal];
    sample.brake = held[obdBrake];
    sample.engineLoad = held[obdEngineLoad];
    auto gear = roundedReading(held[obdGear]);
    // A gear below 1 leaves the field empty instead of being stored.
    if (gear && *gear >= 1) sample.gear = gear;
    sample.coolant = roundedReading(held[obdCoolant]);
    samples.push_back(sample);
  }
  return samples;
}

// Merges two lists that are both in time order. GPS {0, 100} and OBD {50, 100} give three samples:
// position only at 0, OBD only at 50, and both at 100. The OBD values are not spread onto GPS
// samples at other times.
ParsedImportSamples mergedSamples(ParsedImportSamples gps, const ParsedImportSamples& obd) {
  if (obd.empty()) return gps;
  ParsedImportSamples merged;
  merged.reserve(gps.size() + obd.size());
  std::size_t next = 0;
  const auto obdTimes = obd.elapsedMs();
  for (const auto& sample : gps) {
    while (next < obd.size() && obdTimes[next] < sample.elapsedMs) merged.push_back(obd[next++]);
    if (next < obd.size() && obdTimes[next] == sample.elapsedMs) {
      // Advancing next here uses the OBD sample up, so of several fixes in the same millisecond
      // only the first receives its values.
      merged.push_back(sample.withObdChannels(obd[next++].obdValues()));
    } else {
      merged.push_back(sample);
    }
  }
  while (next < obd.size()) merged.push_back(obd[next++]);
  return merged;
}

}  // namespace race_chrono_rcz

bool RaceChronoRczParser::isSessionArchive(const std::vector<std::string>& paths) {
  bool hasDescription = false;
  for (const auto& path : paths) {
    const std::string lower = lowerCaseText(path);
    auto slash = lower.find('/');
    if (slash != std::string::npos) {
      const std::string_view first = std::string_view(lower).substr(0, slash);
      // One path whose top folder is "sessions" or "json" rules the archive out, even if it also
      // contains a session.json. Deeper folders of those names do not matter.
      if (first == "sessions" || first == "json") return false;
    }
    if (race_chrono_rcz::baseNameOf(lower) == "session.json") hasDescription = true;
  }
  return hasDescription;
}

ParsedImportSession RaceChronoRczParser::parse(std::string_view fileName, std::vector<RaceChronoArchiveMember> members) {
  using namespace race_chrono_rcz;
  const std::string name(fileName);

  // A later member of the same path replaces the earlier one.
  std::vector<std::string> paths;
  // Streams keep pointers to these elements, so the vector has to reach its final size in the
  // block below.
  std::vector<LazyMember> lazy;
  {
    std::unordered_map<std::string, std::size_t> slotOf;
    for (auto& member : members) {
      auto [slot, fresh] = slotOf.emplace(member.path, paths.size());
      if (fresh) {
        paths.push_back(member.path);
        lazy.push_back({std::move(member.read), member.declaredBytes, std::nullopt});
      } else {
        // Replaced in its old slot, so the order in which paths first appeared is kept. That order
        // later decides which folder and which description come first.
        lazy[slot->second] = {std::move(member.read), member.declaredBytes, std::nullopt};
      }
    }
  }
  if (!isSessionArchive(paths)) throw ImportParseException(name + ": not a RaceChrono session archive");

  std::optional<nlohmann::json> description;
  std::map<std::string, nlohmann::json> fragments;
  std::vector<Stream> streams;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string_view base = baseNameOf(paths[i]);
    const std::string lowerBase = lowerCaseText(base);
    if (lowerBase == "session.json") {
      // The first session.json that can be read is kept. A damaged one leaves the optional empty,
      // so the next is tried.
      if (!description) description = jsonObjectOf(lazy[i]);
      continue;
    }
    if (lowerBase == "sessionfragment.json") {
      if (auto fragment = jsonObjectOf(lazy[i])) fragments[folderOf(paths[i])] = std::move(*fragment);
      continue;
    }
    auto channel = channelNameOf(base);
    if (!channel) continue;
    const auto kind = channel->numbers[4];
    // Kind 3 belongs to the "channel2_" names and kinds 0 and 1 to the "channel_" names; any other
    // pairing is ignored.
    if (channel->isChannel2 ? kind != 3 : (kind != 0 && kind != 1)) continue;
    StreamKey key{folderOf(paths[i]), channel->numbers[0], channel->numbers[1], channel->numbers[2]};
    auto stream = std::find_if(streams.begin(), streams.end(), [&](const Stream& s) { return s.key == key; });
    if (stream == streams.end()) {
      streams.push_back(Stream{key, {}, {}, {}});
      // push_back may have moved the elements, so the iterator is taken anew.
      stream = std::prev(streams.end());
    }
    const std::int64_t columnId = channel->numbers[3];
    if (channel->isChannel2) {
      // Ids are read as unsigned but kept as signed 32-bit, so 4294967295 becomes -1.
      const auto id = static_cast<std::int32_t>(static_cast<std::uint32_t>(columnId));
      auto same = std::find_if(stream->float64Columns.begin(), stream->float64Columns.end(),
                               [&](const auto& column) { return column.first == id; });
      // Paths are unique by now, so two members can share an id only when their numbers are
      // written differently, for instance with leading zeros.
      if (same != stream->float64Columns.end()) {
        same->second = &lazy[i];
      } else {
        stream->float64Columns.emplace_back(id, &lazy[i]);
      }
    } else if (kind == 1) {
      stream->baseColumns[columnId] = &lazy[i];
    } else {
      stream->int32Columns[columnId] = &lazy[i];
    }
  }

  // The primary GPS stream of each folder, folders in the order their first GPS stream appeared.
  std::vector<std::string> folders;
  // The pointers lead into streams, which is complete at this point and must not grow any more.
  std::map<std::string, std::vector<Stream*>> gpsStreamsOf;
  for (auto& stream : streams) {
    if (stream.key.deviceType != 1 || !stream.baseColumns.contains(kTimeColumn) ||
        !stream.baseColumns.contains(kPositionColumn)) {
      continue;
    }
    auto& group = gpsStreamsOf[stream.key.folder];
    if (group.empty()) folders.push_back(stream.key.folder);
    group.push_back(&stream);
  }
  RowBudget budget(name);
  std::vector<Stream*> primaries;
  for (const auto& folder : folders) {
    const auto& group = gpsStreamsOf[folder];
    const nlohmann::json* fragment = nullptr;
    // The folder's own fragment comes first; the one at the top of the archive serves folders that
    // have none.
    if (auto own = fragments.find(folder); own != fragments.end()) {
      fragment = &own->second;
    } else if (auto top = fragments.find(std::string()); top != fragments.end()) {
      fragment = &top->second;
    }
    Stream* primary = nullptr;
    if (fragment) {
      auto index = fragment->find("primaryGpsDeviceIndex");
      if (index != fragment->end() && index->is_number_integer()) {
        const auto wanted = index->get<std::int64_t>();
        // The first stream with the wanted device index is taken, whatever its sub-index. If none
        // has it, the choice by size below applies.
        for (auto* stream : group) {
          if (stream->key.deviceIndex == wanted) {
            primary = stream;
            break;
          }
        }
      }
    }
    if (!primary) {
      std::size_t largest = 0;
      for (auto* stream : group) {
        // Comparing sizes reads the time column of each candidate, so streams that are not chosen
        // count towards the row budget too.
        const std::size_t size = budget.timeColumn(*stream->baseColumns.at(kTimeColumn)).size();
        // The strict comparison keeps the earlier stream on a tie, and the null test makes sure
        // one is chosen even when all the columns are empty.
        if (!primary || size > largest) {
          primary = stream;
          largest = size;
        }
      }
    }
    primaries.push_back(primary);
  }
  // Every time column that will be read is charged before any row is built.
  for (auto* primary : primaries) budget.timeColumn(*primary->baseColumns.at(kTimeColumn));
  for (auto& stream : streams) {
    if (readsSeries(stream)) budget.timeColumn(*stream.baseColumns.at(kTimeColumn));
  }
  std::vector<GpsFix> fixes;
  for (auto* primary : primaries) {
    auto folderFixes = fixesOf(*primary, budget);
    fixes.insert(fixes.end(), folderFixes.begin(), folderFixes.end());
  }
  // Folders may overlap or appear out of order, so the fixes are sorted together; those of equal
  // time keep their folder order.
  std::stable_sort(fixes.begin(), fixes.end(), [](const GpsFix& a, const GpsFix& b) { return a.timeMs < b.timeMs; });
  if (fixes.empty()) throw ImportParseException(name + ": no GPS track in the archive");
  // Zero for elapsed times from here on: samples, series and laps are all counted from this fix.
  const std::int64_t startMs = fixes.front().timeMs;

  ParsedImportSession session;
  session.source = ImportSourceApp::raceChrono;

  // Vehicle and heart-rate channels.
  std::vector<VehicleSeries> pieces;
  for (auto& stream : streams) readSeriesOf(stream, budget, pieces);
  auto series = joinedSeries(std::move(pieces));
  for (auto& one : series) {
    rescaleHeartRate(one);
    // Held values are looked up by time, so a series out of time order is put in order first.
    if (!std::is_sorted(one.timesMs.begin(), one.timesMs.end())) orderByTime(one);
  }
  // Done before any pointer into series is taken, because the sources and extras collected below
  // point at its elements.
  std::sort(series.begin(), series.end(),
            [](const VehicleSeries& a, const VehicleSeries& b) { return a.sortKey() < b.sortKey(); });
  // Needs the time order established above, and runs before the series are routed so that all
  // destinations see the same start.
  for (auto& one : series) cutAtStart(one, startMs);

  std::array<const VehicleSeries*, obdFieldCount> obdSources{};
  std::vector<std::pair<std::string, const VehicleSeries*>> canonicalSources;
  std::vector<const VehicleSeries*> extras;
  std::int64_t outOfRange = 0;
  for (const auto& one : series) {
    // The first series in sort order takes the field. A second one for the same field falls
    // through, finds no canonical key for its id and ends up among the extras.
    if (auto field = obdFieldOf(one.channelId); field && !obdSources[*field]) {
      obdSources[*field] = &one;
      continue;
    }
    if (auto key = canonicalKeyOf(one.channelId)) {
      const bool taken = std::any_of(canonicalSources.begin(), canonicalSources.end(),
                                     [&](const auto& source) { return source.first == *key; });
      auto target = importChannelTargetFromId(*key);
      if (taken || !target) {
        extras.push_back(&one);
        continue;
      }
      auto elapsed = elapsedOf(one, startMs);
      auto kept = filterToPlausibleRange(*target, elapsed.elapsedMs, elapsed.values);
      // If no reading is plausible, the series is kept unfiltered as an extra channel. Its key
      // stays free for a later series, and its rejected readings are not counted in the warning.
      if (kept.values.empty()) {
        extras.push_back(&one);
        continue;
      }
      session.canonicalSeries.push_back(ParsedImportExtraChannel::timeOrdered(
          std::string(*key), std::move(kept.elapsedMs), std::string(infoOf(*target).unit), std::move(kept.values)));
      canonicalSources.emplace_back(std::string(*key), &one);
      outOfRange += kept.outOfRange;
      continue;
    }
    extras.push_back(&one);
  }
  if (outOfRange > 0) session.warnings.push_back({ImportWarningKind::mappedValuesOutOfRange, outOfRange, {}});

  ParsedImportSamples gpsSamples;
  gpsSamples.reserve(fixes.size());
  for (const auto& fix : fixes) {
    auto elapsed = elapsedSince(fix.timeMs, startMs);
    if (!elapsed) continue;
    ParsedImportSample sample;
    sample.elapsedMs = *elapsed;
    sample.latitude = fix.latitude;
    sample.longitude = fix.longitude;
    // Metres per second to km/h: a stored 27500 was read as 27.5 and becomes 99.
    if (fix.speed) sample.speedKph = *fix.speed * 3.6;
    sample.altitude = fix.altitude;
    if (fix.heading) sample.heading = normalizeHeading(*fix.heading);
    sample.accuracy = fix.accuracy;
    sample.satellites = fix.satellites;
    gpsSamples.push_back(sample);
  }
  // Without an OBD source the second list is empty, and mergedSamples returns the GPS samples as
  // they are.
  const bool anyObd = std::any_of(obdSources.begin(), obdSources.end(), [](const auto* s) { return s != nullptr; });
  session.samples = finalizeSampleColumns(
      mergedSamples(std::move(gpsSamples), anyObd ? obdSamplesOf(obdSources, startMs) : ParsedImportSamples{}),
      &session.warnings);

  std::int64_t dropped = 0;
  std::set<std::string> usedIds;
  for (const auto* one : extras) {
    std::string id = ParsedImportExtraChannel::slugify(RaceChronoChannelCatalog::labelFor(one->channelId));
    // Two channels can have labels that give the same id; the first in sort order keeps it.
    // Channels without a usable id, duplicates and those beyond the limit are counted together in
    // one warning.
    if (id.empty() || usedIds.contains(id) || session.extraChannels.size() >= kMaxImportExtraChannels) {
      ++dropped;
      continue;
    }
    usedIds.insert(id);
    auto elapsed = elapsedOf(*one, startMs);
    session.extraChannels.push_back(ParsedImportExtraChannel::timeOrdered(
        std::move(id), std::move(elapsed.elapsedMs), std::string(unitOf(one->channelId)), std::move(elapsed.values)));
  }
  if (dropped > 0) session.warnings.push_back({ImportWarningKind::extraChannelsDropped, dropped, {}});

  for (std::size_t f = 0; f < obdFieldCount; ++f) {
    if (obdSources[f]) {
      session.canonicalSourceNames[std::string(kObdKeys[f])] = RaceChronoChannelCatalog::labelFor(obdSources[f]->channelId);
    }
  }
  for (const auto& [key, source] : canonicalSources) {
    session.canonicalSourceNames[key] = RaceChronoChannelCatalog::labelFor(source->channelId);
  }

  // Laps end at their finish times, counted from the first fix.
  const std::int64_t lastElapsed = session.samples.empty() ? 0 : session.samples.back().elapsedMs;
  if (description) {
    auto laps = description->find("laps");
    if (laps != description->end() && laps->is_array()) {
      // A set puts the finish times in ascending order and removes repeats, whatever the order of
      // the laps in the description.
      std::set<std::int64_t> boundaries;
      for (const auto& lap : *laps) {
        if (!lap.is_object()) continue;
        auto finish = lap.find("finishTimestamp");
        if (finish == lap.end() || !finish->is_number_integer()) continue;
        // A larger unsigned number would turn negative when read as a signed one, so it is skipped
        // before the conversion.
        if (finish->is_number_unsigned() && finish->get<std::uint64_t>() > static_cast<std::uint64_t>(kNoFinish)) continue;
        const auto finishMs = finish->get<std::int64_t>();
        if (finishMs == kNoFinish) continue;
        auto elapsed = elapsedSince(finishMs, startMs);
        // A finish at or before the first fix, or after the last sample, bounds nothing that was
        // recorded. With a start of 1000000 and a finish of 1090000 the boundary is at 90000 ms,
        // provided the samples reach that far.
        if (elapsed && *elapsed > 0 && *elapsed <= lastElapsed) boundaries.insert(*elapsed);
      }
      session.lapBoundaries.assign(boundaries.begin(), boundaries.end());
    }
    session.metadata.title = textOf(*description, "title");
    session.metadata.trackName = textOf(*description, "trackName");
  }
  // Inside the date range, because fixesOf let through only times from zero to kLargestEpochMs.
  session.metadata.startedAt = DateTime::fromEpochMilliseconds(startMs, true);
  session.metadata.fileNames = {name};
  return session;
}

}  // namespace quorvane::session_import
