#pragma once

#include <QString>
#include <string_view>

namespace quorvane::desktop {

// A catalogue text (UTF-8) as the rows draw it.
inline QString lapRowText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace quorvane::desktop
