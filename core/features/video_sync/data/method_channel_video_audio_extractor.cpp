/*
 * Asks the host over a method channel for a stretch of a clip's audio and turns the reply into
 * float samples with their rate and start. extract sends the request and sorts the reply in order:
 * no handler, coded error, null, then a map that samplesOf and truncatedNumber read field by
 * field. Each of these failures ends in an empty optional, so a caller can't tell them apart
 * except through the log. Paths go through redactAbsolutePaths before they are logged. No state is
 * kept between calls apart from the channel.
 */
#include "core/features/video_sync/data/method_channel_video_audio_extractor.h"

#include "core/features/session_audio/data/method_channel_session_audio_decoder.h"
#include "core/platform/logging/absolute_path_redaction.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::video_sync {

namespace {

using channels::ChannelMap;
using channels::ChannelValue;

const AppLogger& videoAudioLog() { return AppLog::of("audio_slate"); }

// A reply number, integer or floating point, truncated toward zero.
std::optional<std::int64_t> truncatedNumber(const ChannelMap& reply, const char* key) {
  const ChannelValue* value = reply.find(key);
  if (value == nullptr) return std::nullopt;
  if (value->is<std::int64_t>()) return value->as<std::int64_t>();
  if (value->is<double>()) {
    const double number = value->as<double>();
    // A value no window position can have counts as absent.
    if (!(number > -9.0e18 && number < 9.0e18)) return std::nullopt;
    // The bounds above keep the cast defined: 9.0e18 lies below the int64 limit of about 9.22e18,
    // and NaN fails both comparisons. 48000.7 becomes 48000 and -0.5 becomes 0.
    return static_cast<std::int64_t>(number);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<float>> MethodChannelVideoAudioExtractor::samplesOf(const ChannelMap& reply) {
  if (const ChannelValue* samples = reply.find("samples"); samples != nullptr && samples->is<std::vector<float>>()) {
    return samples->as<std::vector<float>>();
  }
  const ChannelValue* bytes = reply.find("samplesF32LE");
  // Each float takes 4 bytes, so a length such as 10 is refused rather than cut. An empty array
  // passes this test, and extract rejects empty samples later.
  if (bytes != nullptr && bytes->is<channels::ChannelBytes>() && bytes->as<channels::ChannelBytes>().size() % 4 == 0) {
    return session_audio::decodeLittleEndianFloat32(bytes->as<channels::ChannelBytes>());
  }
  return std::nullopt;
}

QCoro::Task<std::optional<VideoAudioWindow>> MethodChannelVideoAudioExtractor::extract(AsyncContext /*context*/,
                                                                                      std::string path,
                                                                                      std::int64_t startMs,
                                                                                      std::int64_t durationMs,
                                                                                      std::int64_t targetSampleRate) {
  auto calling = channel_.call("extractAudioWindow", ChannelMap{{"path", path},
                                                                {"startMs", startMs},
                                                                {"durationMs", durationMs},
                                                                {"targetSampleRate", targetSampleRate}});
  const channels::MethodReply reply = co_await std::move(calling);
  if (reply.isNotImplemented()) {
    videoAudioLog().warning("Audio window extraction channel unavailable", {{"path", redactAbsolutePaths(path)}});
    co_return std::nullopt;
  }
  if (reply.isError()) {
    LogFields fields{{"path", redactAbsolutePaths(path)}, {"code", reply.code}};
    if (reply.message) fields.set("message", redactAbsolutePaths(*reply.message));
    videoAudioLog().warning("Audio window extraction failed", std::move(fields));
    co_return std::nullopt;
  }
  // A null reply ends quietly, while a reply without usable samples is logged below.
  if (reply.value.isNull()) co_return std::nullopt;
  if (const ChannelMap* answer = reply.value.asMap(); answer != nullptr) {
    auto samples = samplesOf(*answer);
    const auto rate = truncatedNumber(*answer, "sampleRate");
    // The rate is tested after truncation, so 0.5 becomes 0 and is refused along with a missing or
    // negative rate.
    if (samples && !samples->empty() && rate && *rate > 0) {
      // The host's own start wins over the requested one: for a request at 5000 answered with
      // 4980.0, the window says 4980. Without a number there, the requested start is used.
      co_return VideoAudioWindow{std::move(*samples), *rate, truncatedNumber(*answer, "startMs").value_or(startMs)};
    }
  }
  videoAudioLog().debug("Audio window extraction returned no usable samples",
                        {{"path", redactAbsolutePaths(path)}, {"startMs", startMs}});
  co_return std::nullopt;
}

}  // namespace quorvane::video_sync
