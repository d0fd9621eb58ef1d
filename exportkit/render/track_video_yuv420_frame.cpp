#include "exportkit/render/track_video_yuv420_frame.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvane::exportkit {

// A patch's blend in Y'CbCr at one parity of its place, as runs along its rows: per covered pixel
// y' = (y keep + add) / 65536, per chroma sample touched c' = (c keep + add) / 65536. A run of fully covered
// pixels (keep 0) does not depend on the footage: its bytes are kept as they come out and copied whole.
// Positions are relative to the patch's first pixel and first chroma sample.
struct Yuv420PreparedPatch {
  struct Run {
    std::uint16_t x, y, count;
    bool opaque;
    std::uint32_t first;  // index of its first sample in the values below
  };
  struct Plane {
    std::vector<Run> runs;
    std::vector<std::uint16_t> keep;  // below 65536: only a covered sample is kept
    std::vector<std::int32_t> add[2];   // luma uses the first; chroma Cb and Cr
    std::vector<std::uint8_t> bytes[2];  // the blended bytes of opaque samples
  };
  Plane luma, chroma;
  std::int64_t lastFrame = 0;
};

namespace {

using PreparedPatch = Yuv420PreparedPatch;

constexpr int kFixedOne = 1 << 16;

// Premultiplied full-range R'G'B' (0…255) to BT.709 video-range Y'CbCr, in 1/65536: the parts of
// Y = 16a + 219/255 (Kr R + Kg G + Kb B), Cb = 128a + 224/255 (B − Y')/(2 (1 − Kb)) and
// Cr = 128a + 224/255 (R − Y')/(2 (1 − Kr)) that depend on the colour.
struct Bt709VideoRange {
  int yr, yg, yb, ur, ug, ub, vr, vg, vb;
  std::array<int, 256> lumaKeep;    // (255 − A) / 255
  std::array<int, 256> lumaOffset;  // 16 A / 255

