#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace quorvane {

// A value that listeners follow: every set() tells each listener, whether the value changed or not (owners
// that publish only changes compare first). A listener may add or remove listeners, itself included, while
// it runs; one removed during a notification is not called afterwards. After dispose() nothing is told any
// more and set() is ignored. Main loop only.
template <typename T>
class ValueNotifier {
 public:
  using ListenerId = std::uint64_t;

  explicit ValueNotifier(T initial = T{}) : value_(std::move(initial)) {}
  ValueNotifier(const ValueNotifier&) = delete;
  ValueNotifier& operator=(const ValueNotifier&) = delete;

  const T& value() const { return value_; }

  void set(T value) {
    if (disposed_) return;
    value_ = std::move(value);
    notify();
  }

  ListenerId addListener(std::function<void()> listener) {
    const auto id = nextId_++;
    if (!disposed_) listeners_.emplace_back(id, std::make_shared<std::function<void()>>(std::move(listener)));
    return id;
  }
  void removeListener(ListenerId id) {
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
  }
  std::size_t listenerCount() const { return listeners_.size(); }

  void dispose() {
    disposed_ = true;
    listeners_.clear();
  }
  bool isDisposed() const { return disposed_; }

 private:
  void notify() {
    const auto current = listeners_;
    for (const auto& [id, listener] : current) {
      const bool stillThere = std::any_of(listeners_.begin(), listeners_.end(),
                                          [id = id](const auto& entry) { return entry.first == id; });
      if (stillThere) (*listener)();
    }
  }

  T value_;
  bool disposed_ = false;
  ListenerId nextId_ = 1;
  std::vector<std::pair<ListenerId, std::shared_ptr<std::function<void()>>>> listeners_;
};

}  // namespace quorvane
