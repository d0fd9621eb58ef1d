/*
 * Builds display text for tasks in two steps: public functions pick the wording from a task's
 * kind, state and error fields, and small helpers join the parts and format dates and percentages.
 * Active tasks are a variant tested in the order export, import, sync, while history records are
 * switched on their kind and then on their outcome. Export failures, live or from history, go
 * through the same reason function, so both read alike. Nothing here keeps state; the current time
 * is passed in, and codes or names that are not recognised fall back to a general text.
 */
#include "desktop/features/background_tasks/background_task_labels.h"

#include <cmath>
#include <vector>

#include "desktop/features/import/desktop_import_texts.h"
#include "desktop/widgets/bidi_isolate.h"
#include "l10n/labels/label_number_format.h"
#include "l10n/labels/video_export_labels.h"

namespace quorvane::background_tasks {

namespace {

using session_video::SessionVideoExportJobState;
using session_video::SessionVideoExportProgressPhase;

constexpr const char* kSeparator = " · ";

// Empty parts are skipped together with their separator, so {"A", "", "B"} gives "A · B" with no
// doubled dot.
std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!text.empty()) text += kSeparator;
    text += part;
  }
  return text;
}

// A title of several values ("Ring · 14 June 23:58 · Lap 2"), each value isolated in right-to-left text.
std::string joinedValues(const l10n::AppLocalizations& texts, const std::vector<std::string>& parts) {
  return desktop::joinedValues(parts, kSeparator, texts.isRightToLeft());
}

// Uses the date's own fields without converting the time zone, so callers must pass a time that is
// already local if local hours are to be shown.
std::string format(const l10n::AppLocalizations& texts, const DateTime& at, const char* skeleton) {
  return l10n::formatLocaleSkeleton(texts.localeName(), skeleton, static_cast<int>(at.year()), at.month(), at.day(),
                                    at.hour(), at.minute());
}

// Date and clock time are formatted separately and joined by a space; only the date skeleton
// varies between callers.
std::string dateAndTime(const l10n::AppLocalizations& texts, const DateTime& at, const char* dateSkeleton) {
  return format(texts, at, dateSkeleton) + " " + format(texts, at, "Hm");
}

DateTime localAt(std::int64_t ms) { return DateTime::fromEpochMilliseconds(ms, false); }

// Whole local days from a to b (b's midnight minus a's).
std::int64_t dayNumber(const DateTime& at) {
  // The local calendar date is read as if it were a UTC midnight, so each day is exactly
  // 86,400,000 ms long even where daylight saving makes a local day 23 or 25 hours. Any hour of 2
  // January 1970 gives 1.
  return DateTime::utc(at.year(), at.month(), at.day()).millisecondsSinceEpoch() / 86'400'000;
}

// Rounds to the nearest whole number and does not clamp: 0.426 gives 43, and 0.996 already gives
// 100 before the work is done.
int percentOf(double fraction) { return static_cast<int>(std::lround(fraction * 100.0)); }

// Maps a stored error name back to its enum value by comparing it with the name of each listed
// value. An error missing from this list is not recognised, and the caller then shows the general
// failure text, so a new enum value has to be added here too.
std::optional<desktop::DesktopImportError> importErrorNamed(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  for (auto error : {desktop::DesktopImportError::folderUnavailable, desktop::DesktopImportError::cameraNotFound,
                     desktop::DesktopImportError::cameraDisconnected, desktop::DesktopImportError::linkedFootageNotFound,
                     desktop::DesktopImportError::pickedFileUnavailable,
                     desktop::DesktopImportError::pickedFileCutShort, desktop::DesktopImportError::diskFull,
                     desktop::DesktopImportError::unexpected}) {
    if (*name == desktop::desktopImportErrorName(error)) return error;
  }
  return std::nullopt;
}

std::string importHistoryStatus(const l10n::AppLocalizations& texts, const BackgroundTaskHistoryRecord& record) {
  switch (record.outcome) {
    case BackgroundTaskOutcome::completed:
      if (record.failedCount == 0) return std::string(texts.goProVideoImportComplete());
      // With 3 imported and 2 failed the text receives 3 and 5: the second number is the total,
      // not the failures.
      return texts.desktopBackgroundTasksDayImported(record.importedCount, record.importedCount + record.failedCount);
    case BackgroundTaskOutcome::failed:
      if (const auto error = importErrorNamed(record.importError)) return desktop::desktopImportErrorMessage(texts, *error);
      return std::string(texts.goProVideoImportFailed());
    case BackgroundTaskOutcome::cancelled: return std::string(texts.goProVideoImportCancelled());
    case BackgroundTaskOutcome::interrupted: return std::string(texts.desktopBackgroundTasksImportInterrupted());
  }
  return {};
}

