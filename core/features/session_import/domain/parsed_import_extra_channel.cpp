/*
 * Puts a channel's readings into time order and builds the text name its column is written under.
 * The name is made in columnToken, which cleans the unit itself and leaves the id to slugify; both
 * replace unwanted characters lazily, so no separator ends up at either end.
 */
#include "core/features/session_import/domain/parsed_import_extra_channel.h"

#include <algorithm>
#include <numeric>

#include "core/features/session_import/domain/import_text.h"

namespace quorvane::session_import {

ParsedImportExtraChannel ParsedImportExtraChannel::timeOrdered(std::string id, std::vector<std::int64_t> elapsedMs,
                                                               std::string unit, std::vector<double> values) {
  if (elapsedMs.size() == values.size() && std::is_sorted(elapsedMs.begin(), elapsedMs.end())) {
    return {std::move(id), std::move(unit), std::move(elapsedMs), std::move(values)};
  }
  // Lists of unequal length come here even when already sorted, so the longer one loses its tail.
  // Sorting indices instead of the lists keeps each value with its time: times 30, 10, 10 give the
  // order 1, 2, 0.
  const size_t n = std::min(elapsedMs.size(), values.size());
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return elapsedMs[a] < elapsedMs[b]; });
  std::vector<std::int64_t> sortedTimes;
  std::vector<double> sortedValues;
  sortedTimes.reserve(n);
  sortedValues.reserve(n);
  for (size_t i : order) {
    sortedTimes.push_back(elapsedMs[i]);
    sortedValues.push_back(values[i]);
  }
  return {std::move(id), std::move(unit), std::move(sortedTimes), std::move(sortedValues)};
}

std::string ParsedImportExtraChannel::slugify(std::string_view text) {
  std::string slug;
  slug.reserve(text.size());
  bool pendingSeparator = false;
  for (char raw : lowerCaseText(text)) {
    const char c = raw;
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      // Written only once another kept character follows, so a trailing run adds nothing.
      if (pendingSeparator && !slug.empty()) slug.push_back('_');
      pendingSeparator = false;
      slug.push_back(c);
    } else {
      pendingSeparator = true;
    }
  }
  return slug;
}

std::string ParsedImportExtraChannel::columnToken() const {
  std::string cleaned;
  bool pendingBlank = false;
  for (char c : unit) {
    // Commas and brackets count as blanks, leaving the token free of commas and with no brackets
    // but its own pair: "deg (C)," becomes "deg C".
    const bool blank = c == ',' || c == '(' || c == ')' || isAsciiSpace(c);
    if (blank) {
      pendingBlank = true;
      continue;
    }
    if (pendingBlank && !cleaned.empty()) cleaned.push_back(' ');
    pendingBlank = false;
    cleaned.push_back(c);
  }
  const std::string slug = slugify(id);
  if (cleaned.empty()) return slug;
  return slug + "(" + cleaned + ")";
}

}  // namespace quorvane::session_import
