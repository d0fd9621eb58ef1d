/*
 * Checks how a notice about a wrong camera clock is raised, dismissed and remembered. An
 * assessment takes the clock error from saved alignments, compares it with the ledger in the
 * store, and either records the brand's clock as right or shows one notice; dismissing it marks
 * the brand as told and brings up the next. An in-memory store counts loads and saves, so the
 * tests can tell a kept ledger from a new read. The last test covers the log record of a measured
 * error.
 */
#include "core/features/video_sync/presentation/camera_clock_notice_controller.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/support/main_loop.h"
#include "tests/support/camera_clock_clips.h"
#include "tests/support/log_fields.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::video_sync {
namespace {

using session_video::CameraClockBrand;
using session_video::CameraClockLedger;
using session_video::CameraClockLedgerState;
using session_video::SessionVideoSegment;
using testing::await;

using testing::SyncOffsetAlignment;

SessionRecordingSummary session(std::string id = "s1") { return testing::cameraClockSession(std::move(id)); }

// errorMs is the error a notice later reports as offsetMs. The source matters too: with
// captureWindow instead of chirp no error is measured.
SessionVideoSegment clip(std::string group, std::string name, std::int64_t errorMs, std::string source = "chirp") {
  return testing::cameraClockClip(std::move(group), std::move(name), errorMs, std::move(source));
}

SessionVideoSegment djiClip(std::string group, std::int64_t errorMs) {
  auto segment = clip(std::move(group), "DJI_20260501095500_0001_D.MP4", errorMs);
  segment.sourceId = "dji";
  return segment;
}

// The ledger in memory, with loads and saves counted; either can be made to fail.
class MemoryLedgerStore final : public session_video::CameraClockLedgerStore {
 public:
  // Counts the attempt before it may fail, so loads includes failed reads. failLoads is a
  // countdown and clears itself: at 1, the first read throws and the second succeeds. failSaves
  // stays on until a test clears it.
  QCoro::Task<CameraClockLedger> load() override {
    ++loads;
    if (failLoads > 0) {
      --failLoads;
      throw std::runtime_error("unreadable preferences");
    }
    co_return stored;
  }
  QCoro::Task<void> save(CameraClockLedger ledger) override {
    ++saves;
    // Throwing before the assignment keeps the earlier ledger in stored, though the attempt is
    // counted.
    if (failSaves) throw std::runtime_error("preferences not writable");
    stored = std::move(ledger);
    co_return;
  }

  CameraClockLedger stored;
  int loads = 0;
  int saves = 0;
  int failLoads = 0;
  bool failSaves = false;
};

class CameraClockNoticeControllerTest : public ::testing::Test {
 protected:
  void assess(std::vector<SessionVideoSegment> clips, SessionRecordingSummary record = session()) {
    // The group ids are collected before clips is moved from; afterwards the vector could not be
    // relied on.
    std::vector<std::string> order;
    for (const auto& c : clips) order.push_back(c.groupId);
    await(controller.assess(alignment, std::move(order), std::move(clips), std::move(record)));
  }

