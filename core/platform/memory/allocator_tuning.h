#pragma once

#include <cstddef>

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
// What is kept is kept per arena, and the C library gives threads up to eight
// arenas per core: the loads of one session run on several workers, each arena
// then kept the peak of the loads it served, and opening a one-hour session held
// about 135 MiB on four cores where one arena held about 50 MiB. All threads but the
// first therefore share one arena besides the main one (opening the session then
// peaks at about 80 MiB, and takes as long).
//
// Returns false when the C library refused a setting (the defaults then stay).
bool keepLargeBlocksForReuse();

// Caps the allocator's arenas for a serving process of many threads, unless the operator set the cap
// (MALLOC_ARENA_MAX, or glibc.malloc.arena_max in GLIBC_TUNABLES), whose setting stands where the process's
// address-space limit (RLIMIT_AS) can hold it. By default every thread that allocates may take an arena of its own,
// up to eight per core, and each arena reserves its heaps 64 MB of address space at a time: a flood of wide reads
// spread over workers, I/O threads and the watches' decoder and writer took the address space far past what they
// decoded. Where the limit cannot hold another arena, glibc makes none and maps a page of its own for every
// allocation of a thread without one (three system calls each), and the process spent its flood in them: an
// operator's cap past `arenasHeldWithin(limit)` (and past `arenas`) is lowered to it.
struct ArenaCap {
  int inForce = 0;  // 0: the C library refused the setting
  int asked = 0;    // the operator's, 0 when none was set
};
ArenaCap capAllocatorArenas(int arenas);

// The arenas whose heaps take at most a quarter of an address-space limit of `limitBytes`.
int arenasHeldWithin(unsigned long long limitBytes);

// Gives every block of `bytes` or more a mapping of its own, handed back to the system the moment it is freed,
// unless the operator set the threshold (MALLOC_MMAP_THRESHOLD_, or glibc.malloc.mmap_threshold in
// GLIBC_TUNABLES), whose setting stands. By default the C library raises its threshold each time a mapped block is
// freed, up to 32 MiB, so that after a flood of wide bodies the next ones come from the arenas' heaps, and what a
// heap held stays reserved for that arena alone: under an address-space limit with an arena for every thread, the
// memory a refused commit freed on a worker was out of reach of an I/O thread waiting for some. Setting the
// threshold also turns that rise off. Returns false when the C library refused the setting.
bool mapLargeBlocksApart(int bytes);

// Asks the system to back a large block with huge pages where it allows them (transparent huge pages in
// their "madvise" mode). A block of tens of megabytes filled once and dropped, such as the rows parsed from
// a long logger file (52 MB for four hours at 25 Hz, past the 32 MiB mapping threshold above, so mapped
// fresh for every parse), otherwise takes a page fault per 4 KiB as it is first written; on this kind of
// virtual machine that was 430 ms against 60 ms in huge pages. Only whole pages inside the block are
// advised, and blocks under 4 MiB are left alone. A hint: nothing changes where it is refused.
void preferHugePages(const void* data, std::size_t bytes);

}  // namespace quorvane::memory
