#include "core/features/session/data/csv_line_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

namespace quorvane::session {

size_t csvTerminatorCount(std::span<const char> bytes, char previous) {
  const char* data = bytes.data();
  const size_t size = bytes.size();
  if (size == 0) return 0;
  size_t count = 0;
  if (std::memchr(data, '\r', size) == nullptr) {
    // Files written here end lines with LF alone: count them with the vectorised memchr.
    for (const char* p = data; (p = static_cast<const char*>(std::memchr(p, '\n', size - (p - data)))) != nullptr;
         ++p) {
      ++count;
    }
    return count - (data[0] == '\n' && previous == '\r' ? 1 : 0);
  }
  const auto* u = reinterpret_cast<const unsigned char*>(data);
  count = (u[0] == '\r') + (u[0] == '\n' && previous != '\r');
  for (size_t i = 1; i < size; ++i) {
    const unsigned char c = u[i];
    count += (c == '\r') + ((c == '\n') & (u[i - 1] != '\r'));
  }
  return count;
}

void forEachFileChunk(const std::filesystem::path& file, const std::function<void(std::span<const char>)>& consume) {
  constexpr size_t kChunkSize = 256 * 1024;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(std::fopen(file.c_str(), "rb"), &std::fclose);
  if (!stream) {
    throw std::system_error(errno, std::generic_category(), "Cannot open " + file.string());
  }
  std::vector<char> buffer(kChunkSize);
  while (true) {
    const size_t read = std::fread(buffer.data(), 1, buffer.size(), stream.get());
    if (read > 0) consume(std::span<const char>(buffer.data(), read));
    if (read < buffer.size()) {
      if (std::ferror(stream.get())) {
        throw std::system_error(errno, std::generic_category(), "Cannot read " + file.string());
      }
      break;
    }
  }
}

}  // namespace quorvane::session
