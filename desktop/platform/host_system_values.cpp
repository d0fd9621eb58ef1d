/*
 * Reads facts about the machine from small text files below a root folder. Each getter loads its
 * file anew through readFile, picks out one value with the text helpers and returns nothing when
 * the file, the key or a well-formed value is absent. Nothing is cached, so the memory figures are
 * as fresh as the call.
 */
#include "desktop/platform/host_system_values.h"

#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string_view>

namespace quorvane::desktop {
namespace {

constexpr std::size_t kMaxFileBytes = 1 << 20;

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::optional<std::string> nonEmpty(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// The value after the first line "<key><separator>…" of a "key: value" or "KEY=value" text.
std::optional<std::string_view> valueOf(std::string_view text, std::string_view key, char separator) {
  // The result is a view into the given text, which the caller must keep alive while using it.
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const auto line = text.substr(start, end - start);
    // Only the first separator splits the line, so a value may contain more of them: "A=b=c" gives
    // "b=c" for the key A.
    const auto sep = line.find(separator);
    if (sep != std::string_view::npos && trim(line.substr(0, sep)) == key) return line.substr(sep + 1);
    start = end + 1;
  }
  return std::nullopt;
}

std::string unquote(std::string_view value) {
  value = trim(value);
  // The size test keeps a lone quote mark from serving as both ends of a pair.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash is dropped and the character after it kept, so \$ becomes $. A backslash at the
    // very end stays.
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    out += value[i];
  }
  return out;
}

}  // namespace

std::optional<std::string> LinuxHostSystemValues::readFile(const char* relativePath) const {
  // The path must not begin with a slash: joining an absolute path would discard the root.
  std::ifstream in(root_ / relativePath, std::ios::binary);
  if (!in) return std::nullopt;
  // Files under /proc report a size of zero, so the length cannot be asked beforehand. The buffer
  // takes up to 1 MiB, is then cut to what was read, and anything beyond that is ignored.
  std::string text(kMaxFileBytes, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

// A "<key>:   16318480 kB" line of /proc/meminfo, in bytes.
std::optional<std::int64_t> LinuxHostSystemValues::meminfoBytes(std::string_view key) const {
  const auto text = readFile("proc/meminfo");
  if (!text) return std::nullopt;
  const auto value = valueOf(*text, key, ':');
  if (!value) return std::nullopt;
  const auto digits = trim(*value);
  std::int64_t kib = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), kib);
  // Checked before multiplying, so the product cannot overflow. The line "16318480 kB" gives
  // 16710123520 bytes.
  if (error != std::errc() || kib < 0 || kib > INT64_MAX / 1024) return std::nullopt;
  // What follows the number must be exactly the unit; a bare number or another unit gives nothing
  // instead of a wrongly scaled size.
  const auto unit = trim(std::string_view(end, digits.data() + digits.size() - end));
  if (unit != "kB") return std::nullopt;
  return kib * 1024;
}

std::optional<std::int64_t> LinuxHostSystemValues::installedMemoryBytes() const { return meminfoBytes("MemTotal"); }

std::optional<std::int64_t> LinuxHostSystemValues::availableMemoryBytes() const {
  return meminfoBytes("MemAvailable");
}

// statm gives sizes in pages: "size resident shared text lib data dt".
std::optional<std::int64_t> LinuxHostSystemValues::residentMemoryBytes() const {
  const auto text = readFile("proc/self/statm");
  if (!text) return std::nullopt;
  std::string_view rest = trim(*text);
  const auto gap = rest.find(' ');
  if (gap == std::string_view::npos) return std::nullopt;
  // Skips the first field, the total size. From "5000 1200 300" the resident count is 1200, which
  // with pages of 4096 bytes makes 4915200.
  rest = trim(rest.substr(gap + 1));
  std::int64_t pages = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pages);
  // The number must end at a space or at the end of the text, so "1200x" is refused.
  if (error != std::errc() || pages < 0 || (end != rest.data() + rest.size() && *end != ' ')) return std::nullopt;
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  // sysconf answers -1 on failure, and the division keeps the multiplication below within range.
  if (pageSize <= 0 || pages > INT64_MAX / pageSize) return std::nullopt;
  return pages * pageSize;
}

std::optional<std::string> LinuxHostSystemValues::machineModel() const {
  const auto text = readFile("sys/devices/virtual/dmi/id/product_name");
  return text ? nonEmpty(*text) : std::nullopt;
}

std::optional<std::string> LinuxHostSystemValues::processorBrand() const {
  const auto text = readFile("proc/cpuinfo");
  if (!text) return std::nullopt;
  // The file repeats this key for each processor; the first one speaks for the machine.
  const auto value = valueOf(*text, "model name", ':');
  return value ? nonEmpty(*value) : std::nullopt;
}

std::optional<std::string> LinuxHostSystemValues::osRelease() const {
  auto text = readFile("etc/os-release");
  // The second file is tried only when the first cannot be opened, not when it lacks the name.
  if (!text) text = readFile("usr/lib/os-release");
  if (!text) return std::nullopt;
  const auto value = valueOf(*text, "PRETTY_NAME", '=');
  return value ? nonEmpty(unquote(*value)) : std::nullopt;
}

std::optional<std::string> LinuxHostSystemValues::kernelRelease() const {
  const auto text = readFile("proc/sys/kernel/osrelease");
  return text ? nonEmpty(*text) : std::nullopt;
}

}  // namespace quorvane::desktop
