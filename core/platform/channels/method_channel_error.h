#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "core/platform/channels/standard_codec.h"

namespace quorvane::channels {

// The other side answered a call with an error, or does not serve the method. Callers catch it by type and read
// the peer's own code; a method without a handler has the code kNotImplemented.
class MethodChannelError : public std::runtime_error {
 public:
  static constexpr const char* kNotImplemented = "not-implemented";

  MethodChannelError(std::string code, std::optional<std::string> message, ChannelValue details = {})
      : std::runtime_error(message ? code + ": " + *message : code),
        code_(std::move(code)),
        message_(std::move(message)),
        details_(std::move(details)) {}

  const std::string& code() const { return code_; }
  const std::optional<std::string>& message() const { return message_; }
  const ChannelValue& details() const { return details_; }
  bool isNotImplemented() const { return code_ == kNotImplemented; }

 private:
  std::string code_;
  std::optional<std::string> message_;
  ChannelValue details_;
};

// The reply's value; an error or not-implemented reply throws MethodChannelError.
inline ChannelValue replyValueOrThrow(MethodReply reply) {
  if (reply.isSuccess()) return std::move(reply.value);
  if (reply.isError()) throw MethodChannelError(std::move(reply.code), std::move(reply.message), std::move(reply.details));
  throw MethodChannelError(MethodChannelError::kNotImplemented, std::nullopt);
}

}  // namespace quorvane::channels
