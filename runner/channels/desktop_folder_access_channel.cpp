/*
 * Turns a picked folder into bytes that can reopen it later, and turns such bytes back into a
 * folder. A call arrives on the message handler, its file system work runs as a job on a thread
 * pool, and the job's Reply is queued back to the application's thread. Picking builds the
 * bookmark first and counts a holder last; resolving counts a holder first and gives it back when
 * a later check fails. Jobs can overlap, so the holder counts sit behind one mutex. Jobs use the
 * channel through a plain pointer, which holds because the destructor waits for them.
 */
#include "runner/channels/desktop_folder_access_channel.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStorageInfo>
#include <algorithm>

#include "runner/channels/host_channel_names.h"

namespace quorvane::host {

namespace folder_access {

// A char array rather than a string literal, so sizeof gives 4 with no terminating zero. The
// version byte therefore sits at index 4 and the JSON starts at index 5.
constexpr char kMagic[] = {'Q', 'V', 'F', 'B'};
constexpr std::uint8_t kVersion = 1;

constexpr const char* kNotAFolder = "The selection is not a folder.";
constexpr const char* kCouldNotOpen = "The selected folder could not be opened.";
constexpr const char* kCouldNotAccess = "The selected folder could not be accessed.";

struct FileIdentity {
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  bool isDirectory = false;
};

// stat follows symbolic links, so the identity is that of the target. Any failure gives none: a
// folder behind an unreadable parent looks the same as one that is missing.
std::optional<FileIdentity> identityOf(const QString& path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                      S_ISDIR(info.st_mode)};
}

struct Bookmark {
  QString path;
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  QString mountRoot;
  QString volumeLabel;
  QString relPath;
};

// The bookmark the bytes hold; none for anything this channel did not write.
std::optional<Bookmark> decodeBookmark(const channels::ChannelBytes& bytes) {
  // The first test guarantees that the version byte at index 4 exists before it is read. Five
  // bytes pass here with an empty JSON part, which the parser then refuses.
  if (bytes.size() <= sizeof kMagic || bytes.size() > DesktopFolderAccessChannel::kMaxBookmarkBytes) return std::nullopt;
  if (!std::equal(std::begin(kMagic), std::end(kMagic), bytes.begin()) || bytes[sizeof kMagic] != kVersion) {
    return std::nullopt;
  }
  const auto json = QByteArray(reinterpret_cast<const char*>(bytes.data()) + sizeof kMagic + 1,
                               static_cast<qsizetype>(bytes.size() - sizeof kMagic - 1));
  QJsonParseError error{};
  const auto document = QJsonDocument::fromJson(json, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  const auto object = document.object();
  const auto path = object.value("path");
  const auto dev = object.value("dev");
  const auto ino = object.value("ino");
  // The numbers must be strings, as bookmarkFor writes them. The three volume fields are not
  // required: a missing one reads as an empty string, and an empty label later skips the search by
  // volume.
  if (!path.isString() || path.toString().isEmpty() || !dev.isString() || !ino.isString()) return std::nullopt;
  bool devOk = false;
  bool inoOk = false;
  Bookmark bookmark{.path = path.toString(),
                    .dev = dev.toString().toULongLong(&devOk),
                    .ino = ino.toString().toULongLong(&inoOk),
                    .mountRoot = object.value("mountRoot").toString(),
                    .volumeLabel = object.value("volumeLabel").toString(),
                    .relPath = object.value("relPath").toString()};
  // The flags are filled while the struct is built, so they can be tested only now. Text that is
  // not a whole number, or is too large for 64 bits, rejects the bookmark.
  if (!devOk || !inoOk) return std::nullopt;
  return bookmark;
}

channels::ChannelValue payload(const QString& path, channels::ChannelBytes bookmark, bool stale) {
  return channels::ChannelMap{{"path", path.toStdString()}, {"bookmark", std::move(bookmark)}, {"stale", stale}};
}

// Readable, and searchable when a folder.
bool isAccessible(const QString& path) {
  const auto identity = identityOf(path);
  if (!identity) return false;
  // A folder needs the execute bit as well, since without it the names could be listed but nothing
  // inside could be opened.
  const int mode = identity->isDirectory ? (R_OK | X_OK) : R_OK;
  return ::access(QFile::encodeName(path).constData(), mode) == 0;
}

}  // namespace folder_access

// Carries a job's outcome from the worker to the main thread. Whether value is set decides between
// success and error, so code and message stay empty on success.
struct DesktopFolderAccessChannel::Reply {
  std::optional<channels::ChannelValue> value;  // the payload; none with an error
  std::string code;
  std::string message;

