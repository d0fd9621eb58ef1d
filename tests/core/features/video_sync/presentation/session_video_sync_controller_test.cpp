/*
 * Exercises the state machine behind editing and saving a reference offset. The controller holds a
 * working offset and a saved one; they differ while an edit is unsaved, and a save runs between a
 * begin and a complete call that the caller makes in that order. The tests follow the two values
 * through edits, successful and failed saves, and values arriving from storage, and count change
 * signals where these matter.
 */
#include "core/features/video_sync/presentation/session_video_sync_controller.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quorvane::video_sync {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// Counts changed signals from the moment it is built. The connection keeps this object's address,
// so it must stay in place while the controller can still emit.
struct Counted {
  explicit Counted(SessionVideoSyncController& controller) {
    QObject::connect(&controller, &SessionVideoSyncController::changed, [this] { ++notifications; });
  }
  int notifications = 0;
};

TEST(SessionVideoSyncControllerTest, ANewControllerHasNothingToSave) {
  SessionVideoSyncController controller(milliseconds(250));
  EXPECT_EQ(controller.state().referenceOffset, milliseconds(250));
  EXPECT_EQ(controller.state().savedReferenceOffset, milliseconds(250));
  EXPECT_FALSE(controller.hasUnsavedReferenceOffset());
  // With equal offsets there is nothing to begin, and without a begun save there is nothing to
  // complete. Both calls answer false and do not throw.
  EXPECT_FALSE(controller.beginReferenceOffsetSave());
  EXPECT_FALSE(controller.completeReferenceOffsetSave(true));
}

TEST(SessionVideoSyncControllerTest, SettingTheSameOffsetIsNoChangeAndAnotherNotifiesOnce) {
  SessionVideoSyncController controller(milliseconds(0));
  Counted counted(controller);
  EXPECT_FALSE(controller.setReferenceOffset(milliseconds(0)));
  EXPECT_EQ(counted.notifications, 0);
  EXPECT_TRUE(controller.setReferenceOffset(milliseconds(40)));
  EXPECT_EQ(counted.notifications, 1);
  // A few microseconds make a different offset.
  EXPECT_TRUE(controller.setReferenceOffset(milliseconds(40) + microseconds(3)));
  // The working offset is now 40.003 ms against a saved 0. Comparing in whole milliseconds would
  // have taken the last edit for no change.
  EXPECT_TRUE(controller.hasUnsavedReferenceOffset());
}

// The target is fixed when the save begins. Here 1000 is being written while the user moves on to
// 1100, so success may mark only 1000 as saved; marking 1100 would lose the newer edit without a
// write.
TEST(SessionVideoSyncControllerTest, AnEditDuringASaveStaysUnsavedAfterTheSaveSucceeds) {
  SessionVideoSyncController controller(milliseconds(0));
  controller.setReferenceOffset(milliseconds(1000));
  ASSERT_TRUE(controller.beginReferenceOffsetSave());
  EXPECT_EQ(controller.referenceSaveTarget(), milliseconds(1000));
  EXPECT_EQ(controller.referenceSavePreviousOffset(), milliseconds(0));
  EXPECT_FALSE(controller.beginReferenceOffsetSave());
  controller.setReferenceOffset(milliseconds(1100));
  EXPECT_EQ(controller.referenceSaveTarget(), milliseconds(1000));

  EXPECT_TRUE(controller.completeReferenceOffsetSave(true));
  EXPECT_EQ(controller.state().savedReferenceOffset, milliseconds(1000));
  EXPECT_EQ(controller.state().referenceOffset, milliseconds(1100));
  EXPECT_FALSE(controller.state().isSavingReferenceOffset);
  EXPECT_TRUE(controller.hasUnsavedReferenceOffset());
  EXPECT_FALSE(controller.completeReferenceOffsetSave(true));
  try {
    controller.referenceSaveTarget();
    FAIL() << "no save is active";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "No reference-offset save is active.");
  }
  EXPECT_THROW(controller.referenceSavePreviousOffset(), std::logic_error);
}

TEST(SessionVideoSyncControllerTest, AFailedSaveKeepsTheEditForAnotherAttempt) {
  SessionVideoSyncController controller(milliseconds(200));
  controller.setReferenceOffset(milliseconds(300));
  ASSERT_TRUE(controller.beginReferenceOffsetSave());
  // True says that a running save was ended, not that the write worked. The saved offset stays at
  // 200 and the edit at 300, so a new save can begin at once.
  EXPECT_TRUE(controller.completeReferenceOffsetSave(false));
  EXPECT_EQ(controller.state().savedReferenceOffset, milliseconds(200));
  EXPECT_EQ(controller.state().referenceOffset, milliseconds(300));
  EXPECT_TRUE(controller.beginReferenceOffsetSave());
}

TEST(SessionVideoSyncControllerTest, PersistedValuesRefreshOrReplaceTheState) {
  SessionVideoSyncController controller(milliseconds(0));
  Counted counted(controller);
  controller.refreshPersistedReferenceOffset(milliseconds(500));
  EXPECT_EQ(controller.state().referenceOffset, milliseconds(500));
  EXPECT_EQ(controller.state().savedReferenceOffset, milliseconds(500));

  controller.setReferenceOffset(milliseconds(520));
  controller.refreshPersistedReferenceOffset(milliseconds(600));
  // The refresh at 500 moved both values because nothing was unsaved. With 520 pending, a refresh
  // at 600 moves only the saved value and keeps the edit.
  EXPECT_EQ(controller.state().referenceOffset, milliseconds(520));
  EXPECT_EQ(controller.state().savedReferenceOffset, milliseconds(600));

  // A persisted value ends a running save without completing it.
  ASSERT_TRUE(controller.beginReferenceOffsetSave());
  controller.setPersistedReferenceOffset(milliseconds(700));
  EXPECT_FALSE(controller.state().isSavingReferenceOffset);
  EXPECT_FALSE(controller.hasUnsavedReferenceOffset());
  EXPECT_FALSE(controller.completeReferenceOffsetSave(true));
  // Five calls changed the state: two refreshes, one edit, the begin and the replacement by 700.
  // The refused completion adds no signal.
  EXPECT_EQ(counted.notifications, 5);
  EXPECT_FALSE(controller.discardReferenceOffset());
}

}  // namespace
}  // namespace quorvane::video_sync
