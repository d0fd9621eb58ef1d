#pragma once

namespace quorvane::testing {

// Whether this build runs under AddressSanitizer. Its allocator replaces the C library's: freed memory waits in
// a quarantine (256 MB by default) and every block carries guard bytes, so a process's memory figures say
// nothing of the program's own, and the C library's allocator takes no tuning.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif

}  // namespace quorvane::testing
