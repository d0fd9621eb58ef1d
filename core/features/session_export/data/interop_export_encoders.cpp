/*
 * Turns a recorded session into the text of a VBO, RaceRender CSV or GPX file. The GPS samples set
 * the rows; for VBO and CSV, OBD, heart-rate and CAN streams are first gathered into joined
 * columns, then each row takes the latest earlier reading of every stream through a forward-only
 * cursor. Samples must therefore be visited in time order, and the gathered streams must not
 * change while cursors point at them. Headers and rows are built by separate loops that have to
 * walk the columns in the same order. GPX uses the GPS samples alone.
 */
#include "core/features/session_export/data/interop_export_encoders.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>

#include "core/features/heart_rate/domain/heart_rate_channel.h"
#include "core/features/obd/domain/canonical_vehicle_channel.h"
#include "core/features/session_import/domain/heart_rate_binding.h"
#include "core/features/session_import/domain/parsed_import_extra_channel.h"
#include "core/platform/text/number_text.h"
#include "core/platform/text/valid_utf8.h"

namespace quorvane::session_export {
namespace {

using samples::SessionGpsSample;
using samples::SessionTelemetrySample;

// Metres per second squared in one g; the CSV and VBO writers divide accelerations by it.
constexpr double kInteropStandardGravity = 9.80665;

// Folds NaN and infinity into "no value", so callers have one missing case to handle and such text
// never reaches a number field through it.
std::optional<double> interopFinite(std::optional<double> value) {
  if (value && std::isfinite(*value)) return value;
  return std::nullopt;
}

// Widens whole-number readings to double so that every vehicle channel can share one reader type.
// A double holds integers exactly up to 2^53.
std::optional<double> interopWhole(std::optional<std::int64_t> value) {
  if (value) return static_cast<double>(*value);
  return std::nullopt;
}

// Decides whether a sample can become a point. Both coordinates must be present and in range, and
// exactly 0,0 is taken as no position. A point on the equator such as 0.0, 9.5 still passes,
// because both must be zero to be refused.
bool interopHasPosition(const SessionGpsSample& sample) {
  const auto latitude = sample.latitude();
  const auto longitude = sample.longitude();
  if (!latitude || !longitude) return false;
  // NaN fails both range tests.
  if (!(std::fabs(*latitude) <= 90.0) || !(std::fabs(*longitude) <= 180.0)) return false;
  return !(*latitude == 0.0 && *longitude == 0.0);
}

// Changes ASCII letters alone, whatever the locale, so the bytes of multi-byte UTF-8 characters
// pass through untouched.
std::string interopLowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// A name inside one line of a text format: a line break would start a new row or header line.
std::string singleLineText(std::string_view text) {
  std::string line(text);
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return line;
}

// The last sample at or before a time, for times visited in increasing order.
class InteropForwardFill {
 public:
  // Keeps a pointer to the caller's vector, which must stay in place and unchanged while the
  // cursor is in use.
  explicit InteropForwardFill(const std::vector<std::int64_t>* times) : times_(times) {}

  // −1 while the time lies before the first sample.
  std::ptrdiff_t indexAt(std::int64_t time) {
    // The index moves forward and never back, which makes a whole export linear in samples plus
    // readings. With times 0, 100 and 200, asking for 150 gives index 1; asking for 50 afterwards
    // would still give 1, so callers must not step back in time.
    const auto size = static_cast<std::ptrdiff_t>(times_->size());
    while (index_ + 1 < size && (*times_)[static_cast<std::size_t>(index_ + 1)] <= time) ++index_;
    return index_;
  }

