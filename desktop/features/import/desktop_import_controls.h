#pragma once

// The small controls of the footage import screens: a candidate's thumbnail, the coverage strip, the import
// progress line, the video location switch and radio rows, and the audio candidate list. None keeps state
// of its own: owners rebuild them on every change. Names of clips, folders and cameras are plain text.

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QWidget>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session_video/domain/audio_import_match.h"
#include "core/features/session_video/domain/video_import_match.h"
#include "core/features/session_video/domain/video_import_progress.h"
#include "desktop/features/import/desktop_video_poster_frames.h"
#include "desktop/features/video/desktop_session_import.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/app_localizations.h"

namespace quorvane::desktop {

using DesktopPosterFrameLoader = std::function<QCoro::Task<PosterFrameBytes>(session_video::VideoImportMatch)>;

QString importText(std::string_view text);
// File names, sizes and times of footage.
QFont importMonoFont(double size = 13, int weight = 400);
// A plain-text label (never rich text) in a role and colour.
QLabel* importLabel(const QString& text, DesktopTextRole role, const QColor& color, QWidget* parent = nullptr);
// The line of a scan's plan naming the clips it left out as cut short (object name `key`); none for none.
QLabel* cutShortClipsNotice(const std::vector<session_video::CutShortMediaFile>& clips, const QString& key,
                            QWidget* parent);

// A 96 × 54 poster of a video candidate: the file's own thumbnail when it brings one, else the loader's.
class DesktopClipThumbnail : public QWidget {
  Q_OBJECT
 public:
  DesktopClipThumbnail(session_video::VideoImportMatch match, DesktopPosterFrameLoader load, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {96, 54}; }
  bool hasFrame() const { return !frame_.isNull(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QCoro::Task<void> load(DesktopPosterFrameLoader loader, session_video::VideoImportMatch match);
  QPixmap frame_;
};

// Where a clip or recording lies against the session's time span; 6 pixels high, at most 240 wide.
class DesktopImportCoverageStrip : public QWidget {
  Q_OBJECT
 public:
  DesktopImportCoverageStrip(DateTime sessionStart, std::int64_t sessionDurationMs, DateTime clipStart,
                             DateTime clipEnd, bool chosen, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {240, 6}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::int64_t sessionStartMs_;
  std::int64_t sessionDurationMs_;
  std::int64_t clipStartMs_;
  std::int64_t clipEndMs_;
  bool chosen_;
};

// The stage, the file being copied with its place among the files ("CARD0001.MP4 — file 1 of 2") when given,
// a 320-wide bar (indeterminate without a total) and, when known, "copied / total".
class DesktopImportProgress : public QWidget {
  Q_OBJECT
 public:
  DesktopImportProgress(std::optional<session_video::VideoImportProgress> progress, DesktopImportSource source,
                        QWidget* parent = nullptr, std::optional<std::string> fileLine = std::nullopt);
};

// A small ring filled clockwise to a known fraction (the day rows' working line).
class DesktopImportProgressRing : public QWidget {
  Q_OBJECT
 public:
  DesktopImportProgressRing(double fraction, int side, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {side_, side_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double fraction_;
  int side_;
};

// "Keep files where they are" or "Copy into Quorvane" as a two-segment switch with its caption.
class DesktopVideoLocationSwitch : public QWidget {
  Q_OBJECT
 public:
  DesktopVideoLocationSwitch(session_video::DesktopVideoImportMode mode,
                             std::function<void(session_video::DesktopVideoImportMode)> onChanged,
                             QWidget* parent = nullptr);
};

// The same choice as two radio rows (the day import).
class DesktopVideoLocationChoice : public QWidget {
  Q_OBJECT
 public:
  DesktopVideoLocationChoice(session_video::DesktopVideoImportMode mode,
                             std::function<void(session_video::DesktopVideoImportMode)> onChanged,
                             QWidget* parent = nullptr);
};

// The fold toggle of unlikely candidates ("Show 2 unlikely matches" / "Hide unlikely matches").
QWidget* makeUnlikelyToggle(const QString& key, int folded, bool shown, std::function<void()> onToggle,
                            QWidget* parent);

// The audio pane's rows: one check row per recording, unlikely ones folded behind the toggle.
class DesktopAudioMatchChoice : public QWidget {
  Q_OBJECT
 public:
  struct Inputs {
    std::vector<session_video::AudioImportMatch> matches;
    std::vector<int> unlikely;
    bool showUnlikely = false;
    std::function<void()> onToggleUnlikely;
    std::set<int> chosen;
    std::function<void(int index, bool checked)> onChanged;
    SessionRecordingSummary session;
  };
  explicit DesktopAudioMatchChoice(Inputs inputs, QWidget* parent = nullptr);
};

// The short name of an audio recording: its first file, or "first + N more files".
std::string desktopAudioMatchName(const l10n::AppLocalizations& texts, const session_video::AudioImportMatch& match);

}  // namespace quorvane::desktop
