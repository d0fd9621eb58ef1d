#pragma once

#include <QTemporaryDir>
#include <filesystem>
#include <memory>
#include <string>

#include "core/features/session_media/domain/session_video_cleanup_export_guard.h"
#include "core/features/session_video/data/file_session_video_link_store.h"
#include "core/features/session_video/data/folder_media_import_service.h"
#include "core/features/session_video/data/mp4_video_metadata_probe.h"
#include "core/features/session_video/data/session_video_operation_gate.h"
#include "core/features/session_video/data/video_import_storage_guard.h"
#include "core/platform/preferences/preferences_store.h"
#include "desktop/features/import/desktop_folder_volume_storage.h"
#include "tests/support/scripted_folder_access.h"

namespace quorvane::testing {

// The footage import's files in one temporary folder: the data root of the link store ("data"), folders
// standing for cards beside it, and the folder grants over a scripted folder-access host.
struct FootageFolders {
  QTemporaryDir dir;
  std::filesystem::path root = place("data");
  std::shared_ptr<ScriptedFolderAccess> access = std::make_shared<ScriptedFolderAccess>();
  std::shared_ptr<desktop::DesktopFolderVolumeStorage> storage =
      std::make_shared<desktop::DesktopFolderVolumeStorage>(std::make_shared<InMemoryPreferencesStore>(), access);
  std::shared_ptr<session_video::FileSessionVideoLinkStore> links =
      std::make_shared<session_video::FileSessionVideoLinkStore>(
          std::make_shared<session_media::SessionVideoCleanupExportGuard>(),
          std::make_shared<session_video::Mp4VideoMetadataProbe>(),
          std::make_shared<session_video::SessionVideoOperationGate>(), root);

  // A path in the temporary folder.
  std::filesystem::path place(const std::string& name) const {
    return std::filesystem::path(dir.path().toStdString()) / name;
  }
  // A fresh folder import service over the grants and the link store, with unmeasured free space.
  std::shared_ptr<session_video::FolderMediaImportService> folderService() const {
    return std::make_shared<session_video::FolderMediaImportService>(
        std::make_shared<session_video::Mp4VideoMetadataProbe>(), storage, links,
        std::make_shared<session_video::VideoImportStorageGuard>(nullptr));
  }
};

}  // namespace quorvane::testing