 private:
  const std::vector<std::int64_t>* times_;
  std::ptrdiff_t index_ = -1;
};

// Heart-rate readings as two parallel lists: entry i of one belongs to entry i of the other. A
// reading older than the hold window, in milliseconds, no longer counts as current.
struct InteropHeartRateCursor {
  std::vector<std::int64_t> times;
  std::vector<std::int64_t> bpm;
  std::int64_t holdWindowMs = 0;
};

// One CAN channel under its final export name, with times and values cut to the same length so
// that an index into one is valid in the other.
struct InteropCanCursor {
  std::string name;
  std::string unit;
  std::vector<std::int64_t> times;
  std::vector<double> values;
};

// The streams an encoder joins to the GPS samples, gathered once per export.
struct InteropJoinedStreams {
  // Points into the static channel table, so the pointers stay valid after this struct is gone.
  std::vector<const InteropVehicleChannel*> channels;
  std::vector<std::int64_t> obdTimes;
  std::optional<InteropHeartRateCursor> heartRate;
  std::vector<InteropCanCursor> canBus;
};

// Returns the heart-rate stream if at least one GPS sample with a position falls within the hold
// window of a reading, else nothing. Readings that match no such sample thus add no column to the
// export.
std::optional<InteropHeartRateCursor> interopHeartRateCursor(const samples::HeartRateSampleList& heartRateSamples,
                                                             const samples::GpsSampleList& gpsSamples) {
  if (heartRateSamples.empty()) return std::nullopt;
  InteropHeartRateCursor cursor;
  for (const auto& sample : heartRateSamples) {
    cursor.times.push_back(sample.elapsedMs());
    cursor.bpm.push_back(sample.heartRateBpm());
  }
  // The window is derived from the spacing of the readings by the heart-rate channel itself, so it
  // can differ between sessions.
  cursor.holdWindowMs = HeartRateChannel::fromSamples(cursor.times).holdWindow().count();
  InteropForwardFill fill(&cursor.times);
  for (const auto& sample : gpsSamples) {
    if (!interopHasPosition(sample)) continue;
    const auto index = fill.indexAt(sample.elapsedMs());
    // The limit is inclusive: with a window of 5000 ms, a reading at 10000 covers a sample at
    // 15000 but not one at 15001. The first hit settles the question, so the scan ends here.
    if (index >= 0 && sample.elapsedMs() - cursor.times[static_cast<std::size_t>(index)] <= cursor.holdWindowMs) {
      return cursor;
    }
  }
  return std::nullopt;
}

// Asks the import code's own recogniser about a channel with no unit and no data, so the answer
// rests on the name alone.
bool interopNameReadsAsHeartRate(const std::string& name) {
  const session_import::ParsedImportExtraChannel probe{session_import::ParsedImportExtraChannel::slugify(name), "",
                                                       {}, {}};
  return session_import::isRecognisedHeartRateChannel(probe);
}

// Picks the CAN channels to export and gives each a name that no vehicle channel key and no
// earlier CAN channel has, compared without regard to ASCII case.
std::vector<InteropCanCursor> interopCanCursors(const session::SessionCanBusChannelData& canBus) {
  std::set<std::string> taken;
  // The whole vehicle table is reserved, including channels this session lacks, so a CAN channel's
  // name does not depend on which OBD readings happen to exist.
  for (const auto& channel : interopVehicleChannels()) taken.insert(interopLowerCase(channel.key));
  std::vector<InteropCanCursor> cursors;
  for (const std::string& key : canBus.channelKeys) {
    const auto times = canBus.elapsedMsByKey.find(key);
    const auto values = canBus.valuesByKey.find(key);
    // A key without times, or without a single value, gets no column.
    if (times == canBus.elapsedMsByKey.end() || values == canBus.valuesByKey.end() || values->second.empty()) {
      continue;
    }
    std::string name = key;
    // Tries key_2, key_3 and so on until the name is free and does not read as heart rate. A CAN
    // channel "RPM" clashes with the vehicle key "rpm" and tries "RPM_2" next. The suffix is added
    // to the original key each time, so suffixes do not pile up.
    for (int suffix = 2; taken.contains(interopLowerCase(name)) || interopNameReadsAsHeartRate(name); ++suffix) {
      name = key + "_" + std::to_string(suffix);
    }
    taken.insert(interopLowerCase(name));
    InteropCanCursor cursor;
    cursor.name = std::move(name);
    if (const auto unit = canBus.unitsByKey.find(key); unit != canBus.unitsByKey.end()) cursor.unit = unit->second;
    // Pairs times with values up to the shorter list, so neither index can run past its end: 10
    // times and 8 values give 8 readings.
    const std::size_t count = std::min(times->second.size(), values->second.size());
    cursor.times.assign(times->second.begin(), times->second.begin() + static_cast<std::ptrdiff_t>(count));
    cursor.values.assign(values->second.begin(), values->second.begin() + static_cast<std::ptrdiff_t>(count));
    cursors.push_back(std::move(cursor));
  }
  return cursors;
}

InteropJoinedStreams interopJoinedStreams(const session::SessionCanBusChannelData& canBus,
                                          const samples::GpsSampleList& gpsSamples,
                                          const samples::HeartRateSampleList& heartRateSamples,
                                          const samples::TelemetrySampleList& obdSamples) {
  InteropJoinedStreams joined;
  joined.channels = presentVehicleChannels(obdSamples);
  joined.obdTimes.reserve(obdSamples.size());
  // Kept in the same order as the OBD samples, so an index found in the times is also the row to
  // read from the sample list.
  for (const auto& sample : obdSamples) joined.obdTimes.push_back(sample.elapsedMs());
  joined.heartRate = interopHeartRateCursor(heartRateSamples, gpsSamples);
  joined.canBus = interopCanCursors(canBus);
  return joined;
}

// The lap number at a time: 0 outside every lap.
class InteropLapLookup {
 public:
  // Keeps the laps twice: by reference in the summary's order and as a copy sorted by start. The
  // summary must outlive the lookup.
  explicit InteropLapLookup(const std::vector<SessionLapSummary>& laps) : laps_(laps), sorted_(laps) {
    // A stable sort leaves laps with the same start in the order of the summary.
    std::stable_sort(sorted_.begin(), sorted_.end(),
                     [](const auto& a, const auto& b) { return a.startedAtMs < b.startedAtMs; });
    for (std::size_t i = 1; i < sorted_.size(); ++i) {
      // Comparing neighbours is enough. If a later lap starts before an earlier one ends, the lap
      // right after that earlier one, which starts no later, does so too.
      if (sorted_[i].startedAtMs < sorted_[i - 1].endedAtMs) overlapping_ = true;
    }
  }

  // Laps are half-open: with laps 0 to 60000 and 60000 to 120000, time 60000 belongs to the second
  // one.
  std::int64_t numberAt(std::int64_t time) const {
    // With overlapping laps a time can lie in several, so the first match in the summary's order
    // wins. A binary search would look at a single candidate and could miss a longer lap that
    // started earlier.
    if (overlapping_) {
      for (const auto& lap : laps_) {
        if (lap.startedAtMs <= time && time < lap.endedAtMs) return lap.number;
      }
      return 0;
    }
    // Finds the first lap that starts after the time; the one before it is the sole candidate. The
    // end test below then rules out gaps between laps and the time after the last one.
    const auto after = std::upper_bound(sorted_.begin(), sorted_.end(), time,
                                        [](std::int64_t t, const auto& lap) { return t < lap.startedAtMs; });
    if (after == sorted_.begin()) return 0;
    const auto& lap = *(after - 1);
    return time < lap.endedAtMs ? lap.number : 0;
  }