  static Reply failure(std::string code, std::string message) { return {std::nullopt, std::move(code), std::move(message)}; }
};

DesktopFolderAccessChannel::DesktopFolderAccessChannel(channels::BinaryMessenger& messenger, QWidget* window,
                                                       QObject* parent)
    : DesktopFolderAccessChannel(
          messenger, window,
          [](QWidget* owner, const QString& title, std::function<void(std::optional<QString>)> done) {
            auto* dialog = new QFileDialog(owner, title);
            dialog->setFileMode(QFileDialog::Directory);
            dialog->setOption(QFileDialog::ShowDirsOnly, true);
            dialog->setWindowModality(owner != nullptr ? Qt::WindowModal : Qt::NonModal);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            // The dialog is also the connection's context, so the callback cannot run after it is
            // destroyed. Closing or cancelling ends here too, so done is called with none rather
            // than left waiting.
            QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int code) {
              const auto chosen = dialog->selectedFiles();
              if (code == QDialog::Accepted && !chosen.isEmpty()) {
                done(chosen.front());
              } else {
                done(std::nullopt);
              }
            });
            // Returns at once without a nested event loop; the answer comes later through the
            // finished signal.
            dialog->open();
          },
          [] {
            std::vector<MountedVolume> volumes;
            for (const auto& storage : QStorageInfo::mountedVolumes()) {
              if (storage.isValid() && storage.isReady()) volumes.push_back({storage.rootPath(), storage.name()});
            }
            return volumes;
          },
          parent) {}

// The panel is called on the thread that handles messages, but the volume list is called from
// jobs, possibly several at once, so a supplied one must allow that.
DesktopFolderAccessChannel::DesktopFolderAccessChannel(channels::BinaryMessenger& messenger, QWidget* window,
                                                       FolderPanel panel, VolumeList volumes, QObject* parent)
    : QObject(parent),
      channel_(messenger, kFolderAccessChannel),
      window_(window),
      panel_(std::move(panel)),
      volumes_(std::move(volumes)) {
  workQueue_.setObjectName(QStringLiteral("com.quorvane.desktop.folder_access"));
  QPointer<DesktopFolderAccessChannel> self(this);
  channel_.setMethodCallHandler([self](const channels::MethodCall& call, channels::MethodResult result) {
    if (!self) {
      result.error("folder_access_unavailable", "Persistent folder access is unavailable.");
      return;
    }
    self->handle(call, std::move(result));
  });
}

DesktopFolderAccessChannel::~DesktopFolderAccessChannel() {
  // The handler goes first so that no new call can start a job during the wait below.
  channel_.setMethodCallHandler({});
  // Running jobs use volumes_, grants_ and scopeLock_. The last two are declared after the pool
  // and so would be destroyed before it, which makes the pool's own wait come too late.
  workQueue_.waitForDone();
}

// Matches the text exactly and does not clean or canonicalise it, so another spelling of the same
// folder gives 0.
int DesktopFolderAccessChannel::holdersOf(const QString& folder) const {
  std::lock_guard lock(scopeLock_);
  const auto grant = grants_.find(folder);
  return grant == grants_.end() ? 0 : grant->second;
}

void DesktopFolderAccessChannel::handle(const channels::MethodCall& call, channels::MethodResult result) {
  if (call.method == "pickFolder") {
    pickFolder(call.arguments, std::move(result));
  } else if (call.method == "resolveBookmark") {
    resolveBookmark(call.arguments, std::move(result));
  } else {
    result.notImplemented();
  }
}

