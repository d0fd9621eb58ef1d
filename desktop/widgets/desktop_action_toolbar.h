#pragma once

#include <QPushButton>
#include <QScrollArea>
#include <functional>
#include <vector>

#include "desktop/theme/desktop_icons.h"

class QHBoxLayout;

namespace quorvane::desktop {

// A button of the action toolbar: filled, or a text button; destructive ones
// in the error colour. Without a press callback it is disabled.
class DesktopActionToolbarButton : public QPushButton {
  Q_OBJECT

 public:
  struct Spec {
    QString label;
    DesktopIconName icon = DesktopIconName::settings;
    std::function<void()> onPressed;
    QString buttonKey;
    QString outerKey;
    bool filled = false;
    bool destructive = false;
  };

  explicit DesktopActionToolbarButton(Spec spec, QWidget* parent = nullptr);

  const QString& outerKey() const { return spec_.outerKey; }

 private:
  Spec spec_;
};

// A 9 × 18 box with a 1-pixel vertical line that sets a group of buttons apart.
class DesktopActionToolbarSpacer : public QWidget {
  Q_OBJECT

 public:
  explicit DesktopActionToolbarSpacer(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The row of actions on top of a detail pane: at least 34 high, aligned to
// the start edge, scrolling sideways without a bar when it does not fit.
class DesktopActionToolbar : public QScrollArea {
  Q_OBJECT

 public:
  DesktopActionToolbar(const std::vector<QWidget*>& buttons, const QString& rowKey, QWidget* parent = nullptr);
};

}  // namespace quorvane::desktop
