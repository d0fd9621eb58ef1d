#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "exportkit/media/media_time.h"
#include "exportkit/media/video_compositor.h"

namespace quorvane::exportkit {

// How many frames of a proxy chunk were drawn, and how many of them from a picture decoded for their time; and
// whether its pictures ever changed: how many it drew, the fingerprint of the first, and how many of them
// differ from that one; and how many of them came after the decoder reported errors.
struct ShownPictures {
  std::int64_t frames = 0;
  std::int64_t pictured = 0;
  std::int64_t pictures = 0;
  std::int64_t changed = 0;
  std::int64_t firstFingerprint = 0;
  std::int64_t erred = 0;

  // Adds a later chunk's counts: its first picture counts as changed when it differs from the first one here.
  void add(const ShownPictures& later);
  // More than one picture, and none that differs from the first: a still clip (one flat colour, a lens cap), or a
  // stream that gives one picture, such as a flat grey one, for every sample.
  bool neverChanged() const { return pictures > 1 && changed == 0; }
  // Pictures that never change from a decoder that reported errors: what it made of a stream it could not read
  // (one whose parameter sets were wrecked plays as one flat grey picture). A still clip that decodes is footage.
  bool neverChangedAfterErrors() const { return neverChanged() && erred > 0; }
};

// The counts as they are written beside a chunk, "frames pictured pictures changed firstFingerprint erred", and read
// back: none for a text that does not read as such counts (a count of an older build's among them).
std::string shownPicturesText(const ShownPictures& shown);
std::optional<ShownPictures> shownPicturesOf(const std::optional<std::string>& text);

// A fingerprint of a decoded picture's content, read from an even spread of its rows (every row of a small
// picture); never negative.
std::int64_t pictureFingerprint(const CompositorSourceFrame& source);

// The plain fill compositor, counting the frames it draws from a picture of their own time and the pictures it
// draws. A picture counts for the frames no further than `heldLimit` from its time (after it, or before it for
// the first picture after a seek); one without a time counts as held from the first frame it drew. A picture the
// decoder concealed counts for none. The source time of a frame is `sourceStart` plus its composition time.
class PictureCountingCompositor final : public VideoCompositor {
 public:
  PictureCountingCompositor(std::int32_t trackId, MediaTime sourceStart, MediaTime heldLimit)
      : fill_(trackId), trackId_(trackId), sourceStart_(sourceStart), heldLimit_(heldLimit) {}

  std::shared_ptr<PixelBuffer> compose(const VideoCompositionRequest& request) override;
  // Read once the export has ended.
  ShownPictures shown() const { return shown_; }

 private:
  FillVideoCompositor fill_;
  std::int32_t trackId_;
  MediaTime sourceStart_;
  MediaTime heldLimit_;
  // Held, so that a later picture never takes this one's address and passes for it.
  std::shared_ptr<const CompositorSourceFrame> lastPicture_;
  MediaTime firstAsked_;
  ShownPictures shown_;
};

}  // namespace quorvane::exportkit
