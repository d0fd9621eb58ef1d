#include "exportkit/media/audio_converter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace quorvane::exportkit {

Resampler openResampler(const AVFrame& input, int outChannels, AVSampleFormat outFormat, int outRate) {
  AVChannelLayout inLayout{};
  if (input.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&input.ch_layout) == 0) {
    av_channel_layout_default(&inLayout, input.ch_layout.nb_channels);
  } else {
    checkFfmpeg(av_channel_layout_copy(&inLayout, &input.ch_layout), "av_channel_layout_copy");
  }
  AVChannelLayout outLayout{};
  av_channel_layout_default(&outLayout, outChannels);
  SwrContext* raw = nullptr;
  const int allocated = swr_alloc_set_opts2(&raw, &outLayout, outFormat, outRate, &inLayout,
                                            static_cast<AVSampleFormat>(input.format), input.sample_rate, 0, nullptr);
  const int inChannels = inLayout.nb_channels;
  av_channel_layout_uninit(&inLayout);
  av_channel_layout_uninit(&outLayout);
  Resampler resampler(raw);
  checkFfmpeg(allocated, "swr_alloc_set_opts2");
  if (inChannels == 1 && outChannels == 2) {
    // The standard matrix puts a mono centre 3 dB down on each side; a mono recording should sound as loud.
    const double matrix[2] = {1.0, 1.0};
    checkFfmpeg(swr_set_matrix(resampler.get(), matrix, 1), "swr_set_matrix");
  }
  checkFfmpeg(swr_init(resampler.get()), "swr_init");
  return resampler;
}

InterleavedFloatConverter::~InterleavedFloatConverter() { av_channel_layout_uninit(&inputLayout_); }

bool InterleavedFloatConverter::sameInput(const AVFrame& frame) const {
  return resampler_ && frame.format == inputFormat_ && frame.sample_rate == inputRate_ &&
         av_channel_layout_compare(&frame.ch_layout, &inputLayout_) == 0;
}

InterleavedFloatConverter::Chunk InterleavedFloatConverter::convert(const AVFrame& frame) {
  if (!sameInput(frame)) {
    // A mid-stream change of layout or rate starts a new resampler; what the old one held is dropped.
    resampler_ = openResampler(frame, channels_, AV_SAMPLE_FMT_FLT, rate_);
    av_channel_layout_uninit(&inputLayout_);
    checkFfmpeg(av_channel_layout_copy(&inputLayout_, &frame.ch_layout), "av_channel_layout_copy");
    inputFormat_ = frame.format;
    inputRate_ = frame.sample_rate;
  }
  const std::int64_t held = swr_get_delay(resampler_.get(), rate_);
  const int capacity = checkFfmpeg(swr_get_out_samples(resampler_.get(), frame.nb_samples), "swr_get_out_samples");
  buffer_.resize(static_cast<std::size_t>(capacity) * channels_);
  auto* out = reinterpret_cast<std::uint8_t*>(buffer_.data());
  const int converted = checkFfmpeg(
      swr_convert(resampler_.get(), &out, capacity, const_cast<const std::uint8_t**>(frame.extended_data),
                  frame.nb_samples),
      "swr_convert");
  return {std::span<const float>(buffer_.data(), static_cast<std::size_t>(converted) * channels_), held};
}

std::span<const float> InterleavedFloatConverter::drain() {
  if (!resampler_) return {};
  const int capacity = checkFfmpeg(swr_get_out_samples(resampler_.get(), 0), "swr_get_out_samples");
  if (capacity <= 0) return {};
  buffer_.resize(static_cast<std::size_t>(capacity) * channels_);
  auto* out = reinterpret_cast<std::uint8_t*>(buffer_.data());
  const int converted = checkFfmpeg(swr_convert(resampler_.get(), &out, capacity, nullptr, 0), "swr_convert");
  return {buffer_.data(), static_cast<std::size_t>(converted) * channels_};
}

}  // namespace quorvane::exportkit
