/*
 * Runs real exports of small generated clips and checks the files that come out, together with the
 * error codes, log lines and helper results around them. The export tests build a composition from
 * a clip, fill an ExportRunInputs through the fixture, call runExportSession and read the output
 * back with ffprobe or libavformat. The parts used by chunked exports are covered too: dissolve
 * tracks, cutting tracks at the background's last frame, salvage and the preset checkpoint. The
 * fixture holds one request at a time and the inputs point to it, so a set of inputs has to be
 * used before the next is made.
 */
#include "exportkit/render/track_video_export_run.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <fstream>
#include <mutex>

#include "exportkit/media/media_input.h"
#include "exportkit/models/track_video_export_diagnostics.h"
#include "exportkit/render/track_video_chunk_plan.h"
#include "exportkit/render/track_video_export_presets.h"
#include "exportkit/render/track_video_frame_grid.h"
#include "tests/support/captured_export_diagnostics.h"
#include "tests/support/media_clips.h"

namespace quorvane::exportkit {
namespace {

using quorvane::testing::ffprobeDecodedFrameCount;
using quorvane::testing::ffprobeJson;
using quorvane::testing::CapturedDiagnostics;
using quorvane::testing::MediaClipsTest;

class ExportRunTest : public MediaClipsTest {
 protected:
  // 1 s of 64x48 picture at 30 frames a second with a 1 s tone.
  static std::filesystem::path source() {
    return clips().make("source.mp4", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=30:duration=1", "-f", "lavfi",
                                       "-i", "sine=frequency=440:sample_rate=44100:duration=1", "-c:v", "libx264",
                                       "-preset", "ultrafast", "-c:a", "aac"});
  }
  // 35 s whose frames show their index as twelve blocks of 8 px, bit 0 on the left (white for 1).
  static std::filesystem::path barcode() {
    // The 1050 frames need only 11 of the 12 bits, and the two grey levels, 235 and 16, lie far
    // enough apart to survive lossy encoding.
    return clips().make("barcode.mp4",
                        {"-f", "lavfi", "-i",
                         "color=c=black:s=96x16:r=30:d=35,format=gray,"
                         "geq=lum='if(bitand(floor(N/pow(2\\,floor(X/8)))\\,1)\\,235\\,16)'",
                         "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "30"});
  }

  // A composition of every track of the file over [startMs, endMs), all at time 0.
  static std::shared_ptr<MediaComposition> plainComposition(const std::filesystem::path& file, std::int64_t startMs,
                                                            std::int64_t endMs) {
    const MediaAssetPtr asset = MediaAsset::load(file);
    auto composition = std::make_shared<MediaComposition>();
    for (const AssetTrack& track : asset->tracks()) {
      CompositionTrack* added = composition->addTrack(track.mediaType);
      const MediaTimeRange range = MediaTimeRange::fromMilliseconds(startMs, endMs);
      // The range is cut to where this track ends, so a track shorter than the window adds only
      // the footage it has. The start is taken as it is.
      const MediaTime end = minTime(range.end(), track.timeRange.end());
      composition->insertTimeRange(*added, {range.start, end - range.start}, asset, track.trackId, MediaTime::zero());
    }
    return composition;
  }

  ExportRunInputs inputsFor(const std::shared_ptr<MediaComposition>& composition, const std::string& outputName,
                            int width = 64, int height = 48) {
    // The new request replaces the last one, and `in.request` is a bare pointer to it: inputs made
    // earlier must not be run after this call, and request_->outputPath always means the newest
    // inputs' file.
    request_ = std::make_shared<TrackVideoExportRequest>();
    request_->outputPath = (clips().folder() / outputName).string();
    request_->outputFileName = outputName;
    ExportRunInputs in;
    in.request = request_.get();
    in.composition = composition;
    // Frames last 1/30 s. Track 1 is the first one added to a composition, here the picture; it is
    // the required source, and the compositor is built with the same number.
    in.videoComposition = {width, height, MediaTime{1, 30}, {1}, std::make_shared<FillVideoCompositor>(1)};
    in.presetOverride = export_presets::kHighestQuality;
    return in;
  }

  // Gives "none" when nothing is thrown. An exception of another type passes through and fails the
  // test.
  static std::string failureCodeOf(const std::function<void()>& run) {
    try {
      run();
    } catch (const TrackVideoExportFailure& failure) {
      return failure.code();
    }
    return "none";
  }

  std::shared_ptr<TrackVideoExportRequest> request_;
};

// The frame indexes a barcode export shows, read back with libavformat.
std::vector<int> barcodeIndexes(const std::filesystem::path& file) {
  FormatInput format = openMediaInput(file);
  const int stream = nthStreamOfType(*format, AVMEDIA_TYPE_VIDEO, 0);
  CodecContext decoder = openStreamDecoder(*format->streams[stream]);
  std::vector<int> indexes;
  decodeStreamFrames(*format, stream, *decoder, [&](AVFrame& frame) {
    int index = 0;
    for (int bit = 0; bit < 12; ++bit) {
      // Row 8 and column bit * 8 + 4 are the middle of a block, away from edges blurred by
      // encoding, and 128 lies between the two grey levels. Frame 5 has blocks 0 and 2 white,
      // which reads as 1 + 4 = 5.
      if (frame.data[0][8 * frame.linesize[0] + bit * 8 + 4] > 128) index |= 1 << bit;
    }
    indexes.push_back(index);
    return true;
  });
  return indexes;
}

// Whether the file's top-level "moov" box comes before its "mdat".
bool moovBeforeMdat(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::size_t at = 0;
  // Walks from box to box: a box begins with a four-byte big-endian size, which includes the
  // header, and a four-byte type. A first box of size 32 therefore puts the next one at 32.
  while (at + 8 <= bytes.size()) {
    // Going through unsigned char keeps a byte such as 0x90 from turning negative where char is
    // signed and so filling the upper bits of the size.
    const auto u = [&](std::size_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + i])); };
    std::uint64_t size = (u(0) << 24) | (u(1) << 16) | (u(2) << 8) | u(3);
    const std::string type = bytes.substr(at + 4, 4);
    if (type == "moov") return true;
    if (type == "mdat") return false;
    // Size 1 means that the real size follows the type as 64 bits.
    if (size == 1) size = (u(8) << 56) | (u(9) << 48) | (u(10) << 40) | (u(11) << 32) | (u(12) << 24) | (u(13) << 16) | (u(14) << 8) | u(15);
    // A size below 8 cannot even cover the header. Size 0, a box that runs to the end of the file,
    // lands here too; stepping on by 0 would loop forever.
    if (size < 8) return false;
    at += size;
  }
  return false;
}

