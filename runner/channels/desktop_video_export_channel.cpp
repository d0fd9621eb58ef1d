/*
 * Turns each method call on the video export channel into work on the job manager or the renderer
 * and sends one reply when that work ends. Slow work runs as coroutines through answerLater, which
 * turns an exception into an error reply. Events going the other way pass through post, which
 * queues them on the channel's thread. Coroutines and emitters can outlast the channel, so they
 * share alive_, which the destructor sets to false, and check it before they touch the channel or
 * reply.
 */
#include "runner/channels/desktop_video_export_channel.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStandardPaths>
#include <system_error>

#include "runner/channels/host_channel_names.h"
#include "runner/host_log.h"

namespace quorvane::host {
namespace {

using channels::ChannelMap;
using channels::ChannelValue;
using channels::MethodResult;

// Serves as both the bus name and the interface name in the ShowItems call.
constexpr const char* kFileManagerService = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
// Bounds the wait in reveal: a file manager that stays silent this long counts as an error, and
// the folder is opened instead.
constexpr int kFileManagerTimeoutMs = 5000;

// The job id of pause, resume, cancel and clear: a non-empty string, else the call is refused at once.
std::optional<std::string> requireJobId(const ChannelMap& arguments, MethodResult& result) {
  const ChannelValue* value = arguments.find("jobId");
  const std::string* id = value != nullptr ? value->asString() : nullptr;
  // A missing key, a value that is not a string and an empty string are refused alike. The error
  // is already sent here, so a caller that gets nullopt just returns and must not answer again.
  if (id == nullptr || id->empty()) {
    result.error("invalid-arguments", "Video export job id is required.");
    return std::nullopt;
  }
  return *id;
}

std::optional<std::string> nonEmptyString(const ChannelMap& arguments, std::string_view key) {
  const ChannelValue* value = arguments.find(key);
  const std::string* text = value != nullptr ? value->asString() : nullptr;
  if (text == nullptr || text->empty()) return std::nullopt;
  return *text;
}

// A job the manager has no snapshot for is a success with a null value, not an error.
ChannelValue snapshotOrNull(const std::optional<ChannelMap>& snapshot) {
  return snapshot ? ChannelValue(*snapshot) : ChannelValue();
}

// Enqueue and render failures: the engine's own code and message, else "video-export-failed" with the
// error's text. Details stay empty.
void replyFailure(MethodResult& result, std::exception_ptr error) {
  try {
    // Rethrowing lets the catch clauses sort the failure by type. They are tried from the top, so
    // the engine's own type stays ahead of std::exception.
    std::rethrow_exception(error);
  } catch (const exportkit::TrackVideoExportFailure& failure) {
    result.error(failure.code(), failure.message());
  } catch (const std::exception& other) {
    result.error("video-export-failed", std::string(other.what()));
  } catch (...) {
    result.error("video-export-failed", std::string("Video export failed."));
  }
}

// Runs a manager call and answers with its value, or with the failure conversion.
template <typename Work, typename Answer>
QCoro::Task<void> answerLater(std::shared_ptr<bool> alive, MethodResult result, Work work, Answer answer) {
  std::exception_ptr failure;
  try {
    // Called inside the try, so a throw before the first suspension ends as the same error reply
    // as a later one. The work closure is a by-value parameter and lives in this coroutine's frame
    // until the answer is ready.
    auto value = co_await work();
    // The channel may have gone during the await; the result is then dropped without a reply.
    if (*alive) result.success(answer(std::move(value)));
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  if (*alive) replyFailure(result, failure);
}

}  // namespace

DesktopVideoExportChannel::DesktopVideoExportChannel(channels::BinaryMessenger& messenger,
                                                     std::shared_ptr<exportkit::TrackVideoExportJobManager> manager,
                                                     std::shared_ptr<exportkit::TrackVideoExportRenderer> renderer,
                                                     QObject* parent)
    : DesktopVideoExportChannel(messenger, std::move(manager), std::move(renderer), Options{}, parent) {}

DesktopVideoExportChannel::DesktopVideoExportChannel(channels::BinaryMessenger& messenger,
                                                     std::shared_ptr<exportkit::TrackVideoExportJobManager> manager,
                                                     std::shared_ptr<exportkit::TrackVideoExportRenderer> renderer,
                                                     Options options, QObject* parent)
    : QObject(parent),
      channel_(messenger, kVideoExportChannel),
      manager_(std::move(manager)),
      renderer_(std::move(renderer)),
      options_(std::move(options)) {
  if (!options_.openFolder) options_.openFolder = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  // An empty list means the default folders, so a caller cannot use it to ask for none.
  if (options_.fontFolders.empty()) options_.fontFolders = installedFontFolders();

  // The resolver holds its own copy of the folders and no pointer to the channel, so it does not
  // depend on the channel's lifetime.
  exportkit::QuorvaneExportKit::setAssetPathResolver([folders = options_.fontFolders](std::string_view key) {
    return resolveFontAsset(key, folders);
  });
  // The emitters may still be called after this channel is gone (the manager runs on a thread of its own).
  auto configuring = manager_->configure(
      [this, alive = alive_](ChannelMap snapshot) {
        if (*alive) post("videoExportJobSnapshot", std::move(snapshot));
      },
      [this, alive = alive_](ChannelMap line) {
        if (*alive) post("videoExportDiagnostic", std::move(line));
      });
  // Quitting during an export promises that it carries on at the next start; it does so without being asked.
  auto resuming = manager_->resumeInterruptedJobs();
  // The sink captures the channel without the alive flag, so the destructor has to take it out.
  // Its lines go out under the same method name as the manager's own diagnostics.
  exportkit::TrackVideoExportDiagnostics::setSink([this](const std::string& message, const std::string& level) {
    post("videoExportDiagnostic", ChannelMap{{"message", message}, {"level", level}});
  });
  // Set last, so a call reaches handle only after the emitters are handed over and the resume of
  // interrupted jobs has been asked for.
  channel_.setMethodCallHandler([this](const channels::MethodCall& call, MethodResult result) { handle(call, std::move(result)); });
}

DesktopVideoExportChannel::~DesktopVideoExportChannel() {
  *alive_ = false;
  exportkit::TrackVideoExportDiagnostics::setSink({});
  // The manager may outlive this channel; it must not call into it any more.
  auto detaching = manager_->configure({}, {});
  channel_.setMethodCallHandler({});
}

// The queued call is sent from the event loop even when the caller is already on the main thread,
// and Qt discards it if the channel is destroyed first. The method name is kept as a bare pointer
// until then, so pass string literals.
void DesktopVideoExportChannel::post(const char* method, ChannelMap arguments) {
  QMetaObject::invokeMethod(
      this, [this, method, arguments = std::move(arguments)]() mutable { channel_.invokeMethod(method, std::move(arguments)); },
      Qt::QueuedConnection);
}

void DesktopVideoExportChannel::handle(const channels::MethodCall& call, MethodResult result) {
  const ChannelMap& arguments = channels::argumentsMap(call);
  const std::string& method = call.method;
  // The closures below copy this pointer, which keeps the manager alive for a call still running
  // after the channel has gone.
  auto manager = manager_;
  if (method == "videoExportCapabilities") {
    result.success(manager->capabilities());
  } else if (method == "enqueueVideoExportJob") {
    // A QCoro task starts at once and runs on after its Task object is dropped, so answering need
    // not be kept. The arguments are copied into the closure because the reference belongs to the
    // call.
    auto answering = answerLater(
        alive_, std::move(result), [manager, arguments] { return manager->enqueue(arguments); },
        [](ChannelMap snapshot) { return ChannelValue(std::move(snapshot)); });
  } else if (method == "listVideoExportJobs") {
    auto answering = answerLater(
        alive_, std::move(result), [manager] { return manager->list(); },
        [](channels::ChannelList jobs) { return ChannelValue(std::move(jobs)); });
  } else if (method == "pauseVideoExportJob") {
    const auto jobId = requireJobId(arguments, result);
    if (!jobId) return;
    // The request is made directly, before the awaited pause that yields the snapshot for the
    // reply; cancel below follows the same order.
    manager->requestPause(*jobId);
    auto answering = answerLater(
        alive_, std::move(result), [manager, id = *jobId] { return manager->pause(id, "user"); }, snapshotOrNull);
  } else if (method == "resumeVideoExportJob") {
    const auto jobId = requireJobId(arguments, result);
    if (!jobId) return;
    auto answering = answerLater(
        alive_, std::move(result), [manager, id = *jobId] { return manager->resume(id); }, snapshotOrNull);
  } else if (method == "cancelVideoExportJob") {
    const auto jobId = requireJobId(arguments, result);
    if (!jobId) return;
    manager->requestCancellation(*jobId);
    auto answering = answerLater(
        alive_, std::move(result), [manager, id = *jobId] { return manager->cancel(id); }, snapshotOrNull);
  } else if (method == "clearVideoExportJob") {
    const auto jobId = requireJobId(arguments, result);
    if (!jobId) return;
    auto answering = answerLater(
        alive_, std::move(result),
        [manager, id = *jobId]() -> QCoro::Task<bool> {
          // This lambda is itself a coroutine and reads manager and id from its closure, which
          // answerLater keeps alive during the await.
          co_await manager->clear(id);
          co_return true;
        },
        [](bool) { return ChannelValue(); });
  } else if (method == "renderVideo") {
    auto renderer = renderer_;
    auto progress = [this, alive = alive_](ChannelMap map) {
      // Sent from any thread; the channel posts it to the main loop while it lives.
      if (*alive) post("videoExportProgress", std::move(map));
    };
    auto answering = answerLater(
        alive_, std::move(result), [renderer, arguments, progress] { return renderer->render(arguments, progress); },
        [](ChannelMap rendered) { return ChannelValue(std::move(rendered)); });
  } else if (method == "openSavedExport") {
    if (const auto path = nonEmptyString(arguments, "path")) {
      reveal(std::filesystem::path(*path));
      // True means that showing the file was asked for, not that a window opened.
      result.success(true);
      return;
    }
    auto revealing = revealSaved(nonEmptyString(arguments, "fileName"), std::move(result));
  } else if (method == "authorizePhotos" || method == "renderVideoToPhotos" || method == "saveVideoToPhotos") {
    result.error("unsupported-platform", std::string(kUnsupportedPhotosMessage));
  } else {
    result.notImplemented();
  }
}

// The latest completed export named fileName, else the latest completed export of all.
QCoro::Task<void> DesktopVideoExportChannel::revealSaved(std::optional<std::string> fileName, MethodResult result) {
  auto alive = alive_;
  auto manager = manager_;
  std::optional<std::string> path;
  try {
    if (fileName) path = co_await manager->lastCompletedOutputPath(fileName);
    // Reached when no name was given or the name had no match. If the first lookup throws, this
    // one is skipped and the reply is false.
    if (!path) path = co_await manager->lastCompletedOutputPath(std::nullopt);
  } catch (const std::exception& error) {
    qCWarning(hostLog).noquote() << "Saved export lookup failed:" << error.what();
  }
  // Must come before reveal, which uses members; until here the coroutine works only on its own
  // copies.
  if (!*alive) co_return;
  if (!path || path->empty()) {
    result.success(false);
    co_return;
  }
  reveal(std::filesystem::path(*path));
  result.success(true);
}

void DesktopVideoExportChannel::reveal(const std::filesystem::path& file) {
  const QUrl fileUrl = QUrl::fromLocalFile(QString::fromStdString(file.string()));
  const QUrl folderUrl = QUrl::fromLocalFile(QString::fromStdString(file.parent_path().string()));
  auto openFolder = options_.openFolder;
  if (!options_.bus.isConnected()) {
    openFolder(folderUrl);
    return;
  }
  QDBusMessage showItems = QDBusMessage::createMethodCall(
      QString::fromLatin1(kFileManagerService), QString::fromLatin1(kFileManagerPath),
      QString::fromLatin1(kFileManagerService), QStringLiteral("ShowItems"));
  // Fully encoded URIs are sent, so "lap 3.mp4" travels as "lap%203.mp4".
  showItems << QStringList{fileUrl.toString(QUrl::FullyEncoded)} << QString();
  auto* watcher = new QDBusPendingCallWatcher(options_.bus.asyncCall(showItems, kFileManagerTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, openFolder, folderUrl] {
    watcher->deleteLater();
    // No file manager on the bus (or it refused): the folder still opens, never the file itself.
    if (watcher->isError()) openFolder(folderUrl);
  });
}

std::vector<std::filesystem::path> DesktopVideoExportChannel::installedFontFolders() {
  // The order is the priority, since resolveFontAsset stops at the first match: a shipped face
  // wins over an installed file of the same name.
  std::vector<std::filesystem::path> folders{kShippedFontFolder};
  for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::FontsLocation)) {
    folders.emplace_back(folder.toStdString());
  }
  for (const char* system : {"/usr/local/share/fonts", "/usr/share/fonts"}) folders.emplace_back(system);
  return folders;
}

