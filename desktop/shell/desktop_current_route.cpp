/*
 * Keeps the gate, destination, places and overlay as separate parts and builds one label from
 * them. Each setter ignores an unchanged value and otherwise goes through publishLabel, which
 * drops repeats.
 */
#include "desktop/shell/desktop_current_route.h"

namespace quorvane::desktop {

void DesktopCurrentRoute::showDestination(const std::string& destination) {
  if (destination_ == destination) return;
  destination_ = destination;
  publishLabel();
}

void DesktopCurrentRoute::showPlace(const std::string& destination, const std::string& place) {
  const auto it = places_.find(destination);
  if (it != places_.end() && it->second == place) return;
  places_[destination] = place;
  // A place is remembered for hidden destinations too, but published only when it shows in the
  // label.
  if (destination_ == destination && !gate_) publishLabel();
}

void DesktopCurrentRoute::showGate(std::optional<std::string> gate) {
  if (gate_ == gate) return;
  gate_ = std::move(gate);
  publishLabel();
}

void DesktopCurrentRoute::showOverlay(std::optional<std::string> overlay) {
  if (overlay_ == overlay) return;
  overlay_ = std::move(overlay);
  publishLabel();
}

// Gate and overlay stay, since they are not the shell's.
void DesktopCurrentRoute::forgetShell() {
  destination_.reset();
  places_.clear();
  publishLabel();
}

std::optional<std::string> DesktopCurrentRoute::label() const {
  std::string base;
  if (gate_) {
    base = *gate_;
  } else if (!destination_) {
    return std::nullopt;
  } else {
    base = *destination_;
    const auto it = places_.find(*destination_);
    if (it != places_.end()) base += "/" + it->second;
  }
  if (overlay_) base += " > " + *overlay_;
  return base;
}

void DesktopCurrentRoute::publishLabel() {
  const auto next = label();
  // An empty label leaves lastPublished_ as it was, so going from "sessions" to nothing and back
  // publishes nothing new.
  if (!next || next == lastPublished_) return;
  lastPublished_ = next;
  if (publish_) publish_(*next);
}

}  // namespace quorvane::desktop
