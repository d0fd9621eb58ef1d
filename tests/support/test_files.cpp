/*
 * Gives tests whole-file reads and writes, fixture paths and folder copies; std::filesystem errors
 * surface as exceptions.
 */
#include "tests/support/test_files.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quorvane::testing {

std::string readFileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream content;
  // An empty file sets failbit on content, yet str() still returns an empty string.
  content << in.rdbuf();
  return content.str();
}

std::filesystem::path sourceFixturePath(const std::string& relative) {
  const char* root = std::getenv("QUORVANE_SOURCE_DIR");
  return std::filesystem::path(root != nullptr ? root : ".") / "tests" / "fixtures" / relative;
}

void writeFileText(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  // The temporary stream closes at the end of this statement, so the text can be read back on
  // return.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

void copyFolder(const std::filesystem::path& from, const std::filesystem::path& to) {
  namespace fs = std::filesystem;
  fs::create_directories(to);
  for (const auto& entry : fs::recursive_directory_iterator(from)) {
    // With from "a", the entry "a/b/c.txt" lands at to / "b/c.txt"; a folder is visited before its
    // contents, so the target's parent exists.
    const auto target = to / fs::relative(entry.path(), from);
    if (entry.is_directory()) {
      fs::create_directories(target);
    } else if (entry.is_regular_file()) {
      fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
    }
  }
}

std::vector<std::string> namesInFolder(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // Directory iteration order is unspecified, so sorting keeps comparisons stable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace quorvane::testing
