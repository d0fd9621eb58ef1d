#include "core/features/session_import/domain/parsed_import_session.h"

#include <algorithm>

namespace quorvane::session_import {

std::int64_t ParsedImportSession::durationMs() const { return samples.empty() ? 0 : samples.back().elapsedMs; }

bool ParsedImportSession::hasGps() const {
  return std::any_of(samples.begin(), samples.end(), [](const ParsedImportSample& s) { return s.hasGps(); });
}

bool ParsedImportSession::hasObd() const {
  if (std::any_of(samples.begin(), samples.end(), [](const ParsedImportSample& s) { return s.hasAnyObdValue(); })) {
    return true;
  }
  return std::any_of(canonicalSeries.begin(), canonicalSeries.end(), [](const ParsedImportExtraChannel& c) {
    return c.id != "heart_rate" && !c.values.empty();
  });
}

const ParsedImportExtraChannel* ParsedImportSession::canonicalSeriesFor(std::string_view id) const {
  for (const auto& series : canonicalSeries) {
    if (series.id == id && !series.values.empty()) return &series;
  }
  return nullptr;
}

}  // namespace quorvane::session_import
