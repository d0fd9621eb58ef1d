#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "core/platform/channels/channel_value.h"

namespace quorvane::channels {

// Thrown when bytes do not hold a well-formed value, call or reply.
class ChannelCodecException : public std::runtime_error {
 public:
  explicit ChannelCodecException(const std::string& message) : std::runtime_error(message) {}
};

struct MethodCall {
  std::string method;
  ChannelValue arguments;
};

// What came back for a call: a value, an error, or "not implemented" (the
// peer has no handler or does not serve the method).
struct MethodReply {
  enum class Kind { Success, Error, NotImplemented };

  Kind kind = Kind::NotImplemented;
  ChannelValue value;                  // Success
  std::string code;                    // Error
  std::optional<std::string> message;  // Error
  ChannelValue details;                // Error

  static MethodReply success(ChannelValue value);
  static MethodReply error(std::string code, std::optional<std::string> message = std::nullopt,
                           ChannelValue details = {});
  static MethodReply notImplemented();

  bool isSuccess() const { return kind == Kind::Success; }
  bool isError() const { return kind == Kind::Error; }
  bool isNotImplemented() const { return kind == Kind::NotImplemented; }
};

// The standard method-call encoding; docs/channels.md describes the bytes.
namespace codec {

ChannelBytes encodeValue(const ChannelValue& value);
ChannelValue decodeValue(const ChannelBytes& bytes);

ChannelBytes encodeMethodCall(const MethodCall& call);
MethodCall decodeMethodCall(const ChannelBytes& bytes);

// A not-implemented reply encodes as no bytes at all.
ChannelBytes encodeReply(const MethodReply& reply);
MethodReply decodeReply(const ChannelBytes& bytes);

}  // namespace codec
}  // namespace quorvane::channels
