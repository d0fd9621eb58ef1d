#pragma once

#include <QCoro/QCoroTask>
#include <chrono>
#include <functional>

namespace quorvane {

// Suspends until the current turn of this thread's event loop has finished:
// the coroutine goes on from a posted event, after work already queued.
QCoro::Task<void> nextTurn();

// Turns this thread's event loop until `done()` holds or `limit` has passed, sleeping while no event is due
// (never spinning); true when done. For an end of the process that must let work finish through the loop
// without a coroutine to await it (the close of the stores at quit). `done` is asked after every turn, so what
// makes it true must arrive as an event (a queued notice, a resumed coroutine, a timer). Main loop only.
bool turnLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

}  // namespace quorvane
