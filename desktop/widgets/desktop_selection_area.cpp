#include "desktop/widgets/desktop_selection_area.h"

#include <QLabel>

namespace quorvane::desktop {

void makeDesktopTextSelectable(QLabel& label) {
  label.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // The label's own menu: Copy and Select All.
  label.setContextMenuPolicy(Qt::DefaultContextMenu);
  label.setCursor(Qt::IBeamCursor);
}

}  // namespace quorvane::desktop
