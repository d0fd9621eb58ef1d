#pragma once

// The texts and the plain layout rules the footage import screens share: an import failure or stage as a
// sentence, one line about a video candidate and its clock times, where a clip lies on the coverage strip,
// the match picker's layout and first choice, and the day import dialog's buttons.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/features/session_video/domain/import_media_values.h"
#include "core/features/session_video/domain/session_video_batch_state.h"
#include "core/features/session_video/domain/video_import_match.h"
#include "desktop/features/video/desktop_session_import.h"
#include "l10n/app_localizations.h"

namespace quorvane::desktop {

// An import failure as a sentence; no path or exception text ever reaches it.
std::string desktopImportErrorMessage(const l10n::AppLocalizations& texts, DesktopImportError error);
// The stage (idle when no progress is known) worded for the source.
std::string desktopImportStageLabel(const l10n::AppLocalizations& texts, session_video::VideoImportStage stage,
                                    DesktopImportSource source);
// "2 video segments · Confidence 87% · 1.2 GB"; with a session order the second part names the session.
std::string desktopMatchSummary(const session_video::VideoImportMatch& match, const l10n::AppLocalizations& texts,
                                const std::string& locale, std::optional<std::int64_t> sessionOrder = std::nullopt);
// "14:05–14:32" in local time (the end only when known); none without a capture start. `isolated` holds it in
// a left-to-right isolate, for showing inside right-to-left text. Given the session's start, a time on another
// local day than the session's carries its date ("31 May 23:59–00:00"), so a clip of another day never reads
// as part of this session.
std::optional<std::string> desktopMatchTimeRange(const session_video::VideoImportMatch& match,
                                                 const std::string& locale, bool isolated = false,
                                                 const std::optional<DateTime>& sessionStart = std::nullopt);

// Where the coverage strip draws the session and a clip, in pixels of a strip `width` wide. The window
// reaches the session's length (at least 10 minutes) beyond either end; a clip is at least 2 pixels wide and
// absent when it lies wholly outside the window.
struct CoverageStripGeometry {
  double sessionLeft = 0;
  double sessionRight = 0;
  std::optional<double> clipLeft;
  std::optional<double> clipRight;
};
CoverageStripGeometry coverageStripGeometry(std::int64_t sessionStartMs, std::int64_t sessionDurationMs,
                                            std::int64_t clipStartMs, std::int64_t clipEndMs, double width);

// The match picker's arrangement of its video and audio panes.
enum class DesktopPickerLayout { single, sideBySide, stacked };
const char* desktopPickerLayoutName(DesktopPickerLayout layout);

struct DesktopPickerGeometry {
  DesktopPickerLayout layout = DesktopPickerLayout::single;
  double width = 0;
  double panesHeight = 0;
  double audioMaxHeight = 0;  // stacked only: the audio pane's share of the panes' height
  bool footerOnOneRow = false;
};
struct DesktopPickerGeometryInput {
  double screenWidth = 0;
  double screenHeight = 0;
  double textScale = 1;  // the platform's, below 1 counts as 1
  int videoCandidates = 0;
  int audioCandidates = 0;
  int videoRows = 0;  // the video pane's rows as shown: the toggle and any shown folded rows included
  int audioRows = 0;  // likewise for audio
};
DesktopPickerGeometry desktopPickerGeometry(const DesktopPickerGeometryInput& in);

// The candidates preselected when the picker opens: by confidence (at least 0.5) without an initial choice,
// else those that are the very objects given; of two sharing a camera file, only the earlier.
std::set<int> desktopInitialVideoChoice(const std::vector<session_video::VideoImportMatch>& matches,
                                        const std::optional<std::vector<const session_video::VideoImportMatch*>>& initial);
// The folded candidates: from index 1 up, those with no clock overlap; kept only when two or more.
std::vector<int> desktopUnlikelyIndices(const std::vector<std::int64_t>& overlapsMs);
// The choice after checking a candidate: candidates sharing footage with it leave first.
std::set<int> desktopCheckVideo(const std::vector<session_video::VideoImportMatch>& matches, std::set<int> chosen,
                                int index);

// One button of the day import dialog, in the order they stand.
enum class DesktopDayImportAction { cancelDay, background, close, start, done };
struct DesktopDayImportButton {
  DesktopDayImportAction action = DesktopDayImportAction::close;
  std::string key;
  std::string label;
  bool enabled = true;
};
struct DesktopDayImportButtonsInput {
  bool dayQueued = false;
  session_video::SessionVideoBatchStatus status = session_video::SessionVideoBatchStatus::idle;
  bool cancelRequested = false;
  bool scanning = false;
  bool jobExists = false;
  std::int64_t pendingImports = 0;
  std::int64_t pendingVideoCount = 0;
};
std::vector<DesktopDayImportButton> desktopDayImportButtons(const l10n::AppLocalizations& texts,
                                                            const DesktopDayImportButtonsInput& in);

// Whether an applied sync method is only an estimate ("captureWindow", "recordingClock", "loudness").
bool isEstimatedSyncSource(const std::string& source);

}  // namespace quorvane::desktop
