/*
 * Draws a text as a QR code on a rounded white card; the widget's paint event and the off-screen
 * render share one painting routine, which encodes the text anew on each call.
 */
#include "desktop/widgets/desktop_qr_card.h"

#include <qrencode.h>

#include <QPainter>
#include <QPainterPath>
#include <memory>

namespace quorvane::desktop {
namespace {

void paintCard(QPainter& painter, const std::string& text, int side) {
  const int card = side + 2 * DesktopQrCard::kPadding;
  painter.setRenderHint(QPainter::Antialiasing, true);
  QPainterPath outline;
  outline.addRoundedRect(QRectF(0, 0, card, card), DesktopQrCard::kCornerRadius, DesktopQrCard::kCornerRadius);
  painter.fillPath(outline, Qt::white);
  // Modules may have fractional edges, and smoothing would leave faint seams between neighbouring
  // black ones.
  painter.setRenderHint(QPainter::Antialiasing, false);

  // The generator's defaults: the smallest version that fits, medium error correction, 8-bit data.
  std::unique_ptr<QRcode, decltype(&QRcode_free)> qr(QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1),
                                                      &QRcode_free);
  // If encoding fails, as for a text too long for the largest code, the card stays blank.
  if (!qr) return;
  // For a side of 200 and a code 25 modules wide, each module is 8 pixels.
  const double module = static_cast<double>(side) / qr->width;
  for (int y = 0; y < qr->width; ++y) {
    for (int x = 0; x < qr->width; ++x) {
      // The lowest bit of a module's byte is its colour, 1 for black; the other bits are ignored.
      if (!(qr->data[y * qr->width + x] & 1)) continue;
      painter.fillRect(QRectF(DesktopQrCard::kPadding + x * module, DesktopQrCard::kPadding + y * module, module,
                              module),
                       Qt::black);
    }
  }
}

}  // namespace

DesktopQrCard::DesktopQrCard(std::string text, int side, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), side_(side) {
  setFixedSize(sizeHint());
}

QSize DesktopQrCard::sizeHint() const { return QSize(side_ + 2 * kPadding, side_ + 2 * kPadding); }

QImage DesktopQrCard::render(const std::string& text, int side) {
  const int card = side + 2 * kPadding;
  QImage image(card, card, QImage::Format_ARGB32);
  // A new QImage holds undefined pixels, and the corners outside the rounded outline are never
  // painted.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  paintCard(painter, text, side);
  return image;
}

void DesktopQrCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintCard(painter, text_, side_);
}

}  // namespace quorvane::desktop
