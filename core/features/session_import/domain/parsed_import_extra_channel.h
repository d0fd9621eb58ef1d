#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::session_import {

// One numeric channel beyond the fixed sample fields: a file column offered for mapping, or a series
// already bound to a canonical id such as "heart_rate". One value per elapsed time.
struct ParsedImportExtraChannel {
  std::string id;
  std::string unit;  // possibly empty ("bpm", "°C", "kPa")
  std::vector<std::int64_t> elapsedMs;
  std::vector<double> values;

  // The constructor parsers use: keeps the first min(lengths) readings, ordered by time (equal times keep
  // their order). Lists already of equal length and in time order are kept as given.
  static ParsedImportExtraChannel timeOrdered(std::string id, std::vector<std::int64_t> elapsedMs, std::string unit,
                                              std::vector<double> values);

  // Lower case, every run of characters outside a–z and 0–9 made one "_", outer "_" removed:
  // "Oil Temp (°C)" → "oil_temp_c".
  static std::string slugify(std::string_view text);

  // The channel's column name in written files: "oil_temp(deg C)", or the bare slug without a unit.
  std::string columnToken() const;

  bool operator==(const ParsedImportExtraChannel&) const = default;
};

}  // namespace quorvane::session_import