void DesktopFolderAccessChannel::pickFolder(const channels::ChannelValue& arguments, channels::MethodResult result) {
  QString title;
  if (const auto* map = arguments.asMap()) {
    const auto* given = map->find("dialogTitle");
    if (given != nullptr && given->asString() != nullptr && !given->asString()->empty()) {
      title = QString::fromStdString(*given->asString());
    }
  }
  QPointer<DesktopFolderAccessChannel> self(this);
  // The window is tracked weakly: if it has been destroyed, the panel gets null and opens without
  // an owner. The channel may also go while the panel is open, hence the check before it is used.
  panel_(window_.data(), title, [self, result](std::optional<QString> folder) mutable {
    if (!self) return;
    if (!folder) {
      // Cancelling is an ordinary outcome, so it answers success without a value rather than an
      // error.
      result.success();
      return;
    }
    // The workers finish before the channel goes, so the work may use it.
    self->runOnWorker([channel = self.data(), folder = *folder]() -> Reply { return channel->makeGrant(folder); },
                      std::move(result));
  });
}

void DesktopFolderAccessChannel::resolveBookmark(const channels::ChannelValue& arguments,
                                                 channels::MethodResult result) {
  const auto* map = arguments.asMap();
  const auto* bookmark = map != nullptr ? map->find("bookmark") : nullptr;
  // Refuses a missing, mistyped or empty bookmark before a job is started. Bytes that are present
  // but malformed pass here and fail in decodeBookmark with a different code.
  if (bookmark == nullptr || !bookmark->is<channels::ChannelBytes>() || bookmark->as<channels::ChannelBytes>().empty()) {
    result.error("invalid_bookmark", "A folder bookmark is required.");
    return;
  }
  // Volumes are never mounted on request here, so "mount" changes nothing.
  runOnWorker([this, bytes = bookmark->as<channels::ChannelBytes>()]() -> Reply { return resolve(bytes); },
              std::move(result));
}

void DesktopFolderAccessChannel::runOnWorker(std::function<Reply()> work, channels::MethodResult result) {
  // A plain int, changed on the calling side and never inside the job, so it needs no lock.
  ++workStarted_;
  QPointer<DesktopFolderAccessChannel> self(this);
  workQueue_.start([self, work = std::move(work), result]() mutable {
    auto reply = work();
    // The application object is the target, so the reply can be delivered even when the channel
    // has gone. The weak pointer is tested there, on the main thread, and not on the worker, where
    // the channel could vanish right after the test.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, result, reply = std::move(reply)]() mutable {
          if (!self) return;
          if (reply.value) {
            result.success(std::move(*reply.value));
          } else {
            result.error(reply.code, reply.message);
          }
        },
        Qt::QueuedConnection);
  });
}

// Expects a canonical path, because volumes are matched by comparing text. Gives none when the
// folder cannot be examined or the result would be too long.
std::optional<channels::ChannelBytes> DesktopFolderAccessChannel::bookmarkFor(const QString& canonicalFolder) const {
  const auto identity = folder_access::identityOf(canonicalFolder);
  if (!identity) return std::nullopt;
  // The volume whose root is the longest leading part of the folder.
  MountedVolume volume;
  for (const auto& candidate : volumes_()) {
    const auto root = QDir::cleanPath(candidate.rootPath);
    // The added slash keeps "/media/usb2" from matching the root "/media/usb". The root "/" needs
    // its own case, since adding a slash would give "//", which no clean path starts with.
    const bool holds = canonicalFolder == root || root == "/" || canonicalFolder.startsWith(root + "/");
    // For "/media/usb/clips", "/" (length 1) is taken first and "/media/usb" (length 10) replaces
    // it, whatever the list order, leaving "clips" as the relative path. Of equal roots the first
    // stays.
    if (holds && root.size() > volume.rootPath.size()) volume = {root, candidate.label};
  }
  // The identity numbers are written as decimal text, which keeps the full unsigned 64-bit range;
  // a double is exact only up to 2^53.
  QJsonObject object{{"path", canonicalFolder},
                     {"dev", QString::number(identity->dev)},
                     {"ino", QString::number(identity->ino)},
                     {"mountRoot", volume.rootPath},
                     {"volumeLabel", volume.label},
                     {"relPath", volume.rootPath.isEmpty() ? QString() : QDir(volume.rootPath).relativeFilePath(canonicalFolder)}};
  const auto json = QJsonDocument(object).toJson(QJsonDocument::Compact);
  channels::ChannelBytes bytes(std::begin(folder_access::kMagic), std::end(folder_access::kMagic));
  bytes.push_back(folder_access::kVersion);
  bytes.insert(bytes.end(), json.begin(), json.end());
  // decodeBookmark refuses anything longer, so such a bookmark could never be resolved.
  if (bytes.size() > kMaxBookmarkBytes) return std::nullopt;
  return bytes;
}

