#pragma once

// The overlay's own faces, shipped with the application: "JetBrainsMono" (700) for values and "ChakraPetch"
// (600, 700) for labels, titles and the wordmark. They are registered once, before any thread paints; after
// that the family lists below are read-only and safe to use from every painting thread.

#include <QString>
#include <QStringList>

namespace quorvane::video_overlay {

inline const QString kOverlayValueFamily = QStringLiteral("JetBrainsMono");
inline const QString kOverlayLabelFamily = QStringLiteral("ChakraPetch");

// Adds the bundled font files to the application's font database. Idempotent and thread-safe; needs a
// QGuiApplication. Returns whether both faces are available afterwards.
bool registerOverlayFonts();

// The families to ask Qt for when a text is set in `family` ("JetBrainsMono" or "ChakraPetch"): the face
// the bundled file registered, then the fallback families for scripts the faces lack.
QStringList overlayFontFamilies(const QString& family);

}  // namespace quorvane::video_overlay
