#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/features/session_import/domain/session_import_parser.h"

namespace quorvane::session_import::testing {

// A hand-made logger file under tests/fixtures/import/, as a picked file named after it.
inline ImportSourceFile importFixture(const std::string& relativePath) {
  // CTest names the source tree; run by hand, the tests find it from this header's own path.
  const char* fromEnvironment = std::getenv("QUORVANE_SOURCE_DIR");
  std::string root = fromEnvironment ? fromEnvironment : __FILE__;
  if (!fromEnvironment) root = root.substr(0, root.rfind("/tests/core/"));
  const std::string path = root + "/tests/fixtures/import/" + relativePath;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return {relativePath.substr(relativePath.find_last_of('/') + 1), text.str()};
}

}  // namespace quorvane::session_import::testing
