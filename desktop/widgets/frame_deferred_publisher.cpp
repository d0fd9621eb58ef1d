/*
 * Delays work until the event loop turns again when views are being built. FrameScope objects
 * raise a shared depth count, and a publisher reads it to choose between notifying at once and
 * parking the notification for a zero-delay timer.
 */
#include "desktop/widgets/frame_deferred_publisher.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace quorvane::desktop {
namespace {
// A count rather than a flag, so leaving a nested scope does not end the outer one.
int gFrameDepth = 0;
}

FrameScope::FrameScope() { ++gFrameDepth; }
FrameScope::~FrameScope() { --gFrameDepth; }
bool FrameScope::active() { return gFrameDepth > 0; }

void runAfterFrame(QObject* context, std::function<void()> work) {
  QPointer<QObject> guard(context);
  QTimer::singleShot(0, QCoreApplication::instance(), [guard, work = std::move(work)] {
    if (guard) work();
  });
}

struct FrameDeferredPublisher::State {
  std::function<void()> pending;
  bool scheduled = false;
  bool disposed = false;
};

FrameDeferredPublisher::FrameDeferredPublisher() : state_(std::make_shared<State>()) {}

FrameDeferredPublisher::~FrameDeferredPublisher() { dispose(); }

void FrameDeferredPublisher::publish(std::function<void()> notification) {
  if (state_->disposed) return;
  if (!FrameScope::active()) {
    state_->pending = nullptr;
    notification();
    return;
  }
  state_->pending = std::move(notification);
  if (state_->scheduled) return;
  state_->scheduled = true;
  // A weak reference lets the timer outlive the publisher without keeping its state.
  std::weak_ptr<State> weak = state_;
  QTimer::singleShot(0, QCoreApplication::instance(), [weak] {
    const auto state = weak.lock();
    if (!state) return;
    // Cleared before the notification runs, so a publish made from inside it can schedule a new
    // turn.
    state->scheduled = false;
    auto pending = std::move(state->pending);
    state->pending = nullptr;
    if (pending && !state->disposed) pending();
  });
}

void FrameDeferredPublisher::dispose() {
  state_->disposed = true;
  state_->pending = nullptr;
}

}  // namespace quorvane::desktop
