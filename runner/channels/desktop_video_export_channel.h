#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/platform/channels/method_channel.h"
#include "exportkit/jobs/track_video_export_job_manager.h"
#include "exportkit/render/track_video_export_renderer.h"

namespace quorvane::host {

// The host's end of quorvane/video_export. Routes the application's calls to the export job manager and
// the renderer and carries their snapshots ("videoExportJobSnapshot"), render progress
// ("videoExportProgress") and diagnostic lines ("videoExportDiagnostic") back, always from the main
// thread. Keeps no job state of its own.
class DesktopVideoExportChannel : public QObject {
  Q_OBJECT

 public:
  struct Options {
    // Where org.freedesktop.FileManager1 is asked to show a file.
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Opens a folder when no file manager answers on the bus.
    std::function<bool(const QUrl&)> openFolder;
    // Searched, with their subfolders, for the fonts the export painter asks for (kShippedFontFolder is
    // looked into for the file itself only).
    std::vector<std::filesystem::path> fontFolders;
  };

  static constexpr const char* kUnsupportedPhotosMessage =
      "Saving to the photo library is not available on Linux; desktop exports are written to a file the user "
      "chooses.";

  DesktopVideoExportChannel(channels::BinaryMessenger& messenger,
                            std::shared_ptr<exportkit::TrackVideoExportJobManager> manager,
                            std::shared_ptr<exportkit::TrackVideoExportRenderer> renderer, Options options,
                            QObject* parent = nullptr);
  DesktopVideoExportChannel(channels::BinaryMessenger& messenger,
                            std::shared_ptr<exportkit::TrackVideoExportJobManager> manager,
                            std::shared_ptr<exportkit::TrackVideoExportRenderer> renderer, QObject* parent = nullptr);
  ~DesktopVideoExportChannel() override;

  // Where the overlay's shipped faces are read from: the drawing core's own resources.
  static constexpr const char* kShippedFontFolder = ":/overlay/fonts";
  // The shipped faces first, then the installed fonts folders: the user's and the system's.
  static std::vector<std::filesystem::path> installedFontFolders();
  // "fonts/<file>" found in one of the folders (the first match); keys that are not one plain font file
  // name under "fonts/" resolve to nothing.
  static std::optional<std::filesystem::path> resolveFontAsset(std::string_view key,
                                                               const std::vector<std::filesystem::path>& folders);

 private:
  void handle(const channels::MethodCall& call, channels::MethodResult result);
  // Sends to the application from the main thread, whichever thread asks.
  void post(const char* method, channels::ChannelMap arguments);
  // Shows the file selected in the file manager, or opens its folder.
  void reveal(const std::filesystem::path& file);
  QCoro::Task<void> revealSaved(std::optional<std::string> fileName, channels::MethodResult result);

  channels::MethodChannel channel_;
  std::shared_ptr<exportkit::TrackVideoExportJobManager> manager_;
  std::shared_ptr<exportkit::TrackVideoExportRenderer> renderer_;
  Options options_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quorvane::host
