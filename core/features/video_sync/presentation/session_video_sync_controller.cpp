/*
 * Holds the working and the saved reference offset in one state value that is replaced whole, with
 * changed emitted each time. A save is two calls around a write done elsewhere: begin fixes the
 * target and the previous offset, and complete makes the target the saved offset if the write
 * succeeded. The working offset can still be edited in between.
 */
#include "core/features/video_sync/presentation/session_video_sync_controller.h"

#include <stdexcept>

namespace quorvane::video_sync {

namespace {
constexpr const char* kNoSaveActive = "No reference-offset save is active.";
}

SessionVideoSyncController::SessionVideoSyncController(std::chrono::microseconds initialReferenceOffset,
                                                       QObject* parent)
    : QObject(parent), state_{initialReferenceOffset, initialReferenceOffset, false} {}

void SessionVideoSyncController::replace(SessionVideoSyncState state) {
  state_ = state;
  emit changed();
}

bool SessionVideoSyncController::setReferenceOffset(std::chrono::microseconds offset) {
  if (offset == state_.referenceOffset) return false;
  auto next = state_;
  next.referenceOffset = offset;
  replace(next);
  return true;
}

bool SessionVideoSyncController::discardReferenceOffset() { return setReferenceOffset(state_.savedReferenceOffset); }

void SessionVideoSyncController::setPersistedReferenceOffset(std::chrono::microseconds offset) {
  // With the target gone, a late completeReferenceOffsetSave for the interrupted save returns
  // false and changes nothing.
  saveTarget_.reset();
  previousOffset_.reset();
  replace({offset, offset, false});
}

void SessionVideoSyncController::refreshPersistedReferenceOffset(std::chrono::microseconds offset) {
  auto next = state_;
  // Whether an edit is unsaved is judged against the old saved value. With working 5 and saved 3,
  // a refresh to 4 gives working 5 and saved 4.
  if (!state_.hasUnsavedReferenceOffset()) next.referenceOffset = offset;
  next.savedReferenceOffset = offset;
  replace(next);
}

bool SessionVideoSyncController::beginReferenceOffsetSave() {
  if (state_.isSavingReferenceOffset || !state_.hasUnsavedReferenceOffset()) return false;
  saveTarget_ = state_.referenceOffset;
  previousOffset_ = state_.savedReferenceOffset;
  auto next = state_;
  next.isSavingReferenceOffset = true;
  replace(next);
  return true;
}

std::chrono::microseconds SessionVideoSyncController::referenceSaveTarget() const {
  if (!saveTarget_) throw std::logic_error(kNoSaveActive);
  return *saveTarget_;
}

std::chrono::microseconds SessionVideoSyncController::referenceSavePreviousOffset() const {
  if (!previousOffset_) throw std::logic_error(kNoSaveActive);
  return *previousOffset_;
}

bool SessionVideoSyncController::completeReferenceOffsetSave(bool succeeded) {
  if (!state_.isSavingReferenceOffset || !saveTarget_) return false;
  const auto target = *saveTarget_;
  saveTarget_.reset();
  previousOffset_.reset();
  auto next = state_;
  // The target counts here, not the working offset: a save begun at 5 and edited to 7 meanwhile
  // ends with 5 saved and 7 unsaved.
  if (succeeded) next.savedReferenceOffset = target;
  next.isSavingReferenceOffset = false;
  replace(next);
  return true;
}

}  // namespace quorvane::video_sync
