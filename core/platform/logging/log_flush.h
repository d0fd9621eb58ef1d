#pragma once

#include <functional>

namespace quorvane {

// How the logs of this thread write at once what they keep for a later turn of the event loop (the diagnostic
// log's appends): set by installAppLogging with the sinks, on the main loop; none by default.
void setLogFlush(std::function<void()> flush);

// Has the logs write that now: for the records logged as the program ends, after its event loop, which no later
// turn would write. WorkerPool::finishAll calls it last.
void flushLogs();

}  // namespace quorvane
