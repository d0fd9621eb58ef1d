#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/features/session_import/domain/import_csv.h"

namespace quorvane::session_import {

// Finds columns of one header row by name, forgivingly: names are compared trimmed and lower-cased, and
// where two headers read the same the leftmost one counts.
class ColumnResolver {
 public:
  explicit ColumnResolver(CsvRow headers);

  const CsvRow& headers() const { return headers_; }

  // The position of the first of `names` (in the order given) that some header reads as exactly.
  std::optional<int> exact(const std::vector<std::string_view>& names) const;
  // The leftmost header that contains every fragment.
  std::optional<int> contains(const std::vector<std::string_view>& fragments) const;

  // Trimmed and lower-cased, as headers and names are compared.
  static std::string normalize(std::string_view text);

 private:
  CsvRow headers_;
  std::vector<std::string> normalized_;
  std::unordered_map<std::string, int> index_;
};

}  // namespace quorvane::session_import
