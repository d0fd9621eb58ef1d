#include "desktop/features/account/desktop_link_qr_code.h"

#include <qrencode.h>

#include <QPainter>
#include <QPainterPath>
#include <memory>

#include "core/features/account/domain/desktop_link.h"

namespace quorvane::desktop {
namespace {

void paintCard(QPainter& painter, const std::string& code, int side) {
  const int card = side + 2 * DesktopLinkQrCode::kPadding;
  painter.setRenderHint(QPainter::Antialiasing, true);
  QPainterPath outline;
  outline.addRoundedRect(QRectF(0, 0, card, card), DesktopLinkQrCode::kCornerRadius, DesktopLinkQrCode::kCornerRadius);
  painter.fillPath(outline, Qt::white);
  painter.setRenderHint(QPainter::Antialiasing, false);

  const std::string payload = account::desktop_link_code::encode(code);
  // The generator's defaults: the smallest version that fits, medium error correction, 8-bit data.
  std::unique_ptr<QRcode, decltype(&QRcode_free)> qr(QRcode_encodeString(payload.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1),
                                                      &QRcode_free);
  if (!qr) return;
  const double module = static_cast<double>(side) / qr->width;
  for (int y = 0; y < qr->width; ++y) {
    for (int x = 0; x < qr->width; ++x) {
      if (!(qr->data[y * qr->width + x] & 1)) continue;
      painter.fillRect(QRectF(DesktopLinkQrCode::kPadding + x * module, DesktopLinkQrCode::kPadding + y * module,
                              module, module),
                       Qt::black);
    }
  }
}

}  // namespace

DesktopLinkQrCode::DesktopLinkQrCode(std::string code, int side, QWidget* parent)
    : QWidget(parent), code_(std::move(code)), side_(side) {
  setObjectName(QStringLiteral("desktop-link-qr-code"));
  setFixedSize(sizeHint());
}

QSize DesktopLinkQrCode::sizeHint() const { return QSize(side_ + 2 * kPadding, side_ + 2 * kPadding); }

QImage DesktopLinkQrCode::render(const std::string& code, int side) {
  const int card = side + 2 * kPadding;
  QImage image(card, card, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  paintCard(painter, code, side);
  return image;
}

void DesktopLinkQrCode::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintCard(painter, code_, side_);
}

}  // namespace quorvane::desktop
