/*
 * Works out waits from stored failure times alone: `waitFor` only reads them, so a failed sign-in
 * counts only once it has been passed to `recordFailure`.
 */
#include "server/auth/sign_in_throttle.h"

namespace quorvane::cloud_server {

std::int64_t SignInThrottle::now() const { return clock_ ? clock_->nowMicros() : Clock::current().nowMicros(); }

std::optional<std::int64_t> SignInThrottle::waitFor(pg::PgConnection& connection, const std::string& name) const {
  const auto current = now();
  // The oldest of the name's last hundred failures within the window, when there are a hundred.
  const auto rows = connection.exec(
      "SELECT count(*), min(failed_at) FROM (SELECT failed_at FROM sign_in_failures WHERE name = $1 AND "
      "failed_at > $2 ORDER BY failed_at DESC LIMIT $3) AS latest",
      {name, std::to_string(current - kWindowMicros), std::to_string(kFailuresPerMinute)});
  // Tested first, as min() is NULL over no rows.
  if (rows.int64(0, 0) < kFailuresPerMinute) return std::nullopt;
  // Above zero, since the query takes only times after `current - kWindowMicros`: with the oldest
  // at 10 s and now 25 s, 10 + 60 - 25 leaves 45 s.
  return rows.int64(0, 1) + kWindowMicros - current;
}

void SignInThrottle::recordFailure(pg::PgConnection& connection, const std::string& name) const {
  const auto current = now();
  connection.exec("INSERT INTO sign_in_failures(name, failed_at) VALUES ($1, $2)", {name, std::to_string(current)});
  connection.exec("DELETE FROM sign_in_failures WHERE failed_at <= $1", {std::to_string(current - kWindowMicros)});
}

}  // namespace quorvane::cloud_server