 private:
  const std::vector<SessionLapSummary>& laps_;
  std::vector<SessionLapSummary> sorted_;
  bool overlapping_ = false;
};

void appendInteropInteger(std::string& out, std::int64_t value) {
  // The longest 64-bit value, with its sign, takes 20 characters, so the conversion cannot run out
  // of room. to_chars ignores the locale and writes no terminator, hence the explicit end.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// Expects 0 to 99. A larger value loses its leading digits (123 gives "23"), and a negative one
// does not give digits.
void appendInteropTwoDigits(std::string& out, std::int64_t value) {
  out += static_cast<char>('0' + value / 10 % 10);
  out += static_cast<char>('0' + value % 10);
}

// ---- GPX ----

// XML 1.0 text content: the escaped name without the characters XML forbids (C0 controls other than tab,
// line feed and carriage return, U+FFFE and U+FFFF); bytes that are not UTF-8 become U+FFFD first.
std::string gpxText(std::string_view text) {
  const std::string valid = toValidUtf8(text);
  std::string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const auto c = static_cast<unsigned char>(valid[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
    // U+FFFE and U+FFFF are the bytes EF BF BE and EF BF BF. The mask drops the last bit so one
    // test covers both, while the replacement character EF BF BD stays. Skipping two here and one
    // in the loop header passes over all three bytes.
    if (c == 0xEF && i + 2 < valid.size() && static_cast<unsigned char>(valid[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(valid[i + 2]) & 0xFE) == 0xBE) {
      i += 2;
      continue;
    }
    // Escaping works byte by byte because every byte of a multi-byte UTF-8 character is 0x80 or
    // above and cannot equal one of these marks.
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += static_cast<char>(c);
    }
  }
  return out;
}

// Writes the time in UTC, as the closing Z states. Milliseconds always appear; the remaining
// microseconds follow as three more digits if not zero, so 5 s, 120 ms and 45 µs end in
// "05.120045Z".
void appendGpxTime(std::string& out, const DateTime& timestamp) {
  const DateTime utc = timestamp.toUtc();
  char buffer[64];
  int length = std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02dT%02d:%02d:%02d.%03d",
                             static_cast<long long>(utc.year()), utc.month(), utc.day(), utc.hour(), utc.minute(),
                             utc.second(), utc.millisecond());
  if (utc.microsecond() != 0) {
    length += std::snprintf(buffer + length, sizeof buffer - static_cast<std::size_t>(length), "%03d",
                            utc.microsecond());
  }
  out.append(buffer, static_cast<std::size_t>(length));
  out += 'Z';
}

// ---- RaceRender ----

// Acceleration cells never show a minus sign on a value that prints as zero.
void appendRaceRenderAcceleration(std::string& out, std::optional<double> metresPerSecondSquared, bool inverted) {
  // A missing or non-finite acceleration is written as zero, so the cell is never empty.
  const auto value = interopFinite(metresPerSecondSquared);
  if (!value) {
    out += "0.000";
    return;
  }
  const double g = *value / kInteropStandardGravity;
  const std::size_t from = out.size();
  appendFixedDecimalText(out, inverted ? -g : g, 3);
  // The check runs on the printed text, because rounding decides what counts as zero: -0.001 m/s²
  // is about -0.0001 g, prints as "-0.000" and becomes "0.000". Searching from the start of this
  // number keeps earlier cells out of it.
  if (out[from] == '-' && out.find_first_of("123456789", from) == std::string::npos) out.erase(from, 1);
}

// ---- VBO ----

// Zero-padded to `width` after the sign; the sign is "-" only when a digit is not zero, "+" on signed fields.
// `scratch` keeps its room from call to call.
void appendVboFixed(std::string& out, std::string& scratch, double value, int width, int decimals, bool isSigned) {
  scratch.clear();
  // The number is formatted without its sign so that the padding zeros can go between sign and
  // digits.
  appendFixedDecimalText(scratch, std::fabs(value), decimals);
  std::size_t signLength = 0;
  // The sign depends on the rounded text: -0.0004 with three decimals prints as "0.000", so it
  // gets "+" on a signed field and no sign on an unsigned one.
  if (value < 0 && scratch.find_first_of("123456789") != std::string::npos) {
    out += '-';
    signLength = 1;
  } else if (isSigned) {
    out += '+';
    signLength = 1;
  }
  // The sign counts towards the width: 3090 with width 12 and five decimals becomes
  // "+03090.00000". A number that is too long is written whole, not cut.
  const auto padded = static_cast<std::size_t>(std::max(0, width - static_cast<int>(signLength)));
  if (scratch.size() < padded) out.append(padded - scratch.size(), '0');
  out += scratch;
}

// Trimmed, every run of white space one "_".
std::string vboSafe(std::string_view text) {
  std::string out;
  bool pendingGap = false;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      // A gap is noted here and written when the next visible character arrives, so leading and
      // trailing space leave nothing behind. Columns in a VBO line are split at spaces, so a name
      // must not contain one: " oil  temp " gives "oil_temp".
      pendingGap = !out.empty();
      continue;
    }
    if (pendingGap) out += '_';
    pendingGap = false;
    out += c;
  }
  return out;
}

// hhmmss.ss from centiseconds of the day.
void appendVboTime(std::string& out, std::int64_t centiseconds) {
  // An hour has 360,000 centiseconds and a minute 6,000. For example 4,320,123 gives hour 12, rest
  // 123, minute 0, second 1 and 23 hundredths: "120001.23".
  appendInteropTwoDigits(out, centiseconds / 360'000);
  const std::int64_t rest = centiseconds % 360'000;
  appendInteropTwoDigits(out, rest / 6'000);
  const std::int64_t hundredths = rest % 6'000;
  appendInteropTwoDigits(out, hundredths / 100);
  out += '.';
  appendInteropTwoDigits(out, hundredths % 100);
}

// One VBO line: the GPS values of a run of samples in the same centisecond.
struct VboGroup {
  // Real groups run from 0 to 8,639,999, so -1 matches no sample and the first one always starts a
  // new group.
  std::int64_t centiseconds = -1;
  // Time of the group's last sample, with or without a position; laps and the other streams are
  // looked up at this time.
  std::int64_t rowTime = 0;
  std::optional<double> latitude;
  std::optional<double> longitude;
  std::optional<std::int64_t> satellites;
  std::optional<std::int64_t> correctionAge;
  std::optional<double> speed;
  std::optional<double> heading;
  std::optional<double> height;
  std::optional<double> longAcc;
  std::optional<double> latAcc;

  // Later samples win: each value is the group's last non-null one.
  void take(const SessionGpsSample& sample) {
    rowTime = sample.elapsedMs();
    // Latitude and longitude are replaced together, so the pair always comes from one sample. A
    // sample without a position leaves the earlier pair in place but can still update the other
    // values.
    if (interopHasPosition(sample)) {
      latitude = sample.latitude();
      longitude = sample.longitude();
    }
    if (auto v = sample.satelliteCount()) satellites = v;
    if (auto v = sample.differentialCorrectionAge()) correctionAge = v;
    if (auto v = interopFinite(sample.speedKph())) speed = v;
    if (auto v = interopFinite(sample.headingDegrees())) heading = v;
    if (auto v = interopFinite(sample.altitudeMetres())) height = v;
    if (auto v = interopFinite(sample.accelerationXMetresPerSecondSquared())) longAcc = v;
    if (auto v = interopFinite(sample.accelerationYMetresPerSecondSquared())) latAcc = v;
  }
};

}  // namespace

// The three name functions handle each format in a switch without a default; a value outside the
// enumeration gives empty text.
std::string_view extensionOf(InteropExportFormat format) {
  switch (format) {
    case InteropExportFormat::vbo: return "vbo";
    case InteropExportFormat::raceRenderCsv: return "csv";
    case InteropExportFormat::gpx: return "gpx";
  }
  return "";
}

std::string_view labelOf(InteropExportFormat format) {
  switch (format) {
    case InteropExportFormat::vbo: return "VBO";
    case InteropExportFormat::raceRenderCsv: return "RaceRender CSV";
    case InteropExportFormat::gpx: return "GPX";
  }
  return "";
}

std::string textOf(InteropExportFormat format) {
  switch (format) {
    case InteropExportFormat::vbo: return "InteropExportFormat.vbo";
    case InteropExportFormat::raceRenderCsv: return "InteropExportFormat.raceRenderCsv";
    case InteropExportFormat::gpx: return "InteropExportFormat.gpx";
  }
  return "";
}

// The table of OBD channels an export can carry. Each row holds the key, unit, VBO column name,
// RaceRender label, reader and number of decimals. Its order is the column order in both formats.
// VBO names contain no spaces and RaceRender labels no commas, since those characters separate
// columns there; a new row must keep to that.
const std::vector<InteropVehicleChannel>& interopVehicleChannels() {
  using S = samples::TelemetrySampleFields;
  // Makes a reader from a pointer to a field. The pointer is captured by value, so the readers in
  // the static table do not depend on this function's locals.
  const auto real = [](std::optional<double> S::*field) {
    return [field](const S& sample) { return interopFinite(sample.*field); };
  };
  const auto whole = [](std::optional<std::int64_t> S::*field) {
    return [field](const S& sample) { return interopWhole(sample.*field); };
  };
  // Built once and never changed, which lets other code keep pointers to its rows.
  static const std::vector<InteropVehicleChannel> channels = {
      {"accelerator_pos", "%", "AcceleratorPosition(%)", "Accelerator", real(&S::acceleratorPedalPositionPercent), 2},
      {"ambient_temp", "C", "AmbientTemp(C)", "Ambient Temp (C)", whole(&S::ambientAirTemperatureCelsius), 0},
      {"barometric_pressure", "kPa", "BarometricPressure(kPa)", "Baro (kPa)", real(&S::barometricPressureKpa), 1},
      {"battery_voltage", "V", "BatteryVoltage(V)", "Battery (V)", real(&S::batteryVoltage), 2},
      {"brake_pos", "%", "BrakePosition(%)", "Brake", real(&S::brakePositionPercent), 2},
      {"coolant_temp", "C", "CoolantTemp(C)", "Coolant Temp (C)", whole(&S::coolantTemperatureCelsius), 0},
      {"engine_load", "%", "EngineLoad(%)", "Engine Load", real(&S::engineLoadPercent), 2},
      {"fuel_level", "%", "FuelLevel(%)", "Fuel Level", real(&S::fuelLevelPercent), 2},
      {"fuel_rate", "l/h", "FuelRate(l/h)", "Fuel Rate (l/h)", real(&S::fuelRateLitresPerHour), 2},
      {"gear", "", "Gear", "Gear", whole(&S::selectedGear), 0},
      {"intake_temp", "C", "IntakeTemp(C)", "Intake Temp (C)", whole(&S::intakeAirTemperatureCelsius), 0},
      {"maf", "g/s", "MassAirFlow(g/s)", "MAF (g/s)", real(&S::massAirFlowGramsPerSecond), 2},
      {"manifold_pressure", "kPa", "ManifoldPressure(kPa)", "MAP (kPa)", whole(&S::manifoldAbsolutePressureKpa), 0},
      {"manifold_relative_pressure", "kPa", "ManifoldRelativePressure(kPa)", "Boost (kPa)",
       [](const S& sample) {
         // Boost is worked out by the shared helper from absolute, barometric and reported
         // relative pressure. The absolute value is narrowed because it is passed as an optional
         // int.
         std::optional<int> absolute;
         if (sample.manifoldAbsolutePressureKpa) absolute = static_cast<int>(*sample.manifoldAbsolutePressureKpa);
         return interopFinite(resolveManifoldRelativePressureKpa(absolute, sample.barometricPressureKpa,
                                                                sample.reportedManifoldRelativePressureKpa));
       },
       1},
      {"oil_temp", "C", "OilTemp(C)", "Oil Temp (C)", whole(&S::oilTemperatureCelsius), 0},
      {"rpm", "rpm", "EngineSpeed(RPM)", "RPM", whole(&S::rpm), 0},
      {"throttle_pos", "%", "ThrottlePosition(%)", "Throttle", real(&S::throttlePositionPercent), 2},
      {"throttle_rel_pos", "%", "RelativeThrottlePosition(%)", "Throttle Relative",
       real(&S::relativeThrottlePositionPercent), 2},
      {"timing_advance", "deg", "TimingAdvance(deg)", "Timing Advance (deg)", real(&S::timingAdvanceDegrees), 2},
      {"tyre_pressure_fl", "kPa", "TyrePressureFL(kPa)", "Tyre Pressure FL (kPa)", real(&S::tyrePressureFlKpa), 1},
      {"tyre_pressure_fr", "kPa", "TyrePressureFR(kPa)", "Tyre Pressure FR (kPa)", real(&S::tyrePressureFrKpa), 1},
      {"tyre_pressure_rl", "kPa", "TyrePressureRL(kPa)", "Tyre Pressure RL (kPa)", real(&S::tyrePressureRlKpa), 1},
      {"tyre_pressure_rr", "kPa", "TyrePressureRR(kPa)", "Tyre Pressure RR (kPa)", real(&S::tyrePressureRrKpa), 1},
      {"tyre_temp_fl", "C", "TyreTempFL(C)", "Tyre Temp FL (C)", real(&S::tyreTemperatureFlCelsius), 1},
      {"tyre_temp_fr", "C", "TyreTempFR(C)", "Tyre Temp FR (C)", real(&S::tyreTemperatureFrCelsius), 1},
      {"tyre_temp_rl", "C", "TyreTempRL(C)", "Tyre Temp RL (C)", real(&S::tyreTemperatureRlCelsius), 1},
      {"tyre_temp_rr", "C", "TyreTempRR(C)", "Tyre Temp RR (C)", real(&S::tyreTemperatureRrCelsius), 1},
  };
  return channels;
}

// Returns the channels with a usable value in at least one OBD sample, in table order. A channel
// that never reports gets no column.
std::vector<const InteropVehicleChannel*> presentVehicleChannels(const samples::TelemetrySampleList& obdSamples) {
  const auto& all = interopVehicleChannels();
  std::vector<bool> present(all.size(), false);
  std::size_t found = 0;
  // Stops as soon as every channel has been seen, so a session with full data needs few rows. A
  // channel that never reports makes the scan run through all of them.
  for (std::size_t row = 0; row < obdSamples.size() && found < all.size(); ++row) {
    const samples::TelemetrySampleFields sample = obdSamples[row].fields();
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (!present[i] && all[i].read(sample)) {
        present[i] = true;
        ++found;
      }
    }
  }
  std::vector<const InteropVehicleChannel*> channels;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (present[i]) channels.push_back(&all[i]);
  }
  return channels;
}

