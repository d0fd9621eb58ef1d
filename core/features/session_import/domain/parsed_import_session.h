#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/session_import/domain/import_source_app.h"
#include "core/features/session_import/domain/import_warning.h"
#include "core/features/session_import/domain/parsed_import_extra_channel.h"
#include "core/features/session_import/domain/parsed_import_samples.h"
#include "core/platform/time/date_time.h"

namespace quorvane::session_import {

// What the files say about a session. Every field but the file names may be absent.
struct ParsedImportMetadata {
  std::optional<std::string> title;
  std::optional<std::string> trackName;
  std::optional<std::string> driver;
  std::optional<std::string> vehicle;
  // When the first row was recorded, as the file gives it (a UTC instant when the file carries absolute time).
  std::optional<DateTime> startedAt;
  std::optional<int> utcOffsetMinutes;
  // UTC time of day of the first row, for files that give a time of day but no date.
  std::optional<std::int64_t> timeOfDayMs;
  std::vector<std::string> fileNames;  // in candidate order
  std::optional<double> gpsRateHz;

  bool operator==(const ParsedImportMetadata&) const = default;
};

// One driving session read from another logger's files, before it becomes a stored session.
struct ParsedImportSession {
  ImportSourceApp source = ImportSourceApp::unknown;
  // Strictly increasing, never negative elapsed times (see finalizeSamples).
  ParsedImportSamples samples;
  ParsedImportMetadata metadata;
  // Elapsed times at which one lap ends and the next begins, in the order the parser found them.
  std::vector<std::int64_t> lapBoundaries;
  // Channels offered to the user for mapping or keeping.
  std::vector<ParsedImportExtraChannel> extraChannels;
  // Channels already bound to a canonical id ("heart_rate" in "bpm", "oil_temperature", …).
  std::vector<ParsedImportExtraChannel> canonicalSeries;
  std::vector<ImportWarning> warnings;  // in the order raised
  // Canonical id → the file column or logger channel that fed it.
  std::map<std::string, std::string> canonicalSourceNames;
  // Elapsed times at which the file's clock went back and the rows after were re-timed without a steady row
  // rate to time them on (see finalizeSampleColumns): a lap across one is no timed lap.
  std::vector<std::int64_t> untimedClockStepsMs;

  // Elapsed time of the last sample; 0 without samples.
  std::int64_t durationMs() const;
  bool hasGps() const;
  // Some sample carries an OBD field, or some canonical series other than heart rate has a value.
  bool hasObd() const;
  // The first canonical series with this id that has a value; null otherwise.
  const ParsedImportExtraChannel* canonicalSeriesFor(std::string_view id) const;

  bool operator==(const ParsedImportSession&) const = default;
};

}  // namespace quorvane::session_import
