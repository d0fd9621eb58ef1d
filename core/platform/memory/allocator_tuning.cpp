/*
 * Sets process-wide malloc options through mallopt on the GNU C library; on other C libraries
 * those functions change nothing and report success. Two of the options are each set by two
 * functions here, the mapping threshold and the arena limit, so the later successful call decides.
 * Operator settings are looked up in the environment before the arena cap or the separate-mapping
 * threshold is touched, but not by the function that keeps large blocks for reuse. The huge-page
 * hint is independent of all this and acts on a single block.
 */
#include "core/platform/memory/allocator_tuning.h"

#include <cstdlib>  // defines __GLIBC__ on the GNU C library

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/platform/text/number_text.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace quorvane::memory {
namespace {

constexpr int kMapThresholdBytes = 32 * 1024 * 1024;   // the largest glibc accepts on 64-bit
constexpr int kTopPadBytes = 64 * 1024 * 1024;
constexpr int kTrimThresholdBytes = 128 * 1024 * 1024;
// The main arena and one more, shared by every other thread.
constexpr int kArenaCount = 2;

}  // namespace

bool keepLargeBlocksForReuse() {
#if defined(__GLIBC__)
  // Each result is kept in its own variable, so a refused setting does not stop the later ones
  // from being tried.
  const bool mapped = mallopt(M_MMAP_THRESHOLD, kMapThresholdBytes) == 1;
  const bool padded = mallopt(M_TOP_PAD, kTopPadBytes) == 1;
  const bool trimmed = mallopt(M_TRIM_THRESHOLD, kTrimThresholdBytes) == 1;
  const bool shared = mallopt(M_ARENA_MAX, kArenaCount) == 1;
  return mapped && padded && trimmed && shared;
#else
  return true;
#endif
}

#if defined(__GLIBC__)
namespace {

// Whether the operator set this allocator setting, by its own variable or as a tunable.
bool operatorSet(const char* variable, const char* tunable) {
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  return std::getenv(variable) != nullptr || (tunables != nullptr && std::strstr(tunables, tunable) != nullptr);
}

}  // namespace
#endif

int arenasHeldWithin(unsigned long long limitBytes) {
  constexpr unsigned long long kArenaHeapBytes = 64ull * 1024 * 1024;
  // For 8 GiB a quarter is 2 GiB, which holds 32 heaps of 64 MiB. A limit under 256 MiB divides to
  // 0 and is raised to 1.
  return static_cast<int>(std::clamp<unsigned long long>(limitBytes / 4 / kArenaHeapBytes, 1, 1024));
}

#if defined(__GLIBC__)
namespace {

// The arenas the operator asked for, 0 when none were asked (or the setting cannot be read).
int operatorArenas() {
  if (const char* variable = std::getenv("MALLOC_ARENA_MAX")) return static_cast<int>(parseDecimalInteger(variable).value_or(0));
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  if (tunables == nullptr) return 0;
  const std::string_view all(tunables);
  constexpr std::string_view kName = "glibc.malloc.arena_max=";
  const auto at = all.find(kName);
  if (at == std::string_view::npos) return 0;
  const auto value = all.substr(at + kName.size());
  // The value ends at the next ':' or at the end of the string, so "glibc.malloc.arena_max=8:..."
  // gives 8.
  return static_cast<int>(parseDecimalInteger(value.substr(0, value.find(':'))).value_or(0));
}

}  // namespace
#endif

ArenaCap capAllocatorArenas(int arenas) {
#if defined(__GLIBC__)
  int cap = arenas;
  int asked = 0;
  if (operatorSet("MALLOC_ARENA_MAX", "arena_max")) {
    asked = operatorArenas();
    rlimit limit{};
    const bool limited = ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
    // Without an address-space limit, held equals asked, so the operator's number stands. With 8
    // GiB and arenas = 8, held is 32: an asked 16 returns without a mallopt call, an asked 100 is
    // lowered to 32.
    const int held = limited ? std::max(arenas, arenasHeldWithin(limit.rlim_cur)) : asked;
    if (asked <= 0 || asked <= held) return {asked > 0 ? asked : arenas, asked};
    cap = held;
  }
  return {mallopt(M_ARENA_MAX, cap) == 1 ? cap : 0, asked};
#else
  return {arenas, 0};
#endif
}

bool mapLargeBlocksApart(int bytes) {
#if defined(__GLIBC__)
  if (operatorSet("MALLOC_MMAP_THRESHOLD_", "mmap_threshold")) return true;
  return mallopt(M_MMAP_THRESHOLD, bytes) == 1;
#else
  (void)bytes;
  return true;
#endif
}

void preferHugePages(const void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::size_t kSmallestAdvised = 4 * 1024 * 1024;
  if (data == nullptr || bytes < kSmallestAdvised) return;
  static const auto kPage = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto address = reinterpret_cast<std::uintptr_t>(data);
  // The start is rounded up and the end down, as madvise needs a page-aligned start and
  // neighbouring data must stay out. With 4096-byte pages, address 10000 and 5000000 bytes give
  // 12288 to 5009408.
  const std::uintptr_t start = (address + kPage - 1) & ~(kPage - 1);
  const std::uintptr_t end = (address + bytes) & ~(kPage - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace quorvane::memory
