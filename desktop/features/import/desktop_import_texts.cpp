/*
 * Turns the state of a footage import into what its screens show: messages and labels, match
 * lines, strip and picker measurements, check marks and the day import's buttons. The functions
 * keep no state; they compute from their arguments, and times also depend on the machine's local
 * time zone. Selections are sets of indices into the matches vector, so they hold only as long as
 * its order does. desktopInitialVideoChoice makes the first set and desktopCheckVideo updates it,
 * both keeping clips that share footage from being chosen together.
 */
#include "desktop/features/import/desktop_import_texts.h"

#include <algorithm>

#include "core/features/session_export/presentation/session_bulk_export_controller.h"
#include "desktop/widgets/bidi_isolate.h"
#include "l10n/labels/label_number_format.h"

namespace quorvane::desktop {

namespace {

using session_video::SessionVideoBatchStatus;
using session_video::VideoImportStage;

constexpr const char* kPartSeparator = " · ";
// Ten minutes, the least room the coverage strip shows on either side of a session.
constexpr std::int64_t kStripMinimumMarginMs = 600'000;

// A time of another day carries its whole date, year included, as the chooser's sound recordings do.
std::string hoursMinutes(const DateTime& instant, const std::string& locale, bool withDate = false) {
  const DateTime local = instant.toLocal();
  const auto part = [&](const char* skeleton) {
    return l10n::formatLocaleSkeleton(locale, skeleton, static_cast<int>(local.year()), local.month(), local.day(),
                                      local.hour(), local.minute());
  };
  return withDate ? part("yMMMd") + " " + part("Hm") : part("Hm");
}

// Compares calendar dates after conversion to local time, not elapsed time: 23:59 and 00:01 are
// two minutes apart yet on different days.
bool sameLocalDay(const DateTime& a, const DateTime& b) {
  const DateTime x = a.toLocal();
  const DateTime y = b.toLocal();
  return x.year() == y.year() && x.month() == y.month() && x.day() == y.day();
}

}  // namespace

std::string desktopImportErrorMessage(const l10n::AppLocalizations& texts, DesktopImportError error) {
  switch (error) {
    case DesktopImportError::folderUnavailable: return std::string(texts.desktopImportFolderUnavailable());
    case DesktopImportError::cameraNotFound: return std::string(texts.desktopImportCameraNotFound());
    case DesktopImportError::cameraDisconnected: return std::string(texts.desktopImportCameraDisconnected());
    case DesktopImportError::linkedFootageNotFound: return std::string(texts.desktopVideoLinkedFilesNotFound());
    case DesktopImportError::pickedFileUnavailable: return std::string(texts.desktopImportPickedFileUnavailable());
    case DesktopImportError::pickedFileCutShort: return std::string(texts.desktopImportPickedFileCutShort());
    case DesktopImportError::diskFull: return std::string(texts.desktopImportDiskFull());
    // Leaves the switch for the general failure message, which also serves any value without a
    // case.
    case DesktopImportError::unexpected: break;
  }
  return std::string(texts.desktopImportFailed());
}

std::string desktopImportStageLabel(const l10n::AppLocalizations& texts, VideoImportStage stage,
                                    DesktopImportSource source) {
  // The source changes the wording of four stages only: idle, connectingUsb, loadingMedia and
  // downloading. The others read the same for a folder and a camera.
  const bool folder = source == DesktopImportSource::folder;
  switch (stage) {
    case VideoImportStage::idle:
      return std::string(folder ? texts.videoImportPreparing() : texts.goProVideoImportPreparing());
    case VideoImportStage::detectingCamera: return std::string(texts.videoImportDetectingCamera());
    case VideoImportStage::preparingBluetooth: return std::string(texts.goProVideoImportPreparingBluetooth());
    case VideoImportStage::connectingUsb:
      return std::string(folder ? texts.folderVideoImportOpeningFolder() : texts.goProVideoImportConnectingUsb());
    case VideoImportStage::connectingWifi: return std::string(texts.goProVideoImportConnectingWifi());
    case VideoImportStage::loadingMedia:
      return std::string(folder ? texts.folderVideoImportLoadingMedia() : texts.goProVideoImportLoadingMedia());
    case VideoImportStage::matching: return std::string(texts.goProVideoImportMatching());
    case VideoImportStage::downloading:
      return std::string(folder ? texts.folderVideoImportDownloading() : texts.goProVideoImportDownloading());
    case VideoImportStage::saving: return std::string(texts.goProVideoImportSaving());
    case VideoImportStage::syncing: return std::string(texts.videoImportAutoSyncing());
    // A stage without a case gets the completed text, so a new stage that is still working needs
    // its own case.
    default: break;
  }
  return std::string(texts.goProVideoImportComplete());
}

std::string desktopMatchSummary(const session_video::VideoImportMatch& match, const l10n::AppLocalizations& texts,
                                const std::string& locale, std::optional<std::int64_t> sessionOrder) {
  // In right-to-left text each figure is held left to right and each part isolated, so the percentage and the
  // size keep their own places ("97%" beside its word, "138 MB" whole).
  const bool rtl = texts.isRightToLeft();
  const auto part = [rtl](const std::string& value) { return rtl ? firstStrongIsolate(value) : value; };
  const auto figure = [rtl](const std::string& value) { return rtl ? leftToRightIsolate(value) : value; };
  std::string text = part(texts.goProVideoImportSegmentCount(static_cast<std::int64_t>(match.segments.size())));
  const std::string percent = figure(l10n::formatLocalePercent(locale, match.confidence));
  text += kPartSeparator;
  // With a session order the line also says which session the clip matches, as a day import covers
  // several; otherwise it gives the confidence alone.
  text += part(sessionOrder ? texts.desktopDayImportMatchWithSession(percent, *sessionOrder)
                            : texts.goProVideoImportConfidence(percent));
  // A total of zero drops the size together with its separator, so the line never ends in a
  // dangling dot.
  if (match.totalSizeBytes > 0) {
    text += kPartSeparator;
    text += figure(session_export::formatStorageBytes(match.totalSizeBytes, locale));
  }
  return rtl ? rightToLeftLine(text) : text;
}

// Takes the start from the first segment and the end from the last, so segments must be in time
// order. Without a start there is no text; without an end the start stands alone. Each end is
// dated separately: for a session on the 5th, a clip from 23:40 to 00:20 shows a date only on
// 00:20. Without sessionStart no dates appear.
std::optional<std::string> desktopMatchTimeRange(const session_video::VideoImportMatch& match,
                                                 const std::string& locale, bool isolated,
                                                 const std::optional<DateTime>& sessionStart) {
  if (match.segments.empty() || !match.segments.front().captureStartedAt) return std::nullopt;
  const auto otherDay = [&](const DateTime& at) { return sessionStart && !sameLocalDay(at, *sessionStart); };
  const DateTime& start = *match.segments.front().captureStartedAt;
  std::string text = hoursMinutes(start, locale, otherDay(start));
  if (const auto& end = match.segments.back().captureEndedAt) {
    text += "\u2013";
    text += hoursMinutes(*end, locale, otherDay(*end));
  }
  return isolated ? leftToRightIsolate(text) : text;
}

// Maps times onto a window with the session in the middle and a margin on each side as long as the
// session, but at least ten minutes. At width 240, a 30-minute session fills 80 to 160 of a
// 90-minute window; a 5-minute one fills 96 to 144 of a 25-minute window.
CoverageStripGeometry coverageStripGeometry(std::int64_t sessionStartMs, std::int64_t sessionDurationMs,
                                            std::int64_t clipStartMs, std::int64_t clipEndMs, double width) {
  // A zero or negative duration counts as 1 ms, so the session's right edge never falls left of
  // its left edge.
  const std::int64_t length = std::max<std::int64_t>(sessionDurationMs, 1);
  const std::int64_t margin = std::max(length, kStripMinimumMarginMs);
  const std::int64_t windowStart = sessionStartMs - margin;
  const std::int64_t windowLength = length + 2 * margin;
  const auto x = [&](std::int64_t t) {
    return std::clamp(static_cast<double>(t - windowStart) / static_cast<double>(windowLength) * width, 0.0, width);
  };
  CoverageStripGeometry geometry{x(sessionStartMs), x(sessionStartMs + length), std::nullopt, std::nullopt};
  // A clip wholly outside the window, or just touching its edge, leaves both clip edges empty
  // instead of being squeezed against the border by the clamp.
  if (clipEndMs > windowStart && clipStartMs < windowStart + windowLength) {
    geometry.clipLeft = x(clipStartMs);
    // Keeps short clips visible: one second in a 90-minute window at width 240 would be about 0.04
    // wide and becomes 2.
    geometry.clipRight = std::max(x(clipEndMs), *geometry.clipLeft + 2);
  }
  return geometry;
}

const char* desktopPickerLayoutName(DesktopPickerLayout layout) {
  switch (layout) {
    case DesktopPickerLayout::single: return "single";
    case DesktopPickerLayout::sideBySide: return "sideBySide";
    case DesktopPickerLayout::stacked: return "stacked";
  }
  return "single";
}

// Worked example for a 1000 × 900 screen with 2 video rows and 1 audio row. At scale 1, 920 is
// available, so the panes go side by side at width 920; they need 212 and 128, and the minimum
// makes that 240. At scale 1.5, side by side would need 1140, so they stack at width 840 with a
// height of 318 + 192 = 510, of which audio may take 229.5.
DesktopPickerGeometry desktopPickerGeometry(const DesktopPickerGeometryInput& in) {
  // Text scales below 1 are treated as 1, so smaller text does not shrink the dialog.
  const double scale = std::max(in.textScale, 1.0);
  const double available = std::max(in.screenWidth - 80, 0.0);
  DesktopPickerGeometry g;
  if (in.videoCandidates == 0 || in.audioCandidates == 0) {
    g.layout = DesktopPickerLayout::single;
  } else {
    g.layout = available >= 760 * scale ? DesktopPickerLayout::sideBySide : DesktopPickerLayout::stacked;
  }
  g.width = std::min(available, g.layout == DesktopPickerLayout::sideBySide ? 960.0 : 560 * scale);
  const double cap = std::max(0.6 * in.screenHeight, 200.0);
  const double video = (in.videoRows * 84 + 44) * scale;
  const double audio = (in.audioRows * 84 + 44) * scale;
  switch (g.layout) {
    case DesktopPickerLayout::single:
      // When neither kind has candidates, the audio height is used. This layout has a cap but no
      // minimum.
      g.panesHeight = std::min(in.videoCandidates > 0 ? video : audio, cap);
      break;
    case DesktopPickerLayout::sideBySide:
      // The lower bound is itself held to the cap because std::clamp requires low ≤ high: on a
      // 300-high screen the cap is 200, below the usual 240.
      g.panesHeight = std::clamp(std::max(video, audio), std::min(240.0, cap), cap);
      break;
    case DesktopPickerLayout::stacked:
      g.panesHeight = std::clamp(video + audio, std::min(320.0, cap), cap);
      g.audioMaxHeight = 0.45 * g.panesHeight;
      break;
  }
  g.footerOnOneRow = g.width >= 720;
  return g;
}

std::set<int> desktopInitialVideoChoice(const std::vector<session_video::VideoImportMatch>& matches,
                                        const std::optional<std::vector<const session_video::VideoImportMatch*>>& initial) {
  std::vector<int> picked;
  for (int i = 0; i < static_cast<int>(matches.size()); ++i) {
    const auto& match = matches[static_cast<std::size_t>(i)];
    // Given picks are compared by address, so they must point into this same matches vector; equal
    // copies would not be found. A list that is present but empty picks nothing, while no list at
    // all falls back to a confidence of at least 0.5.
    const bool take = initial ? std::find(initial->begin(), initial->end(), &match) != initial->end()
                              : match.confidence >= 0.5;
    if (take) picked.push_back(i);
  }
  std::set<int> chosen;
  std::vector<const session_video::VideoImportMatch*> kept;
  // Goes in list order, so the earlier of two clips sharing footage wins: if 0 and 1 overlap and 2
  // stands alone, the result is 0 and 2.
  for (int index : picked) {
    const auto& match = matches[static_cast<std::size_t>(index)];
    if (std::any_of(kept.begin(), kept.end(), [&](const auto* other) { return match.sharesFootageWith(*other); })) {
      continue;
    }
    kept.push_back(&match);
    chosen.insert(index);
  }
  return chosen;
}

// Starts at 1, so the first candidate is never folded away. Overlaps of 0, 0, 500 and -3 fold
// indices 1 and 3; 500, 0 and 20 would fold only index 1, and a single row is left in view
// instead.
std::vector<int> desktopUnlikelyIndices(const std::vector<std::int64_t>& overlapsMs) {
  std::vector<int> unlikely;
  for (std::size_t i = 1; i < overlapsMs.size(); ++i) {
    if (overlapsMs[i] <= 0) unlikely.push_back(static_cast<int>(i));
  }
  if (unlikely.size() < 2) unlikely.clear();
  return unlikely;
}

std::set<int> desktopCheckVideo(const std::vector<session_video::VideoImportMatch>& matches, std::set<int> chosen,
                                int index) {
  const auto& checked = matches.at(static_cast<std::size_t>(index));
  // Unchecks whatever shares footage with the new clip, which may include the clip itself if
  // already chosen; inserting it afterwards makes sure it ends up checked. An index outside
  // matches throws from at().
  std::erase_if(chosen, [&](int other) { return checked.sharesFootageWith(matches.at(static_cast<std::size_t>(other))); });
  chosen.insert(index);
  return chosen;
}

std::vector<DesktopDayImportButton> desktopDayImportButtons(const l10n::AppLocalizations& texts,
                                                            const DesktopDayImportButtonsInput& in) {
  using A = DesktopDayImportAction;
  const std::string cancel(texts.cancel());
  const std::string background(texts.desktopBackgroundTasksRunInBackground());
  // The order of these tests decides: a queued day wins over whatever the status says.
  if (in.dayQueued) {
    return {{A::cancelDay, "desktop-day-import-cancel", cancel, true},
            {A::background, "desktop-day-import-background", background, true}};
  }
  if (in.status == SessionVideoBatchStatus::loadingMatches) return {{A::cancelDay, "desktop-day-import-cancel", cancel, true}};
  if (in.status == SessionVideoBatchStatus::downloading) {
    // After a cancel request the button stays in place but disabled, so it cannot be pressed
    // twice.
    return {{A::cancelDay, "desktop-day-import-cancel", cancel, !in.cancelRequested},
            {A::background, "desktop-day-import-background", background, true}};
  }
  // A completed day that still has pending imports passes on to the close and retry buttons below.
  if (in.status == SessionVideoBatchStatus::complete && in.pendingImports == 0) {
    return {{A::done, "desktop-day-import-done", std::string(texts.doneButton()), true}};
  }
  const bool busy = in.scanning || in.jobExists;
  const bool ready = in.status == SessionVideoBatchStatus::ready;
  std::vector<DesktopDayImportButton> buttons{
      {A::close, "desktop-day-import-close", ready ? cancel : std::string(texts.closeButton()), !busy}};
  // With nothing pending, a day that is not ready offers only Close, while a ready one still shows
  // its import button, disabled.
  if (in.pendingImports == 0 && !ready) return buttons;
  // The label counts videos when there are any, otherwise all pending imports: 3 imports with 2
  // videos show 2, with no videos 3.
  std::string label = ready ? texts.goProVideoImportImportAction(in.pendingVideoCount > 0 ? in.pendingVideoCount
                                                                                            : in.pendingImports)
                            : std::string(texts.dayImportRetry());
  buttons.push_back({A::start, "desktop-day-import-start", std::move(label), in.pendingImports > 0 && !busy});
  return buttons;
}

// An exact, case-sensitive comparison; any other string, the empty one included, counts as not
// estimated.
bool isEstimatedSyncSource(const std::string& source) {
  return source == "captureWindow" || source == "recordingClock" || source == "loudness";
}

}  // namespace quorvane::desktop
