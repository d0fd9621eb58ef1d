#pragma once

#include <QObject>
#include <functional>
#include <memory>

namespace quorvane::desktop {

// Marks the current turn of the event loop as building a frame (laying out or
// filling views). Work that must not notify listeners while views are being
// built checks FrameScope::active() and defers itself with runAfterFrame.
class FrameScope {
 public:
  FrameScope();
  ~FrameScope();
  FrameScope(const FrameScope&) = delete;
  FrameScope& operator=(const FrameScope&) = delete;

  static bool active();
};

// Runs work once the current frame is done (the next turn of the event loop),
// unless context has been destroyed by then.
void runAfterFrame(QObject* context, std::function<void()> work);

// Keeps change notifications out of the build phase: a burst of publishes
// during one frame runs only the latest notification, once, after the frame;
// a publish at any other time runs at once and drops a pending one.
class FrameDeferredPublisher {
 public:
  FrameDeferredPublisher();
  ~FrameDeferredPublisher();
  FrameDeferredPublisher(const FrameDeferredPublisher&) = delete;
  FrameDeferredPublisher& operator=(const FrameDeferredPublisher&) = delete;

  void publish(std::function<void()> notification);
  void dispose();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace quorvane::desktop
