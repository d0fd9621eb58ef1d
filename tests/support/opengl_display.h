#pragma once

#include <QGuiApplication>

namespace quorvane::testing {

// Whether this process draws on an X display (Xvfb's or a real one), where the video surfaces have OpenGL.
// The offscreen platform has none: a shown surface crashes its window's flush there.
inline bool hasOpenGlDisplay() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

}  // namespace quorvane::testing
