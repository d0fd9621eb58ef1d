#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>

namespace quorvane::session {

// A buffered output streamed into its final file: opened with truncation, written line by line and flushed
// on demand. Every file-system failure throws std::system_error naming the file.
class SampleCsvSink {
 public:
  // Creates the parent folders and opens the file, discarding earlier content.
  explicit SampleCsvSink(std::filesystem::path file);

  void write(std::string_view bytes);
  // Hands every buffered byte to the file system (not to the storage device).
  void flush();
  // Flushes and closes; the sink is spent afterwards.
  void close();

 private:
  [[noreturn]] void fail(const char* what) const;

  std::filesystem::path file_;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream_;
};

}  // namespace quorvane::session
