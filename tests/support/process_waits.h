#pragma once

namespace quorvane::testing {

// How long a test waits on another process (a tool, the program under an X server, a helper daemon), in
// milliseconds as QProcess takes them. The bound only catches a process that hangs: a machine running many
// tests at once can take tens of seconds to start a program, and a test must not fail for that.
inline constexpr int kProcessWaitMs = 180'000;

}  // namespace quorvane::testing
