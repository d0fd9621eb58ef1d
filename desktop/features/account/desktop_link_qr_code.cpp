/*
 * Encodes a device link's code as its link and leaves the drawing to the card, the same way for
 * the widget and for a bare image.
 */
#include "desktop/features/account/desktop_link_qr_code.h"

#include "core/features/account/domain/desktop_link.h"

namespace quorvane::desktop {

DesktopLinkQrCode::DesktopLinkQrCode(std::string code, int side, QWidget* parent)
    : DesktopQrCard(account::desktop_link_code::encode(code), side, parent) {
  setObjectName(QStringLiteral("desktop-link-qr-code"));
}

QImage DesktopLinkQrCode::render(const std::string& code, int side) {
  return DesktopQrCard::render(account::desktop_link_code::encode(code), side);
}

}  // namespace quorvane::desktop
