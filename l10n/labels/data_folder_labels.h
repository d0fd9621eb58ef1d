#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "l10n/app_localizations.h"

namespace quorvane::l10n {

// Why the data folder cannot be written, as a driver reads it: a read-only drive, a folder the user may not
// write, a full drive; anything else in the system's own words.
std::string dataFolderNotWritableReason(const AppLocalizations& texts, std::error_code reason);

// The whole explanation: the folder, why it cannot be written and what to do. In a right-to-left language the
// folder and a reason in the system's words are isolated as left-to-right runs.
std::string dataFolderNotWritableBody(const AppLocalizations& texts, std::string_view folder, std::error_code reason);

}  // namespace quorvane::l10n
