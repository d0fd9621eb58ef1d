#pragma once

// The footage match picker: after a scan ranked the camera files and audio recordings that may belong to one
// session, the member confirms what to import. Video and audio candidates stand side by side or one above
// the other; likely ones are preselected, those that do not overlap the session by their clock are folded
// away, and the choice never holds two candidates sharing a camera file. The dialog only chooses.

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_video/domain/audio_import_match.h"
#include "core/features/session_video/domain/video_import_match.h"
#include "core/features/session_video/domain/video_import_progress.h"
#include "desktop/features/import/desktop_import_controls.h"
#include "desktop/features/import/desktop_import_texts.h"

class QVBoxLayout;
class QPushButton;

namespace quorvane::desktop {

struct DesktopVideoImportChoice {
  std::vector<session_video::VideoImportMatch> matches;
  session_video::DesktopVideoImportMode mode = session_video::DesktopVideoImportMode::copyToQuorvane;
  std::vector<session_video::AudioImportMatch> audioMatches;
};

struct DesktopMatchPickerInputs {
  std::vector<session_video::VideoImportMatch> matches;  // ranked, best first
  DesktopPosterFrameLoader loadPosterFrame;
  SessionRecordingSummary session;
  std::vector<session_video::AudioImportMatch> audioMatches;
  // Preselected by identity with entries of the lists above; none: by confidence or coverage.
  std::optional<std::vector<int>> initialMatches;
  std::optional<std::vector<int>> initialAudioMatches;
  bool offerLocation = false;
  std::optional<QString> confirmLabel;
  // Named above the candidates: the scan left them out.
  std::vector<session_video::CutShortMediaFile> cutShortClips;
};

class DesktopMatchPickerDialog final : public QDialog {
  Q_OBJECT

 public:
  DesktopMatchPickerDialog(DesktopMatchPickerInputs inputs, QWidget* parent = nullptr);

  std::optional<DesktopVideoImportChoice> choice() const { return choice_; }
  DesktopPickerLayout layoutKind() const { return geometry_.layout; }
  const std::set<int>& chosen() const { return chosen_; }
  const std::set<int>& chosenAudio() const { return chosenAudio_; }

 private:
  void rebuild();
  QWidget* videoPane();
  QWidget* pane(const QString& key, const QString& title, int count, const QString& summary, bool anyChosen,
                QWidget* body);
  QWidget* videoTile(int index);
  QWidget* footer();
  void confirm();
  int videoRows() const;
  int audioRows() const;

  DesktopMatchPickerInputs in_;
  std::set<int> chosen_;
  std::set<int> chosenAudio_;
  std::vector<int> unlikely_;
  bool showUnlikely_ = false;
  std::vector<int> unlikelyAudio_;
  bool showUnlikelyAudio_ = false;
  session_video::DesktopVideoImportMode mode_ = session_video::DesktopVideoImportMode::useInPlace;
  DesktopPickerGeometry geometry_;
  QWidget* content_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  std::optional<DesktopVideoImportChoice> choice_;
};

// Shows the picker modally; none when cancelled or dismissed.
QCoro::Task<std::optional<DesktopVideoImportChoice>> showDesktopMatchPickerDialog(QPointer<QWidget> context,
                                                                                   DesktopMatchPickerInputs inputs);

}  // namespace quorvane::desktop
