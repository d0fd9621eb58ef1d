#pragma once

// The small views the session page is assembled from: the titled panel around the lap table and the lap
// times, the line that says the footage is absent, the mode bar at the page's foot with its sheet tabs, and
// the choice of another session of the day in the strip under the header.

#include <QAbstractButton>
#include <QColor>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "desktop/features/session_page/session_video_workspace.h"

class QPushButton;

namespace quorvane::desktop {

// A card with rounded corners, an outline and the surface-container fill: a title line (with an optional
// trailing view at its end) over the child. With `scrollable` it fills the height it is given and the child
// takes what remains; otherwise it is as tall as its content.
class SessionPagePanel : public QWidget {
  Q_OBJECT

 public:
  SessionPagePanel(const QString& title, QWidget* child, QWidget* trailing, bool scrollable, QWidget* parent = nullptr);

  bool isScrollable() const { return scrollable_; }
  QWidget* child() const { return child_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* child_;
  bool scrollable_;
};

// "Footage for this session is not on this computer." in an outlined box (for a session that never had
// footage linked, "No footage here"), with an "Add media" button only when an action is given.
class SessionAbsentFootageRow : public QWidget {
  Q_OBJECT

 public:
  explicit SessionAbsentFootageRow(std::function<void()> addMedia, QWidget* parent = nullptr, bool linked = true);

  QPushButton* addButton() const { return add_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPushButton* add_ = nullptr;
};

// Paints a sheet tab hanging from the bar's top rule: open at the top, straight sides, bottom corners of
// radius 6. The fill and the outline (inset by half a pixel, sides and bottom only) each when given.
void paintSessionSheetTab(QPainter& painter, const QRectF& box, const std::optional<QColor>& fill,
                          const std::optional<QColor>& outline);

// One mode of the mode bar: icon and label, focusable, announced as a choice of an exclusive group. A click
// or the activate key runs the action, on the selected tab too.
class SessionModeTab : public QAbstractButton {
  Q_OBJECT

 public:
  SessionModeTab(SessionVideoWorkspaceTab mode, const QString& label, bool selected, std::function<void()> action,
                 QWidget* parent = nullptr);

  bool isSelected() const { return isChecked(); }
  bool isHovered() const { return hovered_; }
  bool showsFocus() const { return focused_; }
  SessionVideoWorkspaceTab mode() const { return mode_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void nextCheckState() override {}

 private:
  SessionVideoWorkspaceTab mode_;
  bool hovered_ = false;
  bool focused_ = false;
};

// The bar at the page's foot (key "desktop-session-mode"): one tab per listed mode, centred, scrolling
// sideways when too wide; a group announced as "Session workspace".
class SessionModeBar : public QWidget {
  Q_OBJECT

 public:
  SessionModeBar(SessionVideoWorkspaceTab current, const std::vector<SessionVideoWorkspaceTab>& modes,
                 std::function<void(SessionVideoWorkspaceTab)> select, QWidget* parent = nullptr);

  std::vector<SessionModeTab*> tabs() const { return tabs_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<SessionModeTab*> tabs_;
};

// The mode's label and painted icon.
QString sessionModeLabel(SessionVideoWorkspaceTab mode, const QWidget* context);
void paintSessionModeIcon(QPainter& painter, const QRectF& box, SessionVideoWorkspaceTab mode, const QColor& colour);

// Small icons of the page that the shared set lacks.
enum class SessionPageIcon { plus, cameraOff, share };
void paintSessionPageIcon(QPainter& painter, const QRectF& box, SessionPageIcon icon, const QColor& colour);
QIcon sessionPageIcon(SessionPageIcon icon, const QColor& colour, int size);

}  // namespace quorvane::desktop
