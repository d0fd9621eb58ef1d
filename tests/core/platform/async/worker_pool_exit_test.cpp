#include "core/platform/async/worker_pool.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <thread>

#include "tests/support/main_loop.h"

namespace quorvane {
namespace {

constexpr const char* kMarkerVariable = "QUORVANE_WORKER_POOL_EXIT_MARKER";

// Tells a job when the test program has run its last test, so that it is still running as the program ends.
class ProgramEnd : public ::testing::EmptyTestEventListener {
 public:
  explicit ProgramEnd(std::shared_ptr<std::promise<void>> ended) : ended_(std::move(ended)) {}
  void OnTestProgramEnd(const ::testing::UnitTest&) override { ended_->set_value(); }

 private:
  std::shared_ptr<std::promise<void>> ended_;
};

// Run only inside the program the test below starts: leaves a job on the shared pool that goes on past the
// program's last test and then writes whether the application object was still there.
TEST(WorkerPoolExitChild, LeavesAJobRunningAsTheProgramEnds) {
  const char* marker = std::getenv(kMarkerVariable);
  if (marker == nullptr) GTEST_SKIP() << "run by WorkerPoolExit";
  auto ended = std::make_shared<std::promise<void>>();
  ::testing::UnitTest::GetInstance()->listeners().Append(new ProgramEnd(ended));
  std::shared_future<void> programEnded = ended->get_future().share();
  // Started and left for good: nothing of this test awaits it.
  new QCoro::Task<void>([](std::shared_future<void> programEnded, std::string marker) -> QCoro::Task<void> {
    co_await WorkerPool::shared().run(
        [](std::shared_future<void> end, std::string file) {
          end.wait();
          // Not a wait for anything: it only leaves the program, had it not waited for this job, time to be well
          // into its teardown when the job looks.
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          std::ofstream(file) << (QCoreApplication::instance() != nullptr ? "application" : "none");
        },
        programEnded, marker);
  }(programEnded, marker));
}

// A program ends with its pools' work finished while its application object still exists: a job handing back its
// result posts to the application's loop and wakes its event dispatcher, which the application's end frees, and
// the statics go after it. Work left running into that teardown crashed a test program after its last test had
// passed, about once in a loaded run.
TEST(WorkerPoolExit, AProgramEndsWithItsPoolsWorkFinishedBeforeItsApplicationGoes) {
  QTemporaryDir folder;
  const QString marker = folder.filePath(QStringLiteral("marker"));
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QString::fromLatin1(kMarkerVariable), marker);
  child.setProcessEnvironment(environment);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=WorkerPoolExitChild.LeavesAJobRunningAsTheProgramEnds")});
  ASSERT_TRUE(child.waitForFinished(-1));
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << child.readAllStandardError().toStdString();
  EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
  std::ifstream written(marker.toStdString());
  std::stringstream text;
  text << written.rdbuf();
  EXPECT_EQ(text.str(), "application") << "the job ran into the program's teardown";
}

}  // namespace
}  // namespace quorvane
