#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorvane::durable {

// A new operation identifier (also the token of a recovery claim): "dop_", the instant in UTC as whole
// microseconds since the epoch in base 36, "_", and a value from the system's cryptographically secure
// generator below 0x7FFFFFFF, also in base 36. `nowMicros` defaults to the installed clock's time.
std::string newDurableOperationId(std::optional<std::int64_t> nowMicros = std::nullopt);

// The identifier for a given instant and random value (the random value must be below 0x7FFFFFFF).
std::string durableOperationIdFrom(std::int64_t nowMicros, std::uint32_t randomValue);

}  // namespace quorvane::durable
