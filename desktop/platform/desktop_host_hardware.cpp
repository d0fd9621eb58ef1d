/*
 * Gathers facts about the host machine and turns them into log fields. DesktopHostHardware::read
 * collects them, toLogFields writes unknown ones as null, and logDesktopHostHardware joins the two
 * at start-up. readHostMemoryPressure is a separate reading that leaves out a field it cannot work
 * out.
 */
#include "desktop/platform/desktop_host_hardware.h"

#include <cxxabi.h>

#include <QString>
#include <QSysInfo>
#include <cstdlib>
#include <exception>
#include <memory>
#include <thread>
#include <typeinfo>

#include "core/platform/logging/app_log.h"

namespace quorvane::desktop {
namespace {

LogValue orNull(const std::optional<std::string>& value) { return value ? LogValue(*value) : LogValue(); }

std::string demangled(const std::type_info& type) {
  int status = 0;
  // __cxa_demangle returns a malloc'd buffer, hence std::free as the deleter. "St13runtime_error"
  // becomes "std::runtime_error"; on failure the raw name is used.
  std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                   &std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

}  // namespace

std::int64_t memoryGiB(std::int64_t bytes) {
  constexpr std::int64_t kGiB = std::int64_t{1} << 30;
  // Adding half a unit rounds to the nearest: 15.6 GiB becomes 16.1 and is cut to 16, while 15.4
  // gives 15.
  return (bytes + kGiB / 2) / kGiB;
}

LogFields readHostMemoryPressure(const HostSystemValues& values, std::optional<std::int64_t> memoryBytes) {
  LogFields fields;
  // The host is asked for the total only when the caller did not pass one.
  if (!memoryBytes) memoryBytes = values.installedMemoryBytes();
  if (memoryBytes && *memoryBytes > 0) {
    fields.set("memory_gib", memoryGiB(*memoryBytes));
    const auto available = values.availableMemoryBytes();
    // A reading below zero or above the total is dropped rather than logged. With 4 GiB available
    // of 16 the percentage is 25; fractions are cut off.
    if (available && *available >= 0 && *available <= *memoryBytes) {
      // Both are whole kB, so the product stays far below the 64-bit limit.
      fields.set("memory_available_pct", *available / 1024 * 100 / (*memoryBytes / 1024));
    }
  }
  return fields;
}

DesktopHostHardware DesktopHostHardware::read(const HostSystemValues* values) {
  DesktopHostHardware hardware;
  hardware.abi = QSysInfo::kernelType().toStdString() + "_" + QSysInfo::buildCpuArchitecture().toStdString();
  // hardware_concurrency may return 0, which means the count is unknown.
  hardware.logicalProcessors = static_cast<int>(std::thread::hardware_concurrency());
  if (values == nullptr) return hardware;
  // A size below 1 is left unset, so the log shows null instead of 0 GiB.
  if (auto memory = values->installedMemoryBytes(); memory && *memory >= 1) hardware.memoryBytes = memory;
  hardware.model = values->machineModel();
  hardware.cpu = values->processorBrand();
  hardware.osRelease = values->osRelease();
  hardware.kernel = values->kernelRelease();
  return hardware;
}

LogFields DesktopHostHardware::toLogFields() const {
  return LogFields{
      {"abi", abi},
      {"logicalProcessors", logicalProcessors},
      {"model", orNull(model)},
      {"cpu", orNull(cpu)},
      {"memoryGiB", memoryBytes ? LogValue(memoryGiB(*memoryBytes)) : LogValue()},
      {"osRelease", orNull(osRelease)},
      {"kernel", orNull(kernel)},
  };
}

void logDesktopHostHardware(const HostSystemValues* values) {
  const auto& log = AppLog::of("startup");
  // Reading and logging are both inside the try, so an exception from either becomes a warning and
  // start-up goes on.
  try {
    log.info("Desktop host hardware.", DesktopHostHardware::read(values).toLogFields());
  } catch (const std::exception& error) {
    log.warning("Desktop host hardware could not be read.", {{"type", demangled(typeid(error))}});
  } catch (...) {
    log.warning("Desktop host hardware could not be read.", {{"type", "unknown"}});
  }
}

}  // namespace quorvane::desktop