TEST_F(ExportRunTest, EveryPresetExportsAPlainCompositionThatDecodesClean) {
  const auto composition = plainComposition(source(), 0, 1000);
  // The HEVC presets join in only if this composition can be exported with one, so the test also
  // passes where it cannot.
  const bool hevc = isExportPresetCompatible(export_presets::kHevcHighestQuality, *composition);
  std::vector<std::string> presets(kExportPresetCandidates.begin(), kExportPresetCandidates.end());
  if (hevc) presets.insert(presets.end(), kHevcExportPresetCandidates.begin(), kHevcExportPresetCandidates.end());
  for (const std::string& preset : presets) {
    SCOPED_TRACE(preset);
    ExportRunInputs in = inputsFor(composition, "plain.mp4");
    in.presetOverride = preset;
    // One preset asks for fast start and the others do not, so the check of the box order below
    // sees both outcomes.
    in.optimizeForNetworkUse = preset == export_presets::k1280x720;
    const channels::ChannelMap result = runExportSession(in);
    const std::filesystem::path output = request_->outputPath;
    EXPECT_EQ(result.find("fileSizeBytes")->as<std::int64_t>(), static_cast<std::int64_t>(std::filesystem::file_size(output)));
    const QJsonObject probe = ffprobeJson(output);
    const QJsonArray streams = probe["streams"].toArray();
    ASSERT_EQ(streams.size(), 2);
    const QJsonObject video = streams[0].toObject();
    const QJsonObject audio = streams[1].toObject();
    EXPECT_EQ(video["codec_name"].toString(), isHevcPreset(preset) ? "hevc" : "h264");
    if (isHevcPreset(preset)) EXPECT_EQ(video["codec_tag_string"].toString(), "hvc1");
    EXPECT_EQ(video["width"].toInt(), 64);  // never upscaled to the preset's box
    EXPECT_EQ(video["pix_fmt"].toString(), "yuv420p");
    EXPECT_EQ(video["color_space"].toString(), "bt709");
    EXPECT_EQ(audio["codec_name"].toString(), "aac");
    // The source tone has 44100 samples a second, so this shows that the sound was resampled.
    EXPECT_EQ(audio["sample_rate"].toString(), "48000");
    EXPECT_NEAR(video["duration"].toString().toDouble(), 1.0, 1.0 / 30);
    EXPECT_EQ(ffprobeDecodedFrameCount(output), estimatedFrameCount(composition->duration(), MediaTime{1, 30}));
    EXPECT_EQ(moovBeforeMdat(output), in.optimizeForNetworkUse);
  }
}

