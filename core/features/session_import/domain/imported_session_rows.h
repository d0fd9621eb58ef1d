#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/features/samples/domain/gps_sample_table.h"
#include "core/features/samples/domain/obd_sample_table.h"
#include "core/features/session/domain/session_can_bus_sample.h"
#include "core/features/samples/domain/session_gps_sample.h"
#include "core/features/samples/domain/session_heart_rate_sample.h"
#include "core/features/samples/domain/session_telemetry_sample.h"
#include "core/features/session_import/domain/parsed_import_session.h"
#include "core/platform/time/date_time.h"

namespace quorvane::session_import {

// The rows an imported session is stored as, built from the parsed session. `start` is the instant of the
// session's start; every row's timestamp is the start plus its elapsed time. Values that are
// stored as whole numbers are range-checked before rounding: a non-finite or implausible value is stored
// as absent rather than as a wrapped or saturated number.

// The GPS table of the session: one row per sample with a usable position, in sample order, stamped from
// the epoch (a row's timestamp is its elapsed time). The lap preview times laps on it and the writer moves it
// to the session's start (`withTimestampsShifted`), so a session is converted once.
samples::GpsSampleTable::Ptr importedGpsTable(const ParsedImportSession& session);
// The same of the rows `rows` of the samples alone (ascending), all of them without: the table of a session
// whose timeline keeps only some of the rows, read in place.
samples::GpsSampleTable::Ptr importedGpsTable(const ParsedImportSamples& samples,
                                              std::optional<std::span<const std::uint32_t>> rows);

// The rows of `importedGpsTable` stamped on `start`, a UTC instant: views of one table.
std::vector<samples::SessionGpsSample> importedGpsRows(const ParsedImportSession& session, const DateTime& start);

// The OBD rows as one table: the samples' OBD fields merged with the canonical series (heart rate aside) by
// time. A series time without an OBD sample of its own repeats the last sample's OBD fields when that sample
// is at most a second older. Manifold-pressure rows without a barometric reading get the latest earlier one
// (the first one before any). Of several readings of one series at one time the last counts, and of series
// of one id the later one. Columns are sized once for the rows, so no row takes a heap block of its own.
samples::ObdSampleTable::Ptr importedObdTable(const ParsedImportSession& session, const DateTime& start);

// The extra channels that are written: those with a value and a name that gives a column key.
std::vector<const ParsedImportExtraChannel*> writableExtraChannels(const ParsedImportSession& session);

// The CAN-bus rows of the channels, made a batch at a time from their columns: one row per distinct time,
// holding the channels with a reading at that time (the last of several readings of one channel at one time),
// keyed by the slug of the channel's name. The channels must outlive it.
class ImportedExtraChannelRows {
 public:
  ImportedExtraChannelRows(std::vector<const ParsedImportExtraChannel*> channels, const DateTime& start);

  // The next rows, at most `limit` of them; none once every reading is taken.
  std::vector<SessionCanBusSample> next(std::size_t limit);

  // The rows made so far, and the elapsed times of the first and the last of them.
  std::int64_t rowCount() const { return rowCount_; }
  std::optional<std::int64_t> firstElapsedMs() const { return firstElapsedMs_; }
  std::optional<std::int64_t> lastElapsedMs() const { return lastElapsedMs_; }

 private:
  std::vector<const ParsedImportExtraChannel*> channels_;
  std::vector<std::string> keys_;
  std::vector<std::size_t> positions_;
  DateTime start_;
  std::int64_t rowCount_ = 0;
  std::optional<std::int64_t> firstElapsedMs_;
  std::optional<std::int64_t> lastElapsedMs_;
};

// The heart-rate rows, the last of several readings at one time, in whole beats per minute.
std::vector<samples::SessionHeartRateSample> importedHeartRateRows(const ParsedImportExtraChannel& series,
                                                                   const DateTime& start);

// (count − 1) × 1000 ÷ (last − first), whole and limited to 1..1000; none for fewer than two rows or a
// span that is not positive.
std::optional<int> importedNominalRateHz(std::int64_t firstElapsedMs, std::int64_t lastElapsedMs,
                                         std::int64_t count);

// The median interval between fixes that moved (a repeated position adds none); none with fewer than
// three intervals.
std::optional<std::int64_t> medianGpsFixIntervalMs(const samples::GpsSampleTable& rows);

// The GPS rate stored with the session: the file's own rate, else one fix per median interval, whole and
// limited to 1..50; none without either.
std::optional<int> importedGpsNominalRateHz(std::optional<double> metadataRateHz,
                                            std::optional<std::int64_t> medianIntervalMs);

// The fix interval the sparsity verdict is judged on: the median interval, else the file's rate as an
// interval.
std::optional<std::int64_t> sparsityFixIntervalMs(std::optional<std::int64_t> medianIntervalMs,
                                                  std::optional<double> metadataRateHz);

// `value` rounded to a whole number when it is finite and the rounded value lies in [minimum, maximum].
std::optional<std::int64_t> roundedWithin(std::optional<double> value, std::int64_t minimum, std::int64_t maximum);

}  // namespace quorvane::session_import
