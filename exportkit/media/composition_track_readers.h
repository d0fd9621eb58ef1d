#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "exportkit/media/ffmpeg_objects.h"
#include "exportkit/media/media_composition.h"
#include "exportkit/media/video_compositor.h"

namespace quorvane::exportkit {

// Where the video readers of one chunk of a job leave their decoders for the next chunk: a reader that starts
// where an earlier one stopped in the same file reads on from there instead of seeking back to a key frame
// and decoding up to its start again. Kept for the job only (the decoders hold their buffers); safe from any
// thread.
class VideoDecoderHandOver {
 public:
  VideoDecoderHandOver();
  ~VideoDecoderHandOver();
  VideoDecoderHandOver(const VideoDecoderHandOver&) = delete;
  VideoDecoderHandOver& operator=(const VideoDecoderHandOver&) = delete;

  // How many readers read on from a left decoder.
  std::size_t readOnCount() const;

 private:
  friend class VideoTrackReader;
  struct Parked;
  void park(std::unique_ptr<Parked> parked);
  // A decoder left in the file's stream at or before `sourceTime`, close enough to read on from.
  std::unique_ptr<Parked> take(const std::filesystem::path& path, int stream, MediaTime sourceTime);

  mutable std::mutex lock_;
  std::vector<std::unique_ptr<Parked>> parked_;
  std::size_t readOn_ = 0;
};

// The decoded frames of one composition video track, asked for at rising composition times: keeps the frame
// in force (the last one shown at or before the time) and decodes forward only as far as needed. A jump
// back, or into another segment, seeks anew.
class VideoTrackReader {
 public:
  // With a hand-over, the reader leaves its decoder there when it goes and looks there when it opens a segment.
  explicit VideoTrackReader(const CompositionTrack& track, std::shared_ptr<VideoDecoderHandOver> handOver = nullptr);
  ~VideoTrackReader();

  // The frame in force at the time; none in a gap or past the end of the track. Throws on a broken file.
  std::shared_ptr<const CompositorSourceFrame> frameAt(MediaTime compositionTime);

 private:
  friend class VideoDecoderHandOver;
  struct Open;
  void openSegment(const CompositionSegment& segment, MediaTime sourceTime);
  bool decodeNext();  // into pending_; false at the end

  const CompositionTrack& track_;
  std::shared_ptr<VideoDecoderHandOver> handOver_;
  std::unique_ptr<Open> open_;
  const CompositionSegment* segment_ = nullptr;
  Frame pending_;
  std::shared_ptr<const CompositorSourceFrame> current_;
  MediaTime currentTime_ = MediaTime::invalid();
  MediaTime lastAsked_ = MediaTime::invalid();  // a time before it seeks anew
  bool drained_ = false;
};

// The sound of one composition audio track as 48 kHz stereo float samples, read on from where the last call
// ended; a call that starts anywhere else (a seek) reads the source anew from there. Gaps, ended tracks and
// unreadable stretches are silence.
class AudioTrackReader {
 public:
  static constexpr int kSampleRate = 48'000;

  explicit AudioTrackReader(const CompositionTrack& track);
  ~AudioTrackReader();

  // Adds the samples from composition sample `first` on into the two channel buffers (`count` each).
  void mixInto(float* left, float* right, std::int64_t first, int count);

 private:
  struct Open;
  void openSegment(const CompositionSegment& segment, std::int64_t firstSample);
  bool decodeMore();

  const CompositionTrack& track_;
  std::unique_ptr<Open> open_;
  const CompositionSegment* segment_ = nullptr;
  std::int64_t nextSample_ = 0;  // where the last call ended
};

}  // namespace quorvane::exportkit
