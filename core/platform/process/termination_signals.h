#pragma once

namespace quorvane {

// SIGTERM and SIGINT end the program the way closing the window does: through
// the event loop, so that everything quits in order.
void quitOnTerminationSignals();

}  // namespace quorvane
