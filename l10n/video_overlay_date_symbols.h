#pragma once

namespace quorvane::l10n {

// Makes the date symbols and patterns of every locale ready for date formatting, once per
// process. Start-up calls it before anything formats a date; later calls return at once.
void ensureVideoOverlayDateSymbolsLoaded();

}  // namespace quorvane::l10n