// Writes one track with a single segment. Samples without a position are left out, and an optional
// element is omitted when its value is missing rather than written as zero.
std::string encodeGpx(const samples::GpsSampleList& gpsSamples, const SessionRecordingSummary& summary) {
  std::string out;
  // A size estimate that saves repeated growth; longer text still fits, as the string grows by
  // itself.
  out.reserve(gpsSamples.size() * 160 + 256);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<gpx version=\"1.1\" creator=\"Quorvane\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
  out += "<trk><name>" + gpxText(summary.trackName) + "</name><trkseg>\n";
  for (const auto& sample : gpsSamples) {
    if (!interopHasPosition(sample)) continue;
    out += "<trkpt lat=\"";
    appendFixedDecimalText(out, *sample.latitude(), 7);
    out += "\" lon=\"";
    appendFixedDecimalText(out, *sample.longitude(), 7);
    out += "\">";
    // GPX 1.1 defines the children of a point as a sequence, so elevation, time, fix, satellites,
    // dilution and extensions must keep this order for the file to validate.
    if (const auto altitude = interopFinite(sample.altitudeMetres())) {
      out += "<ele>";
      appendFixedDecimalText(out, *altitude, 2);
      out += "</ele>";
    }
    out += "<time>";
    appendGpxTime(out, sample.timestamp());
    out += "</time>";
    // Fix values other than 2 and 3 write no element. Comparing an empty optional with a number
    // gives false, so the dereference is reached only with a value.
    if (const auto fix = sample.fixStatus(); fix == 2 || fix == 3) out += *fix == 2 ? "<fix>2d</fix>" : "<fix>3d</fix>";
    if (const auto satellites = sample.satelliteCount()) {
      out += "<sat>";
      appendInteropInteger(out, *satellites);
      out += "</sat>";
    }
    if (const auto dilution = interopFinite(sample.positionDilutionOfPrecision())) {
      out += "<hdop>";
      appendFixedDecimalText(out, *dilution, 2);
      out += "</hdop>";
    }
    if (const auto speed = interopFinite(sample.speedKph())) {
      out += "<extensions><speed>";
      // Converts km/h to metres per second: 90 km/h is written as 25.000.
      appendFixedDecimalText(out, *speed / 3.6, 3);
      out += "</speed></extensions>";
    }
    out += "</trkpt>\n";
  }
  out += "</trkseg></trk></gpx>\n";
  return out;
}

