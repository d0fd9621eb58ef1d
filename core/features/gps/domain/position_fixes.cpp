/*
 * Runs one PositionFixScanner over the rows in order and collects the indexes it accepts; the
 * scanner compares with earlier rows, so every row must pass through it.
 */
#include "core/features/gps/domain/position_fixes.h"

namespace quorvane::gps {

std::vector<std::int32_t> positionFixRowIndexes(std::span<const std::optional<double>> latitude,
                                                std::span<const std::optional<double>> longitude,
                                                std::span<const std::optional<bool>> freshFix) {
  std::vector<std::int32_t> indexes;
  PositionFixScanner scanner;
  // Used for each row when there is no flag column, leaving movement to decide.
  const std::optional<bool> noFlag;
  for (std::size_t i = 0; i < latitude.size(); ++i) {
    if (scanner.next(latitude[i], longitude[i], freshFix.empty() ? noFlag : freshFix[i])) {
      indexes.push_back(static_cast<std::int32_t>(i));
    }
  }
  return indexes;
}

}  // namespace quorvane::gps
