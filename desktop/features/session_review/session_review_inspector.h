#pragma once

// The review inspector of the session page: the session's figures and lap trend, its notes, the selected
// lap, its footage, the analyse command and the devices it was recorded with. A stateless view: it rebuilds
// from its review model on every change.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "desktop/features/session_page/session_video_workspace.h"
#include "desktop/features/session_review/session_review_model.h"
#include "l10n/app_localizations.h"

class QVBoxLayout;

namespace quorvane::desktop {

struct SessionReviewInspectorInputs {
  bool possibleDuplicate = false;
  SessionReviewModel* model = nullptr;
  std::function<void(const SessionLapSummary&)> openLap;  // absent: no analyse command
  // Saves the notes (none clears them); absent: the notes cannot be edited here.
  std::function<QCoro::Task<void>(std::optional<std::string>)> saveNotes;
  // Shows a transient message; absent: failures are only recorded.
  std::function<void(const QString&)> showMessage;
  // The session's footage as its video section published it (none before it did) and the section's handle
  // (its sync status); the Video block reads them and redraws when they change.
  DesktopSessionVideoViewModel* videoModel = nullptr;
  DesktopSessionVideoSectionController* sectionController = nullptr;
  // Switch the page to Manage / to Sync; absent: no such button.
  std::function<void()> manageFootage;
  std::function<void()> alignClip;
};

// The title block's subtitle: the car, the weather, the layout, where an import came from and a possible
// duplicate, joined by " · ". An imported session without a car of its own names its origin once.
QString sessionReviewSubtitle(const l10n::AppLocalizations& texts, const SessionRecordingSummary& session,
                              bool possibleDuplicate);

class SessionReviewInspector : public QWidget {
  Q_OBJECT

 public:
  explicit SessionReviewInspector(SessionReviewInspectorInputs inputs, QWidget* parent = nullptr);

  // The session shown; the pane keeps no copy of its notes.
  void setSession(SessionRecordingSummary session);
  // Runs the notes dialog and the save (for the edit button; the dialog is modal).
  void editNotes();
  // Saves notes as the dialog's result would, for callers that already have the text.
  void saveNotesText(std::optional<std::string> notes);

  static bool hasDevices(const SessionRecordingSummary& session);

 private:
  void rebuild();
  void addVideoBlock(const session::SessionReviewLapRow* row);

  SessionReviewInspectorInputs inputs_;
  QPointer<SessionReviewModel> model_;
  QPointer<DesktopSessionVideoViewModel> videoModel_;
  QPointer<DesktopSessionVideoSectionController> sectionController_;
  SessionRecordingSummary session_;
  QVBoxLayout* column_ = nullptr;
};

}  // namespace quorvane::desktop
