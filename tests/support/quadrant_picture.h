#pragma once

// A 320x180 clip whose four quarters have their own colour (red top left, lime top right, blue bottom left,
// white bottom right), and a reading of the quarters of a picture drawn from it: which way up and which way
// round it shows.

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QStringList>
#include <filesystem>
#include <string>

#include "tests/support/media_clips.h"

namespace quorvane::testing {

inline std::filesystem::path quadrantClip(MediaClips& clips) {
  return clips.make("quadrants.mp4",
                    {"-f", "lavfi", "-i", "color=c=red:size=320x180:rate=30:duration=2", "-vf",
                     "drawbox=x=160:y=0:w=160:h=90:color=lime:t=fill,"
                     "drawbox=x=0:y=90:w=160:h=90:color=blue:t=fill,"
                     "drawbox=x=160:y=90:w=160:h=90:color=white:t=fill",
                     "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
}

// The same picture with a display matrix in its container ("rotate=90", which this FFmpeg's muxer writes only
// when copying the stream): shown turned a quarter counter-clockwise, G W over R B, as ffmpeg's own
// autorotation draws it.
inline std::filesystem::path quadrantClipTurnedByItsFile(MediaClips& clips) {
  const auto plain = quadrantClip(clips);
  return clips.make("quadrants_rotate90.mp4", {"-i", QString::fromStdString(plain.string()), "-c", "copy",
                                               "-metadata:s:v:0", "rotate=90"});
}

// R, G (lime), B, W, K (black) or ? for the colour at a point.
inline char quadrantColourName(const QColor& colour) {
  const bool r = colour.red() > 170, g = colour.green() > 170, b = colour.blue() > 170;
  const bool rLow = colour.red() < 90, gLow = colour.green() < 90, bLow = colour.blue() < 90;
  if (r && g && b) return 'W';
  if (r && gLow && bLow) return 'R';
  if (g && rLow && bLow) return 'G';
  if (b && rLow && gLow) return 'B';
  if (rLow && gLow && bLow && colour.red() + colour.green() + colour.blue() < 60) return 'K';
  return '?';
}

// The colours at the centres of the top-left, top-right, bottom-left and bottom-right quarters of `area`.
inline std::string quadrantColours(const QImage& image, const QRectF& area) {
  std::string names;
  for (const double fy : {0.25, 0.75}) {
    for (const double fx : {0.25, 0.75}) {
      names += quadrantColourName(image.pixelColor(static_cast<int>(area.left() + fx * area.width()),
                                                   static_cast<int>(area.top() + fy * area.height())));
    }
  }
  return names;
}

}  // namespace quorvane::testing
