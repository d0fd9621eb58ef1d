#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace quorvane {

// Values that travel with one asynchronous operation into everything it starts: the caller hands the context
// down explicitly (coroutine to coroutine, never through thread-locals, which do not survive a co_await), and
// a child context made with `with` is seen by the work it is given to and by nothing else. Immutable: copies
// share their values.
class AsyncContext {
 public:
  AsyncContext() = default;

  // The value under `key` when one of type T is there, else null.
  template <typename T>
  const T* find(std::string_view key) const {
    if (!values_) return nullptr;
    const auto found = values_->find(key);
    return found == values_->end() ? nullptr : std::any_cast<T>(&found->second);
  }

  // A child context: these values plus `value` under `key` (replacing one there).
  template <typename T>
  AsyncContext with(std::string key, T value) const {
    auto values = values_ ? std::make_shared<Values>(*values_) : std::make_shared<Values>();
    (*values)[std::move(key)] = std::any(std::move(value));
    return AsyncContext(std::move(values));
  }

 private:
  using Values = std::map<std::string, std::any, std::less<>>;
  explicit AsyncContext(std::shared_ptr<const Values> values) : values_(std::move(values)) {}

  std::shared_ptr<const Values> values_;
};

}  // namespace quorvane