std::string exportHistoryStatus(const l10n::AppLocalizations& texts, const BackgroundTaskHistoryRecord& record,
                                bool outputMissing) {
  std::string text;
  switch (record.outcome) {
    case BackgroundTaskOutcome::completed:
      // A missing output file takes precedence over a failed delivery, so a record with both shows
      // only the missing file.
      if (outputMissing) {
        text = texts.desktopBackgroundTasksFileMissing();
      } else if (record.delivery == BackgroundTaskDelivery::failed) {
        text = texts.desktopBackgroundTasksDeliveryFailed();
      } else {
        text = texts.videoExportComplete();
      }
      break;
    case BackgroundTaskOutcome::failed:
      text = backgroundExportFailureReason(texts, record.errorCode, record.errorClip, record.errorClipProblem);
      break;
    case BackgroundTaskOutcome::cancelled: text = texts.videoExportCancelled(); break;
    case BackgroundTaskOutcome::interrupted: text = texts.videoExportFailed(); break;
  }
  // Added after the switch, so the retry note follows the wording of whichever outcome was chosen.
  if (record.retried) text = joined({text, std::string(texts.desktopBackgroundTasksRetried())});
  return text;
}

// The checks run in order of precedence: a queued import shows its position even if a cancel was
// requested, and a cancel hides the stage and percentage. Without progress the stage counts as
// idle, and the label carries no percentage.
std::string importActiveStatus(const l10n::AppLocalizations& texts, const BackgroundActiveImport& task) {
  if (task.activity.queued) return texts.desktopImportQueued(task.position);
  if (task.cancelRequested) return std::string(texts.desktopBackgroundTasksStopping());
  const auto stage = task.progress ? task.progress->stage : session_video::VideoImportStage::idle;
  std::string label = desktop::desktopImportStageLabel(texts, stage, task.activity.source);
  if (task.progress) {
    if (const auto fraction = task.progress->fraction()) label = texts.backgroundTaskProgressStatus(label, percentOf(*fraction));
  }
  // The percentage is already part of the label here, so it stays with the stage, and the session
  // count goes in front. Session 2 of 5 passes 2 and 5; a session number of 0 leaves the count
  // out.
  if (task.activity.kind == desktop::DesktopImportActivityKind::day && task.activity.sessionNumber > 0) {
    label = joined({texts.goProVideoImportBatchProgress(task.activity.sessionNumber,
                                                        static_cast<std::int64_t>(task.activity.sessionIds.size())),
                    label});
  }
  return label;
}

}  // namespace

const char* nameOf(BackgroundHistoryGroup group) {
  switch (group) {
    case BackgroundHistoryGroup::today: return "today";
    case BackgroundHistoryGroup::yesterday: return "yesterday";
    case BackgroundHistoryGroup::earlier: return "earlier";
  }
  return "earlier";
}

std::string backgroundSessionTitle(const l10n::AppLocalizations& texts, const std::optional<DateTime>& startedAt,
                                   const std::optional<std::string>& trackName, int sessionCount,
                                   const std::vector<std::string>& clipNames) {
  std::string second;
  // From two sessions on, the count takes the place of the start time, since one time could not
  // stand for them all.
  if (sessionCount >= 2) {
    second = texts.desktopBackgroundTasksSessionCount(sessionCount);
  } else if (startedAt) {
    second = dateAndTime(texts, *startedAt, "MMMd");
  }
  std::string clip;
  if (clipNames.size() == 1) {
    clip = clipNames.front();
  } else if (clipNames.size() > 1) {
    // The first clip is named and the rest are counted: three clips pass the first name and 2.
    clip = texts.folderAudioImportChunkSummary(clipNames.front(), static_cast<std::int64_t>(clipNames.size() - 1));
  }
  return joinedValues(texts, {trackName.value_or(""), second, clip});
}

std::string backgroundExportTitle(const l10n::AppLocalizations& texts,
                                  const std::optional<session_video::SessionVideoExportJobMetadata>& metadata) {
  const std::string target = l10n::videoExportTargetLabel(texts, metadata);
  if (!metadata) return target;
  std::string start;
  if (metadata->sessionStartedAt) {
    // The formatter prints the fields as they are, so a UTC start is converted first; otherwise
    // the title would show UTC hours and perhaps the wrong day.
    const DateTime at = metadata->sessionStartedAt->isUtc() ? metadata->sessionStartedAt->toLocal()
                                                           : *metadata->sessionStartedAt;
    // A day-optimal export gets the date alone, without a clock time.
    start = metadata->isDayOptimal() ? format(texts, at, "MMMd") : dateAndTime(texts, at, "MMMd");
  }
  return joinedValues(texts, {metadata->sessionTrackName, start, target});
}