TEST_F(ExportRunTest, ProgressRunsFromZeroToOneOnlyWithAnOperationId) {
  const auto composition = plainComposition(source(), 0, 500);
  std::vector<channels::ChannelMap> sent;
  ExportRunInputs in = inputsFor(composition, "progress.mp4");
  in.progress = [&](channels::ChannelMap payload) { sent.push_back(std::move(payload)); };
  // There is a callback but no operation id, so nothing may be sent.
  runExportSession(in);
  EXPECT_TRUE(sent.empty());

  in.arguments = {{"operationId", "op-1"}};
  runExportSession(in);
  ASSERT_GE(sent.size(), 2u);
  // Half a second at 30 frames a second is 15 frames. The first report comes before any frame is
  // done and the last after all of them; how many come between is left open.
  EXPECT_EQ(sent.front(), (channels::ChannelMap{{"operationId", "op-1"}, {"phase", "rendering"}, {"fraction", 0.0},
                                               {"completedFrames", std::int64_t{0}}, {"totalFrames", std::int64_t{15}}}));
  EXPECT_EQ(sent.back(), (channels::ChannelMap{{"operationId", "op-1"}, {"phase", "rendering"}, {"fraction", 1.0},
                                              {"completedFrames", std::int64_t{15}}, {"totalFrames", std::int64_t{15}}}));
}

TEST_F(ExportRunTest, AnOddRenderSizeEncodesAtTheNextEvenSizeWithABlackEdge) {
  const auto composition = plainComposition(source(), 0, 200);
  ExportRunInputs in = inputsFor(composition, "odd.mp4", 63, 47);
  // Fills the whole buffer with 255, so a dark pixel in the output was added by the export and not
  // drawn by the compositor.
  struct White final : VideoCompositor {
    std::shared_ptr<PixelBuffer> compose(const VideoCompositionRequest& request) override {
      auto out = request.pool->acquire();
      std::fill(out->bytes.begin(), out->bytes.end(), 255);
      return out;
    }
  };
  in.videoComposition.compositor = std::make_shared<White>();
  runExportSession(in);
  const QJsonObject video = ffprobeJson(request_->outputPath)["streams"].toArray()[0].toObject();
  EXPECT_EQ(video["width"].toInt(), 64);
  EXPECT_EQ(video["height"].toInt(), 48);
  // The picture covers columns 0 to 62 and rows 0 to 46, which leaves column 63 and row 47 to be
  // filled. The limits of 200 and 60 leave room for encoding loss.
  FormatInput format = openMediaInput(request_->outputPath);
  CodecContext decoder = openStreamDecoder(*format->streams[0]);
  decodeStreamFrames(*format, 0, *decoder, [](AVFrame& frame) {
    EXPECT_GT(frame.data[0][10 * frame.linesize[0] + 30], 200);  // the picture
    EXPECT_LT(frame.data[0][10 * frame.linesize[0] + 63], 60);   // the added column
    EXPECT_LT(frame.data[0][47 * frame.linesize[0] + 30], 60);   // the added row
    return false;
  });
}

