/*
 * Builds operation identifiers from a time and a random number, both written in base 36. Joining
 * the two is separate from reading the clock and the generator, so the same given inputs yield the
 * same text.
 */
#include "core/platform/durable_operations/durable_operation_id.h"

#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>

#include "core/platform/time/clock.h"

namespace quorvane::durable {

namespace {

constexpr std::uint32_t kRandomBound = 0x7FFFFFFF;

std::string base36(std::int64_t value) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  if (value == 0) return "0";
  const bool negative = value < 0;
  // Work on the magnitude as unsigned so that the smallest 64-bit value has one too.
  std::uint64_t magnitude = negative ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
  std::string text;
  // Digits come out lowest first: 71 gives 'z' then '1', reversed below to "1z". The sign is added
  // last so that the reversal puts it in front.
  while (magnitude > 0) {
    text.push_back(kDigits[magnitude % 36]);
    magnitude /= 36;
  }
  if (negative) text.push_back('-');
  std::reverse(text.begin(), text.end());
  return text;
}

// A uniform value in [0, kRandomBound): 31 random bits, drawing again on the one value at the bound.
std::uint32_t secureRandomBelowBound() {
  for (;;) {
    unsigned char bytes[4];
    // A failed draw throws, so no identifier is made from unfilled bytes.
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
      throw std::runtime_error("The secure random generator could not make an operation identifier.");
    }
    const std::uint32_t value =
        (static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
         static_cast<std::uint32_t>(bytes[2]) << 8 | static_cast<std::uint32_t>(bytes[3])) &
        kRandomBound;
    if (value < kRandomBound) return value;
  }
}

}  // namespace

std::string durableOperationIdFrom(std::int64_t nowMicros, std::uint32_t randomValue) {
  return "dop_" + base36(nowMicros) + "_" + base36(randomValue);
}

std::string newDurableOperationId(std::optional<std::int64_t> nowMicros) {
  // Tests for presence, not value, so a given instant of 0 is kept.
  const std::int64_t micros = nowMicros ? *nowMicros : Clock::current().nowMicros();
  return durableOperationIdFrom(micros, secureRandomBelowBound());
}

}  // namespace quorvane::durable