std::string backgroundHistoryTitle(const l10n::AppLocalizations& texts, const BackgroundTaskHistoryRecord& record) {
  if (record.kind == BackgroundTaskKind::videoExport) return backgroundExportTitle(texts, record.exportMetadata);
  // A scope other than "library" or "day" gets the general data export wording.
  if (record.kind == BackgroundTaskKind::dataExport) {
    // The command that made it and the file it was to be: "Export all sessions · library.zip".
    std::string command(record.dataExportScope == "library" ? texts.sessionBulkExportTitle()
                        : record.dataExportScope == "day"   ? texts.sessionBulkExportDayAction()
                                                            : texts.analysisDataAndExport());
    return joinedValues(texts, {command, record.fileName.value_or("")});
  }
  return backgroundSessionTitle(texts, record.sessionStartedAt, record.trackName, record.sessionCount,
                                record.clipNames);
}

std::string backgroundActiveTitle(const l10n::AppLocalizations& texts, const BackgroundActiveTask& task) {
  if (const auto* exporting = std::get_if<BackgroundActiveExport>(&task)) {
    return backgroundExportTitle(texts, exporting->snapshot.metadata);
  }
  if (const auto* importing = std::get_if<BackgroundActiveImport>(&task)) {
    const auto& sessions = importing->activity.sessions;
    // The count comes from sessionIds, while track and start come from the first entry of
    // sessions. If sessions is empty, the title still has the count and the clips to work with.
    const int count = static_cast<int>(importing->activity.sessionIds.size());
    const auto& clips = importing->activity.clipNames;
    if (sessions.empty()) return backgroundSessionTitle(texts, std::nullopt, std::nullopt, count, clips);
    return backgroundSessionTitle(texts, sessions.front().startedAt, sessions.front().trackName, count, clips);
  }
  // Reached only when the task is neither an export nor an import. std::get throws
  // std::bad_variant_access for any other type, so a new kind of task needs its own branch above.
  const auto& sync = std::get<BackgroundActiveSync>(task);
  return backgroundSessionTitle(texts, sync.session.startedAt, sync.session.trackName, 1, sync.clipNames);
}

// Compares calendar days, not elapsed hours. A task finished at 23:50 counts as yesterday at
// 00:10, twenty minutes later, while one finished at 00:10 is still today at 23:50.
BackgroundHistoryGroup backgroundHistoryGroup(std::int64_t finishedAtMs, std::int64_t nowMs) {
  const std::int64_t finishedDay = dayNumber(localAt(finishedAtMs));
  const std::int64_t today = dayNumber(localAt(nowMs));
  if (finishedDay >= today) return BackgroundHistoryGroup::today;
  if (finishedDay >= today - 1) return BackgroundHistoryGroup::yesterday;
  return BackgroundHistoryGroup::earlier;
}

std::string backgroundHistoryGroupLabel(const l10n::AppLocalizations& texts, BackgroundHistoryGroup group) {
  switch (group) {
    case BackgroundHistoryGroup::today: return std::string(texts.desktopBackgroundTasksHistoryToday());
    case BackgroundHistoryGroup::yesterday: return std::string(texts.desktopBackgroundTasksHistoryYesterday());
    case BackgroundHistoryGroup::earlier: break;
  }
  return std::string(texts.desktopBackgroundTasksHistoryEarlier());
}

// Decides by the same grouping function as the day groups, so for the same two times an entry
// grouped as earlier carries its date and the others do not.
std::string backgroundHistoryTime(const l10n::AppLocalizations& texts, std::int64_t finishedAtMs, std::int64_t nowMs) {
  if (backgroundHistoryGroup(finishedAtMs, nowMs) == BackgroundHistoryGroup::earlier) {
    return backgroundHistoryTimestamp(texts, finishedAtMs);
  }
  return format(texts, localAt(finishedAtMs), "Hm");
}

std::string backgroundHistoryTimestamp(const l10n::AppLocalizations& texts, std::int64_t atMs) {
  return dateAndTime(texts, localAt(atMs), "yMMMd");
}

