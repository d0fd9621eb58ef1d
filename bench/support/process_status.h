#pragma once

// Memory figures of the running process for the peak-memory benchmarks.

#include <fstream>
#include <string>

namespace quorvane::bench {

// A "kB" line of /proc/self/status ("VmRSS:", "VmHWM:") in KiB, -1 when it is not there.
inline long statusKib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
  }
  return -1;
}

}  // namespace quorvane::bench
