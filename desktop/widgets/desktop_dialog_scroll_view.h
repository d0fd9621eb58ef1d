#pragma once

#include <QScrollArea>

namespace quorvane::desktop {

// The scrollable body of a dialog: the child in a vertical scroll view with
// horizontal padding.
class DesktopDialogScrollView : public QScrollArea {
  Q_OBJECT

 public:
  DesktopDialogScrollView(QWidget* child, int horizontalPadding = 24, QWidget* parent = nullptr);
};

}  // namespace quorvane::desktop
