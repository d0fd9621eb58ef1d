#pragma once

class QLabel;

namespace quorvane::desktop {

// What text the user can select and copy. Qt Widgets keeps a selection per
// text, so a selection never spans widgets and goes with its widget: nothing
// can point at a text that is gone. Page texts that a user may want to copy
// (values, names, codes, paths) are selectable, with Copy in their context
// menu; the sidebar, toolbar, grids and buttons are not.
void makeDesktopTextSelectable(QLabel& label);

}  // namespace quorvane::desktop
