#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::desktop {

// The facts the operating system gives about the machine. A fact the system
// lacks or refuses reads as nothing.
class HostSystemValues {
 public:
  virtual ~HostSystemValues() = default;

  virtual std::optional<std::int64_t> installedMemoryBytes() const = 0;
  // The machine's model name, as its firmware reports it.
  virtual std::optional<std::string> machineModel() const = 0;
  // The processor's brand string.
  virtual std::optional<std::string> processorBrand() const = 0;
  // The operating system's release, e.g. "Debian GNU/Linux 12 (bookworm)".
  virtual std::optional<std::string> osRelease() const = 0;
  virtual std::optional<std::string> kernelRelease() const = 0;
  // Memory that new work can still take without swapping, in bytes.
  virtual std::optional<std::int64_t> availableMemoryBytes() const { return std::nullopt; }
  // This process's resident memory, in bytes.
  virtual std::optional<std::int64_t> residentMemoryBytes() const { return std::nullopt; }
};

// Reads Linux's own files: /proc/meminfo (MemTotal), the DMI product name,
// /proc/cpuinfo ("model name"), /etc/os-release (PRETTY_NAME, falling back to
// /usr/lib/os-release), /proc/sys/kernel/osrelease, MemAvailable of
// /proc/meminfo and the resident pages of /proc/self/statm. `root` prefixes every
// path, so tests can point it at a folder of their own.
class LinuxHostSystemValues : public HostSystemValues {
 public:
  explicit LinuxHostSystemValues(std::filesystem::path root = "/") : root_(std::move(root)) {}

  std::optional<std::int64_t> installedMemoryBytes() const override;
  std::optional<std::string> machineModel() const override;
  std::optional<std::string> processorBrand() const override;
  std::optional<std::string> osRelease() const override;
  std::optional<std::string> kernelRelease() const override;
  std::optional<std::int64_t> availableMemoryBytes() const override;
  std::optional<std::int64_t> residentMemoryBytes() const override;

 private:
  std::optional<std::int64_t> meminfoBytes(std::string_view key) const;
  std::optional<std::string> readFile(const char* relativePath) const;

  std::filesystem::path root_;
};

}  // namespace quorvane::desktop
