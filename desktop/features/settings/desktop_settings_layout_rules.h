#pragma once

namespace quorvane::desktop {

// A settings group is never wider than this.
inline constexpr double kSettingsGroupMaxWidth = 872;
// A row with a fixed control width puts the control under its label below this width.
inline constexpr double kSettingControlStackWidth = 544;
// ... or above this text scale.
inline constexpr double kSettingControlStackTextScale = 1.3;

// How a group of the given maximum width arranges its title and rows.
struct SettingsGroupLayout {
  double width = 0;         // the group's own width, at most kSettingsGroupMaxWidth
  double gutter = 0;        // 32 from 832 px, else 24
  double labelWidth = 0;    // the title column: width − gutter − 640, held within 160 … 200
  double contentWidth = 0;  // width − labelWidth − gutter
  bool sideBySide = false;  // the title beside the rows while the content is at least 400 × text scale
};

SettingsGroupLayout layOutSettingsGroup(double maxWidth, double textScale);

// Whether a setting's control goes under its label instead of beside it.
bool settingControlStacks(double width, double textScale);

// The effective text scale: the large body size through the system text scaler over the unscaled size
// (16 when the theme gives no size).
double settingsTextScale(double largeBodySize, double systemTextScale);

}  // namespace quorvane::desktop
