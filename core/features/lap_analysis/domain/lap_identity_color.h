#pragma once

// The six identity colours of drawn laps and the bookkeeping that keeps each lap's colour while the
// drawn set changes: colours the user chose, automatic colours of the other drawn laps, and colours
// parked while a lap is hidden so that it gets the same one back.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::lap_analysis {

enum class LapIdentityColor { teal, green, amber, purple, pink, blue };

inline constexpr std::array<LapIdentityColor, 6> kLapIdentityColors{
    LapIdentityColor::teal, LapIdentityColor::green,  LapIdentityColor::amber,
    LapIdentityColor::purple, LapIdentityColor::pink, LapIdentityColor::blue};

// The order automatic colours are handed out in once preferences are spent.
inline constexpr std::array<LapIdentityColor, 6> kAutomaticLapColorOrder{
    LapIdentityColor::amber, LapIdentityColor::purple, LapIdentityColor::pink,
    LapIdentityColor::blue,  LapIdentityColor::teal,   LapIdentityColor::green};

// "teal", "green", …
std::string_view nameOf(LapIdentityColor color);
// The display colour as 0xRRGGBB.
std::uint32_t displayRgbOf(LapIdentityColor color);
// The message key of the colour's localised name.
std::string_view messageKeyOf(LapIdentityColor color);
// The message key naming automatic colouring.
inline constexpr std::string_view kAutomaticLapColorMessageKey = "desktopLapAnalysisLapColourAutomatic";

// Colour state of the comparison, keyed by lap key. Pure: the caller says which laps are drawn, which
// is opened and which is the base.
class LapColorBook {
 public:
  struct DrawnState {
    std::vector<std::string> drawnKeys;  // in drawn order
    std::optional<std::string> openedKey;
    std::optional<std::string> baseKey;
  };

  // Settles when the drawn keys differ from those of the last settling.
  void settleIfNeeded(const DrawnState& state);
  void settle(const DrawnState& state);
  // Chosen, else automatic, else none (no settling here).
  std::optional<LapIdentityColor> colorOf(const std::string& key) const;
  std::optional<LapIdentityColor> chosenColorOf(const std::string& key) const;
  // Chooses (or, with none, returns to automatic) and settles. False when nothing changed.
  bool choose(const std::string& key, std::optional<LapIdentityColor> color, const DrawnState& state);
  // Forgets every colour of a removed lap.
  void forget(const std::string& key);
  std::size_t chosenCount() const { return chosen_.size(); }

 private:
  LapIdentityColor freeColorFor(const std::string& key, const std::vector<LapIdentityColor>& inUse,
                                const DrawnState& state) const;

  std::map<std::string, LapIdentityColor> chosen_;
  std::map<std::string, LapIdentityColor> automatic_;
  std::map<std::string, LapIdentityColor> parked_;
  std::optional<std::vector<std::string>> settledKeys_;
};

}  // namespace quorvane::lap_analysis
