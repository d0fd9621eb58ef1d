#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

namespace quorvane::testing {

// The address space process `pid` ("self": this one) maps now, its VmSize, in bytes; 0 when it cannot be read.
inline std::uint64_t addressSpaceOf(const std::string& pid = "self") {
  std::ifstream status("/proc/" + pid + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

// Caps the address space of the running process `pid` at what it maps now and `headroom` more, as a machine short
// of memory would: its allocations past that fail. False when the cap could not be set.
inline bool capAddressSpaceOf(pid_t pid, std::uint64_t headroom) {
  const auto size = addressSpaceOf(std::to_string(pid));
  if (size == 0) return false;
  const rlimit cap{size + headroom, size + headroom};
  return ::prlimit(pid, RLIMIT_AS, &cap, nullptr) == 0;
}

// The same cap on the soft limit alone, so that `liftAddressSpaceCapOf` can give the memory back, as a machine
// whose memory was freed again would. False when the cap could not be set.
inline bool capAddressSpaceUntilLifted(pid_t pid, std::uint64_t headroom) {
  const auto size = addressSpaceOf(std::to_string(pid));
  rlimit limit{};
  if (size == 0 || ::prlimit(pid, RLIMIT_AS, nullptr, &limit) != 0) return false;
  limit.rlim_cur = size + headroom;
  return ::prlimit(pid, RLIMIT_AS, &limit, nullptr) == 0;
}

// Raises the soft address-space limit of `pid` back to its hard one.
inline bool liftAddressSpaceCapOf(pid_t pid) {
  rlimit limit{};
  if (::prlimit(pid, RLIMIT_AS, nullptr, &limit) != 0) return false;
  limit.rlim_cur = limit.rlim_max;
  return ::prlimit(pid, RLIMIT_AS, &limit, nullptr) == 0;
}

// Runs `work` in a child process whose address space may grow by at most `headroom` bytes past the test's own;
// the child's exit code: 0 when `work` gave true, 1 when it gave false, 2 when it threw (out of memory, say),
// -1 when it died. The child only runs plain code: no Qt loop, no threads of its own.
inline int exitCodeUnderAddressSpaceCap(std::uint64_t headroom, const std::function<bool()>& work) {
  const std::uint64_t size = addressSpaceOf();
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit cap{size + headroom, size + headroom};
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
