/*
 * Tests how selection moves between groups of video clips when the group being left has an unsaved
 * offset. Such a move first writes the offset through a save function given to the controller, and
 * goes ahead only if that write succeeds. The tests replace the write with gates they open by
 * hand, so they can hold a save halfway, edit the offset or ask for another group, and then choose
 * the result. Answers come back as selected, unchanged, superseded or saveFailed.
 */
#include "core/features/video_sync/presentation/session_video_sync_selection_controller.h"

#include <gtest/gtest.h>

#include <deque>

#include "core/platform/async/completer.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::video_sync {
namespace {

using session_video::SessionVideoSegment;
using testing::await;
using Result = SessionVideoSyncSelectionResult;

SessionVideoSegment clip(std::string group, std::int64_t chapter = 1, std::optional<std::int64_t> offset = {}) {
  // The path is built from group before groupId moves the string away. Initialisers run in the
  // order written, so swapping these two would build the path from a moved-from string.
  return SessionVideoSegment{.localPath = "/v/" + group + std::to_string(chapter) + ".mp4", .sourceId = "gopro",
                             .groupId = std::move(group), .chapterIndex = chapter, .sessionStartMs = 0,
                             .sessionEndMs = 1000, .syncOffsetMs = offset};
}

// Each save waits on a gate the test opens with the result it wants.
struct GatedSaves {
  struct Call {
    std::string group;
    std::int64_t offsetMs;
    Completer<bool> gate;
  };
  std::deque<Call> calls;

  // The returned function keeps a pointer to this object, so the GatedSaves must outlive the
  // controller that calls it.
  SessionVideoSyncSelectionController::SaveFunction function() {
    return [this](std::string group, std::int64_t offsetMs) -> QCoro::Task<bool> {
      Completer<bool> gate;
      // The stored gate is a copy that completes the same future as the local one. The test can
      // therefore finish the save after this function has returned and its local gate is gone.
      calls.push_back({group, offsetMs, gate});
      return gate.future().wait();
    };
  }
};

class SessionVideoSyncSelectionControllerTest : public ::testing::Test {
 protected:
  // A first configuration selects the reference, here A. B and C carry saved offsets of 100 and
  // 200.
  void configureThree() {
    controller.configure(std::nullopt, "A", 0, {clip("A"), clip("B", 1, 100), clip("C", 1, 200)});
  }
  // Selects B and leaves 450 ms unsaved on it.
  void editB() {
    // Leaving A needs no save because nothing is unsaved on it, so no gate is used and the first
    // recorded call in a test is the one for B.
    ASSERT_EQ(await(controller.selectGroup("B")), Result::selected);
    ASSERT_TRUE(controller.setSelectedOffsetMs(450));
  }