TEST_F(ExportRunTest, FailuresComeBackCoded) {
  const auto composition = plainComposition(source(), 0, 1000);

  ExportRunInputs full = inputsFor(composition, "full.mp4");
  // Writes fail once 4096 bytes are out, as on a full disk, and the partial file has to be gone
  // afterwards.
  full.faults.failWritesAfterBytes = 4096;
  EXPECT_EQ(failureCodeOf([&] { runExportSession(full); }), "video-export-storage-full");
  EXPECT_FALSE(std::filesystem::exists(request_->outputPath));

  // Capturing starts after the full-disk export, so that export's own log line cannot add to the
  // count of one below.
  CapturedDiagnostics diagnostics;
  ExportRunInputs refused = inputsFor(composition, "refused.mp4");
  refused.faults.refuseTimestampsAtFrame = 3;
  // The fill compositor is not given this object, and the expected log line shows it untouched:
  // none and 0.
  refused.compositorProgress = std::make_shared<TrackVideoCompositorProgress>();
  try {
    runExportSession(refused);
    FAIL() << "refused timestamps passed";
  } catch (const TrackVideoExportFailure& failure) {
    EXPECT_EQ(failure.code(), "video-export-failed");  // the file cut short is not salvaged
    // std::current_exception holds the failure only while it is being handled, so the plan has to
    // be asked for inside this block.
    EXPECT_EQ(chunkRetryPlan(std::current_exception()), ChunkRetryPlan::withoutFastStartAndFrameTiming);
  }
  EXPECT_FALSE(std::filesystem::exists(request_->outputPath));
  // What the failed export looked like; the progress it reached and the bytes written before the refusal
  // depend on when the monitor looked and on the muxer's buffering.
  const std::string prefix = "[Quorvane VideoExport] Failed export context: preset=libx264/veryfast/crf18 fastStart=true progress=";
  // A track is written as its type, its id and its segments as start+length in ms. The progress
  // and the byte count fall into the gaps between the three pieces and are not compared.
  const std::string tracks = " duration=1000ms tracks=vide#1[0+1000] soun#2[0+1000] output=";
  const std::string suffix = "B compositor[lastComposed=none composedFrames=0] frameTiming=grid sourceRange=[?,?)ms";
  const auto lines = diagnostics.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
              return line.starts_with(prefix) && line.find(tracks) != std::string::npos && line.ends_with(suffix);
            }), 1);

  // A width of 8193 is too large and is reported as a problem with the composition, while the
  // unknown preset further down is reported as one with the session.
  ExportRunInputs huge = inputsFor(composition, "huge.mp4", 8193, 48);
  try {
    runExportSession(huge);
    FAIL() << "an oversized render passed";
  } catch (const TrackVideoExportFailure& failure) {
    EXPECT_EQ(failure.message(), "Could not configure video composition.");
  }

  ExportRunInputs unknown = inputsFor(composition, "unknown.mp4");
  unknown.presetOverride = "AVAssetExportPresetPassthrough";
  try {
    runExportSession(unknown);
    FAIL() << "an unknown preset passed";
  } catch (const TrackVideoExportFailure& failure) {
    EXPECT_EQ(failure.message(), "Could not configure video export session.");
  }

  // An error thrown while a frame is composed has to come out of runExportSession as a coded
  // failure.
  struct Broken final : VideoCompositor {
    std::shared_ptr<PixelBuffer> compose(const VideoCompositionRequest&) override {
      throw TrackVideoExportFailure::compositorFrameFailed();
    }
  };
  ExportRunInputs broken = inputsFor(composition, "broken.mp4");
  broken.videoComposition.compositor = std::make_shared<Broken>();
  EXPECT_EQ(failureCodeOf([&] { runExportSession(broken); }), "video-export-failed");
}

TEST_F(ExportRunTest, CancelStopsTheExportWhenItArrivesBeforeOrDuringIt) {
  const auto composition = plainComposition(source(), 0, 1000);
  ExportRunInputs early = inputsFor(composition, "early.mp4");
  early.cancellationFlag = std::make_shared<TrackVideoExportCancellationFlag>();
  early.cancellationFlag->cancel();
  EXPECT_EQ(failureCodeOf([&] { runExportSession(early); }), "video-export-cancelled");
  EXPECT_FALSE(std::filesystem::exists(request_->outputPath));

  // The flag is set from the compositor halfway: the encoder stops, or the finished file is refused.
  ExportRunInputs during = inputsFor(composition, "during.mp4");
  const auto flag = std::make_shared<TrackVideoExportCancellationFlag>();
  during.cancellationFlag = flag;
  struct CancellingAt final : VideoCompositor {
    CancellingAt(CancellationFlagPtr flag) : flag(std::move(flag)), inner(1) {}
    std::shared_ptr<PixelBuffer> compose(const VideoCompositionRequest& request) override {
      // Frame 15 of 30 is halfway. The frame itself is still drawn by `inner`, so the flag is the
      // only reason for the export to stop.
      if (request.frameIndex == 15) flag->cancel();
      return inner.compose(request);
    }
    CancellationFlagPtr flag;
    FillVideoCompositor inner;
  };
  during.videoComposition.compositor = std::make_shared<CancellingAt>(flag);
  EXPECT_EQ(failureCodeOf([&] { runExportSession(during); }), "video-export-cancelled");
}

