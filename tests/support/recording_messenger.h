#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/platform/channels/binary_messenger.h"
#include "core/platform/channels/standard_codec.h"

namespace quorvane::testing {

// Records every method call the application sends, and passes it on to the messenger it wraps.
class RecordingMessenger : public channels::BinaryMessenger {
 public:
  explicit RecordingMessenger(channels::BinaryMessenger& inner) : inner_(inner) {}
  void send(const std::string& channel, channels::ChannelBytes message, Reply reply) override {
    calls.push_back({channel, channels::codec::decodeMethodCall(message)});
    inner_.send(channel, std::move(message), std::move(reply));
  }
  void setMessageHandler(const std::string& channel, Handler handler) override {
    inner_.setMessageHandler(channel, std::move(handler));
  }
  // The language codes of the "applyLocale" calls so far.
  std::vector<std::string> appliedLocales() const {
    std::vector<std::string> codes;
    for (const auto& [channel, call] : calls) {
      if (call.method == "applyLocale") codes.push_back(*channels::argumentsMap(call).find("languageCode")->asString());
    }
    return codes;
  }
  std::vector<std::pair<std::string, channels::MethodCall>> calls;

 private:
  channels::BinaryMessenger& inner_;
};

}  // namespace quorvane::testing
