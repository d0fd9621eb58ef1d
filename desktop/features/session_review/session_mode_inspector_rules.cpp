/*
 * Pure functions that turn sync, recording and framing state into the texts, tones and flags the
 * two inspectors draw. They keep no state and create no widgets; wording comes from the
 * localizations passed in. The sync line and its tone are worked out separately from the same
 * method state, both by way of the outcome's finding, so a change to how findings are sorted has
 * to suit both.
 */
#include "desktop/features/session_review/session_mode_inspector_rules.h"

#include <QString>
#include <algorithm>
#include <chrono>

#include "core/features/session/domain/lap_time_format.h"
#include "core/features/video_sync/domain/video_auto_sync_finding.h"
#include "desktop/features/session_video/session_video_sync_details_dialog.h"
#include "desktop/widgets/bidi_isolate.h"
#include "desktop/widgets/signed_duration_text.h"
#include "l10n/app_localizations.h"
#include "l10n/labels/domain_labels.h"
#include "l10n/labels/label_number_format.h"
#include "l10n/labels/video_auto_sync_labels.h"

namespace quorvane::desktop {

using video_sync::VideoAutoSyncFinding;
using video_sync::VideoAutoSyncMethod;

namespace {

// A sync details row without the method's name and the dash after it, which open the row in every language:
// the inspector's line already names the method.
std::string methodRowResult(const l10n::AppLocalizations& texts, VideoAutoSyncMethod method, std::string row) {
  // The name as the details' line opens with it: isolated behind a right-to-left mark in right-to-left text.
  const std::string label = l10n::videoAutoSyncMethodLabel(texts, method);
  const std::string name = texts.isRightToLeft() ? rightToLeftLine(firstStrongIsolate(label)) : label;
  constexpr std::string_view kDash = " \u2014 ";
  // The name and the dash must both match before anything is cut, so a row in another form comes
  // back whole. The substr is reached only after the name matched, which keeps its start inside
  // the row. Sizes are in bytes, as erase expects.
  if (row.starts_with(name) && std::string_view(row).substr(name.size()).starts_with(kDash)) {
    row.erase(0, name.size() + kDash.size());
  }
  return row;
}

}  // namespace

std::string sessionSyncMethodValue(const l10n::AppLocalizations& texts, VideoAutoSyncMethod method,
                                   const SessionSyncMethodState& state) {
  // Checked first, so a method being analysed again shows the ellipsis and not the outcome of its
  // last run.
  if (state.analysing) return "\u2026";
  if (!state.outcome) {
    // Availability matters only without an outcome: a method that has one shows it even when it is
    // no longer available.
    return std::string(state.available ? texts.desktopSessionSyncNotRun() : texts.desktopSessionSyncNotAvailable());
  }
  const auto& outcome = *state.outcome;
  const auto finding = video_sync::videoAutoSyncFindingOf(outcome);
  switch (finding) {
    case VideoAutoSyncFinding::unavailable: return std::string(texts.desktopSessionSyncNotAvailable());
    case VideoAutoSyncFinding::notDetected: return std::string(texts.desktopSessionSyncNotFound());
    case VideoAutoSyncFinding::clipMovedTooLittle: return methodRowResult(texts, method, syncOutcomeText(outcome, texts));
    default: break;
  }
  // The findings without an offset have returned above, and the dereference relies on that. A new
  // finding that carries no offset needs a case of its own in the switch.
  std::string value =
      signedDurationText(std::chrono::milliseconds(*outcome.offsetMs), texts.isRightToLeft(), true).toStdString();
  if (finding == VideoAutoSyncFinding::estimated) {
    value += l10n::kLabelPartSeparator;
    // Lower-cased as a QString because the letters may lie outside ASCII, where changing single
    // UTF-8 bytes would not work.
    value += QString::fromUtf8(texts.videoSyncStatusEstimated().data(),
                               static_cast<qsizetype>(texts.videoSyncStatusEstimated().size()))
                 .toLower()
                 .toStdString();
  }
  return value;
}

// Does not look at analysing: a method that found an offset earlier keeps its tone while its line
// shows the ellipsis.
SessionSyncMethodTone sessionSyncMethodTone(const SessionSyncMethodState& state) {
  const auto& outcome = state.outcome;
  if (!outcome || !video_sync::foundAnOffset(video_sync::videoAutoSyncFindingOf(*outcome))) {
    return SessionSyncMethodTone::muted;
  }
  return outcome->applied ? SessionSyncMethodTone::applied : SessionSyncMethodTone::found;
}

bool sessionSyncAutoEnabled(bool canRun, bool running, bool applying, bool saving) {
  return canRun && !running && !applying && !saving;
}

// Three files of the group with 60000 ms, 30000 ms and no length give a total of 90000 ms and a
// count of 3, so a file without a length still counts as a file.
std::optional<std::string> sessionClipFacts(const l10n::AppLocalizations& texts,
                                            const std::vector<session_video::SessionVideoSegment>& segments,
                                            const std::string& groupId) {
  std::int64_t files = 0;
  std::int64_t totalMs = 0;
  for (const auto& segment : segments) {
    if (segment.groupId != groupId) continue;
    ++files;
    // A file's length is what it reports; one that reports none (or nonsense) adds nothing.
    if (segment.durationMs && *segment.durationMs > 0) totalMs += *segment.durationMs;
  }
  if (files == 0) return std::nullopt;
  std::string facts;
  // The separator is added together with the length, so a recording of unknown length starts
  // directly with its file count.
  if (totalMs > 0) {
    facts = formatSessionDuration(std::chrono::milliseconds(totalMs));
    facts += l10n::kLabelPartSeparator;
  }
  facts += texts.desktopSessionManageFiles(files);
  return facts;
}

std::vector<SessionSyncJumpEntry> sessionSyncJumpList(const l10n::AppLocalizations& texts,
                                                      const SessionRecordingSummary& session) {
  std::vector<SessionSyncJumpEntry> entries;
  const std::int64_t startMs = session.startedAtUtc().millisecondsSinceEpoch();
  std::int64_t number = 0;
  for (const auto& slate : session.audioSlates) {
    ++number;
    // A slate carries an absolute time, so the session's start is taken off: one emitted 5000 ms
    // after the start gets atMs 5000. Lap starts are already relative and go in unchanged below.
    entries.push_back({slate.emittedAt.millisecondsSinceEpoch() - startMs, "slate-" + std::to_string(number),
                       texts.desktopSessionSyncSlate(number)});
  }
  // Pointers into the caller's session let the laps be sorted without copying them or changing
  // their order there; they are not kept past this call.
  std::vector<const SessionLapSummary*> laps;
  for (const auto& lap : session.laps) {
    if (lap.type == SessionLapType::timed) laps.push_back(&lap);
  }
  std::stable_sort(laps.begin(), laps.end(),
                   [](const SessionLapSummary* a, const SessionLapSummary* b) { return a->startedAtMs < b->startedAtMs; });
  for (const auto* lap : laps) {
    // The key joins number and start, so two laps that share a number still differ as long as they
    // start at different times.
    entries.push_back({lap->startedAtMs,
                       "lap-" + std::to_string(lap->number) + "-" + std::to_string(lap->startedAtMs),
                       texts.desktopSessionSyncLapStart(lap->number)});
  }
  // Stable, so at equal times a slate stays ahead of a lap start, because the slates were added
  // first.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const SessionSyncJumpEntry& a, const SessionSyncJumpEntry& b) { return a.atMs < b.atMs; });
  // Cut only after sorting. Cutting earlier could keep late slates and drop laps that start before
  // them.
  if (entries.size() > kSessionSyncJumpListLength) entries.resize(kSessionSyncJumpListLength);
  return entries;
}

SessionClipStorageLabel desktopClipStorageLabel(const l10n::AppLocalizations& texts, SessionVideoClipOrigin origin,
                                                const std::optional<std::string>& volumeName) {
  using O = SessionVideoClipOrigin;
  switch (origin) {
    case O::managed: return {std::string(texts.desktopVideoStorageManaged()), false};
    case O::linked: return {std::string(texts.desktopVideoLinkedLabel()), false};
    case O::linkedUnavailable:
      // An empty name is treated like a missing one, so the text does not name a drive with a
      // blank.
      if (volumeName && !volumeName->empty()) return {texts.desktopVideoNamedDriveDisconnected(*volumeName), true};
      return {std::string(texts.desktopVideoDriveDisconnected()), true};
    case O::linkedMissing: return {std::string(texts.desktopVideoFootageNotFoundLabel()), true};
    case O::linkedRefused: return {std::string(texts.desktopVideoFootageCantOpenLabel()), true};
  }
  // Reached only with a value outside the cases above; the result is an empty text without the
  // error mark.
  return {};
}

// At zoom 1.0 a measured picture outside a camera tile gives zoomFirst; the same picture in a
// tile, or at 1.25, gives drag. The measured check comes first, since without a picture neither
// piece of advice applies.
SessionFramingHint sessionFramingHint(bool measured, bool fillsCameraTile, double zoomScale) {
  if (!measured) return SessionFramingHint::noPicture;
  return !fillsCameraTile && zoomScale <= kSessionClipMinimumZoom ? SessionFramingHint::zoomFirst
                                                                  : SessionFramingHint::drag;
}

SessionFramingCommands sessionFramingCommands(const session_video::SessionVideoClipFraming& framing) {
  // At 1.0 only zooming in is offered, at 8.0 only zooming out. Reset compares the whole framing
  // with the default one and not the zoom alone, so a picture that was only moved can be reset
  // too.
  return {framing.zoomScale > kSessionClipMinimumZoom, framing.zoomScale < kSessionClipMaximumZoom,
          framing != session_video::SessionVideoClipFraming{}};
}

std::string sessionClipZoomText(const std::string& localeName, double zoomScale) {
  return l10n::formatLocaleDecimal(localeName, zoomScale, 0, 2) + "\u00D7";
}

}  // namespace quorvane::desktop
