#pragma once

// Text that must read left to right wherever it sits (times and time ranges, signed figures, paths) held in a
// left-to-right isolate, U+2066 … U+2069: inside right-to-left text neither its parts swap places nor does it
// reorder the words around it.

#include <QString>

#include <string>
#include <string_view>

namespace quorvane::desktop {

inline std::string leftToRightIsolate(std::string_view text) {
  std::string isolated = "\u2066";
  isolated += text;
  isolated += "\u2069";
  return isolated;
}

inline QString leftToRightIsolate(const QString& text) { return QChar(0x2066) + text + QChar(0x2069); }

}  // namespace quorvane::desktop
