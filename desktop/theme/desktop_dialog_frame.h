#pragma once

// The frame of the application's dialogs: every dialog that is a window of its own gets a 1-pixel line in the
// theme's outline colour along its edge, drawn over its background, so that it stands apart from the window
// beneath it (of the same surface colour) even where no window manager draws a border. The shadow is the
// window manager's.

class QApplication;
class QWidget;

namespace quorvane::desktop {

// Frames the dialogs the application shows from now on; a second call changes nothing.
void installDesktopDialogFrame(QApplication& app);
// Whether the dialog was given the frame (it has been shown as a window since the install).
bool hasDesktopDialogFrame(const QWidget& dialog);

}  // namespace quorvane::desktop
