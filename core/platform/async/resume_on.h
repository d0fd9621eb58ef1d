#pragma once

#include <QObject>
#include <coroutine>

namespace quorvane {

// Resumes a suspended coroutine on the thread that owns `context`, as a queued
// call on that thread's event loop; callable from any thread. The worker pool
// and the database worker bring results back to their callers this way.
void resumeOn(QObject* context, std::coroutine_handle<> handle);

}  // namespace quorvane
