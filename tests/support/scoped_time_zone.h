#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace quorvane::testing {

// Sets the process's TZ for the lifetime of the object and restores the previous setting. Prefer
// POSIX rule strings ("EST5EDT,M3.2.0,M11.1.0") so that tests need no zone database.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const std::string& tz) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    ::setenv("TZ", tz.c_str(), 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (previous_) {
      ::setenv("TZ", previous_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> previous_;
};

// Zones with whole-hour, half-hour and quarter-hour offsets, both hemispheres' summer times and UTC.
inline const char* const kTestTimeZones[] = {
    "UTC0",
    "EST5EDT,M3.2.0,M11.1.0",
    "CET-1CEST,M3.5.0,M10.5.0/3",
    "IST-5:30",
    "<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45",
    "<-0930>9:30",
};

}  // namespace quorvane::testing
