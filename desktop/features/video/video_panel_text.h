#pragma once

// The localised texts of the video panel's parts as Qt strings.

#include <QString>

#include <string_view>

namespace quorvane::desktop {

inline QString videoPanelText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace quorvane::desktop
