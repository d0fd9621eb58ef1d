#pragma once

// The small stream files of the generated library's sessions, as an import leaves them in each session's
// folder: the data folder of the start-up benchmarks.

#include <filesystem>
#include <fstream>

#include "core/platform/paths/private_storage.h"
#include "tests/support/generated_session_library.h"

namespace quorvane::bench {

// Writes the streams of the generated library session `index` (of `laps` laps) under `root`.
inline void writeLibraryStreamFiles(const std::filesystem::path& root, int index, int laps) {
  const auto s = testing::generatedLibrarySession(index, laps);
  createPrivateFolders(root / "sessions" / s.id);
  for (const auto& stream : s.telemetryStreams) {
    std::ofstream out(root / *stream.localPath);
    out << "time_ms,value\n";
    for (int row = 0; row < 20; ++row) out << row * 100 << ',' << (index + row) % 97 << '\n';
  }
}

}  // namespace quorvane::bench
