#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>

namespace quorvane {

// The message of one logger call: a text, or a function that builds the text
// and is only called once the record is known to be kept. A lazy message
// refers to the caller's function object, so it must not outlive the call.
class LogMessage {
 public:
  LogMessage(std::string_view text) : text_(text) {}
  LogMessage(const char* text) : text_(text) {}
  LogMessage(const std::string& text) : text_(text) {}

  template <typename F>
  requires(std::is_invocable_v<const F&> && !std::is_convertible_v<const F&, std::string_view>)
      LogMessage(const F& build)
      : lazy_(&build), call_([](const void* f) { return std::string((*static_cast<const F*>(f))()); }) {}

  bool isLazy() const { return call_ != nullptr; }
  // The text; calls the builder of a lazy message (its failure reaches the caller).
  std::string text() const { return call_ != nullptr ? call_(lazy_) : std::string(text_); }

 private:
  std::string_view text_;
  const void* lazy_ = nullptr;
  std::string (*call_)(const void*) = nullptr;
};

}  // namespace quorvane
