#pragma once

namespace quorvane {

// Whether the caller runs on the thread of the application's main event loop.
// Without an application object every thread counts as the main one.
bool isMainThread();

}  // namespace quorvane
