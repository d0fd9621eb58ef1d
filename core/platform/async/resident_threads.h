#pragma once

#include <chrono>

class QThreadPool;

namespace quorvane {

// Makes every thread of `pool` (its maximum) now and keeps them for the pool's life, so that work handed to it later
// never waits on a thread being made. A QThreadPool otherwise makes a thread as work comes, and when the system
// cannot make one (a process short of memory or of threads) the work that was to run on it never runs, without a
// word to its caller. Answers how many threads were made within `limit`: a pool that made fewer runs its work on
// those alone, and one that made none runs nothing.
int startResidentThreads(QThreadPool& pool, std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace quorvane
