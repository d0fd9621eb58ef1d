#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// How the phone shows live timing on track. Only the account's cloud settings carry it; the desktop
// reads its name and never changes it.
enum class LiveDisplayMode { monolith, stack, glow };

std::string_view nameOf(LiveDisplayMode mode);
// "LiveDisplayMode.glow".
std::string toString(LiveDisplayMode mode);
// The mode whose name equals the text exactly (case-sensitive); none for anything else.
std::optional<LiveDisplayMode> liveDisplayModeFromStorageValue(std::optional<std::string_view> text);

}  // namespace quorvane
