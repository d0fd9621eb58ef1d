#pragma once

#include <QWidget>
#include <functional>

namespace quorvane::desktop {

class DesktopPaneSplitter;

// Lays out the main window: the toolbar across the top, the sidebar and the
// page side by side, the status bar along the bottom. It decides the
// sidebar's width and whether its seam can be dragged.
class DesktopShellFrame : public QWidget {
  Q_OBJECT

 public:
  DesktopShellFrame(QWidget* toolbar, QWidget* sidebar, QWidget* content, QWidget* statusBar,
                    QWidget* parent = nullptr);

  // Puts a new toolbar, sidebar and status bar in place of the ones shown (after a change of language); the old
  // ones go once the event that asked is over. The content stays where it is: widgets that hold players and
  // their OpenGL surfaces never leave the window.
  void replaceChrome(QWidget* toolbar, QWidget* sidebar, QWidget* statusBar);
  void setSidebarWidth(double width);
  void setCollapsed(bool collapsed);
  void setOnWidthChanged(std::function<void(double)> f) { onWidthChanged_ = std::move(f); }
  void setOnWidthChangeEnd(std::function<void(double)> f) { onWidthChangeEnd_ = std::move(f); }

  // The sidebar's box as laid out now, and whether the splitter is shown.
  int sidebarBoxWidth() const;
  DesktopPaneSplitter* splitter() const { return splitter_; }
  bool sidebarResizable() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void relayout();

  QWidget* toolbar_;
  QWidget* sidebar_;
  QWidget* content_;
  QWidget* statusBar_;
  QWidget* divider_;
  DesktopPaneSplitter* splitter_;
  double storedWidth_ = 240;
  bool collapsed_ = false;
  std::function<void(double)> onWidthChanged_;
  std::function<void(double)> onWidthChangeEnd_;
};

}  // namespace quorvane::desktop
