#pragma once

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvane::testing {

// Small media files made at test time with the ffmpeg command line, in a folder that lives as long as the
// object. Each clip is made on first use from the arguments given for its name; the test programs of a build
// keep what they made in its test_media folder (beside bin/) and copy it from there, so ffmpeg makes each
// clip once per build rather than once per test.
class MediaClips {
 public:
  MediaClips();

  // The clip `name` in the folder, made with `ffmpeg -y -loglevel error <arguments> <path>`; throws when ffmpeg
  // fails. A name already made is returned as it stands.
  std::filesystem::path make(const std::string& name, const QStringList& arguments);

  std::filesystem::path folder() const;

  // Clips several tests share.
  std::filesystem::path stereoToneM4a();      // 3 s, 1 kHz, 48 kHz stereo AAC
  std::filesystem::path toneWav44k();         // 3 s, 1 kHz, 44.1 kHz stereo 16-bit PCM
  std::filesystem::path videoWithAudio();     // 2 s testsrc2 320x240 with a 440 Hz 48 kHz stereo AAC track
  std::filesystem::path videoWithoutAudio();  // 2 s testsrc2 320x240

 private:
  QTemporaryDir dir_;
};

// A fixture whose tests share one set of clips, made as they are first asked for and removed after the suite.
class MediaClipsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { shared_ = new MediaClips(); }
  static void TearDownTestSuite() {
    delete shared_;
    shared_ = nullptr;
  }
  static MediaClips& clips() { return *shared_; }

 private:
  static inline MediaClips* shared_ = nullptr;
};

// What a generated clip holds besides its 2 s of 160x90 H.264 picture at 30 frames a second.
struct GeneratedClipOptions {
  bool withAudio = true;  // a 2 s AAC sine tone
  bool rotate90 = false;  // a 90° display rotation in the container
};

// Writes an MP4 clip at `file` with the ffmpeg command line (creating its folder); throws when ffmpeg fails.
void makeGeneratedVideoClip(const std::filesystem::path& file, GeneratedClipOptions options = {});

// What `ffprobe -show_format -show_streams` says of a file, as its JSON object; throws when ffprobe fails.
QJsonObject ffprobeJson(const std::filesystem::path& file);
// The number of video frames ffprobe decodes from the file's first video stream (of a file cut short, those before its cut).
int ffprobeDecodedFrameCount(const std::filesystem::path& file);
// The presentation times in seconds of the frames ffprobe decodes from the file's first video stream, in order.
std::vector<double> ffprobeVideoFrameTimes(const std::filesystem::path& file);

// The RMS level sox measures for a file, as a linear amplitude ("RMS amplitude" of `sox <file> -n stat`).
double soxRmsAmplitude(const std::filesystem::path& file);

// The mean level in dB of the file's first sound stream, from `startMs` on for `durationMs` (0: to its end), as
// ffmpeg's volumedetect filter reports it ("mean_volume"); throws when the file has no sound stream or ffmpeg fails.
double ffmpegMeanVolumeDb(const std::filesystem::path& file, std::int64_t startMs = 0, std::int64_t durationMs = 0);

}  // namespace quorvane::testing
