#pragma once

namespace quorvane::desktop {

// Whether the desktop asks for reduced motion: animations then jump to their
// end at once. Read once from the desktop's settings portal
// (org.gnome.desktop.interface enable-animations); without a portal, motion
// stays on. Tests set it.
bool desktopPrefersReducedMotion();
void setDesktopPrefersReducedMotion(bool reduced);

}  // namespace quorvane::desktop
