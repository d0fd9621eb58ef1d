#pragma once

#include <QToolButton>
#include <functional>

namespace quorvane::desktop {

// The back arrow at the start of a page's header.
class DesktopPageBackButton : public QToolButton {
  Q_OBJECT

 public:
  DesktopPageBackButton(std::function<void()> onPressed, const QString& tooltip, QWidget* parent = nullptr);

 protected:
  void changeEvent(QEvent* event) override;
};

}  // namespace quorvane::desktop
