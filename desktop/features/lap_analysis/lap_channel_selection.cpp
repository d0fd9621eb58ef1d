/*
 * Remembers which charts of the lap analysis are shown. Each of the two id sets loads from the
 * layout store on its first read and is then served from memory, while a change replaces the copy
 * in memory, writes the full set back and logs it. The graph toggles built here call
 * setComparisonShown(), so a click on one takes that same path before the page hears of it.
 */
#include "desktop/features/lap_analysis/lap_channel_selection.h"

#include "core/platform/logging/app_log.h"
#include "desktop/shell/desktop_shell_layout_store.h"
#include "l10n/app_localizations.h"

namespace quorvane::desktop {

// A stored list wins even when it is empty, so a user who unticked every channel does not get the
// defaults back. The reference points into the member, so the next change alters what it shows.
const std::set<std::string>& LapChannelSelection::visibleChannelIds() {
  if (!visible_) {
    if (const auto stored = store_.readLapChannels()) {
      visible_ = std::set<std::string>(stored->begin(), stored->end());
    } else {
      visible_ = std::set<std::string>{"speed", "throttle", "brake"};
    }
  }
  return *visible_;
}

const std::set<std::string>& LapChannelSelection::hiddenComparisonIds() {
  if (!hidden_) {
    const auto stored = store_.readHiddenComparisonGraphs();
    hidden_ = stored ? std::set<std::string>(stored->begin(), stored->end()) : std::set<std::string>{};
  }
  return *hidden_;
}

void LapChannelSelection::setVisibleChannelIds(std::set<std::string> ids, std::string_view sessionId) {
  visible_ = std::move(ids);
  store_.writeLapChannels(std::vector<std::string>(visible_->begin(), visible_->end()));
  AppLog::of("desktop.lap_analysis")
      .debug("Lap analysis channel selection changed.",
             {{"session", std::string(sessionId)}, {"channels", static_cast<std::int64_t>(visible_->size())}});
}

bool LapChannelSelection::comparisonShown(std::string_view graphId) {
  return !hiddenComparisonIds().contains(std::string(graphId));
}

void LapChannelSelection::setComparisonShown(const std::string& graphId, bool shown) {
  // Starting from the getter loads the stored set if nothing has read it yet; writing without that
  // would drop the other hidden graphs.
  std::set<std::string> next = hiddenComparisonIds();
  if (shown) {
    next.erase(graphId);
    // This works one way only: hiding the graph does not add the dial's id.
    if (graphId == kRotationByCorner) next.erase(kRotationByCornerDial);
  } else {
    next.insert(graphId);
  }
  hidden_ = std::move(next);
  store_.writeHiddenComparisonGraphs(std::vector<std::string>(hidden_->begin(), hidden_->end()));
  AppLog::of("desktop.lap_analysis").debug("Lap analysis comparison graph toggled.", {{"graph", graphId}, {"shown", shown}});
}

std::vector<LapChannelDescriptor> LapChannelSelection::selectedChannels(
    const std::vector<LapChannelDescriptor>& channels) {
  const auto& visible = visibleChannelIds();
  std::vector<LapChannelDescriptor> selected;
  for (const auto& channel : channels) {
    if (visible.contains(channel.id)) selected.push_back(channel);
  }
  return selected;
}

std::vector<LapGraphToggle> LapChannelSelection::comparisonToggles(const l10n::AppLocalizations& l10n, bool hasLapOutline,
                                                                   std::function<void()> changed) {
  if (!hasLapOutline) return {};
  struct Graph {
    const char* id;
    std::string label;
    const char* unit;
  };
  const Graph graphs[] = {{kDelta, std::string(l10n.delta()), "s"},
                          {kTimeGainedLost, std::string(l10n.analysisTimeGainedLostTitle()), "s"},
                          {kRotationByCorner, std::string(l10n.analysisRotationByCornerTitle()), "\u00B0"}};
  std::vector<LapGraphToggle> toggles;
  for (const auto& graph : graphs) {
    const std::string id = graph.id;
    // The callback holds this selection by pointer, so the selection must outlive the toggles. The
    // shown flag is a snapshot from the time of building.
    toggles.push_back({id, graph.label, graph.unit, comparisonShown(id), [this, id, changed](bool shown) {
                         setComparisonShown(id, shown);
                         if (changed) changed();
                       }});
  }
  return toggles;
}

}  // namespace quorvane::desktop
