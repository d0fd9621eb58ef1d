/*
 * Normalises every header once on construction, so that exact() is a hash lookup and contains() a
 * scan over the same prepared text.
 */
#include "core/features/session_import/domain/column_resolver.h"

#include <algorithm>

#include "core/features/session_import/domain/import_text.h"

namespace quorvane::session_import {

ColumnResolver::ColumnResolver(CsvRow headers) : headers_(std::move(headers)) {
  normalized_.reserve(headers_.size());
  for (size_t i = 0; i < headers_.size(); ++i) {
    normalized_.push_back(normalize(headers_[i]));
    // emplace leaves an existing key alone, which makes the leftmost of two equal headers win;
    // plain assignment would keep the last.
    index_.emplace(normalized_.back(), static_cast<int>(i));
  }
}

std::string ColumnResolver::normalize(std::string_view text) { return lowerCaseText(trimText(text)); }

std::optional<int> ColumnResolver::exact(const std::vector<std::string_view>& names) const {
  for (std::string_view name : names) {
    if (auto it = index_.find(normalize(name)); it != index_.end()) return it->second;
  }
  return std::nullopt;
}

std::optional<int> ColumnResolver::contains(const std::vector<std::string_view>& fragments) const {
  std::vector<std::string> wanted;
  wanted.reserve(fragments.size());
  for (std::string_view fragment : fragments) wanted.push_back(normalize(fragment));
  for (size_t i = 0; i < normalized_.size(); ++i) {
    const std::string& header = normalized_[i];
    // Fragments may occur in any order and may overlap. With no fragments the test holds for any
    // header, so the first column is returned.
    if (std::all_of(wanted.begin(), wanted.end(),
                    [&](const std::string& fragment) { return header.find(fragment) != std::string::npos; })) {
      return static_cast<int>(i);
    }
  }
  return std::nullopt;
}

}  // namespace quorvane::session_import
