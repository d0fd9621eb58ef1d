/*
 * Carries messages and replies between two ends by queuing closures on the hub, so they run on the
 * thread the hub lives on. send() posts to the peer's deliver(), which looks up the channel's
 * handler and gives it a reply function that queues the answer through postReply(). The handler
 * tables have no lock, so handlers must be set on that same thread.
 */
#include "core/platform/channels/channel_hub.h"

#include <QMetaObject>

namespace quorvane::channels {

class ChannelHub::End : public BinaryMessenger {
 public:
  explicit End(ChannelHub* hub) : hub_(hub) {}

  void connect(End* peer) { peer_ = peer; }

  void send(const std::string& channel, ChannelBytes message, Reply reply) override {
    QPointer<ChannelHub> hub(hub_);
    End* peer = peer_;
    // Posted even when called on the main thread, so that a handler never runs
    // inside its caller's send().
    QMetaObject::invokeMethod(
        hub_,
        [hub, peer, channel, message = std::move(message), reply = std::move(reply)]() mutable {
          if (!hub) return;
          peer->deliver(channel, message, std::move(reply));
        },
        Qt::QueuedConnection);
  }

  void setMessageHandler(const std::string& channel, Handler handler) override {
    if (handler) {
      handlers_[channel] = std::move(handler);
    } else {
      handlers_.erase(channel);
    }
  }

 private:
  void deliver(const std::string& channel, const ChannelBytes& message, Reply reply) {
    auto it = handlers_.find(channel);
    if (it == handlers_.end()) {
      // A channel without a handler answers with no bytes at all, which differs from an empty
      // reply.
      if (reply) postReply(std::move(reply), std::nullopt);
      return;
    }
    Handler handler = it->second;  // a handler may replace itself while running
    if (!reply) {
      handler(message, [](std::optional<ChannelBytes>) {});
      return;
    }
    QPointer<ChannelHub> hub(hub_);
    // The handler may keep this function and answer later, so the hub is checked before `this` is
    // touched: the ends die with the hub.
    handler(message, [this, hub, reply = std::move(reply)](std::optional<ChannelBytes> bytes) mutable {
      if (!hub) return;
      postReply(std::move(reply), std::move(bytes));
    });
  }

  void postReply(Reply reply, std::optional<ChannelBytes> bytes) {
    QPointer<ChannelHub> hub(hub_);
    QMetaObject::invokeMethod(
        hub_,
        [hub, reply = std::move(reply), bytes = std::move(bytes)]() mutable {
          if (!hub) return;
          reply(std::move(bytes));
        },
        Qt::QueuedConnection);
  }

  ChannelHub* hub_;
  End* peer_ = nullptr;
  std::map<std::string, Handler> handlers_;
};

ChannelHub::ChannelHub(QObject* parent)
    : QObject(parent), host_(std::make_unique<End>(this)), app_(std::make_unique<End>(this)) {
  host_->connect(app_.get());
  app_->connect(host_.get());
}

// Defined here because destroying the unique_ptr members needs the complete End type.
ChannelHub::~ChannelHub() = default;

BinaryMessenger& ChannelHub::hostEnd() { return *host_; }
BinaryMessenger& ChannelHub::appEnd() { return *app_; }

}  // namespace quorvane::channels
