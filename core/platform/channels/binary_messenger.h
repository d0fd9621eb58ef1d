#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/platform/channels/channel_value.h"

namespace quorvane::channels {

// One end of the byte pipe between the host program and the application
// library. Messages and replies are copied bytes; each end delivers them on the
// main event loop, one at a time and never from inside send().
class BinaryMessenger {
 public:
  // Called once with the reply bytes, or with nothing when the other end has
  // no handler for the channel.
  using Reply = std::function<void(std::optional<ChannelBytes>)>;
  using Handler = std::function<void(const ChannelBytes& message, Reply reply)>;

  virtual ~BinaryMessenger() = default;

  // Sends a message; reply may be empty when no answer is wanted.
  virtual void send(const std::string& channel, ChannelBytes message, Reply reply = {}) = 0;
  // Installs (or, with an empty handler, removes) this end's handler for a channel.
  virtual void setMessageHandler(const std::string& channel, Handler handler) = 0;
};

}  // namespace quorvane::channels
