#pragma once

#include <QByteArray>
#include <QHttpServer>
#include <QHttpServerResponder>
#include <QImage>
#include <QString>
#include <vector>

namespace quorvane::testing {

// A satellite tile service on 127.0.0.1 for tests and screenshots of the track map: every tile on the
// imagery path is a generated 256 px PNG of fields and tracks, continuous across tile edges. A test can make
// it answer with a page that is not an image, with an error status, or with a redirect to "/elsewhere" on the
// same server (whose visits are counted), to watch tiles fail; with an empty 200 answer; or not at all until
// the test lets the held requests through (slow replies).
class FakeTileServer {
 public:
  enum class Mode { image, notImage, notFound, redirect, emptyOk, hold };

  FakeTileServer();

  // "http://127.0.0.1:<port>".
  QString origin() const;
  void setMode(Mode mode) { mode_ = mode; }
  int requests() const { return static_cast<int>(paths_.size()); }
  const std::vector<QString>& paths() const { return paths_; }
  const std::vector<QByteArray>& userAgents() const { return userAgents_; }
  int elsewhereVisits() const { return elsewhereVisits_; }
  int heldRequests() const { return static_cast<int>(held_.size()); }
  // Answers every held request with its tile.
  void releaseHeld();

  static QImage tileImage(int zoom, int x, int y);
  static QByteArray tilePng(int zoom, int x, int y);

 private:
  QHttpServer server_;
  quint16 port_ = 0;
  Mode mode_ = Mode::image;
  std::vector<QString> paths_;
  std::vector<QByteArray> userAgents_;
  int elsewhereVisits_ = 0;
  struct Held {
    QHttpServerResponder responder;
    int zoom, x, y;
  };
  std::vector<Held> held_;
};

}  // namespace quorvane::testing