// Writes one CSV row per GPS sample with a position. Missing altitude, speed, heading and
// acceleration become zero, while missing vehicle, heart-rate, CAN, accuracy, satellite and
// dilution values leave an empty cell.
std::string encodeRaceRenderCsv(const session::SessionCanBusChannelData& canBus, const samples::GpsSampleList& gpsSamples,
                                const samples::HeartRateSampleList& heartRateSamples,
                                const samples::TelemetrySampleList& obdSamples,
                                const SessionRecordingSummary& summary) {
  InteropJoinedStreams joined = interopJoinedStreams(canBus, gpsSamples, heartRateSamples, obdSamples);
  // Header labels in the order vehicle channels, heart rate, CAN. The row loop writes its cells in
  // the same order; changing one without the other would shift values under wrong headings.
  std::vector<std::string> extras;
  for (const auto* channel : joined.channels) extras.push_back(channel->raceRenderLabel);
  if (joined.heartRate) extras.emplace_back("Heart Rate (bpm)");
  for (const auto& cursor : joined.canBus) {
    const std::string name = singleLineText(cursor.name);
    extras.push_back(cursor.unit.empty() ? name : name + " (" + singleLineText(cursor.unit) + ")");
  }
  // The vertical acceleration column appears if at least one row that will be written has a value
  // for it. Samples without a position do not count, as they give no row.
  bool accelZ = false;
  for (const auto& sample : gpsSamples) {
    if (interopHasPosition(sample) && interopFinite(sample.accelerationZMetresPerSecondSquared())) {
      accelZ = true;
      break;
    }
  }

  std::string out;
  out.reserve(gpsSamples.size() * (100 + extras.size() * 8) + 512);
  out += "# RaceRender Data: Quorvane\n";
  out += "# Track: " + singleLineText(summary.trackName) + "\n";
  out += "Time,Latitude,Longitude,Altitude (m),Speed (Km/h),Heading,Accel X,Accel Y,";
  if (accelZ) out += "Accel Z,";
  out += "Lap,";
  for (const auto& extra : extras) out += extra + ",";
  out += "Accuracy (m),Satellites,HDOP\n";

  const InteropLapLookup laps(summary.laps);
  InteropForwardFill obdFill(&joined.obdTimes);
  std::optional<InteropForwardFill> heartRateFill;
  if (joined.heartRate) heartRateFill.emplace(&joined.heartRate->times);
  std::vector<InteropForwardFill> canFills;
  // The cursors point into the joined streams, so nothing may be added to or moved out of those
  // from here on.
  for (const auto& cursor : joined.canBus) canFills.emplace_back(&cursor.times);

  // The OBD values of the row last joined, read once however many GPS samples share it.
  std::ptrdiff_t obdRowRead = -1;
  std::vector<std::optional<double>> obdValues(joined.channels.size());
  for (const auto& sample : gpsSamples) {
    if (!interopHasPosition(sample)) continue;
    const std::int64_t t = sample.elapsedMs();
    appendFixedDecimalText(out, static_cast<double>(t) / 1000.0, 3);
    out += ',';
    appendFixedDecimalText(out, *sample.latitude(), 7);
    out += ',';
    appendFixedDecimalText(out, *sample.longitude(), 7);
    out += ',';
    appendFixedDecimalText(out, interopFinite(sample.altitudeMetres()).value_or(0.0), 2);
    out += ',';
    appendFixedDecimalText(out, interopFinite(sample.speedKph()).value_or(0.0), 3);
    out += ',';
    appendFixedDecimalText(out, interopFinite(sample.headingDegrees()).value_or(0.0), 2);
    out += ',';
    appendRaceRenderAcceleration(out, sample.accelerationXMetresPerSecondSquared(), false);
    out += ',';
    // Lateral acceleration changes sign: +9.80665 m/s² is written as -1.000. The VBO writer does
    // the same.
    appendRaceRenderAcceleration(out, sample.accelerationYMetresPerSecondSquared(), true);
    out += ',';
    if (accelZ) {
      appendRaceRenderAcceleration(out, sample.accelerationZMetresPerSecondSquared(), false);
      out += ',';
    }
    appendInteropInteger(out, laps.numberAt(t));
    out += ',';
    if (!joined.channels.empty()) {
      const auto row = obdFill.indexAt(t);
      // A new OBD row replaces all cached values, including with "no value". A channel missing
      // from the latest row therefore leaves its cell empty instead of repeating an older reading.
      if (row >= 0 && row != obdRowRead) {
        const samples::TelemetrySampleFields obd = obdSamples[static_cast<std::size_t>(row)].fields();
        for (std::size_t c = 0; c < joined.channels.size(); ++c) obdValues[c] = joined.channels[c]->read(obd);
        obdRowRead = row;
      }
      for (std::size_t c = 0; c < joined.channels.size(); ++c) {
        if (row >= 0 && obdValues[c]) appendFixedDecimalText(out, *obdValues[c], joined.channels[c]->decimals);
        out += ',';
      }
    }
    if (joined.heartRate) {
      const auto row = heartRateFill->indexAt(t);
      // A reading past its hold window leaves the cell empty, so a sensor dropout shows as a gap.
      // OBD and CAN values have no such limit and last until the next reading.
      if (row >= 0 && t - joined.heartRate->times[static_cast<std::size_t>(row)] <= joined.heartRate->holdWindowMs) {
        appendInteropInteger(out, joined.heartRate->bpm[static_cast<std::size_t>(row)]);
      }
      out += ',';
    }
    for (std::size_t c = 0; c < joined.canBus.size(); ++c) {
      const auto row = canFills[c].indexAt(t);
      if (row >= 0) {
        const double value = joined.canBus[c].values[static_cast<std::size_t>(row)];
        // A non-finite CAN value leaves the cell empty; the separator after it is written either
        // way, so later columns stay in place.
        if (std::isfinite(value)) appendFixedDecimalText(out, value, 3);
      }
      out += ',';
    }
    if (const auto accuracy = interopFinite(sample.horizontalAccuracyMetres())) {
      appendFixedDecimalText(out, *accuracy, 2);
    }
    out += ',';
    if (const auto satellites = sample.satelliteCount()) appendInteropInteger(out, *satellites);
    out += ',';
    if (const auto dilution = interopFinite(sample.positionDilutionOfPrecision())) {
      appendFixedDecimalText(out, *dilution, 2);
    }
    out += '\n';
  }
  return out;
}

