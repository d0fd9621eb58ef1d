#pragma once

// A part of the X display the application shows on, recorded by ffmpeg's x11grab (without the pointer) into a
// lossless file, and read back frame by frame as the screen showed it.

#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "tests/support/main_loop.h"
#include "tests/support/process_waits.h"

namespace quorvane::testing {

class DisplayRecording {
 public:
  // Records `area` of $DISPLAY at `fps` frames a second into `folder` (made if missing); returns once ffmpeg has
  // written its first frame, false when it could not start.
  bool start(const std::filesystem::path& folder, QRect area, int fps = 20) {
    folder_ = folder;
    std::filesystem::create_directories(folder_);
    const QString display = QProcessEnvironment::systemEnvironment().value(QStringLiteral("DISPLAY"));
    if (display.isEmpty()) return false;
    ffmpeg_.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg_.start(QStringLiteral("ffmpeg"),
                  {"-hide_banner", "-loglevel", "error", "-f", "x11grab", "-draw_mouse", "0", "-framerate",
                   QString::number(fps), "-video_size", QStringLiteral("%1x%2").arg(area.width()).arg(area.height()),
                   "-i", QStringLiteral("%1+%2,%3").arg(display).arg(area.x()).arg(area.y()), "-c:v", "ffv1", "-y",
                   file()});
    if (!ffmpeg_.waitForStarted(kProcessWaitMs)) return false;
    // The file holds more than its header once a frame is in.
    return runLoopUntil([&] { return ffmpeg_.state() != QProcess::Running || size() > 4096; },
                        std::chrono::minutes(1)) &&
           ffmpeg_.state() == QProcess::Running;
  }
  // Waits until ffmpeg has written `frames` more frames (the file grows by each); false when it stopped.
  bool recordMoreFrames(int frames) {
    for (int i = 0; i < frames; ++i) {
      const auto before = size();
      if (!runLoopUntil([&] { return ffmpeg_.state() != QProcess::Running || size() > before; },
                        std::chrono::minutes(1)) ||
          ffmpeg_.state() != QProcess::Running) {
        return false;
      }
    }
    return true;
  }
  // Ends the recording (ffmpeg's own "q"); false when ffmpeg failed.
  bool stop() {
    if (ffmpeg_.state() != QProcess::Running) return false;
    ffmpeg_.write("q");
    ffmpeg_.closeWriteChannel();
    if (!ffmpeg_.waitForFinished(kProcessWaitMs)) {
      ffmpeg_.kill();
      ffmpeg_.waitForFinished(kProcessWaitMs);
      return false;
    }
    return ffmpeg_.exitStatus() == QProcess::NormalExit && ffmpeg_.exitCode() == 0;
  }
  // What ffmpeg said.
  QByteArray output() { return ffmpeg_.readAll(); }
  // Writes the frames out as pictures and returns how many there are; -1 when ffmpeg could not read them.
  int extractFrames() {
    const QString frames = QString::fromStdString((folder_ / "frames").string());
    QDir(frames).removeRecursively();
    QDir().mkpath(frames);
    QProcess decode;
    decode.setProcessChannelMode(QProcess::MergedChannels);
    decode.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-i", file(), "-fps_mode",
                                            "passthrough", frames + QStringLiteral("/%05d.png")});
    if (!decode.waitForFinished(kProcessWaitMs) || decode.exitCode() != 0) return -1;
    count_ = static_cast<int>(QDir(frames).entryList({QStringLiteral("*.png")}, QDir::Files).size());
    return count_;
  }
  // The frame `index` (from 0) of those extracted.
  QImage frame(int index) const {
    return QImage(QString::fromStdString((folder_ / "frames").string()) + QStringLiteral("/%1.png").arg(index + 1, 5, 10, QLatin1Char('0')))
        .convertToFormat(QImage::Format_RGB32);
  }
  int frames() const { return count_; }

 private:
  QString file() const { return QString::fromStdString((folder_ / "display.mkv").string()); }
  std::uintmax_t size() const {
    std::error_code error;
    const auto bytes = std::filesystem::file_size(folder_ / "display.mkv", error);
    return error ? 0 : bytes;
  }

  std::filesystem::path folder_;
  QProcess ffmpeg_;
  int count_ = 0;
};

}  // namespace quorvane::testing
