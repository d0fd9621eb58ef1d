/*
 * Maps the live display mode to its name and back through one table indexed by the enumeration's
 * value, so the entries must stay in the order monolith, stack, glow; a stored "Glow" gives none.
 */
#include "core/features/settings/domain/live_display_mode.h"

#include <array>

#include "core/features/settings/domain/enum_by_name.h"

namespace quorvane {

namespace {
constexpr std::array<std::string_view, 3> kLiveDisplayModeNames = {"monolith", "stack", "glow"};
}  // namespace

std::string_view nameOf(LiveDisplayMode mode) { return kLiveDisplayModeNames[static_cast<std::size_t>(mode)]; }

std::string toString(LiveDisplayMode mode) { return "LiveDisplayMode." + std::string(nameOf(mode)); }

std::optional<LiveDisplayMode> liveDisplayModeFromStorageValue(std::optional<std::string_view> text) {
  return settings::enumByExactName<LiveDisplayMode>(kLiveDisplayModeNames, text);
}

}  // namespace quorvane
