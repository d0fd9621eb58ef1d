#pragma once

#include <QLabel>
#include <QWidget>

#include "desktop/shell/desktop_shell_layout_store.h"

namespace quorvane::desktop {

// The page of a destination whose own page is not part of the application
// yet: an empty workbench under the destination's title.
class DesktopPlaceholderPage : public QWidget {
  Q_OBJECT

 public:
  DesktopPlaceholderPage(const QString& key, const QString& title, DesktopShellLayoutStore* layoutStore,
                         QWidget* parent = nullptr);

  // A new title, after a change of language.
  void setTitle(const QString& title);

 private:
  QLabel* heading_ = nullptr;
};

}  // namespace quorvane::desktop
