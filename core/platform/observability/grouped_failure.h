#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quorvane {

// A reported failure that names its own grouping: the error-reporting back end uses the fingerprint as the
// report's grouping key and sets every tag on the report.
class GroupedFailure {
 public:
  virtual ~GroupedFailure() = default;
  virtual std::vector<std::string> reportFingerprint() const = 0;
  virtual std::vector<std::pair<std::string, std::string>> reportTags() const = 0;
};

}  // namespace quorvane
