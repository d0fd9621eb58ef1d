#pragma once

#include "desktop/theme/desktop_motion.h"

namespace quorvane::testing {

// Whether the desktop asks for reduced motion, set while this lives; what was set before comes back after.
class ScopedReducedMotion final {
 public:
  explicit ScopedReducedMotion(bool reduced) : before_(desktop::desktopPrefersReducedMotion()) {
    desktop::setDesktopPrefersReducedMotion(reduced);
  }
  ~ScopedReducedMotion() { desktop::setDesktopPrefersReducedMotion(before_); }
  ScopedReducedMotion(const ScopedReducedMotion&) = delete;
  ScopedReducedMotion& operator=(const ScopedReducedMotion&) = delete;

 private:
  bool before_;
};

}  // namespace quorvane::testing
