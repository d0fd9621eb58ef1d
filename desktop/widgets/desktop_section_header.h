#pragma once

#include <QMargins>
#include <QWidget>

namespace quorvane::desktop {

// The heading of a settings-like section: an optional rule, then the title.
class DesktopSectionHeader : public QWidget {
  Q_OBJECT

 public:
  DesktopSectionHeader(const QString& title, bool divider, QMargins padding = {}, QWidget* parent = nullptr);
};

}  // namespace quorvane::desktop
