#pragma once

#include <QLabel>
#include <QWidget>
#include <functional>

#include "desktop/shell/desktop_workspace_controller.h"
#include "desktop/shell/shell_texts.h"

class QHBoxLayout;
class QToolButton;
class QVBoxLayout;

namespace quorvane::desktop {

// A breadcrumb segment that links back to its level: focusable, Enter or
// Space runs it, as does a click.
class DesktopBreadcrumbLink : public QLabel {
  Q_OBJECT

 public:
  DesktopBreadcrumbLink(const QString& label, std::function<void()> onTap, QWidget* parent = nullptr);

  bool isHovered() const { return hovered_; }

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void restyle();

  std::function<void()> onTap_;
  bool hovered_ = false;
  bool focused_ = false;
};

// The strip across the top of the window: sidebar toggle, back button,
// breadcrumb, and at the end the page's actions and the inspector toggle.
class DesktopToolbar : public QWidget {
  Q_OBJECT

 public:
  explicit DesktopToolbar(const ShellTexts& texts, QWidget* parent = nullptr);

  // The least height; the sidebar's wordmark box uses it too.
  static double minimumHeightFor(double textScale);

  void setSidebarCollapsed(bool collapsed);
  // The back button exists only while back is set.
  void setBackAction(std::function<void()> back);
  // An empty breadcrumb shows the destination's title instead.
  void setBreadcrumb(const std::vector<DesktopBreadcrumbSegment>& segments, const QString& destinationTitle);
  void setActions(const std::vector<DesktopWorkspaceAction>& actions);
  void setInspectorToggle(bool shown, bool inspectorCollapsed);

  bool isStacked() const { return stacked_; }

 signals:
  void sidebarToggleRequested();
  void inspectorToggleRequested();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void updateSeparator();
  void updateStacking();
  void refreshIcons();

  const ShellTexts& texts_;
  QVBoxLayout* outer_;
  QWidget* leadingRow_;
  QHBoxLayout* leadingLayout_;
  QToolButton* sidebarToggle_;
  QWidget* separator_;
  QToolButton* backButton_;
  QWidget* backGap_;
  QWidget* breadcrumb_;
  QHBoxLayout* breadcrumbLayout_;
  QWidget* actionsBox_;
  QHBoxLayout* actionsLayout_;
  QToolButton* inspectorToggle_;
  QWidget* stackedRow_;
  QHBoxLayout* stackedLayout_;
  std::function<void()> back_;
  bool sidebarCollapsed_ = false;
  bool inspectorCollapsed_ = false;
  int actionCount_ = 0;
  bool stacked_ = false;
  bool breadcrumbEmpty_ = true;
};

}  // namespace quorvane::desktop
