#pragma once

#include <QCoro/QCoroTask>
#include <QFileDialog>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <optional>
#include <vector>

#include "desktop/platform/native_file_panel_guard.h"

class QWidget;

namespace quorvane::desktop {

// What a caller asks of a file panel; texts come from the caller's messages.
struct NativeFilePanelRequest {
  QString title;
  QString directory;        // where the panel starts; empty: the panel's own choice
  QStringList nameFilters;  // e.g. "Session logs (*.csv *.vbo)"; open and save panels
  QString suggestedName;    // save panels
  QFileDialog::Options options;
};

// The chosen paths, or nothing when the user cancelled.
using NativeFilePanelAnswer = std::optional<std::vector<std::filesystem::path>>;

// Opens a panel of `kind` window-modal over `parent` through the guard and
// waits for the answer: several existing files, one folder, or one file to
// save (the panel asks before it overwrites). A panel whose parent goes away
// answers nothing.
QCoro::Task<NativeFilePanelAnswer> showNativeFilePanel(NativeFilePanel kind, QWidget* parent,
                                                       NativeFilePanelRequest request);

}  // namespace quorvane::desktop
