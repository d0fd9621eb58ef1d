#pragma once

// The day screens' track card: loading, failed and empty states, or the day's best-lap outline with its
// start tick, travel arrow and, on request, the catalogue's corner names. It never starts a load: it waits
// for the future the sessions page hands it.

#include <QFrame>
#include <optional>

#include "desktop/features/session_cards/session_day_track_outline_loader.h"
#include "desktop/features/session_cards/track_outline_painting.h"

class QLabel;
class QToolButton;
class QStackedLayout;

namespace quorvane::desktop {

class TrackOutlineCanvas;
class TrackHeroStatus;

class SessionDayTrackHero : public QFrame {
  Q_OBJECT

 public:
  enum class State { loading, failed, empty, drawn };

  explicit SessionDayTrackHero(QWidget* parent = nullptr);
  ~SessionDayTrackHero() override;

  // The future of the day's outline; none shows the empty state. The same future again changes nothing.
  void setTrackOutline(std::optional<SessionDayTrackOutlineFuture> trackOutline);

  State state() const { return state_; }
  bool showsCornerNames() const { return showCornerNames_; }
  // The list the painting draws now (for the repaint rule).
  const SessionDayTrackOutline* shownRecord() const { return record_ ? &*record_ : nullptr; }

 signals:
  void stateChanged();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void show(State state);
  void applyTexts();
  void toggleCornerNames();

  std::optional<SessionDayTrackOutlineFuture> future_;
  std::optional<SessionDayTrackOutline> record_;
  std::shared_ptr<int> generation_ = std::make_shared<int>(0);
  State state_ = State::empty;
  bool showCornerNames_ = false;
  QStackedLayout* stack_ = nullptr;
  TrackHeroStatus* status_ = nullptr;
  TrackOutlineCanvas* canvas_ = nullptr;
  QToolButton* toggle_ = nullptr;
};

}  // namespace quorvane::desktop
