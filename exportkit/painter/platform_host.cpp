/*
 * Turns the identity of the running system into short text for log lines. One path reads the
 * os-release file, takes its version line and pads it to three numbers. The other joins Qt's
 * system and kernel names with their versions into one-word fields.
 */
#include "exportkit/painter/platform_host.h"

#include <QSysInfo>

#include <cctype>
#include <fstream>
#include <sstream>
#include <vector>

namespace quorvane::exportkit {
namespace {

std::string unquoted(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

// The leading whole numbers of a dotted version text as written ("22.04" → 22, 04); stops at the first part
// that is not one.
std::vector<std::string> versionNumbers(std::string_view text) {
  std::vector<std::string> numbers;
  std::size_t start = 0;
  while (start <= text.size() && numbers.size() < 3) {
    const std::size_t end = std::min(text.find('.', start), text.size());
    const std::string_view part = text.substr(start, end - start);
    if (part.empty()) break;
    for (char c : part) {
      // A part with any other character is dropped while the earlier ones stay: "12.4b" gives just
      // 12.
      if (!std::isdigit(static_cast<unsigned char>(c))) return numbers;
    }
    numbers.emplace_back(part);
    start = end + 1;
  }
  return numbers;
}

}  // namespace

std::string UIDevice::systemVersionFromOsRelease(std::string_view osRelease) {
  std::vector<std::string> numbers;
  std::size_t start = 0;
  while (start < osRelease.size()) {
    const std::size_t end = std::min(osRelease.find('\n', start), osRelease.size());
    const std::string_view line = osRelease.substr(start, end - start);
    // The 11 skipped characters are "VERSION_ID=". When the key appears twice, the later line
    // replaces the earlier one.
    if (line.starts_with("VERSION_ID=")) numbers = versionNumbers(unquoted(line.substr(11)));
    start = end + 1;
  }
  while (numbers.size() < 3) numbers.emplace_back("0");
  return numbers[0] + "." + numbers[1] + "." + numbers[2];
}

UIDevice UIDevice::current() {
  std::ifstream file("/etc/os-release");
  std::ostringstream text;
  // A file that did not open inserts nothing, so the text stays empty and the version becomes
  // "0.0.0".
  text << file.rdbuf();
  return {systemVersionFromOsRelease(text.str())};
}

std::string hostSystemLogFieldsOf(std::string_view productType, std::string_view productVersion,
                                  std::string_view kernelType, std::string_view kernelVersion) {
  const auto word = [](std::string_view name, std::string_view version) {
    std::string out(name);
    // The dash appears only between two non-empty parts; a version without a name stands alone.
    if (!version.empty()) out += (out.empty() ? "" : "-") + std::string(version);
    if (out.empty()) return std::string("unknown");
    for (char& c : out) {
      if (std::isspace(static_cast<unsigned char>(c))) c = '_';
    }
    return out;
  };
  return "os=" + word(productType, productVersion) + " kernel=" + word(kernelType, kernelVersion);
}

std::string hostSystemLogFields() {
  return hostSystemLogFieldsOf(QSysInfo::productType().toStdString(), QSysInfo::productVersion().toStdString(),
                               QSysInfo::kernelType().toStdString(), QSysInfo::kernelVersion().toStdString());
}

}  // namespace quorvane::exportkit
