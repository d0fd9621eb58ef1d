#pragma once

// Which chart rows the lap analysis shows: the channel ids drawn as rows and the comparison graphs the
// user hid. Both sets are read once from the layout preferences when first used, replaced (never changed
// in place) on every change, and written back at once.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/features/lap_analysis/lap_channel_descriptor.h"
#include "desktop/features/lap_analysis/lap_channel_picker.h"

namespace quorvane::l10n {
class AppLocalizations;
}

namespace quorvane::desktop {

class DesktopShellLayoutStore;

class LapChannelSelection {
 public:
  static constexpr const char* kDelta = "delta";
  static constexpr const char* kTimeGainedLost = "timeGainedLost";
  static constexpr const char* kRotationByCorner = "rotationByCorner";
  // The rotation dial on the map, which its own control hides.
  static constexpr const char* kRotationByCornerDial = "rotationByCornerDial";

  explicit LapChannelSelection(DesktopShellLayoutStore& store) : store_(store) {}

  // Stored ids, else speed, throttle and brake. Ids the session lacks stay and select nothing.
  const std::set<std::string>& visibleChannelIds();
  const std::set<std::string>& hiddenComparisonIds();

  // Logs the change under the session's id.
  void setVisibleChannelIds(std::set<std::string> ids, std::string_view sessionId);
  bool comparisonShown(std::string_view graphId);
  // Showing the rotation graph brings the dial back with it.
  void setComparisonShown(const std::string& graphId, bool shown);

  // The channels shown as rows, in the order given.
  std::vector<LapChannelDescriptor> selectedChannels(const std::vector<LapChannelDescriptor>& channels);
  // The three graph toggles in their fixed order, none without a lap outline; each change is stored and
  // then reported to `changed` (the page rebuilds there).
  std::vector<LapGraphToggle> comparisonToggles(const l10n::AppLocalizations& l10n, bool hasLapOutline,
                                                std::function<void()> changed);

 private:
  DesktopShellLayoutStore& store_;
  std::optional<std::set<std::string>> visible_;
  std::optional<std::set<std::string>> hidden_;
};

}  // namespace quorvane::desktop
