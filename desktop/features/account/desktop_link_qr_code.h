#pragma once

#include <QImage>
#include <QWidget>
#include <string>

namespace quorvane::desktop {

// The device link's code as a QR code the phone app scans: the link of the
// code, black modules on a white card with rounded corners and padding.
class DesktopLinkQrCode : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kCornerRadius = 16;
  static constexpr int kPadding = 16;

  DesktopLinkQrCode(std::string code, int side, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  // The card as drawn, `side` pixels for the code plus the padding around it.
  static QImage render(const std::string& code, int side);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string code_;
  int side_;
};

}  // namespace quorvane::desktop
