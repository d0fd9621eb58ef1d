#pragma once

// The manage tab's panel: one row per clip group (name, whether its sound is heard, sync state, storage,
// role in the layout, and the clip actions) and, with the session's audio, one row per recorded audio track,
// with the audio suggestions and notices above them. A table with fixed columns where there is room and the
// text is not enlarged beyond 1.3, else a list whose less used actions sit in a sheet. Stateless: the
// workspace builds a new panel whenever its view model or the audio controller changes.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/features/session_video/session_video_sync_status.h"
#include "desktop/features/session_video/session_video_manage_model.h"

class QVBoxLayout;

namespace quorvane::desktop {

struct SessionVideoManagePanelInputs {
  using Segment = session_video::SessionVideoSegment;

  std::vector<Segment> segments;
  std::vector<std::string> clipOrder;
  std::optional<std::string> selectedGroupId;
  std::vector<std::int64_t> cameraSlots;
  std::function<SessionVideoClipAssignment(const Segment&)> assignmentFor;
  std::function<void(const Segment&)> onSelect;
  std::function<void(const Segment&, SessionVideoClipAssignment)> onAssign;
  std::function<void(const Segment&)> onDelete;
  std::function<void(const Segment&)> onRotate;
  std::function<void(const Segment&)> onMirror;
  std::function<void(const Segment&)> onCopyIntoLibrary;
  std::optional<SessionVideoManageAudio> audio;
  std::function<session_video::SessionVideoClipSyncStatus(const Segment&)> syncStatusFor;
  // The status a clip row shows, as every other view shows it (sessionVideoSyncStatusOf); none: its saved
  // sync state alone.
  std::function<SessionVideoSyncStatus(const Segment&)> shownSyncStatusFor;
  std::function<SessionVideoClipOrigin(const Segment&)> originFor;
  bool controlsEnabled = true;
};

// A 16 px status glyph and a one-line label in the status colour.
QWidget* sessionVideoClipSyncStatusView(session_video::SessionVideoClipSyncStatus status,
                                        const l10n::AppLocalizations& texts);
QWidget* sessionVideoSyncStatusView(SessionVideoSyncStatus status, const l10n::AppLocalizations& texts);

class SessionVideoManagePanel final : public QWidget {
  Q_OBJECT

 public:
  explicit SessionVideoManagePanel(SessionVideoManagePanelInputs inputs, QWidget* parent = nullptr);

  SessionVideoManageLayout form() const { return form_; }
  const SessionVideoManagePanelInputs& inputs() const { return inputs_; }
  bool hasClipSound() const { return inputs_.audio && inputs_.audio->onOpenClipSound; }
  int actionCount() const { return sessionVideoManageActionCount(hasClipSound()); }
  // Opens the more-actions sheet of a clip over the window.
  void openMoreActions(const session_video::SessionVideoSegment& clip);
  // The form follows the width the panel gets, so its rows never hold the surroundings wide.
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  QWidget* buildAudioNotices();
  QWidget* buildHeader();
  QWidget* buildClipRow(const session_video::SessionVideoSegment& clip);
  QWidget* buildTableClipRow(const session_video::SessionVideoSegment& clip);
  QWidget* buildListClipRow(const session_video::SessionVideoSegment& clip);
  QWidget* buildAudioRow(const session_audio::SessionAudioTrack& track);

  SessionVideoManagePanelInputs inputs_;
  std::vector<session_video::SessionVideoSegment> clips_;
  SessionVideoManageLayout form_ = SessionVideoManageLayout::table;
  bool built_ = false;
  QVBoxLayout* layout_;
};

}  // namespace quorvane::desktop
