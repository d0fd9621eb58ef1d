#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/platform/time/clock.h"
#include "server/postgres/pg_database.h"

namespace quorvane::cloud_server {

// Slows guessing at one member's password: once a name has had `kFailuresPerMinute` failed sign-ins within a
// minute, further sign-ins of that name wait until the oldest of them is a minute old. Counted per name (known or
// not) in the database's `sign_in_failures`, so every server process on it counts together; each failure
// recorded also forgets every failure older than a minute. Thread-safe (each call uses the connection given).
class SignInThrottle {
 public:
  static constexpr int kFailuresPerMinute = 100;
  static constexpr std::int64_t kWindowMicros = 60'000'000;

  // `clock`: the installed clock when null.
  explicit SignInThrottle(std::shared_ptr<Clock> clock = nullptr) : clock_(std::move(clock)) {}

  // How long (µs) a sign-in of the name must wait before it is tried; none when it may go ahead.
  std::optional<std::int64_t> waitFor(pg::PgConnection& connection, const std::string& name) const;
  void recordFailure(pg::PgConnection& connection, const std::string& name) const;

 private:
  std::int64_t now() const;

  std::shared_ptr<Clock> clock_;
};

}  // namespace quorvane::cloud_server
