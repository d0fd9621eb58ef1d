#include "tests/support/media_clips.h"

#include <QProcess>
#include <QRegularExpression>
#include <stdexcept>

#include "tests/support/process_waits.h"

namespace quorvane::testing {

namespace {

QString run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  if (!process.waitForFinished(kProcessWaitMs) || process.exitStatus() != QProcess::NormalExit ||
      process.exitCode() != 0) {
    throw std::runtime_error((program + " " + arguments.join(' ') + " failed: " + process.readAll()).toStdString());
  }
  return QString::fromUtf8(process.readAll());
}

}  // namespace

MediaClips::MediaClips() {
  if (!dir_.isValid()) throw std::runtime_error("no temporary folder for media clips");
}

std::filesystem::path MediaClips::folder() const { return dir_.path().toStdString(); }

std::filesystem::path MediaClips::make(const std::string& name, const QStringList& arguments) {
  const std::filesystem::path path = folder() / name;
  if (std::filesystem::exists(path)) return path;
  run(QStringLiteral("ffmpeg"), QStringList{"-y", "-nostdin", "-loglevel", "error"} + arguments +
                                    QStringList{QString::fromStdString(path.string())});
  return path;
}

std::filesystem::path MediaClips::stereoToneM4a() {
  return make("tone.m4a", {"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=3", "-ac", "2",
                           "-c:a", "aac", "-b:a", "192k"});
}

std::filesystem::path MediaClips::toneWav44k() {
  return make("tone44k.wav", {"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=44100:duration=3", "-ac", "2",
                              "-c:a", "pcm_s16le"});
}

std::filesystem::path MediaClips::videoWithAudio() {
  return make("video_audio.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-f", "lavfi",
                                  "-i", "sine=frequency=440:sample_rate=48000:duration=2", "-ac", "2", "-c:v",
                                  "mpeg4", "-c:a", "aac", "-shortest"});
}

std::filesystem::path MediaClips::videoWithoutAudio() {
  return make("video_silent.mp4",
              {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-c:v", "mpeg4"});
}

double soxRmsAmplitude(const std::filesystem::path& file) {
  const QString report = run(QStringLiteral("sox"), {QString::fromStdString(file.string()), "-n", "stat"});
  const auto match = QRegularExpression(R"(RMS\s+amplitude:\s+([0-9.eE+-]+))").match(report);
  if (!match.hasMatch()) throw std::runtime_error("sox gave no RMS amplitude: " + report.toStdString());
  return match.captured(1).toDouble();
}

}  // namespace quorvane::testing
