#pragma once

#include <string>

namespace quorvane {

// The text of a stack trace that travels with an error report. C++ gives no
// portable trace, so callers pass what they have (often a marker frame).
struct StackTrace {
  std::string text;

  bool empty() const { return text.empty(); }
  bool operator==(const StackTrace&) const = default;
};

}  // namespace quorvane
