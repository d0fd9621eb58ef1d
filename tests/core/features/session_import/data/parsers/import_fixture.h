#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "core/features/session_import/domain/session_import_parser.h"

namespace quorvane::session_import::testing {

// The whole text of a hand-made file under tests/fixtures/import/, found from the test environment's
// source tree or, without one, from where this header lives. Throws when the file cannot be read.
inline std::string importFixture(const std::string& relative) {
  std::filesystem::path root;
  if (const char* fromEnv = std::getenv("QUORVANE_SOURCE_DIR"); fromEnv && *fromEnv) {
    root = fromEnv;
  } else {
    root = std::filesystem::path(__FILE__);
    for (int level = 0; level < 7; ++level) root = root.parent_path();
  }
  std::ifstream in(root / "tests" / "fixtures" / "import" / relative, std::ios::binary);
  if (!in) throw std::runtime_error("missing test fixture " + relative);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// The same file as a picked file named after it.
inline ImportSourceFile importFixtureFile(const std::string& relative) {
  return {relative.substr(relative.find_last_of('/') + 1), importFixture(relative)};
}

}  // namespace quorvane::session_import::testing
