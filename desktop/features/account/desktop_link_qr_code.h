#pragma once

#include <QImage>
#include <string>

#include "desktop/widgets/desktop_qr_card.h"

namespace quorvane::desktop {

// The device link's code as a QR code the phone app scans: the link of the code on the white card.
class DesktopLinkQrCode : public DesktopQrCard {
  Q_OBJECT

 public:
  DesktopLinkQrCode(std::string code, int side, QWidget* parent = nullptr);

  // The card as drawn, `side` pixels for the code plus the padding around it.
  static QImage render(const std::string& code, int side);
};

}  // namespace quorvane::desktop