  Bt709VideoRange() {
    const double kr = 0.2126, kb = 0.0722, kg = 1.0 - kr - kb;
    const auto fixed = [](double value) { return static_cast<int>(std::lround(value * kFixedOne)); };
    const double ys = 219.0 / 255.0, cs = 224.0 / 255.0;
    yr = fixed(ys * kr), yg = fixed(ys * kg), yb = fixed(ys * kb);
    ur = fixed(-cs * kr / (2 * (1 - kb))), ug = fixed(-cs * kg / (2 * (1 - kb))), ub = fixed(cs / 2);
    vr = fixed(cs / 2), vg = fixed(-cs * kg / (2 * (1 - kr))), vb = fixed(-cs * kb / (2 * (1 - kr)));
    for (int a = 0; a < 256; ++a) {
      lumaKeep[a] = fixed((255 - a) / 255.0);
      lumaOffset[a] = fixed(16.0 * a / 255.0);
    }
  }
};

const Bt709VideoRange& bt709VideoRange() {
  static const Bt709VideoRange table;
  return table;
}

std::uint8_t clampedByte(std::int64_t fixedValue) {
  return static_cast<std::uint8_t>(std::clamp<std::int64_t>((fixedValue + kFixedOne / 2) >> 16, 0, 255));
}

bool wholePixel(double value) { return std::fabs(value - std::round(value)) < 1e-6; }

// The main footage's planes into the picture: a decoder's planar picture plane by plane, NV12's interleaved
// chroma split.
void copyFootage(const CompositorSourceFrame& source, AVFrame& picture) {
  const int chromaWidth = picture.width / 2, chromaHeight = picture.height / 2;
  if (source.planar) {
    const AVFrame& planar = *source.planar;
    av_image_copy_plane(picture.data[0], picture.linesize[0], planar.data[0], planar.linesize[0], picture.width,
                        picture.height);
    for (int plane = 1; plane < 3; ++plane) {
      av_image_copy_plane(picture.data[plane], picture.linesize[plane], planar.data[plane], planar.linesize[plane],
                          chromaWidth, chromaHeight);
    }
    return;
  }
  const AVFrame& nv12 = *source.nv12;
  av_image_copy_plane(picture.data[0], picture.linesize[0], nv12.data[0], nv12.linesize[0], picture.width,
                      picture.height);
  for (int y = 0; y < chromaHeight; ++y) {
    const std::uint8_t* from = nv12.data[1] + static_cast<std::ptrdiff_t>(y) * nv12.linesize[1];
    std::uint8_t* cb = picture.data[1] + static_cast<std::ptrdiff_t>(y) * picture.linesize[1];
    std::uint8_t* cr = picture.data[2] + static_cast<std::ptrdiff_t>(y) * picture.linesize[2];
    for (int x = 0; x < chromaWidth; ++x) {
      cb[x] = from[2 * x];
      cr[x] = from[2 * x + 1];
    }
  }
}

// The first painted pixel of row[from, to) (any channel non-zero), else `to`; and the end of the last one,
// else `from`. A value patch is mostly clear (its widget's bounding box), so clear stretches are passed eight
// pixels at a time.
int firstPainted(const QRgb* row, int from, int to) {
  int x = from;
  for (; x + 8 <= to; x += 8) {
    QRgb any = 0;
    for (int i = 0; i < 8; ++i) any |= row[x + i];
    if (any != 0) break;
  }
  while (x < to && row[x] == 0) ++x;
  return x;
}

int paintedEnd(const QRgb* row, int from, int to) {
  int x = to;
  for (; x - 8 >= from; x -= 8) {
    QRgb any = 0;
    for (int i = 1; i <= 8; ++i) any |= row[x - i];
    if (any != 0) break;
  }
  while (x > from && row[x - 1] == 0) --x;
  return x;
}

// One premultiplied patch blended over the picture with its top left at (left, top).
void blendPatch(const QImage& patch, int left, int top, AVFrame& picture) {
  const Bt709VideoRange& k = bt709VideoRange();
  const QRect covered = QRect(left, top, patch.width(), patch.height()).intersected(QRect(0, 0, picture.width, picture.height));
  if (covered.isEmpty()) return;
  const int x0 = covered.left(), x1 = covered.right() + 1, y0 = covered.top(), y1 = covered.bottom() + 1;
  const uchar* bits = patch.constBits();
  const qsizetype bytesPerLine = patch.bytesPerLine();
  // The patch's pixels of frame row y, indexed by frame column less `left`.
  const auto rowOf = [&](int y) { return reinterpret_cast<const QRgb*>(bits + (y - top) * bytesPerLine); };
  // Each row's painted span in frame columns (empty when clear), found once for both planes; inside it clear
  // pixels are still passed over four at a time.
  std::vector<std::pair<int, int>> spans(static_cast<std::size_t>(y1 - y0));
  for (int y = y0; y < y1; ++y) {
    const QRgb* row = rowOf(y) - left;
    const int first = firstPainted(row, x0, x1);
    const int end = first == x1 ? first : paintedEnd(row, first, x1);
    spans[static_cast<std::size_t>(y - y0)] = {first, end};
    std::uint8_t* luma = picture.data[0] + static_cast<std::ptrdiff_t>(y) * picture.linesize[0];
    for (int x = first; x < end; ++x) {
      while (x + 4 <= end && (row[x] | row[x + 1] | row[x + 2] | row[x + 3]) == 0) x += 4;
      if (x == end) break;
      const QRgb pixel = row[x];
      const int a = qAlpha(pixel);
      if (a == 0) continue;
      const std::int64_t value = std::int64_t{luma[x]} * k.lumaKeep[a] + k.lumaOffset[a] + k.yr * qRed(pixel) +
                                 k.yg * qGreen(pixel) + k.yb * qBlue(pixel);
      luma[x] = clampedByte(value);
    }
  }
  // Each chroma sample stands for 2 × 2 pixels: their mean coverage and colour, pixels outside the patch clear.
  for (int cy = y0 / 2; cy <= (y1 - 1) / 2; ++cy) {
    const QRgb* rows[2] = {2 * cy >= y0 ? rowOf(2 * cy) : nullptr, 2 * cy + 1 < y1 ? rowOf(2 * cy + 1) : nullptr};
    std::uint8_t* cb = picture.data[1] + static_cast<std::ptrdiff_t>(cy) * picture.linesize[1];
    std::uint8_t* cr = picture.data[2] + static_cast<std::ptrdiff_t>(cy) * picture.linesize[2];
    // Samples outside both rows' spans cover nothing.
    int spanFirst = x1, spanEnd = x0;
    for (int y = 2 * cy; y < 2 * cy + 2; ++y) {
      if (y < y0 || y >= y1) continue;
      const auto [first, end] = spans[static_cast<std::size_t>(y - y0)];
      if (first >= end) continue;
      spanFirst = std::min(spanFirst, first);
      spanEnd = std::max(spanEnd, end);
    }
    if (spanFirst >= spanEnd) continue;
    for (int cx = spanFirst / 2; cx <= (spanEnd - 1) / 2; ++cx) {
      const int first = std::max(2 * cx, x0) - left, last = std::min(2 * cx + 2, x1) - left;
      QRgb any = 0;
      for (const QRgb* row : rows) {
        if (row == nullptr) continue;
        for (int i = first; i < last; ++i) any |= row[i];
      }
      if (any == 0) continue;
      int sumA = 0, sumR = 0, sumG = 0, sumB = 0;
      for (const QRgb* row : rows) {
        if (row == nullptr) continue;
        for (int i = first; i < last; ++i) {
          const QRgb pixel = row[i];
          sumA += qAlpha(pixel);
          sumR += qRed(pixel);
          sumG += qGreen(pixel);
          sumB += qBlue(pixel);
        }
      }
      if (sumA == 0) continue;
      // Of four pixels at most 4 × 255 is covered.
      const std::int64_t keep = (std::int64_t{1020 - sumA} * kFixedOne + 510) / 1020;
      const std::int64_t offset = (std::int64_t{128} * sumA * kFixedOne + 510) / 1020;
      const std::int64_t u = std::int64_t{k.ur} * sumR + std::int64_t{k.ug} * sumG + std::int64_t{k.ub} * sumB;
      const std::int64_t v = std::int64_t{k.vr} * sumR + std::int64_t{k.vg} * sumG + std::int64_t{k.vb} * sumB;
      cb[cx] = clampedByte(cb[cx] * keep + offset + u / 4);
      cr[cx] = clampedByte(cr[cx] * keep + offset + v / 4);
    }
  }
}

std::uint8_t blendedByte(int value, std::int32_t keep, std::int32_t add) {
  return static_cast<std::uint8_t>(std::clamp((value * keep + add + kFixedOne / 2) >> 16, 0, 255));
}

// Appends one covered sample of row `y` at `x` to the plane's runs: a run goes on while the samples touch and
// are all opaque or all not.
void addSample(PreparedPatch::Plane& plane, int x, int y, std::int32_t keep, std::int32_t add0, std::int32_t add1,
               int adds) {
  const bool opaque = keep == 0;
  const auto index = static_cast<std::uint32_t>(plane.keep.size());
  PreparedPatch::Run* last = plane.runs.empty() ? nullptr : &plane.runs.back();
  if (last != nullptr && last->y == y && last->x + last->count == x && last->opaque == opaque && last->count < 65535) {
    ++last->count;
  } else {
    plane.runs.push_back({static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), 1, opaque, index});
  }
  plane.keep.push_back(static_cast<std::uint16_t>(keep));
  const std::int32_t adding[2] = {add0, add1};
  for (int i = 0; i < adds; ++i) {
    plane.add[i].push_back(adding[i]);
    plane.bytes[i].push_back(blendedByte(0, 0, adding[i]));
  }
}

