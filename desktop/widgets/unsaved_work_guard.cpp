#include "desktop/widgets/unsaved_work_guard.h"

namespace quorvane::desktop {

QCoro::Task<bool> UnsavedWorkGuard::confirmLeave() {
  if (!handler_) co_return true;
  auto handler = handler_;  // the page may clear it while we wait
  auto answer = handler();
  const std::optional<bool> result = co_await std::move(answer);
  co_return result.value_or(true);
}

}  // namespace quorvane::desktop
