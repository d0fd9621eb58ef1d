#include "core/platform/async/serial_queue.h"

#include <algorithm>

namespace quorvane::detail {

QCoro::Task<void> awaitQueuesSettled(std::vector<const SerialQueue*> queues) {
  const auto allIdle = [&queues] {
    return std::all_of(queues.begin(), queues.end(), [](const SerialQueue* queue) { return queue->isIdle(); });
  };
  for (;;) {
    for (const SerialQueue* queue : queues) {
      if (!queue->isIdle()) co_await queue->whenIdle();
    }
    // The last action's callers resume inside its completion; they run on before the owner goes.
    co_await nextTurn();
    if (allIdle()) co_return;
  }
}

}  // namespace quorvane::detail
