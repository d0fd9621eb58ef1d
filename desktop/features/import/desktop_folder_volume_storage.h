#pragma once

// The folders, cards and drives footage is imported from, with remembered folder grants. On Linux a grant is
// a folder path the driver picked, kept with the host's bookmark bytes so that a card mounted under another
// name is found again; it is no security boundary, and every remembered path is checked to read before use.
// Listing, probing and copying are the folder storage's; this class adds the grants and the search for moved
// footage. Main loop only.

#include <QCoro/QCoroTask>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/features/session_video/data/folder_volume_storage.h"
#include "core/platform/async/completer.h"
#include "core/platform/async/serial_queue.h"
#include "core/platform/time/clock.h"
#include "desktop/features/import/desktop_folder_bookmark_access.h"
#include "desktop/features/import/linked_footage_relocator.h"

namespace quorvane::desktop {

class DesktopFolderVolumeStorage final : public session_video::FolderVolumeStorage {
 public:
  static constexpr const char* kBookmarksPreferenceKey = "desktop_import_folder_bookmarks";
  static constexpr std::chrono::seconds kFootageSearchReuse{30};
  static constexpr std::chrono::seconds kProbeTimeLimit{10};

  struct Options {
    // Asks for a folder without a bookmark when the host has no folder-access channel.
    FolderPicker plainPicker;
    LinkedFootageRelocator::Settings relocator;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<WorkerPool> workers;
  };

  DesktopFolderVolumeStorage(std::shared_ptr<PreferencesStore> preferences,
                             std::shared_ptr<DesktopFolderBookmarkAccess> access, Options options = {});

  // The title of the next folder panel; set by whoever asks for a folder.
  std::optional<std::string> folderPrompt;
  // Rises by one for every granted folder.
  int grantRevision() const { return grantRevision_; }
  void onGrantRevision(std::function<void(int)> listener) { grantListeners_.push_back(std::move(listener)); }
  // Folders granted in this run, most recent first.
  const std::vector<std::string>& recentFolders() const { return recentFolders_; }

  QCoro::Task<std::optional<session_video::UsbVolume>> requestVolumeAccess() override;
  QCoro::Task<std::optional<session_video::UsbVolume>> resolveGrantedVolume() override;

  // A readable path for a linked clip, restoring the grant of a remembered folder holding it; none when it
  // cannot be read.
  QCoro::Task<std::optional<std::string>> resolveLinkedFilePath(std::string path);
  QCoro::Task<LinkedFootageRelocation> relocateLinkedFiles(std::vector<LinkedFootageQuery> queries,
                                                           std::set<std::string> excludePaths = {});
  QCoro::Task<std::vector<std::pair<std::string, LinkedFootageUnavailability>>> classifyUnavailableLinkedFiles(
      std::vector<std::string> paths) const;
  // Drops the cached footage index and the folders that did not mount (the video panel's Retry; every grant).
  void forgetFootageSearch();

  const LinkedFootageRelocator& relocator() const { return relocator_; }

 private:
  using Grant = std::optional<DesktopFolderBookmarkGrant>;
  struct RestoreFlags {
    bool force = false;
    bool mount = true;
    bool quiet = false;
  };
  using Registry = std::vector<std::pair<std::string, std::string>>;  // folder → base64 bookmark, in order

  const Registry& readBookmarkRegistry();
  QCoro::Task<void> rememberBookmark(std::string path, std::vector<std::uint8_t> bookmark);
  QCoro::Task<Grant> restoreBookmark(std::string path, std::string stored, RestoreFlags flags);
  QCoro::Task<Grant> startRestore(std::string path, std::vector<std::uint8_t> bytes, bool mount, RestoreFlags flags);
  void rememberUnmounted(const std::string& path);
  void logRestoreFailure(const std::string& path, const std::string& code, bool quiet) const;
  QCoro::Task<bool> isReadable(std::string path, bool isDirectory);
  QCoro::Task<bool> isListable(std::string path);
  QCoro::Task<std::optional<std::string>> resolvePersistedPath(std::string path, bool isDirectory);
  QCoro::Task<std::optional<std::string>> readableCandidateForRestoredRoot(bool isDirectory, std::string root,
                                                                           DesktopFolderBookmarkGrant grant,
                                                                           std::string path);
  QCoro::Task<LinkedFootageIndex> footageIndex();
  QCoro::Task<void> searchFootage(Completer<LinkedFootageIndex> done);
  QCoro::Task<std::vector<std::string>> readableSearchRoots();
  QCoro::Task<void> addSearchRoot(std::vector<std::string>& roots, std::string path);

  std::shared_ptr<PreferencesStore> preferences_;
  std::shared_ptr<DesktopFolderBookmarkAccess> access_;
  FolderPicker plainPicker_;
  std::shared_ptr<Clock> clock_;
  LinkedFootageRelocator relocator_;

  int grantRevision_ = 0;
  std::vector<std::function<void(int)>> grantListeners_;
  std::vector<std::string> recentFolders_;
  std::optional<Registry> bookmarkRegistry_;
  SerialQueue bookmarkWrites_;
  std::map<std::string, SharedFuture<Grant>> restores_;
  std::set<std::string> unmountedRoots_;
  std::set<std::string> mountingRestores_;
  std::set<std::string> skippedWhileMounting_;
  std::optional<std::pair<std::int64_t, SharedFuture<LinkedFootageIndex>>> footageSearch_;
};

// Whether `path` is `root` or lies below it.
bool isWithinFolder(const std::string& path, const std::string& root);
// The part of `path` below `root`; empty when they are equal or the path is elsewhere.
std::string relativeSuffix(const std::string& path, const std::string& root);

}  // namespace quorvane::desktop
