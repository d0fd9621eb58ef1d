#pragma once

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_import/presentation/session_import_controller.h"
#include "desktop/features/session_import/session_import_file_pick.h"

namespace quorvane::desktop {

// The session actions start-up hands to the sessions page; a page offers an action only when it is set.
struct DesktopSessionLibraryActions {
  std::shared_ptr<session_import::SessionImportController> importController;
  std::function<QCoro::Task<std::optional<std::vector<session_import::PickedImportBytes>>>()> pickImportFiles;
  std::function<QCoro::Task<void>(SessionRecordingSummary)> deleteSession;
  std::function<QCoro::Task<void>(SessionRecordingSummary, std::optional<std::string>)> saveSessionNotes;
};

}  // namespace quorvane::desktop
