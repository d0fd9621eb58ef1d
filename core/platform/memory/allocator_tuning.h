#pragma once

namespace quorvane::memory {

// The process's allocator settings, applied once at start-up before any thread runs.
//
// Loading a session builds and drops arrays of one to thirty megabytes many times
// over (one value per GPS row, a 20 ms grid over the whole session). With the C
// library's defaults each of them is mapped fresh from the system and handed back
// when freed, so every load pays a page fault for each 4 KiB it touches; on a
// virtual machine that alone took several times the computation. Blocks below
// 32 MiB therefore come from the heap, the heap grows in steps padded by 64 MiB,
// and up to 128 MiB of freed heap is kept for the next load instead of being
// returned at once.
//
// Returns false when the C library refused a setting (the defaults then stay).
bool keepLargeBlocksForReuse();

}  // namespace quorvane::memory