  testing::ScopedAppLogging logging;
  // Declared before the controller, which takes its save function from it and is destroyed first.
  GatedSaves saves;
  SessionVideoSyncSelectionController controller{saves.function()};
};

TEST_F(SessionVideoSyncSelectionControllerTest, RepresentativesPutTheReferenceGroupFirst) {
  controller.configure(std::nullopt, std::nullopt, 0, {});
  EXPECT_TRUE(controller.representativeClips().empty());
  EXPECT_FALSE(controller.referenceGroupId());
  EXPECT_FALSE(controller.selectedGroupId());
  EXPECT_EQ(controller.selectedOffsetMs(), 0);

  // The two chapters of A give one representative, and A comes first although B leads the list.
  // The empty configuration before left nothing selected, so the reference is picked here as on a
  // first configuration.
  controller.configure(std::nullopt, "A", 0, {clip("B", 1), clip("A", 1), clip("A", 2)});
  ASSERT_EQ(controller.representativeClips().size(), 2u);
  EXPECT_EQ(controller.representativeClips()[0].groupId, "A");
  EXPECT_EQ(controller.representativeClips()[1].groupId, "B");
  EXPECT_TRUE(controller.isReferenceSelected());

  // An unknown reference falls back to the first clip's group, selected on a first configuration.
  SessionVideoSyncSelectionController fresh(saves.function());
  fresh.configure(std::nullopt, "gone", 0, {clip("B"), clip("A")});
  EXPECT_EQ(fresh.referenceGroupId(), "B");
  EXPECT_EQ(fresh.selectedGroupId(), "B");
}

TEST_F(SessionVideoSyncSelectionControllerTest, AFailedSaveKeepsTheGroupAndAWorkingSaveSelectsOnce) {
  configureThree();
  editB();
  // The task is kept without waiting for it: it cannot finish until the gate opens, so awaiting it
  // here would never return.
  auto failing = controller.selectGroup("C");
  // An ASSERT, because calls[0] exists only once the save has been requested.
  ASSERT_TRUE(testing::runLoopUntil([&] { return saves.calls.size() == 1; }));
  EXPECT_EQ(saves.calls[0].group, "B");
  EXPECT_EQ(saves.calls[0].offsetMs, 450);
  EXPECT_TRUE(controller.hasPendingSave());
  saves.calls[0].gate.complete(false);
  EXPECT_EQ(await(std::move(failing)), Result::saveFailed);
  EXPECT_EQ(controller.selectedGroupId(), "B");
  EXPECT_EQ(controller.workingOffsetMs(), 450);
  EXPECT_TRUE(controller.hasUnsavedSecondaryOffset());

  // The same request again. B still holds 450 unsaved, so it starts a second write instead of
  // moving at once.
  auto working = controller.selectGroup("C");
  ASSERT_TRUE(testing::runLoopUntil([&] { return saves.calls.size() == 2; }));
  saves.calls[1].gate.complete(true);
  EXPECT_EQ(await(std::move(working)), Result::selected);
  EXPECT_EQ(saves.calls.size(), 2u);
  EXPECT_EQ(controller.selectedGroupId(), "C");
  EXPECT_EQ(controller.selectedOffsetMs(), 200);
  const auto selected = logging.recordsOf("session_video_sync_selection", "Video sync group selected.");
  // One record for the move from A to B in editB and one for B to C. The failed attempt adds none.
  ASSERT_EQ(selected.size(), 2u);
  EXPECT_EQ(selected.back().fields->find("fromGroup")->toText(), "B");
  EXPECT_EQ(logging.recordsOf("session_video_sync_selection", "Pending video sync group offset saved.").size(), 1u);
}

TEST_F(SessionVideoSyncSelectionControllerTest, AnEditDuringTheWriteIsSavedBeforeTheSelectionMoves) {
  configureThree();
  editB();
  auto moving = controller.selectGroup("C");
  ASSERT_TRUE(testing::runLoopUntil([&] { return saves.calls.size() == 1; }));
  // The first write carries 450. When it succeeds the working offset is already 480, so B is still
  // unsaved and a second write must run before the move to C; moving straight away would drop the
  // 30 ms change.
  controller.setSelectedOffsetMs(480);
  saves.calls[0].gate.complete(true);
  ASSERT_TRUE(testing::runLoopUntil([&] { return saves.calls.size() == 2; }));
  EXPECT_EQ(saves.calls[1].offsetMs, 480);
  saves.calls[1].gate.complete(true);
  EXPECT_EQ(await(std::move(moving)), Result::selected);
}

TEST_F(SessionVideoSyncSelectionControllerTest, TheNewerOfTwoRequestsWinsAndOneWriteServesBoth) {
  configureThree();
  editB();
  auto first = controller.selectGroup("C");
  // Arrives while the write for the first request is still open. It shares that write, and once
  // the gate opens only the newest target is selected, so C is never shown on the way to A.
  auto second = controller.selectGroup("A");
  ASSERT_TRUE(testing::runLoopUntil([&] { return saves.calls.size() == 1; }));
  saves.calls[0].gate.complete(true);
  EXPECT_EQ(await(std::move(first)), Result::superseded);
  EXPECT_EQ(await(std::move(second)), Result::selected);
  EXPECT_EQ(saves.calls.size(), 1u);
  EXPECT_TRUE(controller.isReferenceSelected());
}

TEST_F(SessionVideoSyncSelectionControllerTest, RequestsThatNeedNothingOrNameNoGroupAnswerAtOnce) {
  configureThree();
  EXPECT_EQ(await(controller.selectGroup("A")), Result::unchanged);
  // No group is called Z. The answer is the same as for an overtaken request, and no save starts;
  // one would leave this await stuck behind a closed gate.
  EXPECT_EQ(await(controller.selectGroup("Z")), Result::superseded);
  EXPECT_FALSE(controller.setSelectedOffsetMs(10));  // the reference is selected
}

TEST_F(SessionVideoSyncSelectionControllerTest, ReconfiguringKeepsAnUnsavedEditUnlessResetToTheReference) {
  configureThree();
  editB();
  // B's saved offset changes from 100 to 120 underneath the edit. The saved value follows the new
  // clips while the working 450 stays.
  controller.configure(std::nullopt, "A", 0, {clip("A"), clip("B", 1, 120), clip("C", 1, 200)});
  EXPECT_EQ(controller.savedOffsetMs(), 120);
  EXPECT_EQ(controller.workingOffsetMs(), 450);

  int notifications = 0;
  QObject::connect(&controller, &SessionVideoSyncSelectionController::changed, [&] { ++notifications; });
  controller.setReferenceOffsetMs(77);
  // Setting the reference offset changes the value without emitting changed, so listeners are not
  // told by this call.
  EXPECT_EQ(notifications, 0);
  EXPECT_EQ(controller.referenceOffsetMs(), 77);

  // B is still among the clips, so only the reset flag can move the selection away from it and
  // drop the 450.
  controller.configure(std::nullopt, "A", 0, {clip("A"), clip("B", 1, 120)}, {.resetToReference = true});
  EXPECT_TRUE(controller.isReferenceSelected());
  EXPECT_EQ(controller.workingOffsetMs(), 0);
  EXPECT_EQ(controller.savedOffsetMs(), 0);
}

TEST_F(SessionVideoSyncSelectionControllerTest, AThrowingSaveCountsAsAFailedWrite) {
  // The co_return is never reached but makes the lambda a coroutine. The exception then travels
  // inside the returned task, as from a real asynchronous write, instead of leaving the call
  // itself.
  SessionVideoSyncSelectionController throwing([](std::string, std::int64_t) -> QCoro::Task<bool> {
    throw std::runtime_error("disk full");
    co_return true;
  });
  throwing.configure(std::nullopt, "A", 0, {clip("A"), clip("B"), clip("C")});
  ASSERT_EQ(await(throwing.selectGroup("B")), Result::selected);
  throwing.setSelectedOffsetMs(5);
  EXPECT_EQ(await(throwing.selectGroup("C")), Result::saveFailed);
  EXPECT_EQ(logging.recordsOf("session_video_sync_selection", "Pending video sync group offset save failed.").size(),
            1u);
}

}  // namespace
}  // namespace quorvane::video_sync
