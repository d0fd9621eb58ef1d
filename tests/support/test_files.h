#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quorvane::testing {

// The whole file as bytes; empty when it cannot be read.
std::string readFileText(const std::filesystem::path& file);

// A file under tests/fixtures/ of the source tree (the test main sets QUORVANE_SOURCE_DIR).
std::filesystem::path sourceFixturePath(const std::string& relative);

// Replaces the file with `text` (bytes as given), creating its folders first.
void writeFileText(const std::filesystem::path& file, const std::string& text);

// Copies the folders and regular files under `from` into `to` (made first), over any file of the same name
// there: a data folder carried into the next start, say (its sockets and locks stay behind).
void copyFolder(const std::filesystem::path& from, const std::filesystem::path& to);

// The names of the entries in a folder, sorted.
std::vector<std::string> namesInFolder(const std::filesystem::path& folder);

}  // namespace quorvane::testing
