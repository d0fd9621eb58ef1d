#pragma once

#include <QCoro/QCoroTask>
#include <string>

#include "core/platform/channels/method_channel.h"

namespace quorvane::desktop {

// Tells the host which language its own menus are to be in, over
// com.quorvane.desktop/native_menu_localization.
class MethodChannelDesktopMenuLocalizer {
 public:
  static constexpr const char* kChannelName = "com.quorvane.desktop/native_menu_localization";

  explicit MethodChannelDesktopMenuLocalizer(channels::BinaryMessenger& messenger)
      : channel_(messenger, kChannelName) {}

  // "applyLocale" {languageCode}; the host's refusal comes back as the error reply.
  QCoro::Task<channels::MethodReply> applyLocale(std::string languageCode) {
    return channel_.call("applyLocale", channels::ChannelMap{{"languageCode", std::move(languageCode)}});
  }

 private:
  channels::MethodChannel channel_;
};

}  // namespace quorvane::desktop
