#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/channels/method_channel.h"

namespace quorvane::host {

// A mounted volume: where it is mounted and its label.
struct MountedVolume {
  QString rootPath;
  QString label;
};

// The host's end of com.quorvane.desktop/folder_access. "pickFolder" {dialogTitle?} shows the folder panel and
// answers {path, bookmark, stale: false}, or null when cancelled; "resolveBookmark" {bookmark, mount?} answers
// {path, bookmark, stale} for bookmark bytes this channel made, in this run or an earlier one.
//
// A bookmark is "QVFB", a version byte and UTF-8 JSON {path, dev, ino, mountRoot, volumeLabel, relPath}, at
// most 64 KiB. It resolves to its path while that is a folder (stale when the folder was replaced, with fresh
// bytes), else to the same relative path on a mounted volume of the same label (stale, fresh bytes). Access is
// a readable-and-searchable check; successful accesses are counted per folder for the life of the process.
// Bookmarks are made and resolved on workers; replies come back on the main thread.
class DesktopFolderAccessChannel : public QObject {
  Q_OBJECT

 public:
  // Shows a folder panel with the title and calls `done` with the chosen folder, or none when cancelled.
  using FolderPanel =
      std::function<void(QWidget* window, const QString& title, std::function<void(std::optional<QString>)> done)>;
  using VolumeList = std::function<std::vector<MountedVolume>()>;

  static constexpr std::size_t kMaxBookmarkBytes = 64 * 1024;

  // A window-modal directory dialog on `window` (a free dialog without one), and the system's mounted volumes.
  DesktopFolderAccessChannel(channels::BinaryMessenger& messenger, QWidget* window, QObject* parent = nullptr);
  DesktopFolderAccessChannel(channels::BinaryMessenger& messenger, QWidget* window, FolderPanel panel,
                             VolumeList volumes, QObject* parent = nullptr);
  ~DesktopFolderAccessChannel() override;

  // The holders counted for a folder (its canonical path); 0 when none.
  int holdersOf(const QString& folder) const;
  // Jobs handed to the workers so far.
  int workStarted() const { return workStarted_; }

 private:
  struct Reply;

  void handle(const channels::MethodCall& call, channels::MethodResult result);
  void pickFolder(const channels::ChannelValue& arguments, channels::MethodResult result);
  void resolveBookmark(const channels::ChannelValue& arguments, channels::MethodResult result);
  void runOnWorker(std::function<Reply()> work, channels::MethodResult result);

  Reply makeGrant(const QString& folder);
  Reply resolve(const channels::ChannelBytes& bookmark);
  std::optional<channels::ChannelBytes> bookmarkFor(const QString& canonicalFolder) const;
  bool activate(const QString& key);
  void deactivate(const QString& key);

  channels::MethodChannel channel_;
  QPointer<QWidget> window_;
  FolderPanel panel_;
  VolumeList volumes_;
  QThreadPool workQueue_;
  int workStarted_ = 0;

  mutable std::mutex scopeLock_;
  std::map<QString, int> grants_;  // canonical folder → holders
};

}  // namespace quorvane::host
