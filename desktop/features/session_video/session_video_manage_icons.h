#pragma once

// The line glyphs of the session video workspace's manage panel and audio track settings, painted so they
// follow the theme's colours at any size.

#include <QColor>
#include <QIcon>

namespace quorvane::desktop {

enum class ManageGlyph {
  sparkle, tune, clock, checkCircle, brokenLink, folder, link, usbOff, searchOff, lock,
  speaker, speakerOff, rotate, flip, download, deleteBin, moreVertical, videoCamera, videoLibrary, soundWave,
  play, pause,
};

QIcon manageIcon(ManageGlyph glyph, bool filled, const QColor& color, int size);

}  // namespace quorvane::desktop
