/*
 * Turns the options into ffmpeg arguments and runs them, once for a plain clip and twice for a
 * rotated one. Picture and tone come from ffmpeg's lavfi sources, so no input media is needed.
 * Failures surface as gtest assertions carrying ffmpeg's error output.
 */
#include "tests/support/generated_video_clips.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

namespace quorvane::testing {

namespace {

void runFfmpeg(const QStringList& arguments) {
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", arguments);
  const bool finished = ffmpeg.waitForFinished(120'000);
  // The exit values count only once the process has finished, so that is tested first.
  ASSERT_TRUE(finished && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0)
      << ffmpeg.readAllStandardError().toStdString();
}

}  // namespace

void makeGeneratedVideoClip(const std::filesystem::path& file, GeneratedClipOptions options) {
  std::filesystem::create_directories(file.parent_path());
  QStringList arguments{"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=160x90:r=30"};
  if (options.withAudio) arguments << "-f" << "lavfi" << "-i" << "sine=d=2";
  arguments << "-c:v" << "libx264";
  if (options.withAudio) {
    arguments << "-c:a" << "aac";
  } else {
    arguments << "-an";
  }
  // The rotation goes into the container by a second pass that copies the encoded streams.
  std::filesystem::path encoded = file;
  // For a.mp4 the first pass writes a.mp4.unrotated.mp4, as ffmpeg cannot rewrite its own input in
  // place.
  if (options.rotate90) encoded += ".unrotated.mp4";
  // Ends the clip; testsrc2 has no duration here and would run on.
  arguments << "-t" << "2" << QString::fromStdString(encoded.string());
  runFfmpeg(arguments);
  if (options.rotate90) {
    runFfmpeg({"-v", "error", "-y", "-i", QString::fromStdString(encoded.string()), "-c", "copy", "-metadata:s:v:0",
               "rotate=90", QString::fromStdString(file.string())});
    std::filesystem::remove(encoded);
  }
}

}  // namespace quorvane::testing
