#pragma once

#include <QString>

namespace quorvane::desktop {

// A sidebar label prepared for wrapping in large-text mode: a left-to-right
// label without white space gets a zero-width space between every two
// user-perceived characters, so that one long word can break anywhere.
// Right-to-left labels and labels with spaces are returned unchanged.
QString breakableSidebarLabel(const QString& label, bool rightToLeft);

}  // namespace quorvane::desktop
