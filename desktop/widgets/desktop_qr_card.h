#pragma once

#include <QImage>
#include <QWidget>
#include <string>

namespace quorvane::desktop {

// A text as a QR code (medium error correction, the smallest version that fits): black modules on a white
// card with rounded corners and padding, the padding being the code's quiet zone.
class DesktopQrCard : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kCornerRadius = 16;
  static constexpr int kPadding = 16;

  DesktopQrCard(std::string text, int side, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  const std::string& text() const { return text_; }
  // The card as drawn, `side` pixels for the code plus the padding around it.
  static QImage render(const std::string& text, int side);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string text_;
  int side_;
};

}  // namespace quorvane::desktop
