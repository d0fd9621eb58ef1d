#pragma once

#include <cstdint>
#include <string>

namespace quorvane::session_export {

// The archive a session data export produced.
struct SessionDataExport {
  std::string path;
  std::int64_t sizeBytes = 0;

  bool operator==(const SessionDataExport&) const = default;
};

}  // namespace quorvane::session_export
