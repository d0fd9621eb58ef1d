#include "core/platform/storage/private_temporary_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QByteArray>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/temp_home.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

// The system's temporary directory is a folder of the test's own while it lives.
class TemporaryDirectoryOfItsOwn {
 public:
  TemporaryDirectoryOfItsOwn() : previous_(qgetenv("TMPDIR")) {
    qputenv("TMPDIR", QByteArray::fromStdString(home_.path().string()));
  }
  ~TemporaryDirectoryOfItsOwn() {
    if (previous_.isNull()) {
      qunsetenv("TMPDIR");
    } else {
      qputenv("TMPDIR", previous_);
    }
  }
  fs::path path() const { return home_.path(); }

  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(home_.path())) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  }

 private:
  testing::TempHome home_;
  QByteArray previous_;
};

// Holds a lock on a folder's lock file as a living process does.
struct HeldLock {
  explicit HeldLock(const fs::path& file) : fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {
    EXPECT_GE(fd, 0) << file;
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << file;
  }
  ~HeldLock() {
    if (fd >= 0) ::close(fd);
  }
  int fd;
};

// What a process killed at any point of making, using or removing its folder leaves goes at the next sweep,
// its own name or a hidden one; a folder some living process holds stays, as does what is not such a folder.
TEST(PrivateTemporaryFolderTest, TheSweepRemovesWhatAKillLeftAndKeepsWhatIsHeld) {
  const TemporaryDirectoryOfItsOwn temporary;
  struct Case {
    const char* name;
    bool holder;      // a lock file inside
    bool held;        // its lock held by a living process
    bool files;       // work files inside
    bool removed;
  };
  const Case cases[] = {
      {".quorvane-export-aaaaa1", false, false, false, true},   // killed right after making it
      {".quorvane-export-aaaaa2", true, false, false, true},    // killed before it took its name
      {".quorvane-export-aaaaa3", false, false, true, true},    // killed while emptying it
      {".quorvane-export-aaaaa4.gone", false, false, true, true},  // a sweep killed while removing it
      {"quorvane-export-aaaaa5", true, false, true, true},      // killed while using it
      {".quorvane-export-aaaaa6", true, true, false, false},    // about to take its name
      {".quorvane-export-aaaaa7", true, true, true, false},     // being emptied
      {"quorvane-export-aaaaa8", true, true, true, false},      // in use
      {"quorvane-export-aaaaa9", false, false, true, false},    // a folder made by an older build a moment ago
      {".quorvane-export-aaaa10x", false, false, false, false},  // not such a folder
      {".quorvane-exports-aaaa11", false, false, false, false},
      {"quorvane-export-aaa12", false, false, false, false},
  };
  std::vector<std::unique_ptr<HeldLock>> locks;
  for (const auto& c : cases) {
    const fs::path folder = temporary.path() / c.name;
    fs::create_directory(folder);
    if (c.holder) std::ofstream(folder / ".holder");
    if (c.files) std::ofstream(folder / "quorvane-sessions.zip") << "part of an archive";
    if (c.held) locks.push_back(std::make_unique<HeldLock>(folder / ".holder"));
  }
  const PrivateTemporaryFolder live("quorvane-export");

  const AbandonedTemporaryFolders swept = sweepAbandonedTemporaryFolders("quorvane-export");

  std::int64_t removed = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fs::exists(temporary.path() / c.name), !c.removed);
    removed += c.removed ? 1 : 0;
  }
  EXPECT_EQ(swept.removedFolders, removed);
  EXPECT_EQ(swept.failedFolders, 0);
  EXPECT_TRUE(fs::exists(live.path() / ".holder"));
  const std::string name = live.path().filename().string();
  EXPECT_TRUE(name.starts_with("quorvane-export-") && name.size() == 22) << name;
}

// A folder goes whole when its object goes, and nothing of it stays under any name.
TEST(PrivateTemporaryFolderTest, AFolderLeavesNothingBehind) {
  const TemporaryDirectoryOfItsOwn temporary;
  {
    const PrivateTemporaryFolder first("quorvane-export");
    const PrivateTemporaryFolder second("quorvane-export");
    EXPECT_NE(first.path(), second.path());
    std::ofstream(first.path() / "quorvane-sessions.zip") << "an archive";
    EXPECT_EQ(temporary.names().size(), 2u);
    EXPECT_EQ(sweepAbandonedTemporaryFolders("quorvane-export").removedFolders, 0);
  }
  EXPECT_EQ(temporary.names(), std::vector<std::string>{});
}

}  // namespace
}  // namespace quorvane
