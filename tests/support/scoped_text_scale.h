#pragma once

#include "desktop/theme/desktop_theme.h"

namespace quorvane::testing {

// The system text scale while this lives; 1 again after.
class ScopedTextScale final {
 public:
  explicit ScopedTextScale(double scale) { set(scale); }
  ~ScopedTextScale() { desktop::DesktopTheme::setSystemTextScale(1.0); }
  ScopedTextScale(const ScopedTextScale&) = delete;
  ScopedTextScale& operator=(const ScopedTextScale&) = delete;

  void set(double scale) { desktop::DesktopTheme::setSystemTextScale(scale); }
};

}  // namespace quorvane::testing
