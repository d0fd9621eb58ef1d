/*
 * Defines the logging category under which the host's messages can be filtered.
 */
#include "runner/host_log.h"

Q_LOGGING_CATEGORY(hostLog, "quorvane.host")
