/*
 * Gives drawn laps their colours and translates a colour to its name, display value and message
 * key. The book moves each lap's colour between three maps: chosen by the user, automatic, and
 * parked while the lap is not drawn. Settling parks, resolves clashes and then hands out colours;
 * choosing edits the maps and settles again. Lookups only read, so a newly drawn lap without a
 * chosen colour has none until a settling has run.
 */
#include "core/features/lap_analysis/domain/lap_identity_color.h"

#include <algorithm>
#include <set>

namespace quorvane::lap_analysis {

std::string_view nameOf(LapIdentityColor color) {
  switch (color) {
    case LapIdentityColor::teal: return "teal";
    case LapIdentityColor::green: return "green";
    case LapIdentityColor::amber: return "amber";
    case LapIdentityColor::purple: return "purple";
    case LapIdentityColor::pink: return "pink";
    case LapIdentityColor::blue: return "blue";
  }
  return "teal";
}

std::uint32_t displayRgbOf(LapIdentityColor color) {
  switch (color) {
    case LapIdentityColor::teal: return 0x2DD4BF;
    case LapIdentityColor::green: return 0x4ADE80;
    case LapIdentityColor::amber: return 0xF59E0B;
    case LapIdentityColor::purple: return 0xA78BFA;
    case LapIdentityColor::pink: return 0xF472B6;
    case LapIdentityColor::blue: return 0x60A5FA;
  }
  return 0x2DD4BF;
}

std::string_view messageKeyOf(LapIdentityColor color) {
  switch (color) {
    case LapIdentityColor::teal: return "desktopLapAnalysisLapColourTeal";
    case LapIdentityColor::green: return "desktopLapAnalysisLapColourGreen";
    case LapIdentityColor::amber: return "desktopLapAnalysisLapColourAmber";
    case LapIdentityColor::purple: return "desktopLapAnalysisLapColourPurple";
    case LapIdentityColor::pink: return "desktopLapAnalysisLapColourPink";
    case LapIdentityColor::blue: return "desktopLapAnalysisLapColourBlue";
  }
  return "desktopLapAnalysisLapColourTeal";
}

namespace lap_identity_color {

// Returns a copy, so the result stays usable after the entry is erased from the map, which settle
// and choose both rely on.
template <typename Map>
std::optional<LapIdentityColor> colorIn(const Map& map, const std::string& key) {
  const auto found = map.find(key);
  if (found == map.end()) return std::nullopt;
  return found->second;
}

bool colorInUse(const std::vector<LapIdentityColor>& inUse, LapIdentityColor color) {
  return std::find(inUse.begin(), inUse.end(), color) != inUse.end();
}

}  // namespace lap_identity_color

using namespace lap_identity_color;

// Compares the drawn keys with their order. A change of only the opened or base lap does not
// settle, so those preferences count just when a colour is handed out.
void LapColorBook::settleIfNeeded(const DrawnState& state) {
  if (settledKeys_ && *settledKeys_ == state.drawnKeys) return;
  settle(state);
}

// Tries the parked colour first, then teal for the opened lap and green for the base, then the
// automatic order; the first one not in use wins.
LapIdentityColor LapColorBook::freeColorFor(const std::string& key, const std::vector<LapIdentityColor>& inUse,
                                            const DrawnState& state) const {
  std::vector<LapIdentityColor> tries;
  if (const auto parked = colorIn(parked_, key)) tries.push_back(*parked);
  if (state.openedKey == key) tries.push_back(LapIdentityColor::teal);
  if (state.baseKey == key) tries.push_back(LapIdentityColor::green);
  tries.insert(tries.end(), kAutomaticLapColorOrder.begin(), kAutomaticLapColorOrder.end());
  for (const auto color : tries) {
    if (!colorInUse(inUse, color)) return color;
  }
  // Reached only when all six colours are taken, so one must repeat. With 6 entries in use the
  // index is 0 (amber), with 7 it is 1 (purple).
  return kAutomaticLapColorOrder[inUse.size() % kAutomaticLapColorOrder.size()];
}

void LapColorBook::settle(const DrawnState& state) {
  const std::set<std::string> drawn(state.drawnKeys.begin(), state.drawnKeys.end());
  // Laps that left the drawn set hand their automatic colour to parked_, which frees it for
  // others. Chosen colours stay in chosen_ whether the lap is drawn or not.
  for (auto it = automatic_.begin(); it != automatic_.end();) {
    if (drawn.contains(it->first)) {
      ++it;
      continue;
    }
    parked_[it->first] = it->second;
    it = automatic_.erase(it);
  }
  std::vector<LapIdentityColor> chosenOfDrawn;
  for (const auto& key : state.drawnKeys) {
    if (const auto chosen = colorIn(chosen_, key)) chosenOfDrawn.push_back(*chosen);
  }
  // A chosen colour beats an automatic one. The loser is erased without parking, so it is not
  // offered the lost colour first when it gets a new one below.
  for (const auto& key : state.drawnKeys) {
    const auto automatic = colorIn(automatic_, key);
    if (automatic && colorInUse(chosenOfDrawn, *automatic)) automatic_.erase(key);
  }
  // Collected in full before any colour is handed out; otherwise an uncoloured lap early in the
  // order could take the colour a later lap already has.
  std::vector<LapIdentityColor> inUse;
  for (const auto& key : state.drawnKeys) {
    if (const auto color = colorOf(key)) inUse.push_back(*color);
  }
  for (const auto& key : state.drawnKeys) {
    if (colorOf(key)) continue;
    const auto color = freeColorFor(key, inUse, state);
    automatic_[key] = color;
    parked_.erase(key);
    // Makes the new colour visible to the remaining laps of this loop, so two new laps do not both
    // get amber while others are free.
    inUse.push_back(color);
  }
  settledKeys_ = state.drawnKeys;
}

std::optional<LapIdentityColor> LapColorBook::colorOf(const std::string& key) const {
  if (const auto chosen = colorIn(chosen_, key)) return chosen;
  return colorIn(automatic_, key);
}

std::optional<LapIdentityColor> LapColorBook::chosenColorOf(const std::string& key) const {
  return colorIn(chosen_, key);
}

bool LapColorBook::choose(const std::string& key, std::optional<LapIdentityColor> color, const DrawnState& state) {
  if (chosenColorOf(key) == color) return false;
  // Brings the automatic colours up to date with the drawn laps first, so that `former` and the
  // holder search see current colours.
  settleIfNeeded(state);
  const auto former = colorOf(key);
  // Clearing the parked colour too means the lap starts afresh from the preferences in settle
  // instead of regaining an old colour.
  if (!color) {
    chosen_.erase(key);
    automatic_.erase(key);
    parked_.erase(key);
  } else {
    // Only automatic colours are searched. A lap whose colour was also chosen by the user keeps
    // it, so two chosen laps can share one.
    std::optional<std::string> holder;
    for (const auto& [other, automatic] : automatic_) {
      if (other != key && automatic == *color) {
        holder = other;
        break;
      }
    }
    // The holder may take over the former colour unless another drawn lap still shows it. If A is
    // amber and B purple, choosing purple for A turns B amber; if C is amber as well, B is given a
    // free colour by settle.
    bool swap = former.has_value();
    if (swap) {
      for (const auto& drawn : state.drawnKeys) {
        if (drawn == key || drawn == holder) continue;
        if (colorOf(drawn) == former) {
          swap = false;
          break;
        }
      }
    }
    chosen_[key] = *color;
    automatic_.erase(key);
    if (holder && swap) automatic_[*holder] = *former;
  }
  // Called directly because the drawn keys are unchanged, so settleIfNeeded would skip the clash
  // check for the new choice.
  settle(state);
  return true;
}

void LapColorBook::forget(const std::string& key) {
  chosen_.erase(key);
  automatic_.erase(key);
  parked_.erase(key);
}

}  // namespace quorvane::lap_analysis
