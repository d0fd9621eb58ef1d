/*
 * Keeps one representative clip per group, the selected group, and the working and saved offset of
 * a selected group that is not the reference. Leaving a group with an unsaved offset first writes
 * that offset, and the selection moves only once the write has succeeded. Callers that need a save
 * while one is running share its future, so two writes do not overlap. A generation number, raised
 * by each accepted selection request, by a changed selection in configure and by dispose, tells a
 * waiting request that it is out of date.
 */
#include "core/features/video_sync/presentation/session_video_sync_selection_controller.h"

#include <QPointer>
#include <algorithm>
#include <set>

#include "core/platform/async/settled.h"
#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::video_sync {

using session_video::SessionVideoAlignment;
using session_video::SessionVideoSegment;

namespace {
const AppLogger& selectionLog() { return AppLog::of("session_video_sync_selection"); }
}  // namespace

const char* sessionVideoSyncSelectionResultName(SessionVideoSyncSelectionResult result) {
  switch (result) {
    case SessionVideoSyncSelectionResult::unchanged: return "unchanged";
    case SessionVideoSyncSelectionResult::selected: return "selected";
    case SessionVideoSyncSelectionResult::saveFailed: return "saveFailed";
    case SessionVideoSyncSelectionResult::superseded: return "superseded";
  }
  return "superseded";
}

SessionVideoSyncSelectionController::SessionVideoSyncSelectionController(SaveFunction save, QObject* parent)
    : QObject(parent), save_(std::move(save)) {}

void SessionVideoSyncSelectionController::notify() {
  if (!disposed_) emit changed();
}

bool SessionVideoSyncSelectionController::isReferenceSelected() const {
  return selectedGroupId_ && referenceGroupId_ && *selectedGroupId_ == *referenceGroupId_;
}

// The pointer leads into representatives_, so it must not be kept across a configure call or a
// co_await.
const SessionVideoSegment* SessionVideoSyncSelectionController::representativeOf(const std::string& groupId) const {
  const auto it = std::find_if(representatives_.begin(), representatives_.end(),
                               [&](const SessionVideoSegment& clip) { return clip.groupId == groupId; });
  return it == representatives_.end() ? nullptr : &*it;
}

bool SessionVideoSyncSelectionController::hasRepresentative(const std::string& groupId) const {
  return representativeOf(groupId) != nullptr;
}

const SessionVideoSegment* SessionVideoSyncSelectionController::selectedSegment() const {
  return selectedGroupId_ ? representativeOf(*selectedGroupId_) : nullptr;
}

// The reference group has no secondary offset, so it never counts as unsaved, whatever the two
// numbers hold.
bool SessionVideoSyncSelectionController::hasUnsavedSecondaryOffset() const {
  return !isReferenceSelected() && workingOffsetMs_ != savedOffsetMs_;
}

bool SessionVideoSyncSelectionController::selectedOffsetIsSaved() const {
  return isReferenceSelected() || workingOffsetMs_ == savedOffsetMs_;
}

// A saved alignment takes precedence over the clip's own offset and is evaluated with the current
// reference offset. Without either, the offset is 0.
std::int64_t SessionVideoSyncSelectionController::persistedOffsetFor(const SessionVideoSegment& clip) const {
  if (savedAlignment_) return savedAlignment_->withReferenceOffset(referenceOffsetMs_).clipOffsetMs(clip);
  return clip.syncOffsetMs.value_or(0);
}

