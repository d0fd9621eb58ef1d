#pragma once

// The strip of the session page that places the sessions of the shown
// session's day on one time axis and switches between them: a block per
// session (click), previous and next buttons, the arrow keys while the strip
// has the focus, and a menu listing the day's sessions.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/features/session/domain/session_history_grouping.h"

class QToolButton;

namespace quorvane::desktop {

class SessionDayTimelinePicker;
class SessionDayTimelineTrack;

struct SessionDayTimelineInputs {
  std::vector<SessionRecordingPtr> sessions;  // the day's sessions, any order
  std::string currentSessionId;               // the session whose page is shown
  std::function<void(const SessionRecordingPtr&)> onSelectSession;
  std::optional<std::int64_t> allTimeBestLapMs;  // of the track and layout, when known
};

class SessionDayTimeline : public QWidget {
  Q_OBJECT

 public:
  explicit SessionDayTimeline(QWidget* parent = nullptr);
  ~SessionDayTimeline() override;

  // Texts come from the localisation scope above the strip.
  void setInputs(SessionDayTimelineInputs inputs);
  const SessionDayTimelineInputs& inputs() const { return inputs_; }

  // The day in start order and the shown session's place in it (−1 when absent).
  const std::vector<SessionRecordingPtr>& chronological() const { return chronological_; }
  int currentIndex() const { return currentIndex_; }
  // The text scale s of every size of the strip, 1 … 3.
  double metricScale() const { return scale_; }

  QToolButton* previousButton() const { return previous_; }
  QToolButton* nextButton() const { return next_; }
  QToolButton* menuButton() const { return menuButton_; }
  // The painted axis and its blocks (a little wider than the track, for the hour labels).
  QWidget* track() const;
  double trackWidth() const;
  // The open session menu, else null.
  QWidget* menu() const;
  // A session block's hit area in the coordinates of track(); empty when unknown.
  QRectF blockArea(const std::string& sessionId) const;

  // Calls onSelectSession with the session one step away, when there is one.
  void step(int delta);
  void toggleMenu();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  friend class SessionDayTimelineTrack;
  friend class SessionDayTimelinePicker;
  void rebuild();
  void followLanguage();
  void arrange();
  void select(const SessionRecordingPtr& session);

  SessionDayTimelineInputs inputs_;
  std::vector<SessionRecordingPtr> chronological_;
  int currentIndex_ = -1;
  const SessionLapSummary* dayBest_ = nullptr;
  double scale_ = 1;
  QToolButton* previous_;
  QToolButton* next_;
  QToolButton* menuButton_;
  SessionDayTimelineTrack* track_;
  SessionDayTimelinePicker* picker_ = nullptr;
  QPointer<QObject> followedScope_;
  std::string builtLocale_;
};

// The session page's answer to a choice on the strip: the session already shown
// is ignored; another is logged ("Day timeline switched session.") and opened.
std::function<void(const SessionRecordingPtr&)> sessionDayTimelineSwitch(
    std::string currentSessionId, std::size_t daySessions, std::function<void(const SessionRecordingPtr&)> open);

}  // namespace quorvane::desktop
