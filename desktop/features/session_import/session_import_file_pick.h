#pragma once

#include <QCoro/QCoroTask>
#include <functional>
#include <optional>
#include <vector>

#include "core/features/session_import/data/session_import_file_source.h"

namespace quorvane::desktop {

// The logger files an import offers to pick.
inline constexpr const char* kSessionImportFileFilter = "*.csv *.gpx *.vbo *.txt *.nmea *.rcz";

// How an import obtains its files: the desktop's file panel, or a list that a test or the command line
// gives. None when nothing was picked.
using SessionImportFilePick =
    std::function<QCoro::Task<std::optional<std::vector<session_import::PickedImportBytes>>>()>;

// Reads the chosen files, one after another, each on a worker, for the file panel's pick, the command line
// and tests. A file above the import ceiling or unreadable fails the pick with its ImportFileReadError.
QCoro::Task<std::optional<std::vector<session_import::PickedImportBytes>>> readSessionImportFiles(
    std::vector<std::filesystem::path> paths);

}  // namespace quorvane::desktop
