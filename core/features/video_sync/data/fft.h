#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace quorvane::video_sync {

// A wrong argument to the transform: names the argument, its value and what was wrong.
class FftArgumentError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// In-place complex transform of separate real and imaginary arrays whose length is a power of two.
// The inverse scales by 1/n, so forward then inverse gives back the input within rounding.
// Plans are made once per length and shared; every call may run on any thread.
class Fft {
 public:
  // The smallest power of two not below value; value must be at least 1.
  static int64_t nextPowerOfTwo(int64_t value);

  static void forward(std::span<double> re, std::span<double> im);
  static void inverse(std::span<double> re, std::span<double> im);

 private:
  static void transform(std::span<double> re, std::span<double> im, bool inverse);
};

}  // namespace quorvane::video_sync
