/*
 * Turns method calls and replies into bytes and back on top of a messenger. An incoming call is
 * decoded and passed to the handler with a MethodResult, whose shared state lets one answer
 * through. An outgoing call wraps its callback in a decoder, and call() builds on invokeMethod()
 * by resuming the coroutine from that callback.
 */
#include "core/platform/channels/method_channel.h"

#include <coroutine>

namespace quorvane::channels {

struct MethodResult::State {
  BinaryMessenger::Reply reply;
  bool answered = false;

  // Runs when the last copy of the result goes. Empty bytes are what decodeReply() reads as "not
  // implemented", so the caller still hears back.
  ~State() {
    if (!answered && reply) reply(ChannelBytes{});
  }
};

MethodResult::MethodResult(BinaryMessenger::Reply reply) : state_(std::make_shared<State>()) {
  state_->reply = std::move(reply);
}

void MethodResult::send(const MethodReply& reply) {
  if (state_->answered) return;
  state_->answered = true;
  if (state_->reply) state_->reply(codec::encodeReply(reply));
}

void MethodResult::success(ChannelValue value) { send(MethodReply::success(std::move(value))); }

void MethodResult::error(std::string code, std::optional<std::string> message, ChannelValue details) {
  send(MethodReply::error(std::move(code), std::move(message), std::move(details)));
}

void MethodResult::notImplemented() { send(MethodReply::notImplemented()); }

MethodChannel::MethodChannel(BinaryMessenger& messenger, std::string name)
    : messenger_(&messenger), name_(std::move(name)) {}

void MethodChannel::setMethodCallHandler(Handler handler) {
  if (!handler) {
    messenger_->setMessageHandler(name_, {});
    return;
  }
  messenger_->setMessageHandler(
      name_, [handler = std::move(handler)](const ChannelBytes& message, BinaryMessenger::Reply reply) {
        // Made before decoding, so that a malformed call can be answered with an error too.
        MethodResult result(std::move(reply));
        MethodCall call;
        try {
          call = codec::decodeMethodCall(message);
        } catch (const ChannelCodecException& e) {
          result.error("malformed-call", std::string(e.what()));
          return;
        }
        handler(call, result);
      });
}

void MethodChannel::invokeMethod(const std::string& method, ChannelValue arguments, ReplyCallback onReply) {
  BinaryMessenger::Reply reply;
  if (onReply) {
    reply = [onReply = std::move(onReply)](std::optional<ChannelBytes> bytes) {
      // No bytes means the other end has no handler for this channel.
      if (!bytes) {
        onReply(MethodReply::notImplemented());
        return;
      }
      try {
        onReply(codec::decodeReply(*bytes));
      } catch (const ChannelCodecException& e) {
        onReply(MethodReply::error("malformed-reply", std::string(e.what())));
      }
    };
  }
  messenger_->send(name_, codec::encodeMethodCall(MethodCall{method, std::move(arguments)}), std::move(reply));
}

namespace {

struct ReplyAwaiter {
  MethodChannel* channel;
  std::string method;
  ChannelValue arguments;
  MethodReply reply;

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    // The awaiter sits in the suspended coroutine's frame, so `this` stays valid until the resume.
    // The reply must be stored first, because resuming reads it at once.
    channel->invokeMethod(method, std::move(arguments), [this, handle](MethodReply r) {
      reply = std::move(r);
      handle.resume();
    });
  }
  MethodReply await_resume() { return std::move(reply); }
};

}  // namespace

QCoro::Task<MethodReply> MethodChannel::call(std::string method, ChannelValue arguments) {
  // A named awaiter: g++ 12 destroys a braced temporary inside co_await twice.
  ReplyAwaiter awaiter{this, std::move(method), std::move(arguments), {}};
  MethodReply reply = co_await awaiter;
  co_return reply;
}

// The result points into the call's own arguments, so the call must outlive it. The fallback map
// is static for the same reason.
const ChannelMap& argumentsMap(const MethodCall& call) {
  static const ChannelMap empty;
  const ChannelMap* map = call.arguments.asMap();
  return map != nullptr ? *map : empty;
}

}  // namespace quorvane::channels
