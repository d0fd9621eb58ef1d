/*
 * Serves generated map tiles over local HTTP, choosing each reply by the mode in force when the
 * request arrives. Requests are logged before the mode is looked at, so failed and held ones count
 * too. Held ones keep their responder until the test releases them. Handlers run from Qt's event
 * loop, so a test must keep it running while it waits for a reply.
 */
#include "tests/support/fake_tile_server.h"

#include <QBuffer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quorvane::testing {

FakeTileServer::FakeTileServer() {
  // The path gives the row before the column (zoom, y, x), while the tile functions take zoom, x,
  // y. Swapping them would serve the wrong tile without any error.
  server_.route("/ArcGIS/rest/services/World_Imagery/MapServer/tile/<arg>/<arg>/<arg>",
                [this](int zoom, int y, int x, const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                  paths_.push_back(request.url().path());
                  userAgents_.push_back(request.value("User-Agent"));
                  switch (mode_) {
                    case Mode::notFound:
                      responder.write(QHttpServerResponder::StatusCode::NotFound);
                      return;
                    case Mode::redirect:
                      responder.write({{"Location", (origin() + QStringLiteral("/elsewhere")).toUtf8()}},
                                      QHttpServerResponder::StatusCode::Found);
                      return;
                    case Mode::notImage:
                      responder.write(QByteArray("<html><body>maintenance</body></html>"), "text/html");
                      return;
                    case Mode::emptyOk:
                      responder.write(QByteArray(), "image/png");
                      return;
                    case Mode::hold:
                      // The responder is moved into the list, which keeps the request open after
                      // the handler returns.
                      held_.push_back({std::move(responder), zoom, x, y});
                      return;
                    case Mode::image:
                      break;
                  }
                  responder.write(tilePng(zoom, x, y), "image/png");
                });
  server_.route("/elsewhere", [this] {
    ++elsewhereVisits_;
    return QHttpServerResponse("image/png", tilePng(0, 0, 0));
  });
  // Port 0 asks the system for a free port, so servers running in parallel don't collide. A result
  // of 0 means that listening failed.
  port_ = server_.listen(QHostAddress::LocalHost, 0);
  if (port_ == 0) throw std::runtime_error("the fake tile server cannot listen");
}

QByteArray FakeTileServer::tilePng(int zoom, int x, int y) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  tileImage(zoom, x, y).save(&buffer, "PNG");
  return png;
}

void FakeTileServer::releaseHeld() {
  // The list is emptied before any reply is written. The mode is not changed, so requests arriving
  // later are still held until it is.
  auto held = std::move(held_);
  held_.clear();
  for (auto& h : held) h.responder.write(tilePng(h.zoom, h.x, h.y), "image/png");
}

QString FakeTileServer::origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

QImage FakeTileServer::tileImage(int zoom, int x, int y) {
  QImage image(256, 256, QImage::Format_RGB32);
  const double tilesPerWorld = std::exp2(zoom);
  // Patterns in zoom-0 world pixels (about 156 km each): fields of a few hundred metres and narrow lanes.
  for (int py = 0; py < 256; ++py) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(py));
    // Tile and pixel become one world coordinate, which makes patterns meet at tile edges. At zoom
    // 1, pixel 255 of tile 0 lies at 127.5 and pixel 0 of tile 1 at 128, the same half-pixel step
    // as inside a tile.
    const double wy = (y * 256.0 + py) / tilesPerWorld;
    for (int px = 0; px < 256; ++px) {
      const double wx = (x * 256.0 + px) / tilesPerWorld;
      const double fields = std::sin(wx * 1400) + std::sin(wy * 1100) + 0.6 * std::sin((wx - wy) * 600);
      const double lanes = std::abs(std::sin(wx * 260 + std::sin(wy * 190) * 2));
      // The three waves sum to within ±2.6, so green stays between 24 and 116, and red below
      // between 22 and 74.
      const int green = 70 + static_cast<int>(fields * 18);
      int r = 48 + static_cast<int>(fields * 10), g = green, b = 36;
      // Lanes are drawn where the bent sine wave crosses zero; the threshold sets their width, and
      // grey replaces the field colour there.
      if (lanes < 0.01) r = g = b = 150;
      line[px] = qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
    }
  }
  return image;
}

}  // namespace quorvane::testing
