#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

namespace quorvane::testing {

// Runs `work` in a child process whose address space may grow by at most `headroom` bytes past the test's own;
// the child's exit code: 0 when `work` gave true, 1 when it gave false, 2 when it threw (out of memory, say),
// -1 when it died. The child only runs plain code: no Qt loop, no threads of its own.
inline int exitCodeUnderAddressSpaceCap(std::uint64_t headroom, const std::function<bool()>& work) {
  std::uint64_t sizeKib = 0;
  {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmSize:", 0) == 0) sizeKib = std::stoull(line.substr(7));
    }
  }
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit cap{sizeKib * 1024 + headroom, sizeKib * 1024 + headroom};
    ::setrlimit(RLIMIT_AS, &cap);
    int code = 2;
    try {
      code = work() ? 0 : 1;
    } catch (...) {
    }
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace quorvane::testing
