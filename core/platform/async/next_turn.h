#pragma once

#include <QCoro/QCoroTask>

namespace quorvane {

// Suspends until the current turn of this thread's event loop has finished:
// the coroutine goes on from a posted event, after work already queued.
QCoro::Task<void> nextTurn();

}  // namespace quorvane
