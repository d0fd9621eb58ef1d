#pragma once

// The session's reference offset while the user edits it: the working value, the value last persisted and
// a two-step save (begin, then complete with the write's outcome) that keeps an edit made while the write
// runs. It stores nothing itself; the session video view model writes and reports back. Main loop only.

#include <QObject>
#include <chrono>
#include <optional>

namespace quorvane::video_sync {

struct SessionVideoSyncState {
  std::chrono::microseconds referenceOffset{0};
  std::chrono::microseconds savedReferenceOffset{0};
  bool isSavingReferenceOffset = false;

  // Whole microseconds are compared, so offsets less than a millisecond apart differ.
  bool hasUnsavedReferenceOffset() const { return referenceOffset != savedReferenceOffset; }
};

class SessionVideoSyncController : public QObject {
  Q_OBJECT

 public:
  explicit SessionVideoSyncController(std::chrono::microseconds initialReferenceOffset, QObject* parent = nullptr);

  const SessionVideoSyncState& state() const { return state_; }

  // False (and no notification) when the offset is the working one already.
  bool setReferenceOffset(std::chrono::microseconds offset);
  // Back to the saved offset; false when nothing was unsaved.
  bool discardReferenceOffset();
  bool hasUnsavedReferenceOffset() const { return state_.hasUnsavedReferenceOffset(); }
  // A persisted value replaces everything, ending a save without completing it.
  void setPersistedReferenceOffset(std::chrono::microseconds offset);
  // A value persisted elsewhere becomes the saved one; an unsaved edit survives it.
  void refreshPersistedReferenceOffset(std::chrono::microseconds offset);

  // False while a save runs or when nothing is unsaved; otherwise remembers what is being saved.
  bool beginReferenceOffsetSave();
  // The offset being saved / the saved offset when the save began. Outside a save: std::logic_error
  // "No reference-offset save is active.".
  std::chrono::microseconds referenceSaveTarget() const;
  std::chrono::microseconds referenceSavePreviousOffset() const;
  // Ends the save; the working offset is never touched. False when no save is active.
  bool completeReferenceOffsetSave(bool succeeded);

 signals:
  // Every replacement of the state, also one with the same values.
  void changed();

 private:
  void replace(SessionVideoSyncState state);

  SessionVideoSyncState state_;
  std::optional<std::chrono::microseconds> saveTarget_;
  std::optional<std::chrono::microseconds> previousOffset_;
};

}  // namespace quorvane::video_sync
