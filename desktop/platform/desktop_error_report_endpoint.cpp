/*
 * Supplies the error-report endpoint from a macro, fixed at compile time.
 */
#include "desktop/platform/sentry_observability_backend.h"

namespace quorvane::desktop {

std::string_view desktopErrorReportEndpoint() { return QUORVANE_ERROR_REPORT_ENDPOINT; }

}  // namespace quorvane::desktop
