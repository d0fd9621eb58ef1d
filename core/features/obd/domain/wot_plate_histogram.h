#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace quorvane {

// Throttle input values in 1000 bins of 0.1 %. A bin reads as its centre
// (0.05, 0.15, … 99.95). Answers are cached until the next value is added.
class WotPlateHistogram {
 public:
  void add(double percent);

  std::int64_t totalCount() const { return total_; }
  // The centre of the fullest bin, the lowest on ties; none when empty.
  std::optional<double> modeValue() const;
  // The count of that bin; 0 when empty.
  std::int64_t modeCount() const;
  // The centre of the first bin where the running count reaches
  // ceil(fraction × total); none when empty.
  std::optional<double> valueAt(double fraction) const;

  static constexpr int kBinCount = 1000;

 private:
  int modeBin() const;

  std::array<std::int64_t, kBinCount> counts_{};
  std::int64_t total_ = 0;
  mutable std::optional<double> cachedFraction_;
  mutable std::optional<double> cachedValue_;
  mutable int cachedModeBin_ = -1;
};

}  // namespace quorvane