  testing::ScopedAppLogging logging;
  SyncOffsetAlignment alignment;
  // Shared with the controller so that a test can switch failures on midway and read what was
  // saved. It has to be declared first, because members are initialised in declaration order and
  // the controller takes it.
  std::shared_ptr<MemoryLedgerStore> store = std::make_shared<MemoryLedgerStore>();
  CameraClockNoticeController controller{store};
};

TEST_F(CameraClockNoticeControllerTest, WarnsOnlyBeyondThirtySecondsAndRecordsRightClocks) {
  // The limit is exclusive and the same in both directions: exactly 30 s is tolerated, 1 ms more
  // is not.
  const struct {
    std::int64_t errorMs;
    bool notice;
  } cases[] = {{30'000, false}, {-30'000, false}, {30'001, true}, {-30'001, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.errorMs);
    auto fresh = std::make_shared<MemoryLedgerStore>();
    CameraClockNoticeController notices(fresh);
    await(notices.assess(alignment, {"g"}, {clip("g", "GX010001.MP4", c.errorMs)}, session()));
    EXPECT_EQ(notices.notice().has_value(), c.notice);
    if (c.notice) {
      EXPECT_EQ(notices.notice()->brand, CameraClockBrand::goPro);
      EXPECT_EQ(notices.notice()->clockError.offsetMs, c.errorMs);
      // Showing a notice writes nothing yet; that waits for the dismissal. A clock within the
      // limit is recorded as ok at once.
      EXPECT_TRUE(fresh->stored.empty());
    } else {
      ASSERT_TRUE(fresh->stored.contains(CameraClockBrand::goPro));
      EXPECT_EQ(fresh->stored.at(CameraClockBrand::goPro).state, CameraClockLedgerState::ok);
    }
  }
}

TEST_F(CameraClockNoticeControllerTest, TellsOneBrandAtATimeAndStoresEachDismissal) {
  int changes = 0;
  QObject::connect(&controller, &CameraClockNoticeController::changed, [&] { ++changes; });
  // Both clocks are beyond the limit, in opposite directions. Which brand comes first is not fixed
  // here, so the test reads it and expects the other one next.
  assess({clip("g1", "GX010001.MP4", 120'000), djiClip("g2", -300'000)});
  ASSERT_TRUE(controller.notice());
  const auto first = controller.notice()->brand;
  EXPECT_EQ(logging.recordsOf("video_sync", "Showing the camera clock notice").size(), 1u);

  await(controller.dismiss());
  EXPECT_EQ(store->stored.at(first).state, CameraClockLedgerState::told);
  ASSERT_TRUE(controller.notice());
  EXPECT_NE(controller.notice()->brand, first);
  const auto second = controller.notice()->brand;

  await(controller.dismiss());
  EXPECT_FALSE(controller.notice());
  EXPECT_EQ(store->stored.at(second).state, CameraClockLedgerState::told);
  // One assessment and two dismissals share a single read of the ledger.
  EXPECT_EQ(store->loads, 1);

  // Nothing shown: a dismissal writes nothing.
  const int saves = store->saves;
  await(controller.dismiss());
  EXPECT_EQ(store->saves, saves);
  EXPECT_GE(changes, 3);

  // A later page on the same store stays silent for both brands.
  CameraClockNoticeController later(store);
  await(later.assess(alignment, {"g1", "g2"},
                     {clip("g1", "GX010001.MP4", 120'000), djiClip("g2", -300'000)},
                     session("s2")));
  EXPECT_FALSE(later.notice());
  const auto withheld = logging.recordsOf("video_sync", "Camera clock notice withheld");
  ASSERT_FALSE(withheld.empty());
  EXPECT_EQ(testing::logFieldOf(withheld.back(), "sessionId"), LogValue("s2"));
  EXPECT_EQ(testing::logFieldOf(withheld.back(), "dji"), LogValue("alreadyTold"));
  EXPECT_EQ(testing::logFieldOf(withheld.back(), "goPro"), LogValue("alreadyTold"));
}

TEST_F(CameraClockNoticeControllerTest, FailedAssessmentsAreRetriedWithTheSameInputsAndUnchangedOnesAreNot) {
  store->failLoads = 1;
  const std::vector<SessionVideoSegment> clips{clip("g", "GX010001.MP4", 120'000)};
  assess(clips);
  EXPECT_FALSE(controller.notice());
  EXPECT_EQ(logging.recordsOf("video_sync", "Camera clock notice could not be assessed").size(), 1u);

  // The failed attempt does not count as an assessment of these inputs, so the same clips lead to
  // a second load.
  assess(clips);
  EXPECT_TRUE(controller.notice());
  EXPECT_EQ(store->loads, 2);

  // The same inputs again cost nothing, even after the notice went away.
  await(controller.dismiss());
  const int saves = store->saves;
  assess(clips);
  EXPECT_FALSE(controller.notice());
  EXPECT_EQ(store->saves, saves);
}

TEST_F(CameraClockNoticeControllerTest, AnUnsavedDismissalKeepsTheNoticeHiddenButUntold) {
  assess({clip("g", "GX010001.MP4", 120'000)});
  ASSERT_TRUE(controller.notice());
  store->failSaves = true;
  await(controller.dismiss());
  EXPECT_FALSE(controller.notice());
  EXPECT_FALSE(store->stored.contains(CameraClockBrand::goPro));
  EXPECT_EQ(logging.recordsOf("video_sync", "Camera clock notice acknowledgement was not saved").size(), 1u);
}

TEST_F(CameraClockNoticeControllerTest, DisposedControllersWriteButShowNothing) {
  // 120 s would show a notice on a live controller; after dispose the assessment still finishes
  // but leaves none.
  controller.dispose();
  assess({clip("g", "GX010001.MP4", 120'000)});
  EXPECT_FALSE(controller.notice());
}

TEST(SessionVideoClockErrorLogTest, LogsMeasuredErrorsOnlyWithTheirTrigger) {
  testing::ScopedAppLogging logging;
  const SyncOffsetAlignment alignment;
  constexpr const char* kMeasured = "Camera clock error measured from a saved alignment";

  const auto error = logSessionVideoClockError(alignment, "g", {clip("g", "GX010001.MP4", 45'000, "manual")},
                                               session(), "manual_save");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->offsetMs, 45'000);
  auto records = logging.recordsOf("video_sync", kMeasured);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(testing::logFieldOf(records[0], "trigger"), LogValue("manual_save"));
  // 45,000 ms is over the 30,000 ms limit, hence the warning mark; the clip name below is logged
  // in lower case.
  EXPECT_EQ(testing::logFieldOf(records[0], "warns"), LogValue(true));
  EXPECT_EQ(testing::logFieldOf(records[0], "clip"), LogValue("gx010001.mp4"));

  auto phone = clip("p", "phoneRear-1777629595000.mp4", 45'000);
  phone.sourceId = "phoneRear";
  auto imported = session();
  imported.importSource = "logger";
  // Each row keeps the 45,000 ms error that was measured above, so the size of the error cannot be
  // why nothing is returned.
  const struct {
    const char* name;
    SessionVideoSegment clip;
    SessionRecordingSummary record;
  } unmeasured[] = {{"camera-timer estimate", clip("g", "GX010001.MP4", 45'000, "captureWindow"), session()},
                    {"phone clip", phone, session()},
                    {"imported session", clip("g", "GX010001.MP4", 45'000), imported}};
  for (const auto& c : unmeasured) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(logSessionVideoClockError(alignment, c.clip.groupId, {c.clip}, c.record, "auto_sync"));
  }
  EXPECT_EQ(logging.recordsOf("video_sync", kMeasured).size(), 1u);
  EXPECT_FALSE(logSessionVideoClockError(alignment, "absent", {}, session(), "auto_sync"));
}

}  // namespace
}  // namespace quorvane::video_sync
