#pragma once

#include <QAnimationDriver>
#include <chrono>

namespace quorvane::testing {

// Runs Qt's animations on a clock of the test's own while it lives: they move only when the test steps it,
// so a test can look at an animation's middle however slowly a loaded machine runs it.
class SteppedAnimations final : public QAnimationDriver {
 public:
  SteppedAnimations() { install(); }
  ~SteppedAnimations() override { uninstall(); }
  SteppedAnimations(const SteppedAnimations&) = delete;
  SteppedAnimations& operator=(const SteppedAnimations&) = delete;

  void step(std::chrono::milliseconds by) {
    elapsed_ += by.count();
    advanceAnimation();
  }
  qint64 elapsed() const override { return elapsed_; }

 private:
  qint64 elapsed_ = 0;
};

}  // namespace quorvane::testing
