/*
 * Builds the flat list of headings and task rows that the Background Tasks page shows.
 * buildBackgroundTaskRows filters the history records and active tasks, sorts them into four
 * sections and turns each into a row through historyRow or activeRow, which ask the centre for
 * busy, missing and cancel state. The small helpers for kind, filter, session, icon and cancelling
 * are also used on their own, so that the page's inspector follows the same rules as the rows.
 * Nothing is kept between calls; the result depends on the input and on the centre's present
 * state.
 */
#include "desktop/features/background_tasks/background_task_rows.h"

namespace quorvane::background_tasks {

namespace {

using session_video::SessionVideoExportJobState;

BackgroundTaskRow heading(BackgroundTaskRow::Kind kind, std::string key, std::string text) {
  BackgroundTaskRow row;
  row.kind = kind;
  row.key = std::move(key);
  row.text = std::move(text);
  return row;
}

// Builds the row of a finished task. Controls are added in display order, and the page lays them
// out from the end of the row backwards, so the last one added sits at the edge. A busy task keeps
// its retry, reveal and remove controls but has them disabled.
BackgroundTaskRow historyRow(const l10n::AppLocalizations& texts, const DesktopBackgroundTasks& tasks,
                             const BackgroundTaskHistoryRecord& record, const BackgroundTaskRowsInput& input) {
  const bool busy = tasks.isBusy(record.id);
  const bool missing = tasks.isOutputMissing(record.id);
  BackgroundTaskRow row;
  row.key = "background-task-row-" + record.id;
  row.id = record.id;
  row.selected = input.selection == record.id;
  row.icon = historyStateIcon(record, missing);
  row.title = backgroundHistoryTitle(texts, record);
  row.status = backgroundHistoryStatus(texts, record, missing);
  row.time = backgroundHistoryTime(texts, record.finishedAtMs, input.nowMs);
  row.fastExport = record.kind == BackgroundTaskKind::videoExport && record.fastExport;
  row.attention = record.needsAttention();
  row.sessionId = sessionOfRecord(record);
  const bool isExport = record.kind == BackgroundTaskKind::videoExport;
  // Retry needs a stored descriptor, a task that did not complete and no earlier retry. A failed
  // export that has its descriptor therefore gets retry and remove; once retried, it keeps only
  // remove.
  if (!record.retried && record.retryDescriptor && record.outcome != BackgroundTaskOutcome::completed) {
    row.controls.push_back({BackgroundTaskRowAction::retry, std::string(texts.backgroundTaskRetry()), !busy,
                            "background-task-retry-" + record.id});
  }
  // Reveal needs a file to point at, so it disappears when the output is gone, even though the
  // export itself completed.
  if (isExport && record.outcome == BackgroundTaskOutcome::completed && !missing) {
    row.controls.push_back({BackgroundTaskRowAction::reveal, std::string(texts.desktopVideoExportReveal()), !busy,
                            "background-task-reveal-" + record.id});
  }
  // Only a non-export that needs attention gets this button, and only with a known session. It
  // stays enabled while the task is busy because it merely navigates.
  if (!isExport && row.attention && row.sessionId) {
    row.controls.push_back({BackgroundTaskRowAction::open, std::string(texts.backgroundTaskOpenSession()), true,
                            "background-task-open-" + record.id});
  }
  row.controls.push_back({BackgroundTaskRowAction::remove, std::string(texts.desktopBackgroundTasksRemove()), !busy,
                          "background-task-remove-" + record.id});
  return row;
}

// Builds the row of a running or queued task. Its key has the same form as that of a history row,
// so a row is found by task id in either state.
BackgroundTaskRow activeRow(const l10n::AppLocalizations& texts, const DesktopBackgroundTasks& tasks,
                            const BackgroundActiveTask& task, const BackgroundTaskRowsInput& input) {
  BackgroundTaskRow row;
  row.active = true;
  row.id = taskIdOf(task);
  row.key = "background-task-row-" + row.id;
  row.selected = input.selection == row.id;
  row.icon = activeStateIcon(task);
  row.title = backgroundActiveTitle(texts, task);
  row.status = backgroundActiveStatus(texts, task);
  row.fraction = backgroundActiveFraction(task);
  // A queued task has nothing to measure yet, and a sync shows no bar even while it runs.
  row.progressShown = !isQueued(task) && !std::holds_alternative<BackgroundActiveSync>(task);
  row.sessionId = sessionIdOf(task);
  if (const auto* exporting = std::get_if<BackgroundActiveExport>(&task)) row.fastExport = tasks.isFastExport(exporting->snapshot);
  // Syncs offer no cancel control, in line with canCancel, which refuses them. For the other two
  // the control is always present and only its enabled state varies.
  if (!std::holds_alternative<BackgroundActiveSync>(task)) {
    const bool isImport = std::holds_alternative<BackgroundActiveImport>(task);
    row.controls.push_back({BackgroundTaskRowAction::cancel,
                            std::string(isImport ? texts.desktopBackgroundTasksCancelImport() : texts.cancelVideoExport()),
                            canCancel(tasks, task), "background-task-cancel-" + row.id});
  }
  return row;
}

}  // namespace

const char* nameOf(BackgroundTaskFilter filter) {
  switch (filter) {
    case BackgroundTaskFilter::all: return "all";
    case BackgroundTaskFilter::exports: return "exports";
    case BackgroundTaskFilter::imports: return "imports";
    case BackgroundTaskFilter::syncs: return "syncs";
  }
  // Reached only by a value outside the enumeration, which is treated as the unfiltered view, as
  // in passesFilter.
  return "all";
}

std::string backgroundTaskFilterLabel(const l10n::AppLocalizations& texts, BackgroundTaskFilter filter) {
  switch (filter) {
    case BackgroundTaskFilter::all: return std::string(texts.desktopBackgroundTasksFilterAll());
    case BackgroundTaskFilter::exports: return std::string(texts.desktopBackgroundTasksFilterExports());
    case BackgroundTaskFilter::imports: return std::string(texts.desktopBackgroundTasksFilterImports());
    // Leaves the switch for the label below, which also serves as the fallback for a value outside
    // the enumeration.
    case BackgroundTaskFilter::syncs: break;
  }
  return std::string(texts.desktopBackgroundTasksKindAutoSync());
}

const char* nameOf(BackgroundTaskRowAction action) {
  switch (action) {
    case BackgroundTaskRowAction::retry: return "retry";
    case BackgroundTaskRowAction::reveal: return "reveal";
    case BackgroundTaskRowAction::open: return "open";
    case BackgroundTaskRowAction::remove: return "remove";
    case BackgroundTaskRowAction::cancel: return "cancel";
  }
  return "open";
}

// A task that is neither an export nor an import is taken to be a sync, so a further alternative
// in the variant would need its own test here.
BackgroundTaskKind kindOf(const BackgroundActiveTask& task) {
  if (std::holds_alternative<BackgroundActiveExport>(task)) return BackgroundTaskKind::videoExport;
  if (std::holds_alternative<BackgroundActiveImport>(task)) return BackgroundTaskKind::videoImport;
  return BackgroundTaskKind::videoAutoSync;
}

bool passesFilter(BackgroundTaskFilter filter, BackgroundTaskKind kind) {
  switch (filter) {
    case BackgroundTaskFilter::all: return true;
    case BackgroundTaskFilter::exports:
      // Data exports share the exports filter with video exports; there is no filter for them
      // alone.
      return kind == BackgroundTaskKind::videoExport || kind == BackgroundTaskKind::dataExport;
    case BackgroundTaskFilter::imports: return kind == BackgroundTaskKind::videoImport;
    case BackgroundTaskFilter::syncs: return kind == BackgroundTaskKind::videoAutoSync;
  }
  return true;
}

bool passesFilter(BackgroundTaskFilter filter, const BackgroundActiveTask& task) {
  return passesFilter(filter, kindOf(task));
}

// The record's own session wins; the export metadata is only a fallback, and an empty id there
// counts as none. A returned value may thus be handed on without another look at the metadata.
std::optional<std::string> sessionOfRecord(const BackgroundTaskHistoryRecord& record) {
  if (record.sessionId) return record.sessionId;
  if (record.exportMetadata && !record.exportMetadata->sessionId.empty()) return record.exportMetadata->sessionId;
  return std::nullopt;
}

// An import carries its own answer, an export can be cancelled unless an operation on it is under
// way, and a sync never can.
bool canCancel(const DesktopBackgroundTasks& tasks, const BackgroundActiveTask& task) {
  if (const auto* importing = std::get_if<BackgroundActiveImport>(&task)) return importing->canCancel;
  if (const auto* exporting = std::get_if<BackgroundActiveExport>(&task)) return !tasks.isBusy(exporting->id());
  return false;
}

// The order of the tests is the priority. Attention hides every other state, and a sync with no
// usable result is marked before its outcome is looked at, so even a completed one does not get
// the tick.
BackgroundTaskStateIcon historyStateIcon(const BackgroundTaskHistoryRecord& record, bool outputMissing) {
  if (record.needsAttention()) return BackgroundTaskStateIcon::attention;
  if (record.kind == BackgroundTaskKind::videoAutoSync && record.syncResult != "found" &&
      record.syncResult != "estimated") {
    return BackgroundTaskStateIcon::syncProblem;
  }
  switch (record.outcome) {
    case BackgroundTaskOutcome::completed:
      // A vanished output matters only for a completed task; failed and cancelled ones keep their
      // icon.
      return outputMissing ? BackgroundTaskStateIcon::brokenLink : BackgroundTaskStateIcon::done;
    case BackgroundTaskOutcome::failed:
    // Failures that still need attention returned above, so what arrives here gets the quiet icon.
    case BackgroundTaskOutcome::interrupted: return BackgroundTaskStateIcon::failedQuiet;
    case BackgroundTaskOutcome::cancelled: return BackgroundTaskStateIcon::cancelled;
  }
  return BackgroundTaskStateIcon::done;
}

BackgroundTaskStateIcon activeStateIcon(const BackgroundActiveTask& task) {
  if (const auto* exporting = std::get_if<BackgroundActiveExport>(&task)) {
    if (exporting->snapshot.state == SessionVideoExportJobState::running) return BackgroundTaskStateIcon::spinner;
    if (exporting->snapshot.state == SessionVideoExportJobState::paused) return BackgroundTaskStateIcon::paused;
    // Every export state other than running and paused is drawn as waiting.
    return BackgroundTaskStateIcon::clock;
  }
  if (std::holds_alternative<BackgroundActiveImport>(task)) return BackgroundTaskStateIcon::spinner;
  return isQueued(task) ? BackgroundTaskStateIcon::clock : BackgroundTaskStateIcon::spinner;
}

std::vector<BackgroundTaskRow> buildBackgroundTaskRows(const l10n::AppLocalizations& texts,
                                                       const DesktopBackgroundTasks& tasks,
                                                       const BackgroundTaskRowsInput& input) {
  // These lists point into the input instead of copying it. The input has to stay unchanged until
  // the rows, which hold their own strings, are complete.
  std::vector<const BackgroundTaskHistoryRecord*> attention;
  std::vector<const BackgroundTaskHistoryRecord*> history;
  if (input.records != nullptr) {
    for (const auto& record : *input.records) {
      // Filtering comes before the split, so a section whose tasks are all filtered out gets no
      // heading either.
      if (!passesFilter(input.filter, record.kind)) continue;
      (record.needsAttention() ? attention : history).push_back(&record);
    }
  }
  std::vector<const BackgroundActiveTask*> running;
  std::vector<const BackgroundActiveTask*> queued;
  for (const auto& task : input.active) {
    if (!passesFilter(input.filter, task)) continue;
    (isQueued(task) ? queued : running).push_back(&task);
  }
  std::vector<BackgroundTaskRow> rows;
  // The extra eight leave room for headings: at most four sections, the rest for groups. More
  // groups than that only cost a reallocation.
  rows.reserve(attention.size() + history.size() + running.size() + queued.size() + 8);
  if (!attention.empty()) {
    rows.push_back(heading(BackgroundTaskRow::Kind::section, "background-tasks-section-attention",
                           std::string(texts.backgroundTasksAttentionSection())));
    for (const auto* record : attention) rows.push_back(historyRow(texts, tasks, *record, input));
  }
  if (!running.empty()) {
    rows.push_back(heading(BackgroundTaskRow::Kind::section, "background-tasks-section-running",
                           std::string(texts.backgroundTasksRunningSection())));
    for (const auto* task : running) rows.push_back(activeRow(texts, tasks, *task, input));
  }
  if (!queued.empty()) {
    rows.push_back(heading(BackgroundTaskRow::Kind::section, "background-tasks-section-queued",
                           std::string(texts.backgroundTasksQueuedSection())));
    for (const auto* task : queued) rows.push_back(activeRow(texts, tasks, *task, input));
  }
  if (!history.empty()) {
    rows.push_back(heading(BackgroundTaskRow::Kind::section, "background-tasks-section-history",
                           std::string(texts.backgroundTasksHistorySection())));
    // Empty at first, which compares unequal to any group, so the first history record always gets
    // a group heading.
    std::optional<BackgroundHistoryGroup> previous;
    for (const auto* record : history) {
      const auto group = backgroundHistoryGroup(record->finishedAtMs, input.nowMs);
      // Only neighbours are compared. Records in groups A, A, B give a heading before the first
      // and the third; records not ordered by time would repeat headings and their keys.
      if (group != previous) {
        rows.push_back(heading(BackgroundTaskRow::Kind::group, std::string("background-tasks-group-") + nameOf(group),
                               backgroundHistoryGroupLabel(texts, group)));
        previous = group;
      }
      rows.push_back(historyRow(texts, tasks, *record, input));
    }
  }
  return rows;
}

}  // namespace quorvane::background_tasks
