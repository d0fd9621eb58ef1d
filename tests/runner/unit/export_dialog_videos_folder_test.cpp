// The video export dialog over the host's real job manager: choosing the videos folder as the destination
// queues the export without a save panel, and the finished video ends up in the user's videos folder (the
// one the XDG user directories name, pointed at a temporary folder here).

#include <gtest/gtest.h>

#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <fstream>

#include "desktop/features/export/desktop_video_export_dialog.h"
#include "exportkit/jobs/track_video_export_folder_delivery.h"
#include "tests/support/export_wiring.h"
#include "tests/support/host_export_jobs.h"
#include "tests/support/localized_window.h"
#include "tests/support/main_loop.h"

namespace quorvane::host {
namespace {

namespace fs = std::filesystem;
using desktop::DesktopVideoExportDialog;
using session_video::SessionVideoExportDestination;
using testing::runLoopUntil;

// Points the XDG user directories at a file naming `videos` as the videos folder while it lives.
class ScopedVideosFolder {
 public:
  explicit ScopedVideosFolder(const fs::path& videos)
      : previous_(qgetenv("XDG_CONFIG_HOME")), hadPrevious_(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")) {
    std::ofstream(fs::path(config_.path().toStdString()) / "user-dirs.dirs")
        << "XDG_VIDEOS_DIR=\"" << videos.string() << "\"\n";
    qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
  }
  ~ScopedVideosFolder() {
    if (hadPrevious_) {
      qputenv("XDG_CONFIG_HOME", previous_);
    } else {
      qunsetenv("XDG_CONFIG_HOME");
    }
  }

 private:
  QTemporaryDir config_;
  QByteArray previous_;
  bool hadPrevious_;
};

class ExportDialogVideosFolderTest : public desktop::export_wiring::ExportWiringTest {
 protected:
  void SetUp() override {
    ExportWiringTest::SetUp();
    jobs_ = std::make_unique<testing::HostExportJobs>(host(), exportkit::TrackVideoExportFolderDelivery::defaultFolder());
    fs::create_directories(host() / "support");
    std::tie(hostQueue_, hostExport_) =
        desktop::export_wiring::makeVideoExport(host() / "support", streams_, links_, jobs_->service);
    ASSERT_TRUE(hostExport_);
    jobs_->renderer->writeOutputFiles();
    jobs_->renderer->releaseAll();
  }
  void TearDown() override {
    hostQueue_->dispose();
    // Everything that talks over the hub goes before it.
    hostExport_.reset();
    hostQueue_.reset();
    jobs_.reset();
    ExportWiringTest::TearDown();
  }

  fs::path host() const { return fs::path(hostDir_.path().toStdString()); }
  fs::path videos() const { return host() / "My Videos"; }
  std::vector<fs::path> filesIn(const fs::path& folder) const {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    return files;
  }

  QTemporaryDir hostDir_;
  ScopedVideosFolder videosFolder_{fs::path(hostDir_.path().toStdString()) / "My Videos"};
  std::unique_ptr<testing::HostExportJobs> jobs_;
  std::shared_ptr<video_export::VideoExportQueueCoordinator> hostQueue_;
  std::shared_ptr<desktop::DesktopVideoExport> hostExport_;
  std::unique_ptr<QWidget> window_ = testing::windowIn("en");
};

TEST_F(ExportDialogVideosFolderTest, ChoosingTheVideosFolderEndsWithTheVideoThereAndNoSavePanel) {
  ASSERT_EQ(exportkit::TrackVideoExportFolderDelivery::defaultFolder(), videos() / "Quorvane");
  auto session = filmedSession("s1", "k1");
  auto* dialog = new DesktopVideoExportDialog(hostExport_, session,
                                              [this, session] { return hostExport_->layoutSnapshotFor(session); },
                                              window_.get());
  QPointer<DesktopVideoExportDialog> alive = dialog;
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setChoosers(chooserAt(place("never.mp4")), {});
  dialog->show();
  auto* enqueue = dialog->findChild<QPushButton*>("desktop-export-enqueue");
  ASSERT_TRUE(runLoopUntil([&] { return enqueue->isEnabled(); }));

  // A file of the save panel is the first choice; the videos folder is offered beside it.
  const auto radio = [&](const char* key) {
    QRadioButton* found = nullptr;
    for (auto* candidate : dialog->findChildren<QRadioButton*>(key)) {
      if (candidate->isVisible()) found = candidate;
    }
    return found;
  };
  ASSERT_NE(radio("desktop-export-destination-file"), nullptr);
  EXPECT_TRUE(radio("desktop-export-destination-file")->isChecked());
  auto* videosFolder = radio("desktop-export-destination-videos-folder");
  ASSERT_NE(videosFolder, nullptr);
  EXPECT_EQ(videosFolder->text(), QStringLiteral("Videos folder"));
  EXPECT_FALSE(videosFolder->isChecked());
  videosFolder->click();
  ASSERT_TRUE(runLoopUntil([&] { return radio("desktop-export-destination-videos-folder") &&
                                        radio("desktop-export-destination-videos-folder")->isChecked(); }));
  EXPECT_EQ(dialog->sessionViewModel()->destination(), SessionVideoExportDestination::photos);

  // Pressed as soon as it can be: the check the dialog runs once the layout is read disables it meanwhile.
  ASSERT_TRUE(runLoopUntil([&] {
    if (alive && enqueue->isEnabled() && !dialog->sessionViewModel()->isEnqueuing()) enqueue->click();
    return alive.isNull();
  }));
  EXPECT_EQ(hostQueue_->entries().size(), 1u);
  EXPECT_TRUE(suggested_.empty()) << "no save panel for the videos folder";
  EXPECT_FALSE(fs::exists(place("never.mp4")));

  // The delivery reserves its name before it copies: the staged render goes only once the copy is made, so
  // the videos folder is read after that, and the queue has the export as done.
  ASSERT_TRUE(runLoopUntil([&] { return filesIn(videos()).size() == 1 && filesIn(host() / "exports").empty(); },
                           std::chrono::seconds(30)));
  const auto delivered = filesIn(videos()).front();
  EXPECT_EQ(delivered.parent_path(), videos() / "Quorvane");
  EXPECT_EQ(desktop::export_wiring::readText(delivered), "rendered video");
  const auto jobs = testing::await(jobs_->manager->list());
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(*jobs.front().asMap()->find("state"), channels::ChannelValue("completed"));
  EXPECT_EQ(*jobs.front().asMap()->find("destination"), channels::ChannelValue("photos"));
}

}  // namespace
}  // namespace quorvane::host