void SessionVideoSyncSelectionController::configure(std::optional<SessionVideoAlignment> savedAlignment,
                                                    std::optional<std::string> referenceGroupId,
                                                    std::int64_t referenceOffsetMs,
                                                    const std::vector<SessionVideoSegment>& clips,
                                                    SessionVideoSyncSelectionChoice options) {
  if (disposed_) return;
  const auto previous = selectedGroupId_;
  // Read before any field is replaced, because the answer depends on the old reference group and
  // the old offsets.
  const bool hadUnsaved = hasUnsavedSecondaryOffset();
  referenceOffsetMs_ = referenceOffsetMs;
  savedAlignment_ = std::move(savedAlignment);

  std::vector<SessionVideoSegment> kept;
  std::set<std::string> seen;
  for (const auto& clip : clips) {
    // The first clip of a group becomes its representative; later clips of that group are dropped.
    if (seen.insert(clip.groupId).second) kept.push_back(clip);
  }
  if (referenceGroupId) {
    const auto it = std::find_if(kept.begin(), kept.end(),
                                 [&](const SessionVideoSegment& clip) { return clip.groupId == *referenceGroupId; });
    // Moves the reference clip to the front and keeps the order of the others: A, B, C with
    // reference C becomes C, A, B.
    if (it != kept.end()) std::rotate(kept.begin(), it, it + 1);
  }
  representatives_ = std::move(kept);
  if (representatives_.empty()) {
    referenceGroupId_.reset();
  } else if (!referenceGroupId || !hasRepresentative(*referenceGroupId)) {
    // A reference group without a clip is replaced by the first representative, so
    // referenceGroupId_ names a listed group whenever there is one.
    referenceGroupId_ = representatives_.front().groupId;
  } else {
    referenceGroupId_ = std::move(referenceGroupId);
  }

  std::optional<std::string> chosen;
  if (options.resetToReference) {
    chosen = referenceGroupId_;
  } else if (options.selectedGroupId) {
    chosen = options.selectedGroupId;
  } else if (previous) {
    chosen = previous;
  } else {
    chosen = referenceGroupId_;
  }
  // A requested or previous group that is no longer listed falls back to the reference, which is
  // none when the list is empty.
  if (chosen && !hasRepresentative(*chosen)) chosen = referenceGroupId_;
  const bool selectionChanged = chosen != previous;
  // Makes a selectGroup call that is still waiting for a save end as superseded instead of
  // overriding this selection.
  if (selectionChanged) ++generation_;
  selectedGroupId_ = chosen;

  const auto* selected = selectedSegment();
  if (!selected || isReferenceSelected()) {
    workingOffsetMs_ = 0;
    savedOffsetMs_ = 0;
  } else {
    savedOffsetMs_ = persistedOffsetFor(*selected);
    // An unsaved edit survives when the same group stays selected. With working 300 and saved 100,
    // a newly persisted 150 gives saved 150 and working 300.
    if (selectionChanged || !hadUnsaved) workingOffsetMs_ = savedOffsetMs_;
  }
  notify();
}

bool SessionVideoSyncSelectionController::setSelectedOffsetMs(std::int64_t offsetMs) {
  if (disposed_ || isReferenceSelected() || !selectedSegment() || offsetMs == workingOffsetMs_) return false;
  workingOffsetMs_ = offsetMs;
  notify();
  return true;
}

bool SessionVideoSyncSelectionController::discardSelectedOffset() { return setSelectedOffsetMs(savedOffsetMs_); }

void SessionVideoSyncSelectionController::setPersistedSelectedOffset(std::int64_t offsetMs) {
  if (disposed_ || !selectedSegment() || isReferenceSelected()) return;
  workingOffsetMs_ = offsetMs;
  savedOffsetMs_ = offsetMs;
  notify();
}

void SessionVideoSyncSelectionController::setReferenceOffsetMs(std::int64_t offsetMs) {
  if (offsetMs == referenceOffsetMs_) return;
  referenceOffsetMs_ = offsetMs;
  // While another group is selected, the new value is only stored, and persistedOffsetFor uses it
  // the next time it runs.
  if (isReferenceSelected()) notify();
}

QCoro::Task<bool> SessionVideoSyncSelectionController::saveSelectedSecondaryOffset() {
  if (disposed_ || !hasUnsavedSecondaryOffset() || !selectedSegment()) co_return false;
  auto pending = pendingSaveStep();
  co_return co_await pending.wait();
}

// Returns the running write if there is one, else starts one for the selected group. The result
// covers the offset that write began with, not an edit made since.
SharedFuture<bool> SessionVideoSyncSelectionController::pendingSaveStep() {
  if (pendingSave_) return *pendingSave_;
  if (selectedGroupId_ && selectedSegment() && hasUnsavedSecondaryOffset()) {
    Completer<bool> done;
    // Set before write is called, because write can finish within the call and must find this
    // future in order to clear it.
    pendingSave_ = done.future();
    auto future = *pendingSave_;
    write(*selectedGroupId_, workingOffsetMs_, done);
    // The write may have finished already (a save function that never waits).
    if (pendingSave_ && *pendingSave_ == future) notify();
    return future;
  }
  Completer<bool> nothingToSave;
  // Having nothing to save counts as success, so a waiting selectGroup can go on.
  nothingToSave.complete(true);
  return nothingToSave.future();
}

