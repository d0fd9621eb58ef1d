#include "tests/support/media_clips.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <limits>
#include <optional>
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

QJsonObject ffprobeJson(const std::filesystem::path& file) {
  QProcess process;
  process.start(QStringLiteral("ffprobe"), {"-v", "error", "-print_format", "json", "-show_format", "-show_streams",
                                            QString::fromStdString(file.string())});
  if (!process.waitForFinished(kProcessWaitMs) || process.exitCode() != 0) {
    throw std::runtime_error("ffprobe failed on " + file.string() + ": " + process.readAllStandardError().toStdString());
  }
  return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

int ffprobeDecodedFrameCount(const std::filesystem::path& file) {
  // Only fatal errors: a file cut short has its decoder complain on the merged output, beside the count.
  const QString count = run(QStringLiteral("ffprobe"), {"-v", "fatal", "-select_streams", "v:0", "-count_frames",
                                                         "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0",
                                                         QString::fromStdString(file.string())});
  return count.trimmed().toInt();
}

std::vector<double> ffprobeVideoFrameTimes(const std::filesystem::path& file) {
  const QString listed = run(QStringLiteral("ffprobe"), {"-v", "fatal", "-select_streams", "v:0", "-show_entries",
                                                          "frame=best_effort_timestamp_time", "-of", "csv=p=0",
                                                          QString::fromStdString(file.string())});
  std::vector<double> times;
  for (const QString& line : listed.split('\n', Qt::SkipEmptyParts)) {
    // A key frame's line goes on with its side data's fields after a comma.
    bool number = false;
    const double seconds = line.section(',', 0, 0).trimmed().toDouble(&number);
    if (number) times.push_back(seconds);
  }
  return times;
}

MediaClips::MediaClips() {
  if (!dir_.isValid()) throw std::runtime_error("no temporary folder for media clips");
}

std::filesystem::path MediaClips::folder() const { return dir_.path().toStdString(); }

namespace {

void runFfmpeg(const QStringList& arguments, const std::filesystem::path& output) {
  run(QStringLiteral("ffmpeg"), QStringList{"-y", "-nostdin", "-loglevel", "error"} + arguments +
                                    QStringList{QString::fromStdString(output.string())});
}

// Where the test programs of one build keep the clips they made (beside its bin folder, which the test main
// names), so that a clip is made once per run of the suite rather than once per test program; none when the
// folder is not known.
std::optional<std::filesystem::path> keptClipsFolder() {
  const QByteArray bin = qgetenv("QUORVANE_BIN_DIR");
  if (bin.isEmpty()) return std::nullopt;
  return std::filesystem::path(bin.toStdString()).parent_path() / "test_media";
}

}  // namespace

std::filesystem::path MediaClips::make(const std::string& name, const QStringList& arguments) {
  const std::filesystem::path path = folder() / name;
  if (std::filesystem::exists(path)) return path;
  const auto kept = keptClipsFolder();
  if (!kept) {
    runFfmpeg(arguments, path);
    return path;
  }
  // The same name and arguments make the same clip. It is made under a name of this process and renamed into
  // place, so that programs making it at once never read half a clip; each test gets a copy of its own.
  const QByteArray key =
      QCryptographicHash::hash((QString::fromStdString(name) + QChar(0) + arguments.join(QChar(0))).toUtf8(),
                               QCryptographicHash::Sha256)
          .toHex()
          .left(24);
  const std::filesystem::path keptClip = *kept / (key.toStdString() + "-" + name);
  if (!std::filesystem::exists(keptClip)) {
    std::filesystem::create_directories(*kept);
    // The name ends as the clip's does: ffmpeg picks the container by it.
    const std::filesystem::path making =
        *kept / (".making-" + std::to_string(::getpid()) + "-" + key.toStdString() + "-" + name);
    try {
      runFfmpeg(arguments, making);
    } catch (...) {
      std::filesystem::remove(making);
      throw;
    }
    std::filesystem::rename(making, keptClip);
  }
  std::filesystem::copy_file(keptClip, path);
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

void makeGeneratedVideoClip(const std::filesystem::path& file, GeneratedClipOptions options) {
  std::filesystem::create_directories(file.parent_path());
  QStringList arguments{"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=s=160x90:r=30"};
  if (options.withAudio) arguments << "-f" << "lavfi" << "-i" << "sine=d=2";
  arguments << "-c:v" << "libx264";
  if (options.withAudio) {
    arguments << "-c:a" << "aac";
  } else {
    arguments << "-an";
  }
  // The rotation goes into the container by a second pass that copies the encoded streams.
  std::filesystem::path encoded = file;
  if (options.rotate90) encoded += ".unrotated.mp4";
  arguments << "-t" << "2" << QString::fromStdString(encoded.string());
  run(QStringLiteral("ffmpeg"), arguments);
  if (options.rotate90) {
    run(QStringLiteral("ffmpeg"), {"-v", "error", "-nostdin", "-y", "-i", QString::fromStdString(encoded.string()),
                                   "-c", "copy", "-metadata:s:v:0", "rotate=90", QString::fromStdString(file.string())});
    std::filesystem::remove(encoded);
  }
}

double soxRmsAmplitude(const std::filesystem::path& file) {
  const QString report = run(QStringLiteral("sox"), {QString::fromStdString(file.string()), "-n", "stat"});
  const auto match = QRegularExpression(R"(RMS\s+amplitude:\s+([0-9.eE+-]+))").match(report);
  if (!match.hasMatch()) throw std::runtime_error("sox gave no RMS amplitude: " + report.toStdString());
  return match.captured(1).toDouble();
}

double ffmpegMeanVolumeDb(const std::filesystem::path& file, std::int64_t startMs, std::int64_t durationMs) {
  QStringList arguments{"-nostdin", "-hide_banner", "-ss", QString::number(startMs / 1000.0, 'f', 3)};
  if (durationMs > 0) arguments << "-t" << QString::number(durationMs / 1000.0, 'f', 3);
  arguments << "-i" << QString::fromStdString(file.string()) << "-map" << "0:a:0" << "-af" << "volumedetect" << "-f"
            << "null" << "-";
  const QString report = run(QStringLiteral("ffmpeg"), arguments);
  const auto match = QRegularExpression(R"(mean_volume:\s+(-?[0-9.]+|-inf)\s+dB)").match(report);
  if (!match.hasMatch()) throw std::runtime_error("ffmpeg gave no mean volume: " + report.toStdString());
  return match.captured(1) == QLatin1String("-inf") ? -std::numeric_limits<double>::infinity() : match.captured(1).toDouble();
}

}  // namespace quorvane::testing
