#pragma once

// How much of a picture is lit: a stage drawing its clip, against one left black.

#include <QImage>
#include <cstdint>

namespace quorvane::testing {

// The share of the picture's pixels brighter than near-black (grey above 40); 0 for no picture.
inline double litShare(const QImage& image) {
  if (image.isNull() || image.width() == 0 || image.height() == 0) return 0;
  std::int64_t lit = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qGray(image.pixel(x, y)) > 40) ++lit;
    }
  }
  return static_cast<double>(lit) / (static_cast<double>(image.width()) * image.height());
}

}  // namespace quorvane::testing
