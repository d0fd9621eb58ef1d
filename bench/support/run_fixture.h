#pragma once

#include <memory>

namespace quorvane::bench {

// The fixture of a benchmark program: made once, on first use (the program's prepare step, before any timing
// starts), and dropped by reset() once the benchmarks ran, so that its data folder goes while the application
// still runs.
template <typename T>
class RunFixture {
 public:
  template <typename Make>
  T& get(Make make) {
    if (!made_) {
      made_ = std::make_unique<T>();
      make(*made_);
    }
    return *made_;
  }
  void reset() { made_.reset(); }

 private:
  std::unique_ptr<T> made_;
};

}  // namespace quorvane::bench
