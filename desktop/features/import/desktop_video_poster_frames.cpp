/*
 * Answers requests for still images of video files from a small cache and queues the decodes
 * behind it. frameFor hands out the future already cached under the key, or adds a new one and
 * starts decodeInTurn, which waits for a slot, calls the decoder and completes the future. Callers
 * asking for the same unchanged file thus share one decode. The shared State keeps a suspended
 * decode valid after the DesktopVideoPosterFrames object is gone.
 */
#include "desktop/features/import/desktop_video_poster_frames.h"

#include <atomic>
#include <typeinfo>

#include "core/platform/channels/method_channel_error.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::desktop {

namespace {

const AppLogger& posterLog() { return AppLog::of("desktop.import.poster"); }

// Shared by the whole process: exchange returns the old value, so just the first missing-handler
// reply logs a warning.
std::atomic<bool> missingHandlerWarned{false};

std::string keyPart(const std::optional<std::int64_t>& value) { return value ? std::to_string(*value) : "null"; }

}  // namespace

MethodChannelPosterFrameDecoder::MethodChannelPosterFrameDecoder(channels::BinaryMessenger& messenger)
    : channel_(messenger, "quorvane/poster_frame") {}

QCoro::Task<PosterFrameBytes> MethodChannelPosterFrameDecoder::decode(std::string path, int maxDimension) {
  channels::ChannelMap arguments{{"path", std::move(path)}, {"maxDimension", maxDimension}};
  auto calling = channel_.call("posterFrame", std::move(arguments));
  channels::MethodReply reply = co_await std::move(calling);
  try {
    channels::ChannelValue value = channels::replyValueOrThrow(std::move(reply));
    if (const auto* bytes = value.getIf<channels::ChannelBytes>()) co_return *bytes;
    co_return std::nullopt;
  } catch (const channels::MethodChannelError& error) {
    if (!error.isNotImplemented()) {
      posterLog().trace("Poster frame not decoded.", {{"code", error.code()}});
    } else if (!missingHandlerWarned.exchange(true)) {
      posterLog().warning("Poster frame channel is not registered; thumbnails show placeholders.");
    }
  }
  co_return std::nullopt;
}

struct DesktopVideoPosterFrames::State {
  std::shared_ptr<PosterFrameDecoder> decoder;
  // Least recently asked first.
  std::list<std::pair<std::string, SharedFuture<PosterFrameBytes>>> cache;
  std::deque<Completer<void>> waiters;
  int active = 0;

  // The future is compared as well as the key: if the entry was evicted during its decode and the
  // file asked for again, the key now belongs to a newer request, which must stay.
  void forget(const std::string& key, const SharedFuture<PosterFrameBytes>& request) {
    for (auto it = cache.begin(); it != cache.end(); ++it) {
      if (it->first == key) {
        if (it->second == request) cache.erase(it);
        return;
      }
    }
  }
};

DesktopVideoPosterFrames::DesktopVideoPosterFrames(std::shared_ptr<PosterFrameDecoder> decoder)
    : state_(std::make_shared<State>()) {
  state_->decoder = std::move(decoder);
}

QCoro::Task<PosterFrameBytes> DesktopVideoPosterFrames::frameFor(std::string path,
                                                                 std::optional<std::int64_t> modifiedAtMicros,
                                                                 std::optional<std::int64_t> sizeBytes) {
  // A path cannot contain a zero byte, so the parts cannot run together: /a.mp4 with size 5 and no
  // modification time becomes /a.mp4, 5 and null with zero bytes between them.
  std::string key = path;
  key.push_back('\0');
  key += keyPart(sizeBytes);
  key.push_back('\0');
  key += keyPart(modifiedAtMicros);
  auto& cache = state_->cache;
  for (auto it = cache.begin(); it != cache.end(); ++it) {
    if (it->first == key) {
      // Moves the hit to the end without copying it, since eviction takes from the front.
      cache.splice(cache.end(), cache, it);
      return cache.back().second.wait();
    }
  }
  Completer<PosterFrameBytes> done;
  SharedFuture<PosterFrameBytes> request = done.future();
  cache.emplace_back(key, request);
  // The entry has to be in the cache already: decodeInTurn runs at once up to its first suspension
  // and may call forget before it returns.
  auto decoding = decodeInTurn(state_, std::move(path), std::move(done), std::move(key));
  while (cache.size() > kCachedFrames) cache.pop_front();
  return request.wait();
}

QCoro::Task<void> DesktopVideoPosterFrames::decodeInTurn(std::shared_ptr<State> state, std::string path,
                                                         Completer<PosterFrameBytes> done, std::string key) {
  if (state->active >= kConcurrentDecodes) {
    Completer<void> turn;
    state->waiters.push_back(turn);
    auto waiting = turn.future().wait();
    co_await std::move(waiting);  // the slot is handed over
  } else {
    ++state->active;
  }
  PosterFrameBytes bytes;
  try {
    auto decoding = state->decoder->decode(path, kMaxDimension);
    bytes = co_await std::move(decoding);
  } catch (const std::exception& error) {
    posterLog().trace("Poster frame decoder threw.", {{"type", std::string(typeid(error).name())}});
    bytes.reset();
  }
  if (bytes && bytes->empty()) bytes.reset();
  // A waiter inherits the slot, so active is left alone: with two decodes running and a third
  // waiting, the first to finish wakes the third and active stays 2. A request arriving in between
  // still queues.
  if (!state->waiters.empty()) {
    Completer<void> next = state->waiters.front();
    state->waiters.pop_front();
    next.complete();
  } else {
    --state->active;
  }
  // A decode without a result leaves the cache before its waiters wake, so a caller that asks
  // again starts a new decode.
  if (!bytes) state->forget(key, done.future());
  done.complete(std::move(bytes));
}

}  // namespace quorvane::desktop
