#pragma once

#include <cstdint>

namespace quorvane {

// Integer division rounding towards negative infinity, so that instants before
// the epoch fall into the right day or millisecond (-1 / 1000 → -1, not 0).
inline std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace quorvane
