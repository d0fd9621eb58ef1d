/*
 * Pairs a nominal sample rate, worked out at construction, with a hold window computed only when
 * first asked for. Both factories pass a closure that holds the data it needs; holdWindow runs it
 * and keeps the answer in state that copies of the channel share.
 */
#include "core/features/heart_rate/domain/heart_rate_channel.h"

#include <cmath>
#include <mutex>

#include "core/features/heart_rate/domain/heart_rate_sampling.h"

namespace quorvane {

struct HeartRateChannel::LazyHoldWindow {
  std::function<std::chrono::milliseconds()> compute;
  std::once_flag once;
  std::chrono::milliseconds value{0};
};

HeartRateChannel::HeartRateChannel(std::function<std::chrono::milliseconds()> computeHoldWindow,
                                   std::optional<int> nominalSampleRateHz)
    : holdWindow_(std::make_shared<LazyHoldWindow>()), nominalSampleRateHz_(nominalSampleRateHz) {
  holdWindow_->compute = std::move(computeHoldWindow);
}

HeartRateChannel HeartRateChannel::fromSamples(std::vector<int64_t> sampleTimesMs) {
  std::optional<int64_t> first;
  std::optional<int64_t> last;
  if (!sampleTimesMs.empty()) {
    first = sampleTimesMs.front();
    last = sampleTimesMs.back();
  }
  const auto rate = heartRateNominalSampleRateHzFor(first, last, static_cast<int64_t>(sampleTimesMs.size()));
  // The vector is moved only after its first and last time and its size have been read. Sharing it
  // lets the closure be copied without copying the times.
  auto times = std::make_shared<const std::vector<int64_t>>(std::move(sampleTimesMs));
  return HeartRateChannel([times] { return heartRateHoldWindowFor(*times); }, rate);
}

HeartRateChannel HeartRateChannel::fromCadence(std::optional<int64_t> firstElapsedMs,
                                               std::optional<int64_t> lastElapsedMs, int64_t sampleCount) {
  const auto rate = heartRateNominalSampleRateHzFor(firstElapsedMs, lastElapsedMs, sampleCount);
  return HeartRateChannel(
      [firstElapsedMs, lastElapsedMs, sampleCount]() -> std::chrono::milliseconds {
        // Fewer than two samples have no interval, and a count of 1 would divide by zero below.
        if (!firstElapsedMs || !lastElapsedMs || sampleCount < 2) return defaultHoldWindow;
        const int64_t first = *firstElapsedMs;
        const double span = static_cast<double>(*lastElapsedMs - first);
        std::vector<int64_t> times;
        times.reserve(static_cast<size_t>(sampleCount));
        for (int64_t i = 0; i < sampleCount; ++i) {
          // Five samples from 0 to 10,000 ms are placed 2,500 ms apart, which gives a window of
          // 5,000 ms.
          const double offset = static_cast<double>(i) * span / static_cast<double>(sampleCount - 1);
          times.push_back(first + static_cast<int64_t>(std::round(offset)));
        }
        return heartRateHoldWindowFor(times);
      },
      rate);
}

std::chrono::milliseconds HeartRateChannel::holdWindow() const {
  // If compute throws, call_once leaves the flag unset and the next read tries again.
  std::call_once(holdWindow_->once, [this] { holdWindow_->value = holdWindow_->compute(); });
  return holdWindow_->value;
}

}  // namespace quorvane