// Access is checked for the first holder only; later ones just raise the count. The lock is held
// across the check, so two jobs cannot both find the folder absent and each store a count of 1.
bool DesktopFolderAccessChannel::activate(const QString& key) {
  std::lock_guard lock(scopeLock_);
  if (auto grant = grants_.find(key); grant != grants_.end()) {
    ++grant->second;
    return true;
  }
  if (!folder_access::isAccessible(key)) return false;
  grants_[key] = 1;
  return true;
}

void DesktopFolderAccessChannel::deactivate(const QString& key) {
  std::lock_guard lock(scopeLock_);
  auto grant = grants_.find(key);
  if (grant == grants_.end()) return;
  // The entry is removed at zero, so the next activate checks access again.
  if (--grant->second <= 0) grants_.erase(grant);
}

// The holder is counted last, so the earlier failures have nothing to undo.
DesktopFolderAccessChannel::Reply DesktopFolderAccessChannel::makeGrant(const QString& folder) {
  using namespace folder_access;
  const QFileInfo info(folder);
  if (!info.exists()) return Reply::failure("folder_pick_failed", kCouldNotAccess);
  if (!info.isDir()) return Reply::failure("folder_pick_failed", kNotAFolder);
  // Resolves symbolic links, so a folder picked by two routes shares one entry in the counts and
  // one path in its bookmarks.
  const auto canonical = info.canonicalFilePath();
  auto bytes = bookmarkFor(canonical);
  if (!bytes) return Reply::failure("folder_pick_failed", kCouldNotAccess);
  if (!activate(canonical)) return Reply::failure("folder_pick_failed", kCouldNotOpen);
  return {payload(canonical, std::move(*bytes), false), {}, {}};
}

DesktopFolderAccessChannel::Reply DesktopFolderAccessChannel::resolve(const channels::ChannelBytes& bytes) {
  using namespace folder_access;
  const auto bookmark = decodeBookmark(bytes);
  if (!bookmark) return Reply::failure("bookmark_resolution_failed", kCouldNotAccess);

  QString resolved;
  bool stale = false;
  // The stored path wins whenever something exists there, even a file, which is refused further
  // down; the volume search runs only when the path cannot be examined.
  if (const auto identity = identityOf(bookmark->path)) {
    resolved = bookmark->path;
    // Another folder at the same path is still accepted, but marked stale so that the caller gets
    // bytes with the new identity.
    stale = identity->isDirectory && (identity->dev != bookmark->dev || identity->ino != bookmark->ino);
  } else if (!bookmark->volumeLabel.isEmpty()) {
    // Labels need not be unique, so the search goes on until one volume has the folder. With label
    // "USB" and relative path "clips", a volume now mounted at "/media/b" gives "/media/b/clips".
    for (const auto& volume : volumes_()) {
      if (volume.label != bookmark->volumeLabel) continue;
      const auto candidate = QDir::cleanPath(QDir(volume.rootPath).filePath(bookmark->relPath));
      if (QFileInfo(candidate).isDir()) {
        resolved = QFileInfo(candidate).canonicalFilePath();
        stale = true;
        break;
      }
    }
  }
  if (resolved.isEmpty()) return Reply::failure("bookmark_resolution_failed", kCouldNotAccess);

  if (!activate(resolved)) return Reply::failure("bookmark_access_failed", kCouldNotOpen);
  // Access alone does not prove a folder, since a readable file passes it too. The holder just
  // counted must be given back before failing.
  if (!QFileInfo(resolved).isDir()) {
    deactivate(resolved);
    return Reply::failure("bookmark_access_failed", kNotAFolder);
  }
  // An unchanged folder gets its own bytes back, so the caller's stored copy stays valid.
  if (!stale) return {payload(resolved, bytes, false), {}, {}};
  auto fresh = bookmarkFor(resolved);
  if (!fresh) {
    deactivate(resolved);
    return Reply::failure("bookmark_access_failed", kCouldNotAccess);
  }
  return {payload(resolved, std::move(*fresh), true), {}, {}};
}

}  // namespace quorvane::host
