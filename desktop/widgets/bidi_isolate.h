#pragma once

// Text that must read left to right wherever it sits (times and time ranges, signed figures, paths) held in a
// left-to-right isolate, U+2066 … U+2069: inside right-to-left text neither its parts swap places nor does it
// reorder the words around it.

#include <QKeySequence>
#include <QString>

#include <string>
#include <string_view>
#include <vector>

namespace quorvane::desktop {

inline std::string leftToRightIsolate(std::string_view text) {
  std::string isolated = "\u2066";
  isolated += text;
  isolated += "\u2069";
  return isolated;
}

inline QString leftToRightIsolate(const QString& text) { return QChar(0x2066) + text + QChar(0x2069); }

// A part of a line joined from several values (a track name, a date, a lap), held in a first-strong isolate,
// U+2068 … U+2069: it reads in the direction of its own first letter and never takes a neighbour's figures.
inline std::string firstStrongIsolate(std::string_view text) {
  std::string isolated = "\u2068";
  isolated += text;
  isolated += "\u2069";
  return isolated;
}

// A line whose every value is isolated has no letter left to set its direction, so it would read left to right;
// a right-to-left mark in front makes it a right-to-left line, its first value at the right.
inline std::string rightToLeftLine(std::string_view text) {
  std::string line = "\u200F";
  line += text;
  return line;
}

// Values joined into one line ("Generated Ring · 14 June 2026"), the empty ones left out. In right-to-left text
// each value is isolated and the line is made right to left, so a Latin track name never draws the day of an
// Arabic date away from its month.
inline std::string joinedValues(const std::vector<std::string>& parts, std::string_view separator, bool rightToLeft) {
  std::string line;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!line.empty()) line += separator;
    line += rightToLeft ? firstStrongIsolate(part) : part;
  }
  return rightToLeft && !line.empty() ? rightToLeftLine(line) : line;
}

// A signed figure ("-10.00s", "+0.25") as every catalogue language writes it: the sign in front of the digits.
// In right-to-left text it is held in a left-to-right isolate, so the sign never lands behind the number.
inline std::string signedFigureText(std::string_view signedText, bool rightToLeft) {
  return rightToLeft ? leftToRightIsolate(signedText) : std::string(signedText);
}

inline QString signedFigureText(const QString& signedText, bool rightToLeft) {
  return rightToLeft ? leftToRightIsolate(signedText) : signedText;
}

// A key sequence as the menus show it (Qt's native text, "Ctrl+,"), held left to right so right-to-left text
// never turns it into "+Ctrl,".
inline QString shortcutText(const QKeySequence& keys) {
  return leftToRightIsolate(keys.toString(QKeySequence::NativeText));
}

}  // namespace quorvane::desktop
