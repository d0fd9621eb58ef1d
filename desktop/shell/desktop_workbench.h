#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

#include "desktop/shell/desktop_shell_layout_store.h"
#include "desktop/shell/desktop_workspace_controller.h"

class QScrollArea;

namespace quorvane::desktop {

class DesktopPaneSplitter;

// A page's title row: an optional back button, the title with an optional
// subtitle, and the page's commands at the end.
class DesktopWorkbenchHeader : public QWidget {
  Q_OBJECT

 public:
  DesktopWorkbenchHeader(const QString& title, const QString& subtitle = {}, std::function<void()> back = nullptr,
                         const QString& backTooltip = {}, std::vector<QWidget*> commands = {},
                         QWidget* parent = nullptr);
};

// The master-detail frame of the desktop pages: the bench (header, bar, body,
// mode bar) and beside it an inspector whose width the user drags. When the
// window is too narrow for both, the inspector moves below the bench. While it
// is shown it registers with its destination's workspace controller, which
// makes the shell offer the inspector toggle.
class DesktopWorkbench : public QWidget {
  Q_OBJECT

 public:
  struct Parts {
    QWidget* header = nullptr;
    QWidget* bar = nullptr;
    QWidget* modeBar = nullptr;
    QWidget* body = nullptr;
    QWidget* inspector = nullptr;
    double minimumBenchWidth = 556;
    QString benchKey = QStringLiteral("desktop-workbench-bench");
    QString seamKey = QStringLiteral("desktop-workbench-seam");
    QString inspectorKey = QStringLiteral("desktop-workbench-inspector");
    QString stackKey = QStringLiteral("desktop-workbench-stack");
  };

  DesktopWorkbench(Parts parts, DesktopShellLayoutStore* layoutStore, QWidget* parent = nullptr);
  ~DesktopWorkbench() override;

  bool isStacked() const { return stacked_; }
  double inspectorWidth() const { return inspectorWidth_; }
  bool inspectorShown() const;
  DesktopPaneSplitter* splitter() const { return splitter_; }
  QWidget* inspectorPane() const { return inspectorPane_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void attachToController();
  void relayout();
  int placeColumn(int x, int y, int width, int bottom, int horizontalPadding, bool bodyTakesRest);

  Parts parts_;
  DesktopShellLayoutStore* layoutStore_;
  QPointer<DesktopWorkspaceController> controller_;
  QMetaObject::Connection collapsedConnection_;
  DesktopPaneSplitter* splitter_;
  QWidget* inspectorPane_;
  QScrollArea* inspectorScroll_;
  double inspectorWidth_ = 300;
  double maxInspectorWidth_ = 460;
  bool stacked_ = false;
};

}  // namespace quorvane::desktop
