#pragma once

#include <functional>

namespace quorvane::host {

// Pauses hang reporting while a modal window is up: paused once when a modal
// period starts, resumed once after the modal window has gone and the main
// loop is idle again. The reporter, when one is attached, is told of each change.
class ModalAlertHangGuard {
 public:
  using Reporter = std::function<void(bool paused)>;

  static void install(Reporter reporter = {});
  static bool paused();
};

}  // namespace quorvane::host
