#pragma once

#include <QStringList>
#include <cstdint>
#include <filesystem>

#include "exportkit/media/video_compositor.h"
#include "tests/support/media_clips.h"

// Camera clips for the stage and proxy tests, made with the ffmpeg command line on first use.
namespace quorvane::testing {

// 3 s of 640×360 at 30 fps, no sound; frame N shows N as 16 vertical bands of 40 px, band k bright when bit
// k of N is set (lowest bit on the left).
inline std::filesystem::path barcodeClip(MediaClips& clips) {
  return clips.make("barcode.mp4", {"-f", "lavfi", "-i",
                                    "color=c=black:s=640x360:r=30:d=3,format=gray,"
                                    "geq=lum='if(bitand(N\\,pow(2\\,floor(X/40)))\\,235\\,16)'",
                                    "-pix_fmt", "yuv420p", "-c:v", "libx264", "-crf", "12", "-g", "30"});
}

// The number a barcode picture shows along row `y`, read from `bands` bands across [x0, x0 + width).
inline int readBarcode(const exportkit::PixelBuffer& picture, int y, double x0 = 0, double width = -1, int bands = 16) {
  if (width < 0) width = picture.width;
  int value = 0;
  for (int k = 0; k < bands; ++k) {
    const int x = static_cast<int>(x0 + (k + 0.5) * width / bands);
    const std::uint8_t* pixel = picture.row(y) + 4 * x;
    const int level = (pixel[0] + pixel[1] + pixel[2]) / 3;
    if (level > 128) value |= 1 << k;
  }
  return value;
}

// A short test pattern of the given size, rate and length, optionally with a sine tone of its own length.
inline std::filesystem::path patternClip(MediaClips& clips, const std::string& name, const QString& size,
                                         const QString& rate, const QString& seconds, const QString& toneSeconds = {}) {
  QStringList arguments{"-f", "lavfi", "-i", "testsrc2=s=" + size + ":r=" + rate + ":d=" + seconds};
  if (!toneSeconds.isEmpty()) {
    arguments << "-f" << "lavfi" << "-i" << "sine=frequency=440:sample_rate=48000:duration=" + toneSeconds;
    arguments << "-c:a" << "aac";
  }
  arguments << "-pix_fmt" << "yuv420p" << "-c:v" << "libx264" << "-preset" << "ultrafast" << "-g" << "30";
  return clips.make(name, arguments);
}

// The clip with a quarter-turn display matrix, its samples copied.
inline std::filesystem::path rotatedCopy(MediaClips& clips, const std::string& name, const std::filesystem::path& of) {
  return clips.make(name, {"-i", QString::fromStdString(of.string()), "-c", "copy", "-metadata:s:v:0", "rotate=90"});
}

}  // namespace quorvane::testing
