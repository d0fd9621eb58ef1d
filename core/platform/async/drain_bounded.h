#pragma once

#include <QCoro/QCoroTask>
#include <algorithm>
#include <cstddef>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "core/platform/async/settled.h"

namespace quorvane {

namespace detail {

template <typename Item, typename Action, typename ShouldContinue>
struct DrainState {
  DrainState(std::vector<Item> items, Action action, ShouldContinue shouldContinue)
      : items(std::move(items)), action(std::move(action)), shouldContinue(std::move(shouldContinue)) {}

  std::vector<Item> items;
  Action action;
  ShouldContinue shouldContinue;
  std::size_t cursor = 0;
  std::exception_ptr firstFailure;
};

template <typename State>
QCoro::Task<void> drainWorker(std::shared_ptr<State> state) {
  while (state->shouldContinue() == true && state->cursor < state->items.size()) {
    const std::size_t index = state->cursor++;
    auto outcome = co_await settleAction([&] { return state->action(state->items[index]); });
    if (outcome.failed()) {
      if (!state->firstFailure) state->firstFailure = outcome.error;
      co_return;
    }
  }
}

}  // namespace detail

// Works through items with at most `concurrency` actions running at once,
// starting them in list order. shouldContinue() is asked before every item;
// items already started still finish. A failing action ends only the worker
// that ran it; the others go on, and once all have ended the call fails with
// the first failure. A concurrency below 1 starts nothing. Main loop only.
template <typename Item, typename Action, typename ShouldContinue>
QCoro::Task<void> drainBounded(std::vector<Item> items, int concurrency, Action action, ShouldContinue shouldContinue) {
  if (items.empty() || concurrency < 1) co_return;
  const std::size_t workerCount = std::min(static_cast<std::size_t>(concurrency), items.size());
  using State = detail::DrainState<Item, Action, ShouldContinue>;
  auto state = std::make_shared<State>(std::move(items), std::move(action), std::move(shouldContinue));
  std::vector<QCoro::Task<void>> workers;
  workers.reserve(workerCount);
  for (std::size_t i = 0; i < workerCount; ++i) workers.push_back(detail::drainWorker(state));
  for (auto& worker : workers) co_await worker;
  if (state->firstFailure) std::rethrow_exception(state->firstFailure);
}

}  // namespace quorvane
