#pragma once

// The rows of the Background Tasks page, built from the centre: the sections "Needs attention", "Running",
// "Queued" and "History" (grouped by day), each only when it has tasks, with every row's texts already in
// the user's language and the actions it offers. Pure; the page's list model shows them.

#include <optional>
#include <string>
#include <vector>

#include "desktop/features/background_tasks/background_task_labels.h"
#include "desktop/features/background_tasks/desktop_background_tasks.h"

namespace quorvane::background_tasks {

enum class BackgroundTaskFilter { all, exports, imports, syncs };
const char* nameOf(BackgroundTaskFilter filter);
std::string backgroundTaskFilterLabel(const l10n::AppLocalizations& texts, BackgroundTaskFilter filter);

enum class BackgroundTaskRowAction { retry, reveal, open, remove, cancel };
const char* nameOf(BackgroundTaskRowAction action);

enum class BackgroundTaskStateIcon {
  spinner,        // running (determinate with a fraction)
  paused,         // a paused export
  clock,          // queued
  attention,      // an error that needs attention
  syncProblem,    // a sync that found nothing
  done,           // completed
  brokenLink,     // completed, file gone
  failedQuiet,    // failed or interrupted, no longer needing attention
  cancelled,
};

struct BackgroundTaskRowControl {
  BackgroundTaskRowAction action;
  std::string label;  // the button's text, or the icon button's tooltip
  bool enabled = true;
  std::string key;
};

struct BackgroundTaskRow {
  enum class Kind { section, group, task };
  Kind kind = Kind::task;
  std::string key;   // "background-task-row-<id>", "background-tasks-section-…", "background-tasks-group-…"
  std::string text;  // a heading's text
  std::string id;    // a task's id
  bool selected = false;
  bool active = false;  // a running or queued task, not a history record
  BackgroundTaskStateIcon icon = BackgroundTaskStateIcon::done;
  std::string title;
  std::string status;
  bool attention = false;
  std::optional<std::string> time;
  std::optional<double> fraction;
  bool progressShown = false;
  bool fastExport = false;
  std::optional<std::string> sessionId;  // what a second press opens
  std::vector<BackgroundTaskRowControl> controls;
};

bool passesFilter(BackgroundTaskFilter filter, BackgroundTaskKind kind);
bool passesFilter(BackgroundTaskFilter filter, const BackgroundActiveTask& task);
BackgroundTaskKind kindOf(const BackgroundActiveTask& task);
std::optional<std::string> sessionOfRecord(const BackgroundTaskHistoryRecord& record);
bool canCancel(const DesktopBackgroundTasks& tasks, const BackgroundActiveTask& task);
BackgroundTaskStateIcon historyStateIcon(const BackgroundTaskHistoryRecord& record, bool outputMissing);
BackgroundTaskStateIcon activeStateIcon(const BackgroundActiveTask& task);

struct BackgroundTaskRowsInput {
  std::vector<BackgroundActiveTask> active;
  const BackgroundTaskHistoryRecords* records = nullptr;
  BackgroundTaskFilter filter = BackgroundTaskFilter::all;
  std::optional<std::string> selection;
  std::int64_t nowMs = 0;
};

std::vector<BackgroundTaskRow> buildBackgroundTaskRows(const l10n::AppLocalizations& texts,
                                                       const DesktopBackgroundTasks& tasks,
                                                       const BackgroundTaskRowsInput& input);

}  // namespace quorvane::background_tasks
