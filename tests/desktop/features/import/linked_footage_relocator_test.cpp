#include "desktop/features/import/linked_footage_relocator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "core/platform/async/atomic_write_string.h"
#include "tests/support/held_workers.h"
#include "tests/support/main_loop.h"
#include "tests/support/test_files.h"
#include "tests/support/virtual_clock.h"

namespace quorvane::desktop {
namespace {

namespace fs = std::filesystem;
using testing::await;

class LinkedFootageRelocatorTest : public ::testing::Test {
 protected:
  fs::path put(const std::string& relative, std::size_t bytes = 4) {
    const fs::path file = root_ / relative;
    testing::writeFileText(file, std::string(bytes, 'x'));
    return file;
  }
  LinkedFootageIndex indexOf(std::vector<fs::path> folders) {
    std::vector<std::string> paths;
    for (const auto& folder : folders) paths.push_back(folder.string());
    return await(relocator_.index(paths));
  }

  QTemporaryDir dir_;
  fs::path root_ = fs::path(dir_.path().toStdString());
  LinkedFootageRelocator relocator_;
};

TEST_F(LinkedFootageRelocatorTest, IndexLooksTwoLevelsDownAndOneMoreBelowDcim) {
  const auto found = put("Footage/Trip/Day1/GX010001.MP4");
  put("Footage/Trip/Day1/Deeper/GX010002.MP4");
  const auto gopro = put("Footage/Cards/A/DCIM/100GOPRO/GX010003.MP4");
  put("Footage/.Trashes/GX010004.MP4");
  put("Footage/System Volume Information/GX010005.MP4");
  fs::create_directory_symlink(root_ / "Footage", root_ / "Alias");

  const auto index = indexOf({root_ / "Footage", root_ / "Alias", root_ / "absent"});
  EXPECT_EQ(index.pathsByName.at("GX010001.MP4"), std::vector<std::string>{found.string()});
  EXPECT_EQ(index.pathsByName.at("GX010003.MP4"), std::vector<std::string>{gopro.string()});
  for (const char* name : {"GX010002.MP4", "GX010004.MP4", "GX010005.MP4"}) {
    EXPECT_FALSE(index.pathsByName.contains(name)) << name;
  }
  EXPECT_EQ(index.rootsSearched, 2);  // the absent folder does not count
  // Footage, Trip, Cards, Day1, A, DCIM, 100GOPRO; the alias is the same folder and not listed again.
  EXPECT_EQ(index.foldersListed, 7);
}

TEST_F(LinkedFootageRelocatorTest, IndexStopsAtItsFolderLimits) {
  for (int i = 0; i < 10; ++i) put("Many/f" + std::to_string(i) + "/clip.MP4");
  LinkedFootageRelocator::Settings settings;
  settings.foldersPerRoot = 4;
  const auto index = await(LinkedFootageRelocator(settings).index({(root_ / "Many").string()}));
  EXPECT_EQ(index.foldersListed, 4);
  EXPECT_EQ(index.pathsByName.at("clip.MP4").size(), 3u);
}

TEST_F(LinkedFootageRelocatorTest, MatchRelinksOnlyOneUnclaimedFileOfTheRightNameAndSize) {
  const auto cardA = put("A/GX010001.MP4", 10);
  put("B/GX010001.MP4", 10);  // a second copy of the same size
  put("A/GX010002.MP4", 20);
  const auto right = put("B/GX010002.MP4", 21);
  const auto shared = put("A/GX010003.MP4", 30);
  const auto taken = put("A/GX010004.MP4", 40);
  const auto index = indexOf({root_ / "A", root_ / "B"});

  struct Case {
    std::string name;
    std::vector<LinkedFootageQuery> queries;
    std::set<std::string> exclude;
    std::map<std::string, std::string> relinks;
    int ambiguous = 0, notFound = 0, unidentifiable = 0;
  };
  const std::vector<Case> cases{
      {"two copies of one size", {{"/old/GX010001.MP4", "GX010001.MP4", 10}}, {}, {}, 1, 0, 0},
      {"the copy of the right size",
       {{"/old/GX010002.MP4", "GX010002.MP4", 21}},
       {},
       {{"/old/GX010002.MP4", right.string()}},
       0, 0, 0},
      {"two clips pointing at one file",
       {{"/old/1/GX010003.MP4", "GX010003.MP4", 30}, {"/old/2/GX010003.MP4", "GX010003.MP4", 30}},
       {},
       {},
       2, 0, 0},
      {"an excluded file", {{"/old/GX010004.MP4", "GX010004.MP4", 40}}, {taken.string()}, {}, 0, 1, 0},
      {"no recorded size",
       {{"/old/GX010004.MP4", "GX010004.MP4", std::nullopt}, {"/old/x.MP4", "", 5}},
       {},
       {},
       0, 0, 2},
      {"an excluded copy among two stays ambiguous",
       {{"/old/GX010001.MP4", "GX010001.MP4", 10}},
       {cardA.string()},
       {},
       1, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = await(relocator_.match(c.queries, index, c.exclude));
    EXPECT_EQ(result.relinks, c.relinks);
    EXPECT_EQ(result.ambiguous, c.ambiguous);
    EXPECT_EQ(result.notFound, c.notFound);
    EXPECT_EQ(result.unidentifiable, c.unidentifiable);
    EXPECT_EQ(result.rootsSearched, 2);
  }
  (void)shared;
}

TEST_F(LinkedFootageRelocatorTest, UnreadableCandidateIsNotRelinked) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const auto locked = put("A/GX010001.MP4", 10);
  ::chmod(locked.c_str(), 0);
  const auto result =
      await(relocator_.match({{"/old/GX010001.MP4", "GX010001.MP4", 10}}, indexOf({root_ / "A"}), {}));
  EXPECT_TRUE(result.relinks.empty());
  EXPECT_EQ(result.unreadable, 1);
  EXPECT_TRUE(result.matchedPaths.contains("/old/GX010001.MP4"));
}

TEST_F(LinkedFootageRelocatorTest, ClassifyNamesTheMissingDriveByItsMountFolder) {
  LinkedFootageRelocator::Settings settings;
  const std::string mounts = QRegularExpression::escape(QString::fromStdString((root_ / "Volumes").string())).toStdString();
  settings.mountRoots = {"^" + mounts + "/[^/]+"};
  const LinkedFootageRelocator relocator(settings);
  put("Volumes/SSD/present.MP4");
  const auto card = (root_ / "Volumes/CARD").string();
  const auto ssd = (root_ / "Volumes/SSD").string();
  const auto reasons = await(relocator.classify({card + "/DCIM/a.MP4", card + "/DCIM/b.MP4", ssd + "/gone.MP4",
                                                 ssd + "/present.MP4", (root_ / "gone.MP4").string()}));
  using R = LinkedFootageUnavailableReason;
  const std::vector<LinkedFootageUnavailability> expected{
      {R::volumeMissing, "CARD"}, {R::volumeMissing, "CARD"}, {R::fileMissing, std::nullopt},
      {R::permissionDenied, std::nullopt}, {R::fileMissing, std::nullopt}};
  ASSERT_EQ(reasons.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(reasons[i].second, expected[i]) << reasons[i].first;
}

using Reasons = std::vector<std::pair<std::string, LinkedFootageUnavailability>>;

QCoro::Task<void> classifyInto(const LinkedFootageRelocator& relocator, std::vector<std::string> paths,
                               std::optional<Reasons>* out) {
  *out = co_await relocator.classify(std::move(paths));
}

// A drive that does not answer (a hung network mount) holds neither the main loop nor the answer: every
// look is a worker's, and after the time limit a silent drive counts as missing and a silent file as gone.
TEST_F(LinkedFootageRelocatorTest, ClassifyLooksOffTheMainLoopAndCountsNoAnswerInTimeAsNo) {
  LinkedFootageRelocator::Settings settings;
  const std::string mounts = QRegularExpression::escape(QString::fromStdString((root_ / "Volumes").string())).toStdString();
  settings.mountRoots = {"^" + mounts + "/[^/]+"};
  auto clock = std::make_shared<testing::VirtualClock>();
  const LinkedFootageRelocator relocator(settings, clock);
  put("Volumes/NAS/clip.MP4");
  put("here.MP4");

  // Every probe worker is held, as a thread stuck in a hung mount's stat would be.
  testing::HeldWorkers workers(WorkerPool::fileProbes());

  std::optional<Reasons> reasons;
  auto classifying = classifyInto(relocator, {(root_ / "Volumes/NAS/clip.MP4").string(), (root_ / "here.MP4").string()},
                                  &reasons);
  testing::drainEvents();
  EXPECT_FALSE(reasons) << "an answer before any look was made";
  for (int round = 0; round < 4 && !reasons; ++round) {
    clock->advance(std::chrono::seconds(10));
    testing::drainEvents();
  }
  workers.release();
  await(std::move(classifying));
  ASSERT_TRUE(reasons);
  using R = LinkedFootageUnavailableReason;
  ASSERT_EQ(reasons->size(), 2u);
  EXPECT_EQ((*reasons)[0].second, (LinkedFootageUnavailability{R::volumeMissing, "NAS"}));
  EXPECT_EQ((*reasons)[1].second, (LinkedFootageUnavailability{R::fileMissing, std::nullopt}));
  // Answered, the same files are there.
  const auto answered = await(LinkedFootageRelocator(settings).classify({(root_ / "Volumes/NAS/clip.MP4").string()}));
  EXPECT_EQ(answered.at(0).second, (LinkedFootageUnavailability{R::permissionDenied, std::nullopt}));
}

// A folder on a mount that hangs: every status lookup below it blocks until released, as stat(2) does on a
// network or FUSE mount that stopped answering. Counts the lookups blocked at once.
class HungFolder {
 public:
  explicit HungFolder(std::string folder) : state_(std::make_shared<State>()) { state_->folder = std::move(folder); }
  ~HungFolder() { release(); }

  FileStatusLookup lookup() const {
    return [state = state_](const char* path, struct stat* status) {
      if (std::string_view(path).starts_with(state->folder)) {
        std::unique_lock guard(state->lock);
        ++state->blocked;
        state->mostBlocked = std::max(state->mostBlocked, state->blocked);
        state->changed.notify_all();
        state->changed.wait(guard, [&] { return state->released; });
        --state->blocked;
        errno = EIO;
        return -1;
      }
      return ::stat(path, status);
    };
  }
  // Waits (a real wait: threads must reach the lookup) until `count` lookups are blocked.
  bool waitForBlocked(int count) {
    std::unique_lock guard(state_->lock);
    return state_->changed.wait_for(guard, std::chrono::minutes(1), [&] { return state_->blocked >= count; });
  }
  int mostBlocked() const {
    std::lock_guard guard(state_->lock);
    return state_->mostBlocked;
  }
  void release() {
    std::lock_guard guard(state_->lock);
    state_->released = true;
    state_->changed.notify_all();
  }

 private:
  struct State {
    std::string folder;
    std::mutex lock;
    std::condition_variable changed;
    int blocked = 0, mostBlocked = 0;
    bool released = false;
  };
  std::shared_ptr<State> state_;
};

// Probes of footage on a hung mount hold probe threads only: with more looks at it than the machine has cores
// (a page open each), the application's saves still run, the probe threads stay bounded, and every look
// answers once its time limit has passed.
TEST_F(LinkedFootageRelocatorTest, ProbesOfAHungMountLeaveTheSharedWorkersToSavesAndStayBounded) {
  const fs::path hung = root_ / "NAS";
  HungFolder folder(hung.string());
  LinkedFootageRelocator::Settings settings;
  settings.mountRoots = {};
  settings.statusOf = folder.lookup();
  auto clock = std::make_shared<testing::VirtualClock>();
  const LinkedFootageRelocator relocator(settings, clock);

  const int looks = 2 * (WorkerPool::shared().maxThreads() + WorkerPool::fileProbes().maxThreads());
  std::vector<std::optional<Reasons>> reasons(static_cast<std::size_t>(looks));
  std::vector<QCoro::Task<void>> classifying;
  for (int i = 0; i < looks; ++i) {
    classifying.push_back(classifyInto(relocator, {(hung / ("clip" + std::to_string(i) + ".MP4")).string()}, &reasons[i]));
  }
  testing::drainEvents();
  ASSERT_TRUE(folder.waitForBlocked(std::min(looks, WorkerPool::fileProbes().maxThreads())));

  // A save runs meanwhile, on the shared workers.
  const fs::path saved = root_ / "saved.json";
  testing::await(atomicWriteString(saved, "{}"));
  EXPECT_EQ(testing::readFileText(saved), "{}");
  EXPECT_LE(folder.mostBlocked(), WorkerPool::kFileProbeThreads);

  // No answer in time: every clip counts as gone.
  clock->advance(settings.timeLimit);
  for (auto& task : classifying) testing::await(std::move(task));
  for (const auto& reason : reasons) {
    ASSERT_TRUE(reason);
    EXPECT_EQ(reason->at(0).second, (LinkedFootageUnavailability{LinkedFootageUnavailableReason::fileMissing, std::nullopt}));
  }
  EXPECT_LE(folder.mostBlocked(), WorkerPool::kFileProbeThreads);

  // The mount answers again: the probes waiting for a thread run and end.
  folder.release();
  testing::HeldWorkers(WorkerPool::fileProbes()).release();
  testing::drainEvents();
}

}  // namespace
}  // namespace quorvane::desktop
