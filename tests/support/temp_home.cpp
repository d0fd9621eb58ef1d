/*
 * Saves, overrides and later restores one process-wide variable, so nested instances must end in
 * reverse order.
 */
#include "tests/support/temp_home.h"

#include <cstdlib>

namespace quorvane::testing {

TempHome::TempHome() {
  // Copied because setenv may invalidate getenv's pointer; a variable set to empty still counts as
  // previous.
  if (const char* old = std::getenv("QUORVANE_HOME")) previous_ = std::string(old);
  ::setenv("QUORVANE_HOME", dir_.path().toLocal8Bit().constData(), 1);
}

TempHome::~TempHome() {
  if (previous_) {
    ::setenv("QUORVANE_HOME", previous_->c_str(), 1);
  } else {
    ::unsetenv("QUORVANE_HOME");
  }
}

std::filesystem::path TempHome::path() const { return std::filesystem::path(dir_.path().toStdString()); }

}  // namespace quorvane::testing
