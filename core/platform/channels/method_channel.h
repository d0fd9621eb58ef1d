#pragma once

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <string>

#include "core/platform/channels/binary_messenger.h"
#include "core/platform/channels/standard_codec.h"

namespace quorvane::channels {

// The answer a handler gives to one call. Copies share one state, and only the
// first answer is sent; a result dropped unanswered replies "not implemented".
class MethodResult {
 public:
  explicit MethodResult(BinaryMessenger::Reply reply);

  void success(ChannelValue value = {});
  void error(std::string code, std::optional<std::string> message = std::nullopt, ChannelValue details = {});
  void notImplemented();
  void send(const MethodReply& reply);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A named channel speaking the standard method-call encoding over a messenger.
class MethodChannel {
 public:
  using Handler = std::function<void(const MethodCall& call, MethodResult result)>;
  using ReplyCallback = std::function<void(MethodReply reply)>;

  MethodChannel(BinaryMessenger& messenger, std::string name);

  const std::string& name() const { return name_; }

  // Installs the handler for calls arriving on this channel; an empty handler removes it.
  void setMethodCallHandler(Handler handler);

  // Sends a call; onReply, when given, receives the decoded reply. Bytes that do
  // not decode arrive as the error "malformed-reply".
  void invokeMethod(const std::string& method, ChannelValue arguments = {}, ReplyCallback onReply = {});

  // The same call, awaited.
  QCoro::Task<MethodReply> call(std::string method, ChannelValue arguments = {});

 private:
  BinaryMessenger* messenger_;
  std::string name_;
};

// The arguments of a call read as a map: anything that is not a map reads as an
// empty one, so each method's own checks decide what is missing.
const ChannelMap& argumentsMap(const MethodCall& call);

}  // namespace quorvane::channels
