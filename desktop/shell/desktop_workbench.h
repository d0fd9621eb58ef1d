#pragma once

#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <vector>

#include "desktop/shell/desktop_shell_layout_store.h"
#include "desktop/shell/desktop_workspace_controller.h"
#include "desktop/theme/desktop_icons.h"

class QLabel;
class QScrollArea;
class QVariantAnimation;

namespace quorvane::desktop {

class DesktopInspectorPane;
class DesktopPaneSplitter;
class DesktopWrapLayout;

// A command of a page header: filled or tonal, with an icon and a label; a
// compact command shows only its icon and tells its label in a tooltip. While
// busy the icon turns into a spinning ring and the command cannot be pressed.
class DesktopWorkbenchCommand : public QPushButton {
  Q_OBJECT

 public:
  struct Spec {
    QString label;
    DesktopIconName icon = DesktopIconName::settings;
    std::function<void()> onPressed;
    QString key;
    bool filled = false;
    bool busy = false;
    bool compact = false;
  };

  explicit DesktopWorkbenchCommand(Spec spec, QWidget* parent = nullptr);

  void setBusy(bool busy);
  bool isBusy() const { return spec_.busy; }
  bool isCompact() const { return spec_.compact; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void refreshIcon();

  Spec spec_;
  QVariantAnimation* spinner_ = nullptr;
  double spinAngle_ = 0;
};

// A page's title row: an optional back button, the title with an optional
// subtitle, and the page's commands at the end. When the two do not fit side
// by side the commands move under the title, and they wrap when they must.
class DesktopWorkbenchHeader : public QWidget {
  Q_OBJECT

 public:
  DesktopWorkbenchHeader(const QString& title, const QString& subtitle = {}, std::function<void()> back = nullptr,
                         const QString& backTooltip = {}, std::vector<QWidget*> commands = {},
                         QWidget* parent = nullptr);

  bool commandsBelow() const { return commandsBelow_; }
  QWidget* titleColumn() const { return titleBox_; }
  QWidget* commandsBox() const { return commandsBox_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  int arrange(int width, bool apply);
  void alignTitle();

  QWidget* titleBox_;
  QLabel* titleLabel_ = nullptr;
  QWidget* commandsBox_ = nullptr;
  DesktopWrapLayout* commandsLayout_ = nullptr;
  bool commandsBelow_ = false;
};

// The master-detail frame of the desktop pages: the bench (header, bar, body,
// mode bar) and beside it an inspector whose width the user drags. When the
// window is too narrow for both, the inspector moves below the bench. While it
// is shown it registers with its destination's workspace controller, which
// makes the shell offer the inspector toggle.
class DesktopWorkbench : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kInspectorAnimationMs = 180;

  struct Parts {
    QWidget* header = nullptr;
    QWidget* bar = nullptr;
    QWidget* modeBar = nullptr;
    QWidget* body = nullptr;
    QWidget* stackedBody = nullptr;  // replaces the body in stacked layouts
    QWidget* inspector = nullptr;
    QWidget* stackedInspector = nullptr;  // replaces the inspector in stacked layouts
    // Make the stacked body or inspector the first time the layout stacks, for a page whose stacked forms are
    // costly to build and seldom shown; used in place of stackedBody / stackedInspector when those are null.
    std::function<QWidget*()> makeStackedBody;
    std::function<QWidget*()> makeStackedInspector;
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
  // 1 while the inspector is shown, 0 while collapsed, in between as it slides.
  double inspectorFactor() const { return factor_; }
  DesktopPaneSplitter* splitter() const { return splitter_; }
  // The pane beside the bench (or the box below a stacked bench).
  DesktopInspectorPane* inspectorPane() const { return inspectorPane_; }
  // The clipping box the side pane slides in.
  QWidget* inspectorBox() const { return inspectorClip_; }
  // The list of a stacked layout with a stacked body, and the pane in it.
  QScrollArea* stackList() const { return stackList_; }
  DesktopInspectorPane* stackedPane() const { return stackedPane_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void attachToController();
  void collapsedChanged();
  void relayout();
  void showInspectorContent(bool inList, bool stacked);
  void makeStackedParts();
  int placeHeaderAndBar(int x, int y, int width, int horizontalPadding);
  int placeColumn(int x, int y, int width, int bottom, int horizontalPadding, bool bodyTakesRest);

  Parts parts_;
  DesktopShellLayoutStore* layoutStore_;
  QPointer<DesktopWorkspaceController> controller_;
  QMetaObject::Connection collapsedConnection_;
  DesktopPaneSplitter* splitter_;
  QWidget* inspectorClip_;
  DesktopInspectorPane* inspectorPane_;
  QScrollArea* inspectorScroll_;
  QScrollArea* stackList_ = nullptr;
  QWidget* stackColumn_ = nullptr;
  DesktopInspectorPane* stackedPane_ = nullptr;
  QVariantAnimation* slide_;
  double factor_ = 1;
  double inspectorWidth_ = 300;
  double maxInspectorWidth_ = 460;
  bool stacked_ = false;
};

}  // namespace quorvane::desktop
