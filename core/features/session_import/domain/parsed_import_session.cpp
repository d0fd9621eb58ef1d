/*
 * Answers questions about a parsed session by scanning its samples and series anew on each call;
 * nothing is cached, so later edits are seen.
 */
#include "core/features/session_import/domain/parsed_import_session.h"

#include <algorithm>

namespace quorvane::session_import {

// Counted from 0, not from the first row: rows at 500 and 2000 give 2000. Without rows, back()
// would wrap its index below zero.
std::int64_t ParsedImportSession::durationMs() const { return samples.empty() ? 0 : samples.back().elapsedMs; }

namespace {

template <typename Value>
bool anyPresent(const ParsedImportColumn<Value>& column) {
  // Empty for a field no row carries, which then costs no scan.
  const auto values = column.values();
  return std::any_of(values.begin(), values.end(), [](const Value& value) { return static_cast<bool>(value); });
}

}  // namespace

bool ParsedImportSession::hasGps() const {
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (samples.hasGps(i)) return true;
  }
  return false;
}

bool ParsedImportSession::hasObd() const {
  using Sample = ParsedImportSample;
  if (anyPresent(samples.column(&Sample::rpm)) || anyPresent(samples.column(&Sample::throttlePlate)) ||
      anyPresent(samples.column(&Sample::acceleratorPedal)) || anyPresent(samples.column(&Sample::brake)) ||
      anyPresent(samples.column(&Sample::engineLoad)) || anyPresent(samples.column(&Sample::gear)) ||
      anyPresent(samples.column(&Sample::coolant))) {
    return true;
  }
  return std::any_of(canonicalSeries.begin(), canonicalSeries.end(), [](const ParsedImportExtraChannel& c) {
    return c.id != "heart_rate" && !c.values.empty();
  });
}

const ParsedImportExtraChannel* ParsedImportSession::canonicalSeriesFor(std::string_view id) const {
  for (const auto& series : canonicalSeries) {
    // An empty series hides no later one of the same id. The pointer leads into canonicalSeries,
    // so changing that vector may invalidate it.
    if (series.id == id && !series.values.empty()) return &series;
  }
  return nullptr;
}

}  // namespace quorvane::session_import
