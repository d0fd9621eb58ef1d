#include "core/features/video_overlay/domain/session_video_overlay_labels.h"

namespace quorvane::video_overlay {

std::string SessionVideoOverlayLabels::sectorLabel(std::int64_t section) const {
  const auto digits = std::to_string(section);
  std::string out;
  out.reserve(sectorLabelPattern.size() + digits.size());
  std::size_t from = 0;
  while (true) {
    const auto at = sectorLabelPattern.find(kSectorPlaceholder, from);
    if (at == std::string::npos) break;
    out.append(sectorLabelPattern, from, at - from);
    out += digits;
    from = at + kSectorPlaceholder.size();
  }
  out.append(sectorLabelPattern, from);
  return out;
}

}  // namespace quorvane::video_overlay