std::string backgroundHistoryStatus(const l10n::AppLocalizations& texts, const BackgroundTaskHistoryRecord& record,
                                    bool outputMissing) {
  switch (record.kind) {
    case BackgroundTaskKind::videoExport: return exportHistoryStatus(texts, record, outputMissing);
    case BackgroundTaskKind::videoImport: return importHistoryStatus(texts, record);
    case BackgroundTaskKind::dataExport:
      // The outcome is not consulted for data exports: the error code alone chooses between the
      // two texts.
      return std::string(record.errorCode == kDataExportDroppedAtQuit ? texts.desktopBackgroundTasksDataExportDroppedAtQuit()
                                                                     : texts.desktopBackgroundTasksDataExportCutOff());
    case BackgroundTaskKind::videoAutoSync: break;
  }
  // Only auto-sync records get this far. Found and estimated results read the same, and a missing
  // or unknown result reads as a sync that did not run.
  if (record.syncResult == "found" || record.syncResult == "estimated") return std::string(texts.videoSyncAutoDetected());
  if (record.syncResult == "notFound") return std::string(texts.videoSyncAutoNotFound());
  return std::string(texts.desktopBackgroundTasksSyncNotRun());
}

// The order of the checks decides which cause is shown. A range or storage code wins over a named
// clip, so a full disk reported together with a clip still reads as a full disk. An absent code
// equals none of the literals and falls through to the clip checks, then to the general failure.
std::string backgroundExportFailureReason(const l10n::AppLocalizations& texts,
                                          const std::optional<std::string>& errorCode,
                                          const std::optional<std::string>& clip,
                                          const std::optional<std::string>& clipProblem) {
  if (errorCode == "video-export-source-range-unavailable") return std::string(texts.videoExportLapUnavailable());
  // A file name reads left to right inside a right-to-left sentence, its full stop after it, not before.
  const std::optional<std::string> named =
      clip && texts.isRightToLeft() ? std::optional<std::string>(desktop::leftToRightIsolate(*clip)) : clip;
  if (errorCode == "video-export-source-missing") {
    // The clip that went missing is named when the export knew which it was.
    if (clip && !clip->empty()) return texts.desktopBackgroundTasksExportClipMissing(*named);
    return std::string(texts.videoExportSourceMissing());
  }
  if (errorCode == "video-export-storage-full") return std::string(texts.desktopVideoExportStorageFull());
  if (clip && !clip->empty()) {
    if (clipProblem == "damaged") return texts.desktopBackgroundTasksExportClipDamaged(*named);
    if (clipProblem == "unreadable") return texts.desktopBackgroundTasksExportClipUnreadable(*named);
    if (clipProblem == "range-missing") return texts.desktopBackgroundTasksExportClipRangeMissing(*named);
    // A clip was named but its problem is absent or not one of the three known words.
    return texts.desktopBackgroundTasksExportClipNotRendered(*named);
  }
  return std::string(texts.videoExportFailed());
}

std::string backgroundActiveStatus(const l10n::AppLocalizations& texts, const BackgroundActiveTask& task) {
  if (const auto* exporting = std::get_if<BackgroundActiveExport>(&task)) {
    const std::string status = backgroundExportStatus(texts, exporting->snapshot);
    const auto detail = backgroundExportProgressDetail(texts, exporting->snapshot);
    // The detail is left off when there is no estimate and no chunk count to show, so no trailing
    // separator appears.
    return detail ? joined({status, *detail}) : status;
  }
  if (const auto* importing = std::get_if<BackgroundActiveImport>(&task)) return importActiveStatus(texts, *importing);
  const auto& sync = std::get<BackgroundActiveSync>(task);
  return sync.phase == desktop::DesktopImportedVideoSyncPhase::queued
             ? std::string(texts.desktopBackgroundTasksSyncQueued())
             : std::string(texts.videoImportAutoSyncing());
}

std::string backgroundExportStatus(const l10n::AppLocalizations& texts, const SessionVideoExportJobSnapshot& snapshot) {
  switch (snapshot.state) {
    case SessionVideoExportJobState::queued: return std::string(texts.videoExportQueued());
    case SessionVideoExportJobState::running: {
      // With no progress yet the phase is empty and matches none of the comparisons, so a job that
      // has just started reads as rendering, as does any phase not listed.
      const auto phase = snapshot.progress ? std::optional(snapshot.progress->phase) : std::nullopt;
      std::string text;
      if (phase == SessionVideoExportProgressPhase::preparing) {
        text = texts.videoExportPreparingStatus();
      } else if (phase == SessionVideoExportProgressPhase::generatingOverlay) {
        text = texts.videoExportGeneratingMapStatus();
      } else if (phase == SessionVideoExportProgressPhase::concatenating) {
        text = texts.videoExportFinalizingStatus();
      } else if (phase == SessionVideoExportProgressPhase::savingToPhotos) {
        text = texts.videoExportSavingToPhotosStatus();
      } else {
        text = texts.videoExportRenderingStatus();
      }
      // The percentage is added only when the progress carries a fraction; a phase without one
      // shows its name alone.
      if (snapshot.progress && snapshot.progress->fraction) {
        text = texts.backgroundTaskProgressStatus(text, percentOf(*snapshot.progress->fraction));
      }
      return text;
    }
    case SessionVideoExportJobState::paused: return std::string(texts.videoExportPaused());
    case SessionVideoExportJobState::completed: return std::string(texts.videoExportComplete());
    case SessionVideoExportJobState::failed:
      return backgroundExportFailureReason(texts, snapshot.errorCode, snapshot.errorClip, snapshot.errorClipProblem);
    case SessionVideoExportJobState::cancelled: return std::string(texts.videoExportCancelled());
  }
  return {};
}

