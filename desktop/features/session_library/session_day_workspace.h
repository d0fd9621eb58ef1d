#pragma once

// The day level of the sessions page: one day at one venue as a workbench with
// a sortable session table and the day inspector, or, in narrow windows, as
// one scrolling page. Both take the same inputs from the sessions page and
// report the user's choices back through them; neither touches the library.

#include <QWidget>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "core/features/session/domain/session_history_grouping.h"
#include "desktop/features/session_cards/session_day_track_outline_loader.h"
#include "desktop/features/session_library/domain/session_day_workspace_rules.h"

class QScrollArea;

namespace quorvane::desktop {

class DesktopDataGrid;
class DesktopShellLayoutStore;
class DesktopWorkbench;

struct SessionDayLevelInputs {
  SessionDayVenueGroup group;  // at least one session
  std::string selectedSessionId;
  std::function<void(const SessionRecordingPtr&)> onSelectSession;
  std::function<void(const SessionRecordingPtr&)> onOpenSession;
  std::function<void()> onBack;
  // Whether a session has footage on this computer; answers once, maybe later. Absent: no footage.
  std::function<void(const SessionRecordingPtr&, std::function<void(bool)> answer)> hasLocalVideo;
  // The day's commands; each is left out while absent.
  std::function<void()> onExportDay;
  std::function<void()> onExportDayVideos;
  std::function<void()> onImportDayVideos;
  bool dayImportBusy = false;
  bool dayOwnsAllTimeBestLap = false;
  std::set<std::string> allTimeBestSessionIds;
  std::optional<SessionDayTrackOutlineFuture> trackOutline;
  DesktopShellLayoutStore* layoutStore = nullptr;
};

// The workbench of a day: header with the venue, date and commands; the
// session table (34-pixel rows, compact below 660 logical pixels); the day
// inspector beside it or, when the window is too narrow, below it.
class DesktopSessionDayWorkspace : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kRowHeight = 34;
  static constexpr double kCompactWidth = 660;
  static constexpr double kOpenCellWidth = 104;

  explicit DesktopSessionDayWorkspace(SessionDayLevelInputs inputs, QWidget* parent = nullptr);

  // New inputs from the sessions page; the sort, focus and scroll stay.
  void setInputs(SessionDayLevelInputs inputs);
  const SessionDayLevelInputs& inputs() const { return inputs_; }

  const SessionDayWorkspaceSort& sort() const { return sort_; }
  // The day's sessions in table order, and the inspected one.
  std::vector<SessionRecordingPtr> sortedSessions() const;
  SessionRecordingPtr selectedSession() const;
  DesktopDataGrid* grid() const { return grid_; }
  DesktopWorkbench* workbench() const { return bench_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuild();
  void configureTable();
  void pressHeader(SessionDayColumn column);
  // Scrolls the table to show a session's row once the next layout is done.
  void ensureSessionVisible(const std::string& sessionId);

  SessionDayLevelInputs inputs_;
  SessionDayWorkspaceSort sort_;
  DesktopWorkbench* bench_ = nullptr;
  DesktopDataGrid* grid_ = nullptr;
  QWidget* inspector_ = nullptr;
  QWidget* stackedInspector_ = nullptr;
  std::set<std::string> videoAsked_;
  std::set<std::string> withVideo_;
};

// The narrow day screen: header, day summary with the track card, and one row per session.
class SessionDayPage : public QWidget {
  Q_OBJECT

 public:
  explicit SessionDayPage(SessionDayLevelInputs inputs, QWidget* parent = nullptr);

  void setInputs(SessionDayLevelInputs inputs);
  QScrollArea* scrollArea() const { return scroll_; }
  // Whether the summary panel shows its one-row arrangement.
  bool summaryIsWide() const { return summaryWide_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();

  SessionDayLevelInputs inputs_;
  QScrollArea* scroll_;
  bool summaryWide_ = false;
};

// What the sessions page places at the day level: the workspace from 760
// logical pixels of width over the text scale, the day page below, chosen again
// whenever the width crosses the line.
class SessionDayLevelView : public QWidget {
  Q_OBJECT

 public:
  explicit SessionDayLevelView(SessionDayLevelInputs inputs, QWidget* parent = nullptr);

  void setInputs(SessionDayLevelInputs inputs);
  DesktopSessionDayWorkspace* workspace() const { return workspace_; }
  SessionDayPage* dayPage() const { return page_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void choose();

  SessionDayLevelInputs inputs_;
  DesktopSessionDayWorkspace* workspace_ = nullptr;
  SessionDayPage* page_ = nullptr;
};

}  // namespace quorvane::desktop
