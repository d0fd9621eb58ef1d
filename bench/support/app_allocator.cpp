// Every benchmark program runs under the allocator settings the application process starts with.

#include "core/platform/memory/allocator_tuning.h"

namespace {

const bool allocatorTuned = quorvane::memory::keepLargeBlocksForReuse();

}  // namespace