PreparedPatch preparePatch(const QImage& patch, int parityX, int parityY) {
  const Bt709VideoRange& k = bt709VideoRange();
  PreparedPatch prepared;
  const int width = patch.width(), height = patch.height();
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(patch.constScanLine(y));
    for (int x = 0; x < width; ++x) {
      const QRgb pixel = row[x];
      const int a = qAlpha(pixel);
      if (a == 0) continue;
      addSample(prepared.luma, x, y, k.lumaKeep[a],
                k.lumaOffset[a] + k.yr * qRed(pixel) + k.yg * qGreen(pixel) + k.yb * qBlue(pixel), 0, 1);
    }
  }
  const int blocksX = (width + parityX + 1) / 2, blocksY = (height + parityY + 1) / 2;
  for (int by = 0; by < blocksY; ++by) {
    for (int bx = 0; bx < blocksX; ++bx) {
      int sumA = 0, sumR = 0, sumG = 0, sumB = 0;
      for (int y = 2 * by - parityY; y < 2 * by - parityY + 2; ++y) {
        if (y < 0 || y >= height) continue;
        const auto* row = reinterpret_cast<const QRgb*>(patch.constScanLine(y));
        for (int x = 2 * bx - parityX; x < 2 * bx - parityX + 2; ++x) {
          if (x < 0 || x >= width) continue;
          sumA += qAlpha(row[x]);
          sumR += qRed(row[x]);
          sumG += qGreen(row[x]);
          sumB += qBlue(row[x]);
        }
      }
      if (sumA == 0) continue;
      const std::int64_t offset = (std::int64_t{128} * sumA * kFixedOne + 510) / 1020;
      const std::int64_t u = std::int64_t{k.ur} * sumR + std::int64_t{k.ug} * sumG + std::int64_t{k.ub} * sumB;
      const std::int64_t v = std::int64_t{k.vr} * sumR + std::int64_t{k.vg} * sumG + std::int64_t{k.vb} * sumB;
      addSample(prepared.chroma, bx, by, static_cast<std::int32_t>((std::int64_t{1020 - sumA} * kFixedOne + 510) / 1020),
                static_cast<std::int32_t>(offset + u / 4), static_cast<std::int32_t>(offset + v / 4), 2);
    }
  }
  return prepared;
}

