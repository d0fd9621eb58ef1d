#pragma once

#include <QCoro/QCoroTask>
#include <functional>
#include <optional>

namespace quorvane::desktop {

// Lets a page with unsaved changes (the overlay layout editor) refuse to be
// left. The page sets its confirmation handler while it is open and clears it
// when it closes; the shell asks before it changes destination.
class UnsavedWorkGuard {
 public:
  // Answers true (leave), false (stay) or nothing (counted as leave).
  using Handler = std::function<QCoro::Task<std::optional<bool>>()>;

  void setHandler(Handler handler) { handler_ = std::move(handler); }
  void clearHandler() { handler_ = nullptr; }
  bool hasHandler() const { return static_cast<bool>(handler_); }

  QCoro::Task<bool> confirmLeave();

 private:
  Handler handler_;
};

}  // namespace quorvane::desktop
