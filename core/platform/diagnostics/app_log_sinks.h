#pragma once

namespace quorvane {

// Attaches the diagnostic log and exception reporting as the sinks of the
// main loop's "quorvane" loggers, and keeps the loggers' level in step with
// the diagnostic log's verbosity. A second call replaces the first.
void installAppLogging();
void uninstallAppLogging();

}  // namespace quorvane
