#include "tests/support/test_files.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quorvane::testing {

std::string readFileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

std::filesystem::path sourceFixturePath(const std::string& relative) {
  const char* root = std::getenv("QUORVANE_SOURCE_DIR");
  return std::filesystem::path(root != nullptr ? root : ".") / "tests" / "fixtures" / relative;
}

void writeFileText(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace quorvane::testing
