#pragma once

#include <string>
#include <string_view>

namespace quorvane::exportkit {

// What the export's performance lines say about the machine.
struct UIDevice {
  // The running system's version as major.minor.patch ("12" gives "12.0.0"), from /etc/os-release.
  std::string systemVersion;

  static UIDevice current();
  // The VERSION_ID of an os-release text, padded to three numbers; "0.0.0" when it has none.
  static std::string systemVersionFromOsRelease(std::string_view osRelease);
};

// The running system as the export's log lines name it: "os=" with the distribution and its version and
// "kernel=" with the kernel and its release ("os=debian-12 kernel=linux-6.1.0-18-amd64"), from QSysInfo.
std::string hostSystemLogFields();
// The same from given parts; a blank part reads "unknown", and spaces become "_" so each field stays one word.
std::string hostSystemLogFieldsOf(std::string_view productType, std::string_view productVersion,
                                  std::string_view kernelType, std::string_view kernelVersion);

}  // namespace quorvane::exportkit
