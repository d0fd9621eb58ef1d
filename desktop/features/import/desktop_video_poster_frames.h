#pragma once

// Poster frames of camera clips for the import review: one still, decoded by the host, at most two decodes at
// a time in the order asked, and the last 120 answers kept in memory under the file's path, size and
// modification time (a changed file is decoded again). Main loop only.

#include <QCoro/QCoroTask>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/async/completer.h"
#include "core/platform/channels/binary_messenger.h"
#include "core/platform/channels/method_channel.h"

namespace quorvane::desktop {

using PosterFrameBytes = std::optional<std::vector<std::uint8_t>>;

class PosterFrameDecoder {
 public:
  virtual ~PosterFrameDecoder() = default;
  // JPEG bytes of one frame fitting within `maxDimension` pixels; none when the host could not make one.
  virtual QCoro::Task<PosterFrameBytes> decode(std::string path, int maxDimension) = 0;
};

// Over quorvane/poster_frame: "posterFrame" {path, maxDimension}.
class MethodChannelPosterFrameDecoder final : public PosterFrameDecoder {
 public:
  explicit MethodChannelPosterFrameDecoder(channels::BinaryMessenger& messenger);
  QCoro::Task<PosterFrameBytes> decode(std::string path, int maxDimension) override;

 private:
  channels::MethodChannel channel_;
};

class DesktopVideoPosterFrames {
 public:
  static constexpr int kConcurrentDecodes = 2;
  static constexpr std::size_t kCachedFrames = 120;
  static constexpr int kMaxDimension = 240;

  explicit DesktopVideoPosterFrames(std::shared_ptr<PosterFrameDecoder> decoder);

  // `modifiedAtMicros` and `sizeBytes` tell a changed file from the one decoded before.
  QCoro::Task<PosterFrameBytes> frameFor(std::string path, std::optional<std::int64_t> modifiedAtMicros,
                                         std::optional<std::int64_t> sizeBytes);

 private:
  struct State;
  static QCoro::Task<void> decodeInTurn(std::shared_ptr<State> state, std::string path,
                                        Completer<PosterFrameBytes> done, std::string key);

  std::shared_ptr<State> state_;
};

}  // namespace quorvane::desktop