// at[j] = (at[j] keep[j] + add[j]) / 65536 rounded and clamped to a byte, eight samples at a time where SSE2
// is had (the same integer steps: 32-bit products and sums, an arithmetic shift, saturation to 0…255).
void blendSamples(std::uint8_t* at, const std::uint16_t* keep, const std::int32_t* add, int count) {
  int j = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i half = _mm_set1_epi32(kFixedOne / 2);
  for (; j + 8 <= count; j += 8) {
    const __m128i values = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at + j)), zero);
    const __m128i keeps = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keep + j));
    const __m128i low = _mm_mullo_epi16(values, keeps), high = _mm_mulhi_epu16(values, keeps);
    const __m128i first = _mm_add_epi32(_mm_unpacklo_epi16(low, high),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(add + j)));
    const __m128i second = _mm_add_epi32(_mm_unpackhi_epi16(low, high),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(add + j + 4)));
    const __m128i words = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(first, half), 16),
                                          _mm_srai_epi32(_mm_add_epi32(second, half), 16));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at + j), _mm_packus_epi16(words, words));
  }
#endif
  for (; j < count; ++j) at[j] = blendedByte(at[j], keep[j], add[j]);
}

// One plane's runs over the picture's planes `planes` (one for luma, Cb and Cr for chroma) from `origin`.
void blendRuns(const PreparedPatch::Plane& prepared, int planeCount, std::uint8_t* const* starts,
               const int* strides) {
  for (const PreparedPatch::Run& run : prepared.runs) {
    for (int i = 0; i < planeCount; ++i) {
      std::uint8_t* at = starts[i] + static_cast<std::ptrdiff_t>(run.y) * strides[i] + run.x;
      if (run.opaque) {
        std::memcpy(at, prepared.bytes[i].data() + run.first, run.count);
        continue;
      }
      blendSamples(at, prepared.keep.data() + run.first, prepared.add[i].data() + run.first, run.count);
    }
  }
}

void blendPrepared(const PreparedPatch& prepared, int left, int top, AVFrame& picture) {
  std::uint8_t* luma[1] = {picture.data[0] + static_cast<std::ptrdiff_t>(top) * picture.linesize[0] + left};
  blendRuns(prepared.luma, 1, luma, picture.linesize);
  std::uint8_t* chroma[2] = {
      picture.data[1] + static_cast<std::ptrdiff_t>(top / 2) * picture.linesize[1] + left / 2,
      picture.data[2] + static_cast<std::ptrdiff_t>(top / 2) * picture.linesize[2] + left / 2};
  blendRuns(prepared.chroma, 2, chroma, picture.linesize + 1);
}

}  // namespace

