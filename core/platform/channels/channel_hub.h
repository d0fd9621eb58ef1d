#pragma once

#include <QObject>
#include <QPointer>
#include <map>
#include <memory>

#include "core/platform/channels/binary_messenger.h"

namespace quorvane::channels {

// The in-process pipe between the host and the application library: two
// messenger ends owned by one object living on the main thread. Every message
// and reply is copied and posted to the main event loop, so handlers always run
// there, in sending order, and never re-entrantly inside send().
class ChannelHub : public QObject {
  Q_OBJECT

 public:
  explicit ChannelHub(QObject* parent = nullptr);
  ~ChannelHub() override;

  BinaryMessenger& hostEnd();
  BinaryMessenger& appEnd();

 private:
  class End;
  std::unique_ptr<End> host_;
  std::unique_ptr<End> app_;
};

}  // namespace quorvane::channels
