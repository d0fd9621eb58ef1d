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

}  // namespace quorvane::exportkit
