#include "exportkit/proxy/proxy_picture_count.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <vector>

#include "core/platform/text/number_text.h"

namespace quorvane::exportkit {

void ShownPictures::add(const ShownPictures& later) {
  frames += later.frames;
  pictured += later.pictured;
  changed += later.changed;
  erred += later.erred;
  if (later.pictures > 0 && pictures > 0 && later.firstFingerprint != firstFingerprint) ++changed;
  if (pictures == 0) firstFingerprint = later.firstFingerprint;
  pictures += later.pictures;
}

std::string shownPicturesText(const ShownPictures& shown) {
  return std::to_string(shown.frames) + " " + std::to_string(shown.pictured) + " " + std::to_string(shown.pictures) +
         " " + std::to_string(shown.changed) + " " + std::to_string(shown.firstFingerprint) + " " +
         std::to_string(shown.erred);
}

std::optional<ShownPictures> shownPicturesOf(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::vector<std::int64_t> numbers;
  std::string_view rest(*text);
  while (!rest.empty() && numbers.size() < 7) {
    const auto space = rest.find(' ');
    const auto number = parseDecimalInteger(rest.substr(0, space));
    if (!number || *number < 0) return std::nullopt;
    numbers.push_back(*number);
    rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
  }
  // An older build's count, of frames only, does not say whether the pictures changed, nor one without its
  // errors whether unchanging pictures are a still clip.
  if (numbers.size() != 6) return std::nullopt;
  const ShownPictures shown{numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], numbers[5]};
  if (shown.pictured > shown.frames || shown.pictures > shown.frames ||
      shown.changed >= std::max<std::int64_t>(shown.pictures, 1) || shown.erred > shown.pictures) {
    return std::nullopt;
  }
  return shown;
}

std::int64_t pictureFingerprint(const CompositorSourceFrame& source) {
  const AVFrame* frame = source.planar ? source.planar.get() : source.nv12.get();
  if (frame == nullptr) return 0;
  struct Plane {
    int rows;
    int bytes;
  };
  const int chromaWidth = (frame->width + 1) / 2, chromaRows = (frame->height + 1) / 2;
  const Plane planar[] = {{frame->height, frame->width}, {chromaRows, chromaWidth}, {chromaRows, chromaWidth}};
  const Plane nv12[] = {{frame->height, frame->width}, {chromaRows, chromaWidth * 2}, {0, 0}};
  const Plane* planes = source.planar ? planar : nv12;
  std::uint64_t hash = 14695981039346656037ull;
  for (int plane = 0; plane < 3; ++plane) {
    if (frame->data[plane] == nullptr || planes[plane].rows <= 0) continue;
    // About a hundred rows of each plane tell footage apart, at a tenth of reading a 1080p picture whole.
    const int step = std::max(1, planes[plane].rows / 96);
    for (int row = 0; row < planes[plane].rows; row += step) {
      const auto* bytes =
          reinterpret_cast<const char*>(frame->data[plane] + static_cast<std::ptrdiff_t>(row) * frame->linesize[plane]);
      const std::string_view line(bytes, static_cast<std::size_t>(planes[plane].bytes));
      hash = (hash ^ std::hash<std::string_view>{}(line)) * 1099511628211ull;
    }
  }
  return static_cast<std::int64_t>(hash & 0x7fff'ffff'ffff'ffffull);
}

std::shared_ptr<PixelBuffer> PictureCountingCompositor::compose(const VideoCompositionRequest& request) {
  ++shown_.frames;
  const auto found = request.sourceFrames.find(trackId_);
  if (found != request.sourceFrames.end() && found->second && found->second->hasPicture()) {
    const MediaTime asked = sourceStart_ + request.compositionTime;
    if (found->second != lastPicture_) {
      lastPicture_ = found->second;
      firstAsked_ = asked;
      const std::int64_t fingerprint = pictureFingerprint(*lastPicture_);
      if (lastPicture_->afterDecodeErrors || lastPicture_->concealed) ++shown_.erred;
      if (shown_.pictures++ == 0) {
        shown_.firstFingerprint = fingerprint;
      } else if (fingerprint != shown_.firstFingerprint) {
        ++shown_.changed;
      }
    }
    // A picture the decoder concealed (grey, or smeared from the last one it read) is no footage either.
    if (!lastPicture_->concealed) {
      // The first picture after a seek stands in for the times before it, as long as a picture may be held: one
      // decoded seconds after the times it is shown for (the samples before it did not decode) is no footage of
      // them either. A stream whose parameter sets were wrecked may give pictures without a time: one of them
      // must not pass for every frame after it.
      const MediaTime own = lastPicture_->presentationTime;
      const MediaTime picture = own.isNumeric() ? own : firstAsked_;
      const MediaTime apart = asked <= picture ? picture - asked : asked - picture;
      if (apart <= heldLimit_) ++shown_.pictured;
    }
  }
  return fill_.compose(request);
}

}  // namespace quorvane::exportkit
