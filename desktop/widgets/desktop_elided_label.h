#pragma once

#include <QWidget>

class QFontMetrics;

namespace quorvane::desktop {

// The text as it fits in width: whole when it fits, else cut with an ellipsis.
// (Qt's own eliding cuts text with letter spacing even when it fits.)
QString elideToWidth(const QFontMetrics& metrics, const QString& text, int width);

// Text on one line (or a few) that ends with an ellipsis when its box is too
// narrow; it asks for its full width and may shrink to nearly nothing.
class DesktopElidedLabel : public QWidget {
  Q_OBJECT

 public:
  explicit DesktopElidedLabel(const QString& text, QWidget* parent = nullptr);

  const QString& text() const { return text_; }
  void setText(const QString& text);
  void setColor(const QColor& color);
  // Start (the default) or end; vertical centring always.
  void setAlignment(Qt::Alignment horizontal);
  // Up to this many wrapped lines, the last one ending with an ellipsis.
  void setMaxLines(int lines);
  int lineCount() const;
  // The text as drawn at the current width.
  QString shownText() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return maxLines_ > 1; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  QColor color_;
  Qt::Alignment alignment_ = Qt::AlignLeft;
  int maxLines_ = 1;
};

}  // namespace quorvane::desktop
