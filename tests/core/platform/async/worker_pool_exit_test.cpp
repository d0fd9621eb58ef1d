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

#include "core/platform/diagnostics/app_log_sinks.h"
#include "core/platform/diagnostics/diagnostic_log.h"
#include "core/platform/logging/app_log.h"
#include "tests/support/main_loop.h"

namespace quorvane {
namespace {

constexpr const char* kMarkerVariable = "QUORVANE_WORKER_POOL_EXIT_MARKER";
constexpr const char* kLogFolderVariable = "QUORVANE_WORKER_POOL_EXIT_LOG_FOLDER";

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

// Run only inside the program the test below starts: its diagnostic log open in the folder it is told, a job that
// never ends on a pool of its own, and then the end the host's main makes once its event loop is over: the pools
// waited for, and with work still running, the process ended at once.
TEST(WorkerPoolExitChild, EndsAtOnceWithWorkStillRunning) {
  const char* folder = std::getenv(kLogFolderVariable);
  if (folder == nullptr) GTEST_SKIP() << "run by WorkerPoolExit";
  static DiagnosticLog log;
  DiagnosticLog::setInstance(&log);
  installAppLogging();
  testing::await(log.initialize(folder, nullptr));
  // Held for good, as a job stuck on a lost mount would be.
  static WorkerPool stuck("stuck", 1);
  static std::promise<void> never;
  static std::promise<void> begun;
  new QCoro::Task<void>([]() -> QCoro::Task<void> {
    co_await stuck.run([] {
      begun.set_value();
      never.get_future().wait();
    });
  }());
  begun.get_future().wait();
  AppLog::of("test").info("The last line before the end.");
  const bool finished = WorkerPool::finishAll(std::chrono::milliseconds(0));
  std::fflush(nullptr);
  std::_Exit(finished ? 3 : 0);
}

// The line that says why a program ended at once was logged after its event loop had ended, and the diagnostic log
// appends on a later turn of the loop: no turn came before the process ended, and the file never had it (nor any
// line of the loop's last turn).
TEST(WorkerPoolExit, AProgramEndedWithWorkStillRunningHasSaidWhyInItsDiagnosticLog) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QString::fromLatin1(kLogFolderVariable), folder.path());
  child.setProcessEnvironment(environment);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=WorkerPoolExitChild.EndsAtOnceWithWorkStillRunning")});
  ASSERT_TRUE(child.waitForFinished(-1));
  ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << child.readAllStandardError().toStdString();
  ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
  std::ifstream written(folder.filePath(QString::fromLatin1(DiagnosticLog::kFileName)).toStdString());
  std::stringstream text;
  text << written.rdbuf();
  const auto last = text.str().find("The last line before the end.");
  const auto why = text.str().find("Work was still running on a worker pool as the program ended.");
  EXPECT_NE(last, std::string::npos) << text.str();
  ASSERT_NE(why, std::string::npos) << text.str();
  EXPECT_LT(last, why);
}

}  // namespace
}  // namespace quorvane
