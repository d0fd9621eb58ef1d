#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quorvane::gps {

// Walks rows in order and tells which are new position fixes: a row with a position
// that either says so through its fresh-fix flag or, without a flag, moved from the
// nearest earlier positioned row (the first positioned row always counts).
class PositionFixScanner {
 public:
  bool next(const std::optional<double>& latitude, const std::optional<double>& longitude,
            const std::optional<bool>& freshFix) {
    if (!latitude || !longitude) return false;
    const bool hadPrevious = hasPrevious_;
    const bool moved = !hadPrevious || *latitude != previousLatitude_ || *longitude != previousLongitude_;
    hasPrevious_ = true;
    previousLatitude_ = *latitude;
    previousLongitude_ = *longitude;
    if (freshFix) return *freshFix;
    return moved;
  }

 private:
  bool hasPrevious_ = false;
  double previousLatitude_ = 0;
  double previousLongitude_ = 0;
};

// Indexes of the position-fix rows, ascending.
std::vector<std::int32_t> positionFixRowIndexes(std::span<const std::optional<double>> latitude,
                                                std::span<const std::optional<double>> longitude,
                                                std::span<const std::optional<bool>> freshFix);

}  // namespace quorvane::gps
