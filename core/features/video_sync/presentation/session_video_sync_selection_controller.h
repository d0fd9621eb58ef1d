#pragma once

// Which clip group of a session the sync workspace aligns, and the working and saved offset of a selected
// group other than the reference. Before the selection moves on, an unsaved offset of the group left is
// written through the save function the owner gives; requests overtaken by newer ones (or by a
// reconfiguration, or dispose) end as `superseded`. The owner reconfigures it whenever the clips, the
// reference group or the saved alignment change. Main loop only; log scope "session_video_sync_selection".

#include <QObject>
#include <QCoro/QCoroTask>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/features/session_video/domain/session_video_alignment.h"
#include "core/features/session_video/domain/session_video_segment.h"
#include "core/platform/async/completer.h"

namespace quorvane::video_sync {

enum class SessionVideoSyncSelectionResult { unchanged, selected, saveFailed, superseded };

const char* sessionVideoSyncSelectionResultName(SessionVideoSyncSelectionResult result);

// How `configure` chooses the selected group: the reference group, or the given one.
struct SessionVideoSyncSelectionChoice {
  bool resetToReference = false;
  std::optional<std::string> selectedGroupId;
};

class SessionVideoSyncSelectionController : public QObject {
  Q_OBJECT

 public:
  // Persists a secondary group's offset; true when stored.
  using SaveFunction = std::function<QCoro::Task<bool>(std::string groupId, std::int64_t syncOffsetMs)>;

  explicit SessionVideoSyncSelectionController(SaveFunction save, QObject* parent = nullptr);

  void configure(std::optional<session_video::SessionVideoAlignment> savedAlignment,
                 std::optional<std::string> referenceGroupId, std::int64_t referenceOffsetMs,
                 const std::vector<session_video::SessionVideoSegment>& clips, SessionVideoSyncSelectionChoice options = {});
  // Saves (or waits for) a pending secondary offset first, then selects.
  QCoro::Task<SessionVideoSyncSelectionResult> selectGroup(std::string groupId);
  bool setSelectedOffsetMs(std::int64_t offsetMs);
  bool discardSelectedOffset();
  void setPersistedSelectedOffset(std::int64_t offsetMs);
  // Notifies only while the reference is selected.
  void setReferenceOffsetMs(std::int64_t offsetMs);
  // False when no secondary offset is unsaved; otherwise the pending save's result.
  QCoro::Task<bool> saveSelectedSecondaryOffset();
  void dispose();

  // One clip per group, the reference group's first.
  const std::vector<session_video::SessionVideoSegment>& representativeClips() const { return representatives_; }
  const std::optional<std::string>& referenceGroupId() const { return referenceGroupId_; }
  const std::optional<std::string>& selectedGroupId() const { return selectedGroupId_; }
  std::int64_t referenceOffsetMs() const { return referenceOffsetMs_; }
  std::int64_t workingOffsetMs() const { return workingOffsetMs_; }
  std::int64_t savedOffsetMs() const { return savedOffsetMs_; }
  bool isReferenceSelected() const;
  const session_video::SessionVideoSegment* selectedSegment() const;
  std::int64_t selectedOffsetMs() const { return isReferenceSelected() ? referenceOffsetMs_ : workingOffsetMs_; }
  bool hasUnsavedSecondaryOffset() const;
  bool hasPendingSave() const { return pendingSave_.has_value(); }
  bool isDisposed() const { return disposed_; }

 signals:
  void changed();

 private:
  bool hasRepresentative(const std::string& groupId) const;
  const session_video::SessionVideoSegment* representativeOf(const std::string& groupId) const;
  // The group's offset under the saved alignment rebased on the reference offset, else its own.
  std::int64_t persistedOffsetFor(const session_video::SessionVideoSegment& clip) const;
  bool selectedOffsetIsSaved() const;
  SharedFuture<bool> pendingSaveStep();
  QCoro::Task<void> write(std::string groupId, std::int64_t offsetMs, Completer<bool> done);
  SessionVideoSyncSelectionResult publish(std::int64_t generation, const std::string& groupId);
  void notify();

  SaveFunction save_;
  std::vector<session_video::SessionVideoSegment> representatives_;
  std::optional<std::string> referenceGroupId_;
  std::optional<std::string> selectedGroupId_;
  std::int64_t referenceOffsetMs_ = 0;
  std::optional<session_video::SessionVideoAlignment> savedAlignment_;
  std::int64_t workingOffsetMs_ = 0;
  std::int64_t savedOffsetMs_ = 0;
  std::int64_t generation_ = 0;
  std::optional<SharedFuture<bool>> pendingSave_;
  bool disposed_ = false;
};

}  // namespace quorvane::video_sync
