/*
 * Pure arithmetic that decides, from width and text scale, where titles and controls stand.
 */
#include "desktop/features/settings/desktop_settings_layout_rules.h"

#include <algorithm>

namespace quorvane::desktop {

SettingsGroupLayout layOutSettingsGroup(double maxWidth, double textScale) {
  SettingsGroupLayout layout;
  layout.width = std::clamp(maxWidth, 0.0, kSettingsGroupMaxWidth);
  layout.gutter = layout.width >= 832 ? 32 : 24;
  layout.labelWidth = std::clamp(layout.width - layout.gutter - 640, 160.0, 200.0);
  layout.contentWidth = layout.width - layout.labelWidth - layout.gutter;
  // At 872, 640 remains for content, which stays beside the title up to scale 1.6.
  layout.sideBySide = layout.contentWidth >= 400 * textScale;
  return layout;
}

bool settingControlStacks(double width, double textScale) {
  return width < kSettingControlStackWidth || textScale > kSettingControlStackTextScale;
}

double settingsTextScale(double largeBodySize, double systemTextScale) {
  // The fallback keeps the division from having a zero or negative divisor.
  const double size = largeBodySize > 0 ? largeBodySize : 16;
  return size * systemTextScale / size;
}

}  // namespace quorvane::desktop
