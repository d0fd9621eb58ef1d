#pragma once

// The words of background tasks: titles, status lines, progress fractions, history times and day groups of
// active tasks and history records. The page, its inspectors, the status bar and the notifications all use
// them, so one task reads the same everywhere. Pure; a missing part is left out, never an error.

#include <cstdint>
#include <optional>
#include <string>

#include "desktop/features/background_tasks/background_task_history_record.h"
#include "desktop/features/background_tasks/desktop_background_tasks.h"
#include "l10n/app_localizations.h"

namespace quorvane::background_tasks {

enum class BackgroundHistoryGroup { today, yesterday, earlier };
const char* nameOf(BackgroundHistoryGroup group);

// "Ring · 14 June 09:05 · GX010001.MP4": the track, the session's start (or the number of sessions) and, when
// known, the clip ("GX010001.MP4 + 2 more files"), so imports and syncs of one session tell apart.
std::string backgroundSessionTitle(const l10n::AppLocalizations& texts, const std::optional<DateTime>& startedAt,
                                   const std::optional<std::string>& trackName, int sessionCount = 1,
                                   const std::vector<std::string>& clipNames = {});
std::string backgroundExportTitle(const l10n::AppLocalizations& texts,
                                  const std::optional<session_video::SessionVideoExportJobMetadata>& metadata);
std::string backgroundHistoryTitle(const l10n::AppLocalizations& texts, const BackgroundTaskHistoryRecord& record);
std::string backgroundActiveTitle(const l10n::AppLocalizations& texts, const BackgroundActiveTask& task);

// By local calendar days; a finish after now is today.
BackgroundHistoryGroup backgroundHistoryGroup(std::int64_t finishedAtMs, std::int64_t nowMs);
std::string backgroundHistoryGroupLabel(const l10n::AppLocalizations& texts, BackgroundHistoryGroup group);
// Hours and minutes today and yesterday; with the date before.
std::string backgroundHistoryTime(const l10n::AppLocalizations& texts, std::int64_t finishedAtMs, std::int64_t nowMs);
// The local date and time, "yMMMd" then "Hm".
std::string backgroundHistoryTimestamp(const l10n::AppLocalizations& texts, std::int64_t atMs);

std::string backgroundHistoryStatus(const l10n::AppLocalizations& texts, const BackgroundTaskHistoryRecord& record,
                                    bool outputMissing);
// Why an export failed, in words: its code's reason (naming the clip a missing source was, when the host named
// it), else the clip it could not render when the host named one, with what was wrong with it when reading it
// failed ("damaged", "unreadable", "range-missing").
std::string backgroundExportFailureReason(const l10n::AppLocalizations& texts,
                                          const std::optional<std::string>& errorCode,
                                          const std::optional<std::string>& clip = std::nullopt,
                                          const std::optional<std::string>& clipProblem = std::nullopt);
std::string backgroundActiveStatus(const l10n::AppLocalizations& texts, const BackgroundActiveTask& task);
std::string backgroundExportStatus(const l10n::AppLocalizations& texts, const SessionVideoExportJobSnapshot& snapshot);
std::optional<std::string> backgroundExportProgressDetail(const l10n::AppLocalizations& texts,
                                                          const SessionVideoExportJobSnapshot& snapshot);
std::optional<double> backgroundActiveFraction(const BackgroundActiveTask& task);

// The kind as the inspector's subtitle names it.
std::string backgroundTaskKindLabel(const l10n::AppLocalizations& texts, BackgroundTaskKind kind,
                                    const std::optional<std::string>& importKind);
// "…/folder/file.mp4" for a path of more than two parts.
std::string backgroundShortPath(const std::string& path);

}  // namespace quorvane::background_tasks
