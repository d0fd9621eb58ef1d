#pragma once

#include <QDateTime>
#include <QTemporaryDir>
#include <QTimeZone>
#include <chrono>
#include <cstdint>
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
#include "desktop/features/video/session_video_clip_resolver.h"
#include "tests/support/media_clips.h"
#include "tests/support/scripted_folder_access.h"

namespace quorvane::testing {

// The footage import's files in one temporary folder: the data root of the link store ("data"), folders
// standing for cards beside it, and the folder grants over a scripted folder-access host.
struct FootageFolders {
  FootageFolders() = default;
  // The link store over a library's data folder, with the library's guard and gate; cards stay in the
  // temporary folder.
  FootageFolders(std::filesystem::path dataRoot, std::shared_ptr<session_media::SessionVideoCleanupExportGuard> guard,
                 std::shared_ptr<session_video::SessionVideoOperationGate> gate)
      : root(std::move(dataRoot)), guard(std::move(guard)), gate(std::move(gate)) {}

  QTemporaryDir dir;
  std::filesystem::path root = place("data");
  std::shared_ptr<ScriptedFolderAccess> access = std::make_shared<ScriptedFolderAccess>();
  std::shared_ptr<desktop::DesktopFolderVolumeStorage> storage =
      std::make_shared<desktop::DesktopFolderVolumeStorage>(std::make_shared<InMemoryPreferencesStore>(), access);
  // A clean-up reserved here keeps every link edit of that session out.
  std::shared_ptr<session_media::SessionVideoCleanupExportGuard> guard =
      std::make_shared<session_media::SessionVideoCleanupExportGuard>();
  std::shared_ptr<session_video::SessionVideoOperationGate> gate =
      std::make_shared<session_video::SessionVideoOperationGate>();
  std::shared_ptr<session_video::FileSessionVideoLinkStore> links =
      std::make_shared<session_video::FileSessionVideoLinkStore>(
          guard, std::make_shared<session_video::Mp4VideoMetadataProbe>(), gate, root);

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
  // The footage resolver over the link store as start-up builds it: links resolve through the folder grants,
  // moved clips are sought in the granted folders.
  std::shared_ptr<desktop::LinkStoreSessionVideoClipResolver> clipResolver() const {
    auto footage = desktop::LinkStoreSessionVideoClipResolver::localCollaborators(links, root);
    footage.resolve = [grants = storage](std::string path) { return grants->resolveLinkedFilePath(std::move(path)); };
    footage.relocate = [grants = storage](std::vector<desktop::LinkedFootageQuery> queries,
                                          std::set<std::string> exclude) {
      return grants->relocateLinkedFiles(std::move(queries), std::move(exclude));
    };
    footage.classify = [grants = storage](const std::vector<std::string>& paths) {
      return grants->classifyUnavailableLinkedFiles(paths);
    };
    return std::make_shared<desktop::LinkStoreSessionVideoClipResolver>(std::move(footage));
  }
};

// A 2 s camera clip made by ffmpeg whose header says it was recorded at `createdS` (seconds since the epoch),
// placed at `card`/DCIM/100GOPRO/`name` and left modified when it ended, as a camera leaves it.
inline std::filesystem::path writeCameraClip(MediaClips& clips, const std::filesystem::path& card,
                                             const std::string& name, std::int64_t createdS) {
  namespace fs = std::filesystem;
  const QString stamp = QDateTime::fromSecsSinceEpoch(createdS, QTimeZone::utc()).toString(Qt::ISODate);
  const fs::path made = clips.make(
      std::to_string(createdS) + "-" + name,
      {"-f", "lavfi", "-i", "testsrc=size=160x90:rate=10:duration=2", "-metadata", "creation_time=" + stamp, "-c:v",
       "libx264", "-pix_fmt", "yuv420p"});
  const fs::path file = card / "DCIM" / "100GOPRO" / name;
  fs::create_directories(file.parent_path());
  fs::copy_file(made, file, fs::copy_options::overwrite_existing);
  fs::last_write_time(file,
                      std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(createdS + 2))));
  return file;
}

}  // namespace quorvane::testing
