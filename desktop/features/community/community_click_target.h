#pragma once

#include <QWidget>

namespace quorvane::desktop {

// What every clickable row, tile, menu entry and button of the community screens is wrapped in, so that all
// behave alike under the mouse: the hand pointer while enabled (the arrow otherwise, with the child's look
// unchanged), and no text selection starting on the child's labels. Adds no margin, size or gesture: clicks
// go to the child.
class CommunityClickTarget : public QWidget {
  Q_OBJECT

 public:
  explicit CommunityClickTarget(QWidget* child, bool enabled = true, QWidget* parent = nullptr);

  QWidget* child() const { return child_; }
  bool isTargetEnabled() const { return enabled_; }
  void setTargetEnabled(bool enabled);

 protected:
  void childEvent(QChildEvent* event) override;

 private:
  void applyTo(QWidget* widget);

  QWidget* child_;
  bool enabled_;
};

}  // namespace quorvane::desktop
