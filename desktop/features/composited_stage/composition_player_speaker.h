#pragma once

#include <QObject>
#include <memory>

#include "exportkit/media/player_sound.h"

class QAudioSink;

namespace quorvane::desktop {

// Plays a CompositionPlayer's sound on the default sound output: the device pulls from the player's sound
// buffer as it needs more, so the sound card's pace is the clock the player's pictures follow. Without a
// sound output, or when the output fails, the buffer reports no device and the player keeps its own time.
// Without signals or slots of its own it needs no meta-object, which keeps Qt Multimedia out of the programs
// that link the desktop library but play no sound.
class CompositionPlayerSpeaker : public QObject {
 public:
  explicit CompositionPlayerSpeaker(QObject* parent = nullptr);
  ~CompositionPlayerSpeaker() override;

  // Give this to the player.
  std::shared_ptr<exportkit::PlayerSoundBuffer> buffer() const { return buffer_; }
  // Starts pulling; false when there is no sound output to play on.
  bool start();
  void stop();

 private:
  class Feed;
  std::shared_ptr<exportkit::PlayerSoundBuffer> buffer_;
  Feed* feed_ = nullptr;
  QAudioSink* sink_ = nullptr;
};

}  // namespace quorvane::desktop
