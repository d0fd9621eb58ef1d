#include "desktop/platform/single_instance_lock.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

namespace quorvane::desktop {
namespace {

namespace fs = std::filesystem;

fs::path pathOf(const QTemporaryDir& dir) { return fs::path(dir.path().toStdString()); }

TEST(SingleInstanceLock, LocksAFileInTheDirectoryAndCreatesTheDirectory) {
  QTemporaryDir temp;
  const fs::path root = pathOf(temp) / "nested" / "support";
  SingleInstanceLock::Holder holder;
  SingleInstanceLock* lock = holder.tryAcquire(root);
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(lock->path(), fs::path(root.string() + "/single_instance.lock"));
  EXPECT_TRUE(fs::is_regular_file(lock->path()));
  EXPECT_EQ(fs::file_size(lock->path()), 0u);
}

TEST(SingleInstanceLock, ASecondCallInTheSameHolderGivesTheSameLockOnlyForTheSameDirectory) {
  QTemporaryDir temp, other;
  SingleInstanceLock::Holder holder;
  SingleInstanceLock* first = holder.tryAcquire(pathOf(temp));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(holder.tryAcquire(pathOf(temp)), first);
  EXPECT_EQ(holder.tryAcquire(pathOf(other)), nullptr);
  EXPECT_FALSE(fs::exists(pathOf(other) / SingleInstanceLock::kFileName));
}

// Each holder opens the file on its own, so a second holder stands for a
// second process: the operating system refuses it the lock.
TEST(SingleInstanceLock, IsRefusedWhileAnotherHoldsItAndFreeOnceThatEnds) {
  QTemporaryDir temp;
  auto running = std::make_unique<SingleInstanceLock::Holder>();
  ASSERT_NE(running->tryAcquire(pathOf(temp)), nullptr);

  SingleInstanceLock::Holder second;
  EXPECT_EQ(second.tryAcquire(pathOf(temp)), nullptr);
  // The same folder reached through another spelling is the same file.
  EXPECT_EQ(second.tryAcquire(pathOf(temp) / "."), nullptr);

  running.reset();
  ASSERT_TRUE(fs::exists(pathOf(temp) / SingleInstanceLock::kFileName));
  EXPECT_NE(second.tryAcquire(pathOf(temp)), nullptr);
}

// A folder where no lock file can be made (a read-only drive, a folder of another user, something else in the
// file's place) is no other copy: it is said as such, with the reason, and never read as a held lock.
TEST(SingleInstanceLock, AFolderThatCannotCarryTheLockIsNotWritableRatherThanHeld) {
  QTemporaryDir temp;
  const fs::path file = pathOf(temp) / "plain-file";
  std::ofstream(file) << "x";
  fs::create_directory(pathOf(temp) / "taken");
  fs::create_directory(pathOf(temp) / "taken" / SingleInstanceLock::kFileName);
  struct Case {
    const char* name;
    fs::path folder;
    std::errc reason;
  };
  const Case cases[] = {
      {"a folder in the lock file's place", pathOf(temp) / "taken", std::errc::is_a_directory},
      {"a file in the data folder's place", file / "support", std::errc::not_a_directory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SingleInstanceLock::Holder holder;
    try {
      holder.tryAcquire(c.folder);
      ADD_FAILURE() << "no refusal";
    } catch (const DataFolderNotWritableError& refused) {
      EXPECT_EQ(refused.folder(), c.folder);
      EXPECT_EQ(refused.code(), std::make_error_code(c.reason));
    }
    EXPECT_EQ(holder.held(), nullptr);
  }
}

TEST(SingleInstanceLock, AStorageRootThatCannotBeCreatedIsAnError) {
  QTemporaryDir temp;
  const fs::path file = pathOf(temp) / "plain-file";
  std::ofstream(file) << "x";
  SingleInstanceLock::Holder holder;
  EXPECT_THROW(holder.tryAcquire(file / "support"), fs::filesystem_error);
}

}  // namespace
}  // namespace quorvane::desktop
