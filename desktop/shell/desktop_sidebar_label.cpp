/*
 * Puts a zero-width space between the graphemes of a one-word left-to-right label and hands back
 * other labels as they are.
 */
#include "desktop/shell/desktop_sidebar_label.h"

#include <QTextBoundaryFinder>

namespace quorvane::desktop {

QString breakableSidebarLabel(const QString& label, bool rightToLeft) {
  if (rightToLeft || label.isEmpty() || label.isRightToLeft()) return label;
  for (const QChar c : label) {
    if (c.isSpace()) return label;
  }
  QString out;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, label);
  qsizetype start = 0;
  for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
    // Nothing goes before the first grapheme, so "abc" gains two breaks.
    if (start > 0) out += QChar(0x200B);
    out += label.mid(start, end - start);
    start = end;
  }
  return out;
}

}  // namespace quorvane::desktop
