#include "core/features/video_sync/data/fft.h"

#include <fftw3.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace quorvane::video_sync {
namespace {

// FFTW's planner is not thread-safe; executing a finished plan is. Plans live for the process.
class FftPlans {
 public:
  static fftw_plan forLength(int64_t n) {
    static FftPlans plans;
    std::lock_guard lock(plans.mutex_);
    auto found = plans.plans_.find(n);
    if (found != plans.plans_.end()) return found->second;
    // Estimated plans never touch the arrays while planning, and unaligned plans accept any array later. A plan
    // also fixes the distance between the real and imaginary parts: one buffer holds both, n apart.
    double* buffer = fftw_alloc_real(2 * static_cast<size_t>(n));
    fftw_iodim dim{static_cast<int>(n), 1, 1};
    fftw_plan plan = fftw_plan_guru_split_dft(1, &dim, 0, nullptr, buffer, buffer + n, buffer, buffer + n,
                                              FFTW_ESTIMATE | FFTW_UNALIGNED);
    fftw_free(buffer);
    if (plan == nullptr) throw std::runtime_error("FFT plan failed for length " + std::to_string(n));
    plans.plans_.emplace(n, plan);
    return plan;
  }

 private:
  std::mutex mutex_;
  std::map<int64_t, fftw_plan> plans_;
};

bool isPowerOfTwo(int64_t n) { return n >= 1 && (n & (n - 1)) == 0; }

}  // namespace

int64_t Fft::nextPowerOfTwo(int64_t value) {
  if (value < 1) throw FftArgumentError("Invalid argument (value): must be >= 1: " + std::to_string(value));
  int64_t power = 1;
  while (power < value) power <<= 1;
  return power;
}

void Fft::forward(std::span<double> re, std::span<double> im) { transform(re, im, false); }

void Fft::inverse(std::span<double> re, std::span<double> im) { transform(re, im, true); }

void Fft::transform(std::span<double> re, std::span<double> im, bool inverse) {
  if (re.size() != im.size()) {
    throw FftArgumentError("re/im length mismatch: " + std::to_string(re.size()) + " vs " + std::to_string(im.size()));
  }
  const auto n = static_cast<int64_t>(re.size());
  if (!isPowerOfTwo(n)) {
    throw FftArgumentError("Invalid argument (length): must be a power of two: " + std::to_string(n));
  }
  if (n == 1) return;
  fftw_plan plan = FftPlans::forLength(n);
  // The backward transform is the forward one with the real and imaginary parts swapped.
  std::span<double> first = inverse ? im : re;
  std::span<double> second = inverse ? re : im;
  thread_local std::vector<double> buffer;
  buffer.resize(2 * static_cast<size_t>(n));
  std::copy(first.begin(), first.end(), buffer.begin());
  std::copy(second.begin(), second.end(), buffer.begin() + n);
  fftw_execute_split_dft(plan, buffer.data(), buffer.data() + n, buffer.data(), buffer.data() + n);
  const double scale = inverse ? 1.0 / static_cast<double>(n) : 1.0;
  for (int64_t i = 0; i < n; ++i) {
    first[i] = buffer[i] * scale;
    second[i] = buffer[n + i] * scale;
  }
}

}  // namespace quorvane::video_sync