// Takes the group and offset by value, since the selection and the working offset may change while
// the save runs. A failed save is logged and completes the future with false.
QCoro::Task<void> SessionVideoSyncSelectionController::write(std::string groupId, std::int64_t offsetMs,
                                                             Completer<bool> done) {
  // The controller may be destroyed during the await, so self is tested before any member is used
  // afterwards.
  QPointer<SessionVideoSyncSelectionController> self(this);
  auto saving = settleAction([&] { return save_(groupId, offsetMs); });
  auto outcome = co_await std::move(saving);
  bool stored = false;
  if (outcome.failed()) {
    selectionLog().warning("Pending video sync group offset save failed.",
                           {{"group", groupId}, {"type", db::errorTypeName(outcome.error)}});
  } else {
    stored = *outcome.value;
    // The saved offset belongs to the selected group, so it is updated only if that group is still
    // selected. The future reports success either way.
    if (stored && self && !disposed_ && selectedGroupId_ == groupId) {
      savedOffsetMs_ = offsetMs;
      selectionLog().info("Pending video sync group offset saved.", {{"group", groupId}, {"offsetMs", offsetMs}});
    }
  }
  if (self) {
    // Cleared before the future completes, so that a resumed waiter does not find the finished
    // write still pending.
    if (pendingSave_ && *pendingSave_ == done.future()) pendingSave_.reset();
    notify();
  }
  done.complete(stored);
}

QCoro::Task<SessionVideoSyncSelectionResult> SessionVideoSyncSelectionController::selectGroup(std::string groupId) {
  using Result = SessionVideoSyncSelectionResult;
  if (disposed_) co_return Result::superseded;
  // Choosing the current group while a save is pending does not return here: it raises the
  // generation, which supersedes an earlier request for another group, and then waits for the
  // save.
  if (selectedGroupId_ == groupId && !pendingSave_) co_return Result::unchanged;
  if (!hasRepresentative(groupId)) co_return Result::superseded;
  const std::int64_t generation = ++generation_;
  QPointer<SessionVideoSyncSelectionController> self(this);
  const auto needsSave = [&] {
    return pendingSave_.has_value() || (selectedGroupId_ != groupId && hasUnsavedSecondaryOffset());
  };
  // Repeats because the offset can be edited during a write. If 200 is being written and the user
  // sets 250, the first pass ends with 200 saved and the second writes 250. A failed write leaves
  // the selection where it was.
  while (needsSave()) {
    auto pending = pendingSaveStep();
    const bool stored = co_await pending.wait();
    if (!self || disposed_ || generation_ != generation) co_return Result::superseded;
    if (!stored) co_return Result::saveFailed;
    if (!pendingSave_ && selectedOffsetIsSaved()) break;
  }
  // Checked again because configure may have removed the group during the wait.
  if (disposed_ || generation_ != generation || !hasRepresentative(groupId)) co_return Result::superseded;
  if (selectedGroupId_ == groupId) co_return Result::unchanged;
  co_return publish(generation, groupId);
}

SessionVideoSyncSelectionResult SessionVideoSyncSelectionController::publish(std::int64_t generation,
                                                                            const std::string& groupId) {
  if (disposed_ || generation_ != generation) return SessionVideoSyncSelectionResult::superseded;
  const auto from = selectedGroupId_;
  selectedGroupId_ = groupId;
  const bool isReference = isReferenceSelected();
  if (!isReference) {
    if (const auto* clip = selectedSegment()) {
      // Both offsets start from the persisted value, so the newly selected group begins without an
      // unsaved edit.
      savedOffsetMs_ = persistedOffsetFor(*clip);
      workingOffsetMs_ = savedOffsetMs_;
    }
  }
  selectionLog().info("Video sync group selected.", {{"fromGroup", from ? LogValue(*from) : LogValue(nullptr)},
                                                     {"toGroup", groupId},
                                                     {"isReference", isReference}});
  notify();
  return SessionVideoSyncSelectionResult::selected;
}

void SessionVideoSyncSelectionController::dispose() {
  if (disposed_) return;
  disposed_ = true;
  // Lets a waiting selectGroup end as superseded. A write already running still completes its
  // future, but notify stays silent.
  ++generation_;
}

}  // namespace quorvane::video_sync