std::optional<std::string> backgroundExportProgressDetail(const l10n::AppLocalizations& texts,
                                                          const SessionVideoExportJobSnapshot& snapshot) {
  if (snapshot.state != SessionVideoExportJobState::running || !snapshot.progress) return std::nullopt;
  const auto& progress = *snapshot.progress;
  std::vector<std::string> parts;
  if (const auto seconds = progress.estimatedRemainingSeconds) {
    // Minutes are rounded up from one minute on: 60 s gives 1 and 61 s gives (61 + 59) / 60 = 2.
    // Anything below 60 s gives 0 instead of being rounded up to 1.
    const std::int64_t minutes = *seconds >= 60 ? (*seconds + 59) / 60 : 0;
    parts.push_back(texts.backgroundTaskEstimatedRemaining(minutes));
  }
  // A single chunk is not worth a counter, so the part appears only from two chunks on.
  if (progress.chunkIndex && progress.chunkCount && *progress.chunkCount > 1) {
    parts.push_back(texts.videoExportChunkProgress(*progress.chunkIndex, *progress.chunkCount));
  }
  if (parts.empty()) return std::nullopt;
  return joined(parts);
}

// An empty result means that no fraction is known, which differs from 0. Exports give one only
// while running, so a paused job has none even if its last progress had a value, and syncs never
// have one.
std::optional<double> backgroundActiveFraction(const BackgroundActiveTask& task) {
  if (const auto* exporting = std::get_if<BackgroundActiveExport>(&task)) {
    if (exporting->snapshot.state != SessionVideoExportJobState::running || !exporting->snapshot.progress) return std::nullopt;
    return exporting->snapshot.progress->fraction;
  }
  if (const auto* importing = std::get_if<BackgroundActiveImport>(&task)) {
    if (!importing->progress) return std::nullopt;
    return importing->progress->fraction();
  }
  return std::nullopt;
}

std::string backgroundTaskKindLabel(const l10n::AppLocalizations& texts, BackgroundTaskKind kind,
                                    const std::optional<std::string>& importKind) {
  switch (kind) {
    case BackgroundTaskKind::videoExport: return std::string(texts.videoExport());
    case BackgroundTaskKind::videoAutoSync: return std::string(texts.desktopBackgroundTasksKindAutoSync());
    case BackgroundTaskKind::dataExport: return std::string(texts.analysisDataAndExport());
    // Only imports go on to the checks below, so importKind has no effect on the label of the
    // other kinds.
    case BackgroundTaskKind::videoImport: break;
  }
  if (importKind == "day") return std::string(texts.desktopBackgroundTasksKindDayImport());
  if (importKind == "pickedFiles") return std::string(texts.desktopBackgroundTasksKindPickedFiles());
  if (importKind == "offlineCopy") return std::string(texts.desktopBackgroundTasksKindOfflineCopy());
  return std::string(texts.desktopBackgroundTasksKindImport());
}

// Splits at both slash types, so Windows and POSIX paths work alike, and leading or doubled
// separators add no empty part. "/media/trips/day/x.mp4" has four parts and becomes "…/day/x.mp4".
std::string backgroundShortPath(const std::string& path) {
  std::vector<std::string> parts;
  std::string current;
  for (const char c : path) {
    if (c == '/' || c == '\\') {
      if (!current.empty()) parts.push_back(std::move(current));
      // A moved-from string has unspecified content, so it is cleared before the next part is
      // collected.
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) parts.push_back(std::move(current));
  // Short paths are returned unchanged with their own separators: "/clips/x.mp4" keeps its leading
  // slash.
  if (parts.size() <= 2) return path;
  return "…/" + parts[parts.size() - 2] + "/" + parts.back();
}

}  // namespace quorvane::background_tasks
