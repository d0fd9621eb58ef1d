#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvane {

// A session's heart-rate channel: its nominal sample rate and how long a reading stays on screen. The hold
// window is worked out on first read and kept; copies share it, and reading it is safe from any thread.
class HeartRateChannel {
 public:
  static constexpr std::chrono::milliseconds defaultHoldWindow{3000};

  // From the recorded sample times.
  static HeartRateChannel fromSamples(std::vector<int64_t> sampleTimesMs);
  // From the first and last sample times and the count alone, as if the samples were evenly spaced.
  static HeartRateChannel fromCadence(std::optional<int64_t> firstElapsedMs, std::optional<int64_t> lastElapsedMs,
                                      int64_t sampleCount);

  std::chrono::milliseconds holdWindow() const;
  std::optional<int> nominalSampleRateHz() const { return nominalSampleRateHz_; }

 private:
  struct LazyHoldWindow;
  HeartRateChannel(std::function<std::chrono::milliseconds()> computeHoldWindow,
                   std::optional<int> nominalSampleRateHz);

  std::shared_ptr<LazyHoldWindow> holdWindow_;
  std::optional<int> nominalSampleRateHz_;
};

}  // namespace quorvane
