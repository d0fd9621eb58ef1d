#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/platform/logging/log_value.h"
#include "desktop/platform/host_system_values.h"

namespace quorvane::desktop {

// The machine the application runs on, as start-up records it once in the
// diagnostic log.
struct DesktopHostHardware {
  std::string abi;  // operating system and processor architecture, e.g. "linux_x86_64"
  int logicalProcessors = 0;
  std::optional<std::string> model;
  std::optional<std::string> cpu;
  std::optional<std::int64_t> memoryBytes;
  std::optional<std::string> osRelease;
  std::optional<std::string> kernel;

  // Reads the machine through `values`; without a reader only the build's abi
  // and the processor count are known.
  static DesktopHostHardware read(const HostSystemValues* values);

  // abi, logicalProcessors, model, cpu, memoryGiB, osRelease, kernel; absent
  // values as null.
  LogFields toLogFields() const;
};

// Bytes in GiB, rounded to the nearest whole number.
std::int64_t memoryGiB(std::int64_t bytes);

// The host's memory figures of the moment, for reports: `memory_gib` (of
// `memoryBytes`, read from the host when not given) when it is above 0, and
// `memory_available_pct` (whole percent of the installed memory still
// available) when it lies in 0..100. Linux has no memory pressure levels, so
// no `memory_pressure` is given. A figure that cannot be read is left out.
LogFields readHostMemoryPressure(const HostSystemValues& values, std::optional<std::int64_t> memoryBytes = std::nullopt);

// Logs "Desktop host hardware." (scope "startup") with the machine's fields;
// when reading fails, a warning naming the error's type instead. Never throws.
void logDesktopHostHardware(const HostSystemValues* values);

}  // namespace quorvane::desktop
