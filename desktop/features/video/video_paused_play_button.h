#pragma once

// The round play (or pause) button drawn over a video that is not playing: a dark disc with a white
// glyph, centred in whatever room it is given, sized to the room.

#include <QSizeF>
#include <QWidget>
#include <functional>

namespace quorvane::desktop {

class VideoPausedPlayButton : public QWidget {
  Q_OBJECT

 public:
  // `playing`: the glyph is a pause glyph (for a button shown over a playing video), else a play glyph.
  VideoPausedPlayButton(std::function<void()> onPressed, bool playing = false, QWidget* parent = nullptr);

  // 0.3 × the shorter side, held to 32 … 64 px.
  static double diameterFor(const QSizeF& size);

  // Hidden, the button draws nothing and takes no presses.
  bool buttonVisible() const { return buttonVisible_; }
  void setButtonVisible(bool visible);
  bool playing() const { return playing_; }
  void setPlaying(bool playing);
  // The disc's box within the widget.
  QRectF discRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  bool onDisc(const QPointF& point) const;
  void updateTexts();

  std::function<void()> onPressed_;
  bool playing_;
  bool buttonVisible_ = true;
  bool pressed_ = false;
  QMetaObject::Connection languageFollow_;
};

}  // namespace quorvane::desktop
