#pragma once

#include <QWidget>

class QVariantAnimation;

namespace quorvane::desktop {

// A small turning ring that says "working on it" where no progress can be
// measured: a square of `side` pixels, a thin stroke in the accent colour.
// Stands still when the user asked for reduced motion.
class DesktopBusyIndicator : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kDefaultSide = 22;
  static constexpr double kStrokeWidth = 2.0;

  explicit DesktopBusyIndicator(int side = kDefaultSide, QWidget* parent = nullptr);

  QSize sizeHint() const override { return {side_, side_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  int side_;
  double angle_ = 0;
  QVariantAnimation* turning_;
};

}  // namespace quorvane::desktop
