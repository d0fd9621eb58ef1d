// Random text through the CSV helpers every CSV parser shares: line and cell splitting, number and text
// cells, the column resolver, the extra-channel collector and the file-name clock stamp.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "core/features/session_import/data/import_text_decoding.h"
#include "core/features/session_import/domain/column_resolver.h"
#include "core/features/session_import/domain/import_clock.h"
#include "core/features/session_import/domain/import_csv.h"
#include "core/features/session_import/domain/import_extra_channel_collector.h"
#include "core/features/session_import/domain/import_text.h"
#include "core/features/session_import/domain/import_units.h"

using namespace quorvane::session_import;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte is read as a parameter below and the rest is text, so an empty input must leave
  // here: size - 1 would wrap around and data[0] would read past the end. A one-byte input goes on
  // with empty text.
  if (size == 0) return 0;
  // Raw bytes as well as decoded text: parsers see decoded text, but the helpers must hold on anything.
  const std::string_view raw(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string decoded = decodeImportText(raw);
  const std::string_view texts[] = {raw, decoded};

  for (std::string_view text : texts) {
    // The limit runs from 0 to 1020 in steps of 4, so it can be zero or larger than the whole
    // text.
    const auto head = splitLines(text, static_cast<size_t>(data[0]) * 4);
    for (std::string_view line : head) {
      if (line.size() > text.size()) __builtin_trap();
    }
    const auto lines = splitLines(text);
    // Besides protecting front(), this skips the helper calls at the bottom of the loop for a text
    // without lines.
    if (lines.empty()) continue;
    const CsvRow header = splitCsvRow(lines.front());
    const ColumnResolver resolver(header);
    (void)resolver.exact({"time", "latitude", "speed (km/h)"});
    (void)resolver.contains({"speed", "mph"});
    std::set<int> used;
    // Marks one column as already taken: with 5 header cells and a first byte of 7, column 2. A
    // single-column header leaves the set empty.
    if (header.size() > 1) used.insert(static_cast<int>(data[0] % header.size()));
    ImportExtraChannelCollector collector(header, used);
    std::int64_t elapsed = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
      const CsvRow row = splitCsvRow(lines[i]);
      // The bound is the row's own width, which may differ from the header's; the two calls after
      // the loop probe just outside both ends.
      for (size_t c = 0; c < row.size(); ++c) {
        const auto value = cellDouble(row, static_cast<int>(c));
        if (value && !std::isfinite(*value)) __builtin_trap();
        const auto cell = cellString(row, static_cast<int>(c));
        // A present cell must be non-empty and already trimmed, so trimming it again may not
        // shorten it.
        if (cell && (cell->empty() || trimText(*cell).size() != cell->size())) __builtin_trap();
        (void)roundedToInt(value.value_or(0));
      }
      (void)cellDouble(row, -1);
      (void)cellDouble(row, static_cast<int>(row.size()));
      collector.addRow(elapsed, row);
      // Steps run from -20 to 235, so time can also stand still or go backwards. A first byte of 5
      // puts the rows at 0, -15, -30.
      elapsed += static_cast<std::int64_t>(data[0]) - 20;
    }
    std::vector<ImportWarning> warnings;
    const auto channels = collector.build(warnings);
    if (channels.size() > 64) __builtin_trap();
    for (const auto& channel : channels) {
      if (channel.elapsedMs.size() != channel.values.size()) __builtin_trap();
      (void)channel.columnToken();
    }
    (void)matchedColumnNames(header, {{"rpm", 0}, {"gear", static_cast<int>(data[0]) - 3}});
    (void)trackAddictFileNameClock(text.substr(0, 256));
    (void)parseImportNumber(text.substr(0, 64));
    (void)utf16Prefix(text, data[0]);
    (void)lowerCaseText(text.substr(0, 256));
  }
  return 0;
}
