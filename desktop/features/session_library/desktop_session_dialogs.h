#pragma once

#include <QDialog>
#include <cstdint>
#include <optional>
#include <string>

#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session/domain/track_layout_catalog.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace quorvane::desktop {

// The session's clips as the delete confirmation describes them.
struct DesktopSessionFootage {
  std::int64_t copiedClips = 0;  // copied into the library's own folder
  std::int64_t linkedClips = 0;  // linked in place from the member's folders
};

// The notes field exactly as typed; the repository normalises it when it is saved.
struct DesktopSessionNotesResult {
  std::string notes;
};

// The confirmation before a session is deleted. Accepted only by Delete; Escape and closing count as cancel.
// Texts are plain text: track and layout names come from recordings and imports.
class DesktopSessionDeleteDialog final : public QDialog {
  Q_OBJECT

 public:
  DesktopSessionDeleteDialog(DesktopSessionFootage footage, const SessionRecordingSummary& session,
                             const TrackLayoutCatalog* catalog, QWidget* parent = nullptr);

  // "<track>[ · <layout>] · <medium date> · <n> laps" as the current language writes it.
  QString summaryText() const;
  QLabel* footageLine(bool copied) const { return copied ? copiedLine_ : linkedLine_; }
  QPushButton* deleteButton() const { return delete_; }
  QPushButton* cancelButton() const { return cancel_; }

 private:
  QLabel* summary_ = nullptr;
  QLabel* copiedLine_ = nullptr;
  QLabel* linkedLine_ = nullptr;
  QPushButton* delete_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

// Adds or edits a session's note: a multi-line field of at most 500 characters with a counter.
class DesktopSessionNotesDialog final : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kMaximumCharacters = 500;

  DesktopSessionNotesDialog(const std::optional<std::string>& currentNotes, QWidget* parent = nullptr);

  QPlainTextEdit* field() const { return field_; }
  QLabel* counter() const { return counter_; }
  QPushButton* saveButton() const { return save_; }
  DesktopSessionNotesResult result() const;

 private:
  void enforceLimit();

  QPlainTextEdit* field_ = nullptr;
  QLabel* counter_ = nullptr;
  QPushButton* save_ = nullptr;
  bool enforcing_ = false;
};

// Shows the delete confirmation modally; true only when the member pressed Delete. Logs the answer in
// "desktop.session_delete".
bool confirmDesktopSessionDelete(QWidget* context, DesktopSessionFootage footage,
                                 const SessionRecordingSummary& session, const TrackLayoutCatalog* catalog = nullptr);
// Logs the answer of a closed delete confirmation.
void logDesktopSessionDeleteAnswer(bool confirmed, DesktopSessionFootage footage,
                                   const SessionRecordingSummary& session);
// Shows the notes dialog modally; none when cancelled or dismissed.
std::optional<DesktopSessionNotesResult> showDesktopSessionNotesDialog(QWidget* context,
                                                                       const std::optional<std::string>& currentNotes);

}  // namespace quorvane::desktop