bool drawsAsYuv420(const FramePlan& plan) {
  if (!plan.uprightFill || plan.steps.empty() || plan.width < 2 || plan.height < 2 || plan.width % 2 != 0 ||
      plan.height % 2 != 0) {
    return false;
  }
  const FrameStep& main = plan.steps.front();
  if (main.kind != FrameStep::Kind::footage || main.source == nullptr || !main.source->hasPicture() ||
      main.scissor || main.opacity < 1.0) {
    return false;
  }
  const CompositorSourceFrame& source = *main.source;
  const bool known = source.nv12 ? source.nv12->format == AV_PIX_FMT_NV12 : source.planar->format == AV_PIX_FMT_YUV420P;
  if (!known || source.fullRange || !source.bt709 || source.width() != plan.width ||
      source.height() != plan.height) {
    return false;
  }
  return std::all_of(plan.steps.begin() + 1, plan.steps.end(), [](const FrameStep& step) {
    return step.kind == FrameStep::Kind::overlay && !step.scissor && step.opacity >= 1.0 &&
           step.toOutput.type() <= QTransform::TxTranslate && wholePixel(step.toOutput.dx()) &&
           wholePixel(step.toOutput.dy()) &&
           (step.overlay.isNull() || step.overlay.format() == QImage::Format_ARGB32_Premultiplied);
  });
}

struct Yuv420FrameDrawer::PreparedPatches {
  // By the patch's cache key, per parity of its place: patches drawn in the frame before are prepared
  // (patches of changing values are drawn once and are cheaper blended straight).
  std::unordered_map<qint64, Yuv420PreparedPatch> byKey[4];
  std::unordered_map<qint64, std::int64_t> seen[4];  // the frame each was last drawn in
  std::int64_t frame = 0;
};

Yuv420FrameDrawer::Yuv420FrameDrawer() : prepared_(std::make_unique<PreparedPatches>()) {}
Yuv420FrameDrawer::~Yuv420FrameDrawer() = default;

bool Yuv420FrameDrawer::draw(const FramePlan& plan, AVFrame& picture) {
  if (!drawsAsYuv420(plan)) return false;
  const bool fits = picture.format == AV_PIX_FMT_YUV420P && picture.width == plan.width &&
                    picture.height == plan.height && picture.buf[0] != nullptr;
  if (!fits) {
    av_frame_unref(&picture);
    picture.format = AV_PIX_FMT_YUV420P;
    picture.width = plan.width;
    picture.height = plan.height;
    if (av_frame_get_buffer(&picture, 0) < 0) return false;
  } else if (av_frame_make_writable(&picture) < 0) {
    return false;
  }
  picture.color_range = AVCOL_RANGE_MPEG;
  picture.colorspace = AVCOL_SPC_BT709;
  copyFootage(*plan.steps.front().source, picture);
  PreparedPatches& cache = *prepared_;
  ++cache.frame;
  for (std::size_t i = 1; i < plan.steps.size(); ++i) {
    const FrameStep& step = plan.steps[i];
    if (step.overlay.isNull()) continue;
    const int left = static_cast<int>(std::lround(step.toOutput.dx()));
    const int top = static_cast<int>(std::lround(step.toOutput.dy()));
    const QImage& patch = step.overlay;
    const bool inside = left >= 0 && top >= 0 && left + patch.width() <= picture.width &&
                        top + patch.height() <= picture.height && patch.width() <= 65535 && patch.height() <= 65535;
    if (!inside) {
      blendPatch(patch, left, top, picture);
      continue;
    }
    const int parity = (left & 1) + 2 * (top & 1);
    auto& byKey = cache.byKey[parity];
    auto found = byKey.find(patch.cacheKey());
    if (found == byKey.end()) {
      const auto before = cache.seen[parity].find(patch.cacheKey());
      const bool drawnBefore = before != cache.seen[parity].end() && before->second == cache.frame - 1;
      cache.seen[parity][patch.cacheKey()] = cache.frame;
      if (!drawnBefore) {
        blendPatch(patch, left, top, picture);
        continue;
      }
      found = byKey.emplace(patch.cacheKey(), preparePatch(patch, left & 1, top & 1)).first;
    }
    found->second.lastFrame = cache.frame;
    blendPrepared(found->second, left, top, picture);
  }
  // Patches this frame did not draw are let go (value patches change as the values do).
  for (int parity = 0; parity < 4; ++parity) {
    std::erase_if(cache.byKey[parity], [&](const auto& entry) { return entry.second.lastFrame != cache.frame; });
    std::erase_if(cache.seen[parity], [&](const auto& entry) { return entry.second != cache.frame; });
  }
  return true;
}

}  // namespace quorvane::exportkit
