#pragma once

// While a clip group is aligned in the sync tab, "," and "." nudge its offset one frame earlier and later
// without any control having the focus; holding a key repeats the nudge and the key-up logs how many there
// were. The wrapper shows its content and takes the keys focused controls left: those that pass through it,
// and those the window's space-bar wrapper hands on to late key handlers.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>

class QKeyEvent;

namespace quorvane::desktop {

class DesktopSpacePlayPause;

class DesktopSyncNudgeKeys : public QWidget {
  Q_OBJECT

 public:
  struct HeldNudge {
    bool earlier = false;
    int frames = 0;
  };

  DesktopSyncNudgeKeys(QWidget* child, std::function<void()> onEarlier, std::function<void()> onLater,
                       QWidget* parent = nullptr);
  ~DesktopSyncNudgeKeys() override;

  // Read on every key event: disabling stops nudging at once.
  void setEnabled(bool enabled) { enabled_ = enabled; }
  bool nudgesEnabled() const { return enabled_; }
  QWidget* child() const { return child_; }
  const std::map<quint32, HeldNudge>& heldNudges() const { return held_; }

  // True when the event was used up.
  bool handleKeyEvent(const QKeyEvent& event);
  // Earlier (true), later (false), or none: the character when the event carries one, else the comma and
  // period keys without a command modifier (Shift counted).
  static std::optional<bool> directionOf(const QKeyEvent& event);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void joinWindowKeys();

  QPointer<QWidget> child_;
  std::function<void()> onEarlier_;
  std::function<void()> onLater_;
  bool enabled_ = true;
  std::map<quint32, HeldNudge> held_;
  QPointer<DesktopSpacePlayPause> scope_;
};

}  // namespace quorvane::desktop