TEST_F(ExportRunTest, FailureContextDescribesTracksAndOutput) {
  const MediaAssetPtr asset = MediaAsset::load(barcode());
  MediaComposition composition;
  CompositionTrack* video = composition.addTrack(MediaType::video);
  composition.insertTimeRange(*video, MediaTimeRange::fromMilliseconds(0, 10'000), asset, 1, MediaTime::zero());
  // A segment without an asset is a gap. It is written with a minus sign, so 500 ms of nothing
  // from 10000 reads "-10000+500", and it counts towards the duration of 10500 ms.
  video->segments.push_back({nullptr, 0, {}, MediaTimeRange::fromMilliseconds(10'000, 10'500)});
  const auto missing = clips().folder() / "no-output.mp4";
  EXPECT_EQ(exportFailureContext(composition, export_presets::kHighestQuality, true, 0.4567, missing),
            "preset=libx264/veryfast/crf18 fastStart=true progress=0.457 duration=10500ms "
            "tracks=vide#1[0+10000,-10000+500] output=none");
  // The same path now holds five bytes, which turns output=none into output=5B.
  std::ofstream(missing) << "12345";
  EXPECT_EQ(exportFailureContext(composition, export_presets::kMediumQuality, false, std::nullopt, missing),
            "preset=libx264/veryfast/crf26 fastStart=false progress=none duration=10500ms "
            "tracks=vide#1[0+10000,-10000+500] output=5B");
}

TEST_F(ExportRunTest, SalvageKeepsOnlyAWholeVideo) {
  TrackVideoExportRequest request;
  request.outputFileName = "salvage.mp4";
  const auto check = [&](const std::filesystem::path& file, MediaTime renderDuration) {
    request.outputPath = file.string();
    return salvagedResponse(request, renderDuration, MediaTime{1, 30});
  };
  const auto empty = clips().folder() / "zero.mp4";
  // This leaves a file of 0 bytes, unlike the next case, where there is no file at all.
  std::ofstream(empty).flush();
  EXPECT_FALSE(check(empty, MediaTime::milliseconds(1000)));
  EXPECT_FALSE(check(clips().folder() / "absent.mp4", MediaTime::milliseconds(1000)));
  const auto audioOnly = clips().make("audio_only.m4a", {"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac"});
  EXPECT_FALSE(check(audioOnly, MediaTime::milliseconds(1000)));
  EXPECT_FALSE(check(source(), MediaTime::milliseconds(1100)));  // more than two frames short

  // The clip lasts 1000 ms, so 50 ms are missing, which is within two frames of 33.3 ms; the 100
  // ms of the case above are not.
  const auto kept = check(source(), MediaTime::milliseconds(1050));
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->find("savedToPhotos")->as<bool>(), false);
  EXPECT_EQ(kept->find("fileSizeBytes")->as<std::int64_t>(), static_cast<std::int64_t>(std::filesystem::file_size(source())));
}

TEST_F(ExportRunTest, BarcodeChunksRenderTheirOwnFramesNeverAcrossACut) {
  const std::string path = barcode().string();
  // One file is used twice with a cut at 20 s, while its footage runs on unbroken, so a frame's
  // number follows directly from its place on the timeline.
  const std::vector<TrackVideoPrimarySource> plan{{path, 0, 20'000, 0, 20'000, std::nullopt},
                                                  {path, 20'000, 35'000, 20'000, 35'000, std::nullopt}};
  validatePrimaryVideoSources(plan, 0, 35'000);
  // Chunks of 10 s give 0-10, 10-20, 20-30 and 30-35 s.
  const std::vector<PrimaryChunkRange> ranges = primaryChunkRanges(plan, 10'000);
  ASSERT_EQ(ranges.size(), 4u);
  for (const PrimaryChunkRange& range : ranges) {
    // A chunk may start or end on the cut but not have it inside.
    EXPECT_FALSE(range.timelineStartMs < 20'000 && range.timelineEndMs > 20'000) << range.timelineStartMs;
  }

  CapturedDiagnostics diagnostics;
  const MediaAssetPtr asset = MediaAsset::load(path);
  const auto grid = TrackVideoFrameGrid::make(asset, asset->tracks()[0]);
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->codec(), "avc1");
  TrackVideoExportRequest dissolves;
  // The dissolve runs from 19,600 to 20,600 and reads the file from 19,600, so the chunk border at
  // 20,000 splits it: 400 ms fall to chunk 1 and 600 ms to chunk 2.
  dissolves.joinTransitions = {{19'600, 1'000, path, 19'600, TrackVideoCutPicture{1, false}}};
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    SCOPED_TRACE(i);
    const PrimaryChunkRange& range = ranges[i];
    const std::int64_t length = range.timelineEndMs - range.timelineStartMs;
    auto composition = std::make_shared<MediaComposition>();
    CompositionTrack* background = composition->addTrack(MediaType::video);
    const MediaTimeRange sourceRange = MediaTimeRange::fromMilliseconds(range.sourceStartMs, range.sourceEndMs);
    composition->insertTimeRange(*background, sourceRange, asset, 1, MediaTime::zero());
    // This track shows the file's start in every chunk. It runs to the chunk's end and so gives
    // the cut below something to shorten.
    CompositionTrack* camera = composition->addTrack(MediaType::video);
    composition->insertTimeRange(*camera, MediaTimeRange::fromMilliseconds(0, length), asset, 1, MediaTime::zero());

    // Moves the dissolve from timeline time to the chunk's own: 19,600 - 10,000 = 9,600 for chunk
    // 1 and 19,600 - 20,000 = -400 for chunk 2.
    dissolves.overlayStartMs = range.timelineStartMs;
    const auto transitions = resolveTransitionTracks(*composition, dissolves, length);
    if (i == 1) {
      ASSERT_EQ(transitions.size(), 1u);
      EXPECT_EQ(transitions[0].compositionStartMs, 9'600);
      const CompositionTrack* track = composition->track(transitions[0].sourceTrackID);
      ASSERT_NE(track, nullptr);
      ASSERT_EQ(track->segments.size(), 2u);  // a gap, then the outgoing footage
      EXPECT_TRUE(track->segments[0].isEmpty());
      EXPECT_EQ(track->segments[1].target.start, MediaTime::milliseconds(9'600));
      EXPECT_EQ(track->segments[1].source.start, MediaTime::milliseconds(19'600));
      EXPECT_EQ(track->segments[1].source.duration, MediaTime::milliseconds(400));
    } else if (i == 2) {
      ASSERT_EQ(transitions.size(), 1u);
      // Start and length still describe the whole dissolve, of which 400 ms are over before this
      // chunk begins; only the track is cut to the 600 ms that are left.
      EXPECT_EQ(transitions[0].compositionStartMs, -400);
      EXPECT_EQ(transitions[0].durationMs, 1'000);
      ASSERT_TRUE(transitions[0].footageSize.has_value());
      EXPECT_EQ(transitions[0].footageSize->width, 16);  // 96x16 turned a quarter
      EXPECT_EQ(transitions[0].footageSize->height, 96);
      const CompositionTrack* track = composition->track(transitions[0].sourceTrackID);
      ASSERT_EQ(track->segments.size(), 1u);
      EXPECT_EQ(track->segments[0].target.start, MediaTime::zero());
      EXPECT_EQ(track->segments[0].source.start, MediaTime::milliseconds(20'000));
      EXPECT_EQ(track->segments[0].source.duration, MediaTime::milliseconds(600));
    } else {
      EXPECT_TRUE(transitions.empty());
    }

    // Tracks that run on past the start of the background's last frame are cut just behind that
    // start: 10,000 - 33.333 = 9,966.667 plus a small margin, written as 9966.668.
    const auto notes = capTracksAfterLastBackgroundFrame(*composition, background->trackId, grid.get(), sourceRange);
    // 30 frames a second: the last frame of the chunk starts 1/30 s before its end.
    const std::string cut = i == 3 ? "4966.668" : "9966.668";
    const std::string end = i == 3 ? "5000.000" : "10000.000";
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes[0], "track#2 " + end + "\u2192" + cut + "ms");
    // In chunk 1 the dissolve's track also reaches the end, 9,600 + 400 = 10,000, so a second note
    // may follow the camera's.
    EXPECT_TRUE(diagnostics.contains("[Quorvane VideoExport] tracks cut after the background's last frame " +
                                     std::string(i == 3 ? "4966.667" : "9966.667") + "ms (end " + end + "ms): " +
                                     notes[0] + (notes.size() > 1 ? ", " + notes[1] : "")));
    const MediaTime cameraEnd = MediaTime::milliseconds(length) - MediaTime{1, 30} + kLastFrameCutMargin;
    EXPECT_TRUE(composition->track(2)->timeRange().end() == cameraEnd);

    ExportRunInputs in = inputsFor(composition, "chunk.mp4", 96, 16);
    // Only the background is required, so the numbers read back below have to be its frames and
    // not the camera's.
    in.videoComposition.requiredSourceTrackIds = {background->trackId};
    const auto result = runExportSession(in);
    const std::vector<int> shown = barcodeIndexes(request_->outputPath);
    ASSERT_EQ(static_cast<std::int64_t>(shown.size()), estimatedFrameCount(MediaTime::milliseconds(length), MediaTime{1, 30}));
    for (std::size_t frame = 0; frame < shown.size(); ++frame) {
      // Chunk 2 has to begin with frame 20,000 * 30 / 1000 = 600. A frame lost, doubled or shifted
      // at a chunk's edge shows up as a wrong number.
      ASSERT_EQ(shown[frame], static_cast<int>(range.sourceStartMs * 30 / 1000 + frame)) << frame;
    }
  }
  // The footage read ends exactly with its last sample, 9966.667 + 33.333 = 10000, so the overhang
  // is zero.
  const std::string description = describeChunkTracks(*plainComposition(barcode(), 0, 10'000), 1, grid.get());
  EXPECT_EQ(description, "track#1 codec=avc1 fps=30.000 frame=33.333ms read=[0.000,10000.000)ms "
                         "lastSample=9966.667+33.333ms overhang=+0.000ms at=0.000ms");
}

TEST_F(ExportRunTest, DissolvesThatCannotBeReadAreLeftOutWithoutATrack) {
  const std::string path = barcode().string();
  TrackVideoExportRequest request;
  // The window runs from 10,000 to 20,000 ms of the timeline, and the file is 35,000 ms long.
  request.overlayStartMs = 10'000;
  request.joinTransitions = {
      {9'000, 500, path, 0, std::nullopt},                                         // over before the window
      {20'000, 500, path, 0, std::nullopt},                                        // starts after it
      {10'000, 500, path, -600, std::nullopt},                                     // would read before the file
      {10'000, 500, path, 35'000, std::nullopt},                                   // would read past its end
      {10'000, 500, (clips().folder() / "gone.mp4").string(), 0, std::nullopt},  // no file
      {12'000, 500, path, 1'000, std::nullopt},                                    // readable, no picture
  };
  MediaComposition composition;
  composition.addTrack(MediaType::video);
  const auto sources = resolveTransitionTracks(composition, request, 10'000);
  ASSERT_EQ(sources.size(), 1u);
  // The start is 12,000 - 10,000. Without a picture the dissolve is kept, but it gets no footage
  // size.
  EXPECT_EQ(sources[0].compositionStartMs, 2'000);
  EXPECT_FALSE(sources[0].picture.has_value());
  EXPECT_FALSE(sources[0].footageSize.has_value());
  EXPECT_EQ(composition.tracks().size(), 2u);  // no empty track left behind

  // A window of no length gives nothing, even with a readable dissolve in the list.
  EXPECT_TRUE(resolveTransitionTracks(composition, request, 0).empty());
  request.joinTransitions.clear();
  EXPECT_TRUE(resolveTransitionTracks(composition, request, 10'000).empty());
}

TEST_F(ExportRunTest, APresetCheckpointDecidesOrDiscardsTheChunks) {
  const MediaAssetPtr asset = MediaAsset::load(source());
  const auto composition = chunkPresetComposition(asset, 0, 1000);
  const bool hevc = isExportPresetCompatible(export_presets::kHevcHighestQuality, *composition);
  const auto folder = clips().folder() / "checkpoint" / "chunks";
  const auto write = [&](const std::string& name, const std::string& text) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary) << text;
  };
  const auto checkpoint = [&] {
    std::ifstream in(folder / "preset", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  CapturedDiagnostics diagnostics;

  std::filesystem::remove_all(folder);
  // With the flag true, a folder without chunks gets HEVC where the composition allows it, and the
  // choice is written down for later calls.
  const std::string fresh = resolveChunkedPreset(asset, 0, 1000, true, folder);
  EXPECT_EQ(fresh, hevc ? "AVAssetExportPresetHEVCHighestQuality" : "AVAssetExportPresetHighestQuality");
  EXPECT_EQ(checkpoint(), fresh);  // exactly the name, no line end

  std::filesystem::remove_all(folder);
  // The line end has to be ignored when the name is matched, and the stored name wins over a new
  // choice.
  write("preset", "AVAssetExportPresetHEVC1920x1080\n");
  write("chunk-000.mp4", "x");
  const auto modified = std::filesystem::last_write_time(folder / "preset");
  if (hevc) {
    EXPECT_EQ(resolveChunkedPreset(asset, 0, 1000, false, folder), "AVAssetExportPresetHEVC1920x1080");
    EXPECT_EQ(checkpoint(), "AVAssetExportPresetHEVC1920x1080\n");  // reused, not rewritten
    EXPECT_EQ(std::filesystem::last_write_time(folder / "preset"), modified);
    EXPECT_TRUE(std::filesystem::exists(folder / "chunk-000.mp4"));
  }

  std::filesystem::remove_all(folder);
  // An unknown name does not tell how the chunks on disk were encoded, so finished and partial
  // chunks are deleted and the preset is chosen again.
  write("preset", "garbage");
  write("chunk-000.mp4", "x");
  write("chunk-001.partial.mp4", "x");
  write("notes.txt", "kept");
  EXPECT_EQ(resolveChunkedPreset(asset, 0, 1000, false, folder), "AVAssetExportPresetHighestQuality");
  EXPECT_FALSE(std::filesystem::exists(folder / "chunk-000.mp4"));
  EXPECT_FALSE(std::filesystem::exists(folder / "chunk-001.partial.mp4"));
  EXPECT_TRUE(std::filesystem::exists(folder / "notes.txt"));  // not ours to delete
  EXPECT_EQ(checkpoint(), "AVAssetExportPresetHighestQuality");

  std::filesystem::remove_all(folder);
  // A file of blanks is treated as no checkpoint, not as a bad one: the chunks stay, and the
  // preset is the H.264 one although the flag is true.
  write("preset", " \n\t");
  write("chunk-000.mp4", "x");
  EXPECT_EQ(resolveChunkedPreset(asset, 0, 1000, true, folder), "AVAssetExportPresetHighestQuality");
  EXPECT_TRUE(diagnostics.contains(
      "[Quorvane VideoExport] codec: resumed=libx264/veryfast/crf18 (pre-checkpoint chunks on disk)"));
  EXPECT_TRUE(std::filesystem::exists(folder / "chunk-000.mp4"));
  EXPECT_EQ(checkpoint(), "AVAssetExportPresetHighestQuality");

  // The last case left a valid checkpoint in the folder, yet a source without picture is still
  // refused.
  const auto silent = clips().make("audio_only_source.m4a", {"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac"});
  try {
    resolveChunkedPreset(MediaAsset::load(silent), 0, 1000, false, folder);
    FAIL() << "a source without video passed";
  } catch (const TrackVideoExportFailure& failure) {
    EXPECT_EQ(failure.message(), "Source video does not contain a video track.");
  }
}

TEST(MediaCompositionLimits, PastSixteenTracksNoneIsAdded) {
  MediaComposition composition;
  for (int i = 1; i <= 16; ++i) ASSERT_EQ(composition.addTrack(MediaType::video)->trackId, i);
  EXPECT_EQ(composition.addTrack(MediaType::audio), nullptr);
  // The limit is on the tracks present at one time, so removing one makes room again. Ids are not
  // used twice: the new track gets 17 and not the freed 3, so an old id cannot come to mean
  // another track.
  composition.removeTrack(3);
  EXPECT_EQ(composition.addTrack(MediaType::video)->trackId, 17);
}

TEST(EncodeSize, FitsIntoThePresetBoxWithoutUpscaling) {
  struct Case {
    const char* preset;
    int width, height;
    EncodeSize expected;
  };
  // The smaller of the two ratios sets the scale: 1920x1440 into 1280x720 is min(0.667, 0.5) =
  // 0.5, so 960x720. An odd size that needs no scaling keeps its content and gets a larger frame,
  // 1081x607 in 1082x608. A scaled size is made even itself: 1080x1920 times 0.5625 is 607.5x1080,
  // and both frame and content become 608x1080.
  for (const Case c : {Case{export_presets::kHighestQuality, 3840, 2160, {3840, 2160, 3840, 2160}},
                       Case{export_presets::k1920x1080, 3840, 2160, {1920, 1080, 1920, 1080}},
                       Case{export_presets::k1280x720, 1920, 1440, {960, 720, 960, 720}},
                       Case{export_presets::k1280x720, 640, 480, {640, 480, 640, 480}},
                       Case{export_presets::kHighestQuality, 1081, 607, {1082, 608, 1081, 607}},
                       Case{export_presets::kHevc1920x1080, 1080, 1920, {608, 1080, 608, 1080}}}) {
    const EncodeSize size = encodeSizeFor(*exportEncoderSettings(c.preset), c.width, c.height);
    EXPECT_EQ(size.frameWidth, c.expected.frameWidth) << c.preset << " " << c.width;
    EXPECT_EQ(size.frameHeight, c.expected.frameHeight) << c.preset << " " << c.width;
    EXPECT_EQ(size.contentWidth, c.expected.contentWidth) << c.preset << " " << c.width;
    EXPECT_EQ(size.contentHeight, c.expected.contentHeight) << c.preset << " " << c.width;
  }
}

// The log names the encoder and its settings, never the preset's stored id.
TEST(ExportPresetLabelTest, NamesTheEncoderItsSpeedQualityAndSizeCap) {
  using namespace export_presets;
  struct Case {
    const char* preset;
    const char* label;
  };
  // The size comes last and only for presets that have a cap. Passthrough reads as copy, and a
  // name that is not known comes back unchanged instead of failing.
  for (const Case& c : {Case{kHighestQuality, "libx264/veryfast/crf18"}, Case{k1920x1080, "libx264/veryfast/crf18/1920x1080"},
                        Case{k1280x720, "libx264/veryfast/crf18/1280x720"}, Case{k960x540, "libx264/veryfast/crf23/960x540"},
                        Case{k640x480, "libx264/veryfast/crf23/640x480"}, Case{kMediumQuality, "libx264/veryfast/crf26"},
                        Case{kHevcHighestQuality, "libx265/veryfast/crf22"},
                        Case{kHevc3840x2160, "libx265/veryfast/crf23/3840x2160"},
                        Case{kHevc1920x1080, "libx265/veryfast/crf24/1920x1080"}, Case{kPassthrough, "copy"},
                        Case{"made-up", "made-up"}}) {
    EXPECT_EQ(exportPresetLabel(c.preset), c.label) << c.preset;
  }
}

}  // namespace
}  // namespace quorvane::exportkit
