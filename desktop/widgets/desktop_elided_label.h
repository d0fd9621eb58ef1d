#pragma once

#include <QWidget>

namespace quorvane::desktop {

// One line of text that ends with an ellipsis when its box is too narrow;
// it asks for its full width and may shrink to nearly nothing.
class DesktopElidedLabel : public QWidget {
  Q_OBJECT

 public:
  explicit DesktopElidedLabel(const QString& text, QWidget* parent = nullptr);

  const QString& text() const { return text_; }
  void setText(const QString& text);
  void setColor(const QColor& color);
  // The text as drawn at the current width.
  QString shownText() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  QColor color_;
};

}  // namespace quorvane::desktop
