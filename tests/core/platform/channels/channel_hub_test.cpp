/*
 * Connects the two ends of an in-process channel hub and exchanges method calls and raw bytes
 * between them. A message sent at the app end reaches the host's handler on a later turn of the
 * main loop, and the reply comes back through the loop too, so the tests run the loop until an
 * answer has arrived. What a call gets back when its handler fails, gives no answer, answers
 * repeatedly or does not exist is checked from the caller's side.
 */
#include "core/platform/channels/channel_hub.h"

#include <gtest/gtest.h>

#include "core/platform/channels/method_channel.h"
#include "tests/support/main_loop.h"

namespace quorvane::channels {
namespace {

using quorvane::testing::drainEvents;
using quorvane::testing::runLoopUntil;

TEST(ChannelHub, CallsArriveOnTheMainLoopInOrderAndNeverInsideSend) {
  ChannelHub hub;
  MethodChannel host(hub.hostEnd(), "quorvane/test");
  MethodChannel app(hub.appEnd(), "quorvane/test");
  std::vector<std::int64_t> seen;
  host.setMethodCallHandler([&](const MethodCall& call, MethodResult result) {
    seen.push_back(argumentsMap(call).find("n")->as<std::int64_t>());
    // The reply is the number of calls seen so far, so call n, counted from 0, must be answered
    // with n + 1. A lost or reordered call would break this pairing.
    result.success(static_cast<std::int64_t>(seen.size()));
  });

  std::vector<std::int64_t> replies;
  for (int n = 0; n < 20; ++n) {
    app.invokeMethod("count", ChannelMap{{"n", n}}, [&](MethodReply reply) {
      replies.push_back(reply.value.as<std::int64_t>());
    });
    // Checked after each send without running the loop: all 20 calls pile up before the first is
    // handled.
    EXPECT_EQ(seen.size(), 0u) << "handler ran inside send";
  }
  ASSERT_TRUE(runLoopUntil([&] { return replies.size() == 20; }));
  for (int n = 0; n < 20; ++n) {
    EXPECT_EQ(seen[n], n);
    EXPECT_EQ(replies[n], n + 1);
  }
}

TEST(ChannelHub, MessagesAreCopies) {
  ChannelHub hub;
  ChannelBytes received;
  hub.hostEnd().setMessageHandler("raw", [&](const ChannelBytes& bytes, BinaryMessenger::Reply reply) {
    received = bytes;
    reply(ChannelBytes{9});
  });
  ChannelBytes message{1, 2, 3};
  std::optional<ChannelBytes> answer;
  hub.appEnd().send("raw", message, [&](std::optional<ChannelBytes> bytes) { answer = bytes; });
  // The message is changed after send() but before the loop delivers it; the host must still read
  // 1, 2, 3 and not 7, 2, 3.
  message[0] = 7;
  ASSERT_TRUE(runLoopUntil([&] { return answer.has_value(); }));
  EXPECT_EQ(received, (ChannelBytes{1, 2, 3}));
  EXPECT_EQ(*answer, (ChannelBytes{9}));
}

TEST(ChannelHub, RepliesCarryErrorsAndNotImplemented) {
  ChannelHub hub;
  MethodChannel host(hub.hostEnd(), "quorvane/test");
  host.setMethodCallHandler([](const MethodCall& call, MethodResult result) {
    if (call.method == "fail") {
      result.error("video-export-failed", "The export failed.", ChannelMap{{"jobId", "a"}});
    } else if (call.method == "drop") {
      // Dropping the result unanswered replies "not implemented".
    } else {
      result.notImplemented();
    }
  });
  MethodChannel app(hub.appEnd(), "quorvane/test");
  auto fail = quorvane::testing::await(app.call("fail"));
  EXPECT_TRUE(fail.isError());
  EXPECT_EQ(fail.code, "video-export-failed");
  EXPECT_EQ(fail.message, std::optional<std::string>("The export failed."));
  EXPECT_EQ(fail.details, ChannelValue(ChannelMap{{"jobId", "a"}}));
  EXPECT_TRUE(quorvane::testing::await(app.call("other")).isNotImplemented());
  EXPECT_TRUE(quorvane::testing::await(app.call("drop")).isNotImplemented());

  // No handler is set for this name at the host end, and the caller still gets a "not implemented"
  // reply, so it is not left waiting.
  MethodChannel nobody(hub.appEnd(), "quorvane/nobody");
  EXPECT_TRUE(quorvane::testing::await(nobody.call("anything")).isNotImplemented());
}

TEST(ChannelHub, MalformedCallIsAnsweredWithAnError) {
  ChannelHub hub;
  MethodChannel host(hub.hostEnd(), "quorvane/test");
  bool handled = false;
  host.setMethodCallHandler([&](const MethodCall&, MethodResult result) {
    handled = true;
    result.success();
  });
  std::optional<ChannelBytes> answer;
  // These two bytes are sent raw, past the method codec, and do not decode as a call. The channel
  // answers by itself with "malformed-call", and the handler is not reached.
  hub.appEnd().send("quorvane/test", ChannelBytes{7, 200}, [&](std::optional<ChannelBytes> b) { answer = b; });
  ASSERT_TRUE(runLoopUntil([&] { return answer.has_value(); }));
  EXPECT_FALSE(handled);
  const auto reply = codec::decodeReply(*answer);
  EXPECT_TRUE(reply.isError());
  EXPECT_EQ(reply.code, "malformed-call");
}

// The handler answers three times, with 1, with 2 and with an error. The later answers are
// ignored, so the caller's callback runs once and sees 1.
TEST(ChannelHub, OnlyTheFirstAnswerIsSent) {
  ChannelHub hub;
  MethodChannel host(hub.hostEnd(), "quorvane/test");
  host.setMethodCallHandler([](const MethodCall&, MethodResult result) {
    result.success(1);
    result.success(2);
    result.error("late");
  });
  MethodChannel app(hub.appEnd(), "quorvane/test");
  int replies = 0;
  app.invokeMethod("x", {}, [&](MethodReply reply) {
    ++replies;
    EXPECT_EQ(reply.value.as<std::int64_t>(), 1);
  });
  drainEvents();
  ASSERT_TRUE(runLoopUntil([&] { return replies > 0; }));
  // Another drain after the first reply gives a second one the chance to arrive; without it the
  // count could be read too early.
  drainEvents();
  EXPECT_EQ(replies, 1);
}

// A handler can look up keys without first testing the argument's type: the number 3 and a missing
// argument both read as a map without entries.
TEST(ChannelHub, NonMapArgumentsReadAsAnEmptyMap) {
  EXPECT_TRUE(argumentsMap(MethodCall{"m", ChannelValue(3)}).empty());
  EXPECT_TRUE(argumentsMap(MethodCall{"m", {}}).empty());
}

}  // namespace
}  // namespace quorvane::channels
