#include "core/platform/async/seek_coalescer.h"

#include "core/platform/async/settled.h"

namespace quorvane {

SeekCoalescer::SeekCoalescer(SeekAction seek) : state_(std::make_shared<State>()) { state_->seek = std::move(seek); }

QCoro::Task<void> SeekCoalescer::seek(Target target) {
  if (state_->closed) return SharedFuture<void>::completed().wait();
  state_->pending = target;
  if (state_->running) return state_->running->wait();
  Completer<void> done;
  SharedFuture<void> burst = done.future();
  state_->running = burst;
  auto drainer = drain(state_, std::move(done));
  return burst.wait();
}

void SeekCoalescer::close() {
  state_->closed = true;
  state_->pending.reset();
}

QCoro::Task<void> SeekCoalescer::drain(std::shared_ptr<State> state, Completer<void> done) {
  Settled<void> outcome{std::monostate{}, nullptr};
  while (state->pending && !state->closed && !outcome.failed()) {
    const Target target = *state->pending;
    state->pending.reset();
    outcome = co_await settleAction([&] { return state->seek(target); });
  }
  state->running.reset();
  done.resolve(std::move(outcome));
}

}  // namespace quorvane
