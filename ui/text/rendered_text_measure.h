#pragma once

// How a text will lay out at a given place of the screen before any view is built for it: with that
// place's font merged with the given one, its direction and locale, the system text scale (already in
// the fonts) and the user's bold-text preference. Layouts that must choose between one row and two, or
// size buttons from their labels, ask this.

#include <QFont>
#include <QString>
#include <limits>

class QWidget;

namespace quorvane::text {

struct RenderedTextSize {
  bool exceededMaxLines = false;
  double width = 0;
};

// The user's preference for bold text everywhere (off unless set); the measure follows it.
void setBoldTextPreferred(bool bold);
bool boldTextPreferred();

// `context` gives the default font, direction and locale (none: the application's). `style` holds only
// what the caller sets; everything it leaves unset comes from the context. The text wraps at `maxWidth`
// (unbounded by default); `maxLines` 0 or less means no limit. The width returned is that of the widest laid-out line.
RenderedTextSize measureRenderedText(const QWidget* context, const QString& text, int maxLines,
                                     const QFont& style = QFont(),
                                     double maxWidth = std::numeric_limits<double>::infinity());

}  // namespace quorvane::text