std::optional<std::filesystem::path> DesktopVideoExportChannel::resolveFontAsset(
    std::string_view key, const std::vector<std::filesystem::path>& folders) {
  constexpr std::string_view kPrefix = "fonts/";
  if (!key.starts_with(kPrefix)) return std::nullopt;
  const std::string name(key.substr(kPrefix.size()));
  // The name must stay a direct child of the folder it is joined to: "fonts/A.ttf" gives "A.ttf",
  // while "fonts/", "fonts/.." and "fonts/x/A.ttf" give nothing.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  for (const auto& folder : folders) {
    // This folder is a Qt resource path, which std::filesystem cannot see, so QFileInfo checks it
    // and the walk below is skipped.
    if (folder == kShippedFontFolder) {
      const std::filesystem::path shipped = folder / name;
      if (QFileInfo(QString::fromStdString(shipped.string())).isFile()) return shipped;
      continue;
    }
    std::error_code error;
    if (std::filesystem::is_regular_file(folder / name, error)) return folder / name;
    // Reached only when the file is not directly in the folder. A folder that is missing or fails
    // during the walk sets error, which ends the loop and moves on to the next folder instead of
    // throwing.
    auto it = std::filesystem::recursive_directory_iterator(
        folder, std::filesystem::directory_options::skip_permission_denied, error);
    for (; !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      if (it->path().filename() == name && it->is_regular_file(error)) return it->path();
    }
  }
  return std::nullopt;
}

}  // namespace quorvane::host
