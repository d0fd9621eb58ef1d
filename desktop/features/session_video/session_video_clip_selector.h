#pragma once

// The strip of cards from which the sync tab picks what to align: one card per camera clip group, then one
// per session audio track, each with its name, a detail line and its sync status. Arrow keys, Home and End
// move among the clips while the strip has the focus. It only calls back; selecting is the section's.

#include <QColor>
#include <QWidget>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/features/session_audio/domain/session_audio_track.h"
#include "core/features/session_video/domain/session_video_clip_sync_status.h"
#include "core/features/session_video/domain/session_video_segment.h"
#include "desktop/features/session_video/session_video_sync_status.h"

class QScrollArea;
class QHBoxLayout;

namespace quorvane::desktop {

struct SessionVideoClipSelectorInputs {
  std::vector<session_video::SessionVideoSegment> clips;
  std::vector<session_video::SessionVideoSegment> segments;
  std::vector<std::string> clipOrder;
  std::vector<session_audio::SessionAudioTrack> audioTracks;
  std::optional<std::string> selectedAudioTrackId;
  std::function<void(const session_audio::SessionAudioTrack&)> selectAudio;
  std::set<std::string> missingAudioTrackIds;
  std::optional<std::string> selectedClipGroupId;
  // What each card says of its clip's sync (sessionVideoSyncStatusOf, as everywhere else).
  std::function<SessionVideoSyncStatus(const session_video::SessionVideoSegment&)> statusOf;
  std::function<void(const session_video::SessionVideoSegment&)> selectClip;
  bool enabled = true;
};

// The card row's height: 72 px, plus 44 × (text scale − 1) clamped to 0..1.
double sessionVideoClipCardRowHeight(double textScale);
inline constexpr int kClipCardWidth = 150;
inline constexpr int kClipCardStride = 158;

class SessionVideoClipSelector final : public QWidget {
  Q_OBJECT

 public:
  explicit SessionVideoClipSelector(SessionVideoClipSelectorInputs inputs, QWidget* parent = nullptr);
  void setInputs(SessionVideoClipSelectorInputs inputs);
  int keyboardIndex() const { return keyboardIndex_; }
  int scrollOffset() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuild();
  int selectedIndex() const;
  // The selected card among all cards: the selected recording's, else the selected clip's.
  int selectedCardIndex() const;
  void applyPendingScroll();
  QWidget* clipCard(const session_video::SessionVideoSegment& clip);
  QWidget* audioCard(const session_audio::SessionAudioTrack& track);

  SessionVideoClipSelectorInputs in_;
  QScrollArea* scroll_ = nullptr;
  QWidget* row_ = nullptr;
  int keyboardIndex_ = 0;
  bool scrolledToSelection_ = false;
  // The first scroll, held until the bar's range takes it.
  std::optional<int> pendingScroll_;
};

}  // namespace quorvane::desktop
