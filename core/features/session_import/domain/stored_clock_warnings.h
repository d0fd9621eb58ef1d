#pragma once

// The warnings about a logger's clock stay with the session they were raised for: the import stores each
// as a data quality issue of the session ("clock_jumped_ahead:8760", the kind's code and its count), which
// the local database, the session files and the cloud carry as they carry "gps_sparse", and the session
// page reads them back from whichever copy it shows.

#include <string>
#include <vector>

#include "core/features/session_import/domain/import_warning.h"

namespace quorvane::session_import {

// The data quality issues that keep the warnings about the file's clock among `warnings` (it jumped or was set
// ahead, went back, or stamped rows far past their neighbours), in their order: a warning given once per step
// is kept once per step.
std::vector<std::string> clockWarningIssues(const std::vector<ImportWarning>& warnings);

// The clock warnings kept in a session's data quality issues, in their order; other issues, and issues
// that do not read as one, are passed over.
std::vector<ImportWarning> clockWarningsOfIssues(const std::vector<std::string>& issues);

}  // namespace quorvane::session_import
