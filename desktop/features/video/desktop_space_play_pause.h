#pragma once

// The space bar starts and pauses whatever plays on screen. The window's content is wrapped in one
// DesktopSpacePlayPause; each playable view attaches a DesktopSpacePlayPauseTarget. Qt hands a key
// event the focused widget ignores on to its parents, so the wrapper sees a space only after every
// focused control (a text field, a button) has had the chance to use it.

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

class QKeyEvent;

namespace quorvane::desktop {

class DesktopSpacePlayPauseTarget;

class DesktopSpacePlayPause : public QWidget {
  Q_OBJECT

 public:
  // Takes `content` in, filling the wrapper.
  explicit DesktopSpacePlayPause(QWidget* content, QWidget* parent = nullptr);
  ~DesktopSpacePlayPause() override;

  QWidget* content() const { return content_; }
  // The live targets, in the order they joined.
  std::vector<DesktopSpacePlayPauseTarget*> targets() const;

  // The nearest wrapper around `widget`, or null.
  static DesktopSpacePlayPause* of(const QWidget* widget);

  // Other keys nothing focused took (the sync nudge keys): each handler, in the order they joined, gets
  // every key event the space bar did not use until one answers true. A handler leaves with its owner.
  void addLateKeyHandler(QObject* owner, std::function<bool(const QKeyEvent&)> handler);
  void removeLateKeyHandler(const QObject* owner);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  friend class DesktopSpacePlayPauseTarget;

  // True when the event is used up here.
  bool handleKey(const QKeyEvent& event);
  void join(DesktopSpacePlayPauseTarget* target);
  void leave(DesktopSpacePlayPauseTarget* target);
  void watchWindow();

  QPointer<QWidget> content_;
  std::vector<QPointer<DesktopSpacePlayPauseTarget>> targets_;
  bool spaceDownHandled_ = false;
  struct LateKeyHandler {
    QPointer<QObject> owner;
    std::function<bool(const QKeyEvent&)> handle;
  };
  std::vector<LateKeyHandler> lateKeyHandlers_;
  QPointer<QWidget> watchedWindow_;
};

// A playable view's part in the space bar: joins the nearest wrapper around `view` (again whenever the
// view moves to another one) and leaves it when it goes. It lives as the view's child.
class DesktopSpacePlayPauseTarget : public QObject {
  Q_OBJECT

 public:
  struct Callbacks {
    std::function<bool()> isPlaying;
    std::function<void()> onPlay;
    std::function<void()> onPause;
  };

  DesktopSpacePlayPauseTarget(QWidget& view, Callbacks callbacks, bool enabled = true);
  ~DesktopSpacePlayPauseTarget() override;

  QWidget* view() const { return view_; }
  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  bool isPlaying() const { return callbacks_.isPlaying && callbacks_.isPlaying(); }
  bool isOnScreen() const;
  void play() const;
  void pause() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Joins the nearest wrapper when it is not the one joined already.
  void attach();

  friend class DesktopSpacePlayPause;

  QPointer<QWidget> view_;
  Callbacks callbacks_;
  bool enabled_;
  QPointer<DesktopSpacePlayPause> scope_;
};

}  // namespace quorvane::desktop