// Writes the VBO sections and then one line per centisecond group with a position. Every column
// needs a number here, so missing values are filled with zero or an earlier reading instead of
// being left empty. Lines end in CR LF.
std::string encodeVbo(const session::SessionCanBusChannelData& canBus, const samples::GpsSampleList& gpsSamples,
                      const samples::HeartRateSampleList& heartRateSamples,
                      const samples::TelemetrySampleList& obdSamples, const SessionRecordingSummary& summary) {
  InteropJoinedStreams joined = interopJoinedStreams(canBus, gpsSamples, heartRateSamples, obdSamples);
  // The lap column exists only when the summary has laps. The header and the line writer both test
  // this flag, so they agree.
  const bool lapColumn = !summary.laps.empty();
  // Names and units are parallel lists: each push to one needs a push to the other, with an empty
  // unit where there is none.
  std::vector<std::string> extras;
  std::vector<std::string> units;
  if (lapColumn) {
    extras.emplace_back("Lap");
    units.emplace_back();
  }
  for (const auto* channel : joined.channels) {
    extras.push_back(channel->vboColumnName);
    units.push_back(channel->unit);
  }
  if (joined.heartRate) {
    extras.emplace_back("HeartRate(bpm)");
    units.emplace_back("bpm");
  }
  for (const auto& cursor : joined.canBus) {
    // Name and unit are made free of spaces separately and then joined, so "oil temp" with unit
    // "deg C" becomes "oil_temp(deg_C)". The units section has one entry per line and keeps its
    // spaces.
    std::string name = vboSafe(cursor.name);
    const std::string unit = vboSafe(cursor.unit);
    if (!unit.empty()) name += "(" + unit + ")";
    extras.push_back(std::move(name));
    units.push_back(singleLineText(cursor.unit));
  }

  const DateTime& start = summary.startedAt;
  std::string out;
  out.reserve(gpsSamples.size() * (90 + extras.size() * 9) + 1024);
  out += "File created on ";
  appendInteropTwoDigits(out, start.day());
  out += '/';
  appendInteropTwoDigits(out, start.month());
  out += "/" + std::to_string(start.year()) + " at ";
  appendInteropTwoDigits(out, start.hour());
  out += ':';
  appendInteropTwoDigits(out, start.minute());
  out += ':';
  appendInteropTwoDigits(out, start.second());
  out += "\r\n\r\n[header]\r\n";
  for (const char* name : {"satellites", "time", "latitude", "longitude", "velocity kmh", "heading", "height",
                           "long accel g", "lat accel g"}) {
    out += name;
    out += "\r\n";
  }
  for (const auto& extra : extras) out += extra + "\r\n";
  if (!extras.empty()) {
    out += "\r\n[channel units]\r\n";
    // An empty unit is written as "(null)", so the section keeps one line for each extra column.
    for (const auto& unit : units) out += (unit.empty() ? std::string("(null)") : unit) + "\r\n";
  }
  out += "\r\n[comments]\r\nCreated by Quorvane\r\nTrack: " + singleLineText(summary.trackName) + "\r\n";
  out += "\r\n[column names]\r\nsats time lat long velocity heading height LongAcc LatAcc";
  for (const auto& extra : extras) out += " " + extra;
  out += "\r\n\r\n[data]\r\n";

  const std::int64_t dayStartMs = start.hour() * 3'600'000LL + start.minute() * 60'000LL + start.second() * 1000LL +
                                  start.millisecond();
  const auto centisecondsOf = [dayStartMs](std::int64_t elapsedMs) {
    // Adding 5 before dividing rounds to the nearest centisecond, and the remainder wraps at
    // midnight. A start at 23:59:59.900 plus 150 ms gives 86,400,055 / 10 = 8,640,005, which
    // becomes 5, or 00:00:00.05.
    const std::int64_t cs = (dayStartMs + elapsedMs + 5) / 10 % 8'640'000;
    // The remainder in C++ takes the sign of the dividend, so a time before the start's midnight
    // comes out negative and is moved up by one day.
    return cs < 0 ? cs + 8'640'000 : cs;
  };

  const InteropLapLookup laps(summary.laps);
  InteropForwardFill obdFill(&joined.obdTimes);
  // The last value of each vehicle channel, carried from line to line; zero until the channel
  // first reports.
  std::vector<double> lastKnown(joined.channels.size(), 0.0);
  std::optional<InteropForwardFill> heartRateFill;
  if (joined.heartRate) heartRateFill.emplace(&joined.heartRate->times);
  std::vector<InteropForwardFill> canFills;
  for (const auto& cursor : joined.canBus) canFills.emplace_back(&cursor.times);

  std::string scratch;
  std::ptrdiff_t obdRowRead = -1;
  // Turns one finished group into a line. Groups must arrive in time order, because the cursors it
  // shares between calls move forward only.
  const auto writeGroup = [&](const VboGroup& group) {
    if (!group.latitude) return;  // no usable position in the group: no line
    // A differential correction adds 128 to the satellite count: 9 satellites are written as "009"
    // without one and as "137" with one.
    std::int64_t sats = group.satellites.value_or(0) + (group.correctionAge ? 128 : 0);
    if (sats < 100) out += '0';
    if (sats < 10) out += '0';
    appendInteropInteger(out, sats);
    out += ' ';
    appendVboTime(out, group.centiseconds);
    out += ' ';
    // Coordinates are written in minutes of arc: latitude 51.5 gives "+03090.00000". Longitude
    // also changes sign, so west is positive and -0.5 gives "+00030.00000".
    appendVboFixed(out, scratch, *group.latitude * 60.0, 12, 5, true);
    out += ' ';
    appendVboFixed(out, scratch, *group.longitude * -60.0, 12, 5, true);
    out += ' ';
    appendVboFixed(out, scratch, group.speed.value_or(0.0), 7, 3, false);
    out += ' ';
    appendVboFixed(out, scratch, group.heading.value_or(0.0), 6, 2, false);
    out += ' ';
    appendVboFixed(out, scratch, group.height.value_or(0.0), 9, 2, true);
    out += ' ';
    appendVboFixed(out, scratch, group.longAcc.value_or(0.0) / kInteropStandardGravity, 6, 3, true);
    out += ' ';
    const double latAcc = group.latAcc.value_or(0.0);
    appendVboFixed(out, scratch, latAcc == 0.0 ? 0.0 : -latAcc / kInteropStandardGravity, 6, 3, true);
    const std::int64_t rowTime = group.rowTime;
    if (lapColumn) {
      out += ' ';
      appendInteropInteger(out, laps.numberAt(rowTime));
    }
    if (!joined.channels.empty()) {
      const auto row = obdFill.indexAt(rowTime);
      // Reading the row a line already read again would give the same values.
      if (row >= 0 && row != obdRowRead) {
        obdRowRead = row;
        const samples::TelemetrySampleFields obd = obdSamples[static_cast<std::size_t>(row)].fields();
        for (std::size_t c = 0; c < joined.channels.size(); ++c) {
          // A channel without a value in this row keeps its earlier one, unlike in the CSV export,
          // where the cell becomes empty.
          if (const auto value = joined.channels[c]->read(obd)) lastKnown[c] = *value;
        }
      }
      for (std::size_t c = 0; c < joined.channels.size(); ++c) {
        out += ' ';
        appendFixedDecimalText(out, lastKnown[c], joined.channels[c]->decimals);
      }
    }
    if (joined.heartRate) {
      const auto row = heartRateFill->indexAt(rowTime);
      out += ' ';
      // Before the first reading the index is -1 and the first reading is used. The list cannot be
      // empty, as the heart-rate stream is not created without samples. The hold window is not
      // applied to lines here.
      appendInteropInteger(out, joined.heartRate->bpm[static_cast<std::size_t>(std::max<std::ptrdiff_t>(row, 0))]);
    }
    for (std::size_t c = 0; c < joined.canBus.size(); ++c) {
      const auto row = canFills[c].indexAt(rowTime);
      double value = 0.0;
      if (row >= 0) value = joined.canBus[c].values[static_cast<std::size_t>(row)];
      out += ' ';
      // A CAN channel gives zero before its first reading and for a non-finite value, so the
      // number of columns stays the same on each line.
      appendFixedDecimalText(out, std::isfinite(value) ? value : 0.0, 3);
    }
    out += "\r\n";
  };

  VboGroup group;
  for (const auto& sample : gpsSamples) {
    const std::int64_t centiseconds = centisecondsOf(sample.elapsedMs());
    // Samples that round to the same centisecond merge into one line: at a midnight start, 1001 ms
    // and 1004 ms both give 100, while 1005 ms gives 101 and starts the next group.
    if (centiseconds != group.centiseconds) {
      // On the first sample the group is still blank and has no latitude, so this call writes
      // nothing.
      writeGroup(group);
      group = VboGroup{};
      group.centiseconds = centiseconds;
    }
    group.take(sample);
  }
  // The loop writes a group when the next one begins, so the last must be written here. With no
  // samples at all, it is still blank and adds no line.
  writeGroup(group);
  return out;
}

// Chooses the encoder for a format. GPX is given the GPS samples and the summary alone, so the
// other streams do not affect it.
std::string encodeInteropSession(InteropExportFormat format, const session::SessionCanBusChannelData& canBus,
                                 const samples::GpsSampleList& gpsSamples,
                                 const samples::HeartRateSampleList& heartRateSamples,
                                 const samples::TelemetrySampleList& obdSamples,
                                 const SessionRecordingSummary& summary) {
  switch (format) {
    case InteropExportFormat::vbo: return encodeVbo(canBus, gpsSamples, heartRateSamples, obdSamples, summary);
    case InteropExportFormat::raceRenderCsv:
      return encodeRaceRenderCsv(canBus, gpsSamples, heartRateSamples, obdSamples, summary);
    case InteropExportFormat::gpx: return encodeGpx(gpsSamples, summary);
  }
  return {};
}

}  // namespace quorvane::session_export
