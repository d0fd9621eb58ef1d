#pragma once

#include <functional>

namespace quorvane {

// SIGTERM and SIGINT end the program the way closing the window does: through
// the event loop, so that everything quits in order.
void quitOnTerminationSignals();

// What a termination signal does on the main loop: the window that serves the program puts its own way out
// here (the system's quit, which asks nothing); none puts back the plain quit of the event loop.
void setTerminationSignalAction(std::function<void()> action);

}  // namespace quorvane
