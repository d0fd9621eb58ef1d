#pragma once

#include <QCoro/QCoroTask>
#include <functional>
#include <optional>
#include <vector>

#include "core/features/session_import/data/session_import_file_source.h"

class QWidget;

namespace quorvane::desktop {

// The logger files an import offers to pick.
inline constexpr const char* kSessionImportFileFilter = "*.csv *.gpx *.vbo *.txt *.nmea *.rcz";

// How an import obtains its files: the desktop's file panel, or a list that a test or the command line
// gives. None when nothing was picked.
using SessionImportFilePick =
    std::function<QCoro::Task<std::optional<std::vector<session_import::PickedImportBytes>>>()>;

// Opens the file panel for several logger files over `parent` and reads the chosen ones, one after another,
// each on a worker. A file above the import ceiling or unreadable fails the pick with its
// ImportFileReadError. None when the panel was cancelled.
QCoro::Task<std::optional<std::vector<session_import::PickedImportBytes>>> pickSessionImportFiles(QWidget* parent);

// Reads the given files as a pick would (for the command line and tests).
QCoro::Task<std::optional<std::vector<session_import::PickedImportBytes>>> readSessionImportFiles(
    std::vector<std::filesystem::path> paths);

}  // namespace quorvane::desktop
