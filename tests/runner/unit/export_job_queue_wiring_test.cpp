// The application's export queue against the host's real job manager, over the in-process channel: an
// export enqueued in the queue is rendered as a host job and shows as finished on the background tasks page.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/features/background_tasks/presentation/background_tasks_view_model.h"
#include "tests/support/export_wiring.h"
#include "tests/support/host_export_jobs.h"
#include "tests/support/main_loop.h"

namespace quorvane::host {
namespace {

namespace fs = std::filesystem;
using session_video::SessionVideoExportJobState;
using testing::await;

// Joins the application's queue and its background tasks view model to a host made by
// `HostExportJobs`, all under one temporary folder.
class ExportJobQueueWiringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = std::make_unique<testing::HostExportJobs>(root(), root() / "Videos");
    // These three are shared with `host_`, so TearDown has to let go of them before it.
    renderer_ = host_->renderer;
    manager_ = host_->manager;
    service_ = host_->service;
    queue_ = video_export::VideoExportQueueCoordinator::create(
        {.preparer = std::make_shared<desktop::export_wiring::InstantPreparer>(),
         .hydrator = std::make_shared<desktop::export_wiring::NoHydrator>(),
         .service = service_,
         .store = std::make_shared<session_video::FileVideoExportQueueStore>(
             [root = root()]() -> QCoro::Task<fs::path> { co_return root; }),
         .cleanupGuard = nullptr,
         .chaseFrames = nullptr,
         .clock = nullptr});
    tasks_ = std::make_unique<background_tasks::BackgroundTasksViewModel>(std::make_shared<video_export::VideoExportJobActions>(queue_));
    tasks_->load();
  }
  // Both are disposed before anything is released, the view model ahead of the queue it watches.
  void TearDown() override {
    tasks_->dispose();
    queue_->dispose();
    // Everything that talks over the hub goes before it.
    tasks_.reset();
    queue_.reset();
    service_.reset();
    manager_.reset();
    host_.reset();
  }

  fs::path root() const { return fs::path(dir_.path().toStdString()); }

  // The session and its metadata carry the same id; the remaining fields keep their defaults,
  // apart from the failure subtitle.
  static video_export::VideoExportPrepareRequest requestFor(const std::string& sessionId) {
    video_export::VideoExportPrepareRequest request;
    request.session.id = sessionId;
    request.metadata.sessionId = sessionId;
    request.text.failedSubtitle = "Export failed";
    return request;
  }

  // Declared first and so removed last, after everything that keeps files in it.
  QTemporaryDir dir_;
  std::unique_ptr<testing::HostExportJobs> host_;
  std::shared_ptr<testing::FakeChunkedRenderer> renderer_;
  std::shared_ptr<exportkit::PersistentTrackVideoExportJobManager> manager_;
  std::shared_ptr<session_video::MethodChannelSessionVideoExportService> service_;
  std::shared_ptr<video_export::VideoExportQueueCoordinator> queue_;
  std::unique_ptr<background_tasks::BackgroundTasksViewModel> tasks_;
};

TEST_F(ExportJobQueueWiringTest, AQueuedExportRendersAsAHostJobAndShowsFinishedOnTheBackgroundTasksPage) {
  const std::string entry = queue_->enqueue(requestFor("session-1"));
  ASSERT_FALSE(entry.empty());
  // The host job runs (held by the renderer) and the page shows it under way.
  ASSERT_TRUE(testing::runLoopUntil([&] { return renderer_->started().size() == 1; }));
  // The render is still held, so the job cannot finish before the page is seen to list it as
  // active.
  ASSERT_TRUE(testing::runLoopUntil([&] { return tasks_->activeJobs().size() == 1; }));

  renderer_->releaseAll();
  // Waits on the page's own list, since the completion has to travel from the host back through
  // the queue before it shows there.
  ASSERT_TRUE(testing::runLoopUntil([&] {
    return tasks_->jobs().size() == 1 && tasks_->jobs().front().state == SessionVideoExportJobState::completed;
  }));
  const auto& shown = tasks_->jobs().front();
  ASSERT_TRUE(shown.exportFile);
  // The file lies one folder below "exports": from exports/x/y.mp4 the first parent is exports/x
  // and the second is exports.
  EXPECT_EQ(fs::path(shown.exportFile->path).parent_path().parent_path(), root() / "exports");
  EXPECT_TRUE(tasks_->activeJobs().empty());

  // Asks the host's manager directly, so the finished state is confirmed by its own record and not
  // just by what the page shows.
  const auto hostJobs = await(manager_->list());
  ASSERT_EQ(hostJobs.size(), 1u);
  EXPECT_EQ(*hostJobs.front().asMap()->find("state"), channels::ChannelValue("completed"));
}

}  // namespace
}  // namespace quorvane::host
