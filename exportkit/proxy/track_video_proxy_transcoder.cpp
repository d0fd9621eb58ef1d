#include "exportkit/proxy/track_video_proxy_transcoder.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

#include "core/platform/async/atomic_write_string.h"
#include "core/platform/paths/private_storage.h"
#include "exportkit/media/media_export_session.h"
#include "exportkit/media/media_input.h"
#include "exportkit/proxy/proxy_picture_count.h"

namespace quorvane::exportkit {
namespace {

namespace fs = std::filesystem;
using Failure = TrackVideoProxyTranscoder::Failure;

// Halves away from zero.
std::int64_t roundedToInteger(double value) { return static_cast<std::int64_t>(std::llround(value)); }

MediaTime secondsAt600(double seconds) { return MediaTime{roundedToInteger(seconds * 600.0), 600}; }

std::optional<std::string> readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

void discardFile(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

void writeSideFile(const fs::path& file, const std::string& text) {
  try {
    writeStringAtomically(file, text);
  } catch (const std::exception&) {
    // A later step that needs the file fails with its own message.
  }
}

bool anyChunkIn(const fs::path& work) {
  std::error_code error;
  for (fs::directory_iterator it(work, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.rfind("chunk-", 0) == 0) return true;
  }
  return false;
}

// The source's identity: canonical path, size and modification time, so that another file at the same
// output never continues stale chunks.
std::string sourceIdentity(const fs::path& source) {
  std::error_code error;
  const fs::path canonical = fs::canonical(source, error);
  struct stat info {};
  if (::stat(source.c_str(), &info) != 0) return (error ? source : canonical).string();
  return (error ? source : canonical).string() + "\n" + std::to_string(info.st_size) + "\n" +
         std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
}

// A chunk file whose every sample lies inside the file: a chunk cut short by a crash or a full disk still
// opens (its index comes first) but misses the end of its samples.
bool chunkIsWhole(const fs::path& chunk) {
  try {
    FormatInput input = openMediaInput(chunk, MediaAsset::kDemuxerWhitelist);
    std::error_code error;
    const auto size = static_cast<std::int64_t>(fs::file_size(chunk, error));
    if (error) return false;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
      AVStream* stream = input->streams[i];
      const int entries = avformat_index_get_entries_count(stream);
      for (int at = 0; at < entries; ++at) {
        const AVIndexEntry* entry = avformat_index_get_entry(stream, at);
        if (entry != nullptr && entry->pos + entry->size > size) return false;
      }
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The earliest time, in seconds, of a video sample that the file's index lists but that lies past the file's
// end (a copy cut short keeps its index and loses the samples after the cut); none when every sample is there.
std::optional<double> firstMissingVideoSampleSeconds(const fs::path& source) {
  FormatInput input = openMediaInput(source, MediaAsset::kDemuxerWhitelist);
  std::error_code error;
  const auto size = static_cast<std::int64_t>(fs::file_size(source, error));
  if (error) return std::nullopt;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    AVStream* stream = input->streams[i];
    if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
    std::optional<std::int64_t> earliest;
    const int entries = avformat_index_get_entries_count(stream);
    for (int at = 0; at < entries; ++at) {
      const AVIndexEntry* entry = avformat_index_get_entry(stream, at);
      if (entry == nullptr || entry->pos + entry->size <= size) continue;
      if (!earliest || entry->timestamp < *earliest) earliest = entry->timestamp;
    }
    if (!earliest) return std::nullopt;
    return std::max(0.0, static_cast<double>(*earliest) * av_q2d(stream->time_base));
  }
  return std::nullopt;
}

// Wakes a helper thread early when the export ends.
struct StopFlag {
  std::mutex lock;
  std::condition_variable changed;
  bool stopped = false;

  // False once stopped; otherwise waits up to `ms` first.
  bool waitFor(int ms) {
    std::unique_lock guard(lock);
    changed.wait_for(guard, std::chrono::milliseconds(ms), [&] { return stopped; });
    return !stopped;
  }
  void stop() {
    {
      std::lock_guard guard(lock);
      stopped = true;
    }
    changed.notify_all();
  }
};

struct HelperThread {
  StopFlag flag;
  std::thread thread;
  void stop() {
    flag.stop();
    if (thread.joinable()) thread.join();
  }
  ~HelperThread() { stop(); }
};

// How long a decoded picture may stand in for the times after it (or, the first after a seek, before it) and
// still count as the footage of those times: a second, or two frames of the source's own rate when they are longer. A picture held longer stands in
// for samples that did not decode.
MediaTime heldPictureLimit(std::optional<float> frameRate) {
  const MediaTime second = MediaTime::milliseconds(1000);
  if (!frameRate || *frameRate <= 0) return second;
  const MediaTime twoFrames = videoFrameDuration(*frameRate) + videoFrameDuration(*frameRate);
  return twoFrames.isNumeric() && second < twoFrames ? twoFrames : second;
}

bool cancelled(const TrackVideoProxyTranscoder::Request& request) { return request.isCancelled && request.isCancelled(); }

// Runs one export into `file`, watched by the cancel poll and sampled for progress.
void runExport(MediaExportSession& session, const fs::path& file, const TrackVideoProxyTranscoder::Request& request,
               const std::function<void(double)>& progress) {
  if (cancelled(request)) throw Failure("cancelled", "Cancelled before export.");
  HelperThread watchdog;
  watchdog.thread = std::thread([&] {
    do {
      if (cancelled(request)) {
        session.cancelExport();
        return;
      }
    } while (watchdog.flag.waitFor(TrackVideoProxyTranscoder::kWatchdogPollMs));
  });
  HelperThread sampler;
  if (progress) {
    sampler.thread = std::thread([&] {
      while (sampler.flag.waitFor(TrackVideoProxyTranscoder::kProgressSampleMs)) {
        if (session.status() == ExportSessionStatus::exporting) progress(std::clamp(session.progress(), 0.0, 1.0));
      }
    });
  }
  std::optional<PlatformError> failed;
  try {
    session.exportTo(file);
  } catch (const MediaError& error) {
    failed = error.error();
  } catch (const std::exception&) {
    failed = platformErrorOf(std::current_exception());
  }
  watchdog.stop();
  if (!failed) {
    if (cancelled(request)) {
      sampler.stop();
      throw Failure("cancelled", "Cancelled after export.");
    }
    sampler.stop();
    return;
  }
  discardFile(file);
  sampler.stop();
  const bool ownCancel = failed->domain == PlatformError::kPosixDomain && failed->code == ECANCELED;
  if (cancelled(request) || ownCancel) throw Failure("cancelled", "Cancelled during export.");
  throw Failure("export-failed", "Proxy export failed: " + platformErrorInWords(*failed) + ".");
}

}  // namespace

const char* TrackVideoProxyTranscoder::presetFor(std::int64_t maxEdge) {
  if (maxEdge <= 640) return export_presets::k640x480;
  if (maxEdge <= 960) return export_presets::k960x540;
  if (maxEdge <= 1280) return export_presets::k1280x720;
  return export_presets::k1920x1080;
}

fs::path TrackVideoProxyTranscoder::workDirectory(const fs::path& outputPath) {
  fs::path work = outputPath;
  work += ".proxywork";
  return work;
}

int TrackVideoProxyTranscoder::chunkCount(double span) {
  int n = static_cast<int>(std::ceil(span / kChunkSeconds));
  if (n < 2) return 1;
  const double tail = std::fmod(span, kChunkSeconds);
  if (tail > 0 && tail < 0.25) --n;
  return n;
}

QVariantMap TrackVideoProxyTranscoder::transcode(const Request& request) {
  // A. The source.
  std::error_code existsError;
  if (!fs::exists(request.sourcePath, existsError)) throw Failure("source-missing", "Source video is not on disk.");
  MediaAssetPtr source;
  try {
    source = MediaAsset::load(request.sourcePath);
  } catch (const std::exception&) {
    throw Failure("source-unreadable", "Source video could not be read.");
  }
  const auto videos = source->tracksOf(MediaType::video);
  if (videos.empty()) throw Failure("no-video-track", "Source has no video track.");
  const AssetTrack& video = *videos.front();
  const AffineTransform transform = video.preferredTransform;
  const std::optional<float> frameRate =
      video.nominalFrameRate > 0 && std::isfinite(video.nominalFrameRate) ? std::optional(video.nominalFrameRate) : std::nullopt;
  // The picture's own range bounds the window: a movie header may claim hours more than the track holds.
  double S = source->duration().seconds();
  const double trackEnd = video.timeRange.isNumeric() ? video.timeRange.end().seconds() : 0.0;
  if (trackEnd > 0 && std::isfinite(trackEnd)) S = std::min(S, trackEnd);
  if (!(S > 0 && std::isfinite(S))) throw Failure("source-unreadable", "Source has no duration.");

  // B. The window.
  const double r = request.trimStartMs ? static_cast<double>(*request.trimStartMs) / 1000.0 : 0.0;
  const std::int64_t q = request.trimEndMs ? *request.trimEndMs : static_cast<std::int64_t>(S * 1000.0);
  double s = r <= 0 ? 0.0 : std::min(S, r);
  double e = static_cast<double>(q) / 1000.0 <= 0 ? 0.0 : static_cast<double>(q) / 1000.0;
  e = std::min(S, e);
  if (e - s < 1.0) {
    s = 0;
    e = S;
  }
  const std::int64_t startMs = roundedToInteger(s * 1000.0);
  const std::int64_t endMs = roundedToInteger(e * 1000.0);
  // The header's length is not proof of the pictures: a window reaching past where the file was cut would be
  // filled with the last picture before the cut and pass for a whole proxy.
  std::optional<double> missingFrom;
  try {
    missingFrom = firstMissingVideoSampleSeconds(request.sourcePath);
  } catch (const std::exception&) {
    throw Failure("source-unreadable", "Source video could not be read.");
  }
  if (missingFrom && *missingFrom < e) {
    throw Failure("source-cut-short", "Source video is cut short: it holds less picture than its header lists.");
  }

  // C. The frame-rate cap.
  const bool capped = frameRate && request.maxFrameRate >= 1 &&
                      *frameRate > static_cast<float>(request.maxFrameRate) + 0.5f;

  // D. The work folder: chunks of another window, settings or source are thrown away.
  const fs::path work = workDirectory(request.outputPath);
  const fs::path windowFile = work / "window";
  const fs::path sourceFile = work / "source";
  const std::string signature = std::to_string(startMs) + "-" + std::to_string(endMs) + "-" +
                                std::to_string(request.maxEdge) + "-" +
                                std::to_string(capped ? request.maxFrameRate : 0);
  const std::string identity = sourceIdentity(request.sourcePath);
  {
    const auto storedWindow = readText(windowFile);
    const auto storedSource = readText(sourceFile);
    const bool chunks = anyChunkIn(work);
    const bool stale = (storedWindow && *storedWindow != signature) || (storedSource && *storedSource != identity) ||
                       (chunks && (!storedWindow || !storedSource));
    std::error_code ignored;
    if (stale) fs::remove_all(work, ignored);
    createPrivateFolders(work, ignored);
    writeSideFile(windowFile, signature);
    writeSideFile(sourceFile, identity);
  }

  // E, F. Chunks and preset.
  const int n = chunkCount(e - s);
  const char* preset = presetFor(request.maxEdge);
  const auto chunkFile = [&](int i) {
    char name[32];
    std::snprintf(name, sizeof name, "chunk-%03d.mp4", i);
    return work / name;
  };
  const auto chunkPictures = [&](int i) {
    char name[32];
    std::snprintf(name, sizeof name, "chunk-%03d.pictures", i);
    return work / name;
  };
  const auto chunkPartial = [&](int i) {
    char name[32];
    std::snprintf(name, sizeof name, ".chunk-%03d.partial", i);
    return work / name;
  };
  const auto exists = [](const fs::path& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
  };

  // G. The missing chunks, one after another.
  const MediaTime heldLimit = heldPictureLimit(frameRate);
  ShownPictures shown;
  const auto count = [&](const ShownPictures& chunk) { shown.add(chunk); };
  for (int i = 0; i < n; ++i) {
    if (exists(chunkFile(i))) {
      // A chunk in place counts through the count written before it was placed. One without a count (an older
      // build's, or one whose count was lost) is made again: the proxy's own pictures cannot tell whether the
      // source's decoded, and a chunk left out of the count could let the check below pass a proxy of grey.
      if (const auto counted = shownPicturesOf(readText(chunkPictures(i)))) {
        count(*counted);
        continue;
      }
      discardFile(chunkFile(i));
    }
    if (cancelled(request)) throw Failure("cancelled", "Cancelled between chunks.");
    const double from = s + kChunkSeconds * i;
    const double to = i == n - 1 ? e : std::min(e, s + kChunkSeconds * (i + 1));
    const MediaTime start = secondsAt600(from);
    // The file's duration rounded to 1/600 s may pass the end of its picture by a fraction of a tick.
    const MediaTime end = minTime(secondsAt600(to), video.timeRange.end());

    auto composition = std::make_shared<MediaComposition>();
    CompositionTrack* track = composition->addTrack(MediaType::video);
    if (track == nullptr) throw Failure("export-failed", "Could not build the proxy composition.");
    try {
      composition->insertTimeRange(*track, MediaTimeRange{start, end - start}, source, video.trackId, MediaTime::zero());
    } catch (const std::exception&) {
      throw Failure("source-unreadable", "Source video track could not be used.");
    }
    track->preferredTransform = transform;
    if (!isExportPresetCompatible(preset, *composition)) {
      throw Failure("export-unsupported", "No proxy preset is compatible.");
    }
    std::unique_ptr<MediaExportSession> session = MediaExportSession::create(composition, preset);
    if (!session) throw Failure("export-unsupported", "No proxy preset is compatible.");
    session->setShouldOptimizeForNetworkUse(true);
    session->setOutputDisplayTransform(transform);
    // Frames are drawn at the preset's size straight from the decoded picture, on a fixed grid: the cap's
    // 1/maxFrameRate, else the source's own rate.
    const EncodeSize size = encodeSizeFor(*exportEncoderSettings(preset), video.width, video.height);
    VideoComposition frames;
    frames.renderWidth = size.contentWidth;
    frames.renderHeight = size.contentHeight;
    frames.frameDuration = capped ? MediaTime{1, static_cast<std::int32_t>(request.maxFrameRate)}
                                  : videoFrameDuration(frameRate.value_or(0.0f));
    frames.requiredSourceTrackIds = {track->trackId};
    auto counting = std::make_shared<PictureCountingCompositor>(track->trackId, start, heldLimit);
    frames.compositor = counting;
    session->setVideoComposition(std::move(frames));

    discardFile(chunkPartial(i));
    if (request.progress) request.progress(static_cast<double>(i) / n);
    std::function<void(double)> chunkProgress;
    if (request.progress) {
      chunkProgress = [&, i](double f) { request.progress(static_cast<double>(i) / n + f / n); };
    }
    try {
      runExport(*session, chunkPartial(i), request, chunkProgress);
    } catch (const Failure& failure) {
      // Cancelled once the export had ended: the chunk is whole and kept, its count written first.
      if (failure.code == "cancelled" && exists(chunkPartial(i))) {
        writeSideFile(chunkPictures(i), shownPicturesText(counting->shown()));
        std::error_code ignored;
        fs::rename(chunkPartial(i), chunkFile(i), ignored);
      }
      throw;
    }
    if (request.progress) request.progress(static_cast<double>(i + 1) / n);
    // The count goes beside the chunk before the chunk is placed: a chunk in place always has its count, unless
    // writing it failed, and then the next call makes the chunk again.
    writeSideFile(chunkPictures(i), shownPicturesText(counting->shown()));
    std::error_code moved;
    fs::rename(chunkPartial(i), chunkFile(i), moved);
    if (moved) {
      discardFile(chunkPartial(i));
      throw Failure("export-failed", "Could not place a proxy chunk.");
    }
    count(counting->shown());
  }

  // H. The pictures. A source whose samples do not decode still gives a proxy of its full length, black or
  // frozen on its last good picture, that would pass for its footage: at least half of the frames must come from
  // a picture of their own time, and pictures that never change must not come from a decoder that reported
  // errors (a stream that gives one flat grey picture again and again for every sample has no footage in it).
  // A still clip that decodes (one flat colour, a lens cap) makes a still proxy; a short clip, or one damaged in
  // places, keeps its proxy.
  if ((shown.frames > 0 && shown.pictured * 2 < shown.frames) || shown.neverChangedAfterErrors()) {
    std::error_code ignored;
    fs::remove_all(work, ignored);
    throw Failure("source-unreadable", "Source video could not be decoded.");
  }

  // I. The join, copying the encoded chunks.
  if (cancelled(request)) throw Failure("cancelled", "Cancelled before join.");
  auto joined = std::make_shared<MediaComposition>();
  CompositionTrack* joinTrack = joined->addTrack(MediaType::video);
  if (joinTrack == nullptr) throw Failure("export-failed", "Could not build the join composition.");
  joinTrack->preferredTransform = transform;
  MediaTime cursor = MediaTime::zero();
  for (int i = 0; i < n; ++i) {
    const fs::path chunk = chunkFile(i);
    MediaAssetPtr asset;
    try {
      if (!chunkIsWhole(chunk)) throw std::runtime_error("cut short");
      asset = MediaAsset::load(chunk);
    } catch (const std::exception&) {
      asset = nullptr;
    }
    const auto chunkVideos = asset ? asset->tracksOf(MediaType::video) : std::vector<const AssetTrack*>{};
    if (chunkVideos.empty()) {
      discardFile(chunk);
      throw Failure("export-failed", "A proxy chunk could not be read.");
    }
    const AssetTrack& chunkTrack = *chunkVideos.front();
    const MediaTime d = minTime(asset->duration(), chunkTrack.timeRange.end());
    try {
      joined->insertTimeRange(*joinTrack, MediaTimeRange{MediaTime::zero(), d}, asset, chunkTrack.trackId, cursor);
    } catch (const std::exception&) {
      discardFile(chunk);
      throw Failure("export-failed", "A proxy chunk could not be joined.");
    }
    cursor = cursor + d;
  }
  std::unique_ptr<MediaExportSession> join = MediaExportSession::createPassthrough(joined);
  if (!join) throw Failure("export-failed", "Could not configure the join export.");
  join->setShouldOptimizeForNetworkUse(true);
  join->setOutputDisplayTransform(transform);
  fs::path outputPartial = request.outputPath.parent_path() / ("." + request.outputPath.filename().string() + ".partial");
  discardFile(outputPartial);
  runExport(*join, outputPartial, request, nullptr);

  // J. The partial is renamed over the output in one step: a failed move keeps the old output.
  std::error_code moved;
  fs::rename(outputPartial, request.outputPath, moved);
  if (moved) {
    discardFile(outputPartial);
    throw Failure("export-failed", "Could not place the proxy file.");
  }
  {
    std::error_code ignored;
    fs::remove_all(work, ignored);
  }

  QVariantMap result;
  result.insert("outputPath", QString::fromStdString(request.outputPath.string()));
  std::error_code sizeError;
  const auto bytes = fs::file_size(request.outputPath, sizeError);
  result.insert("sizeBytes", static_cast<qint64>(sizeError ? 0 : bytes));
  qint64 width = 0, height = 0, durationMs = 0;
  try {
    const MediaAssetPtr output = MediaAsset::load(request.outputPath);
    if (const auto tracks = output->tracksOf(MediaType::video); !tracks.empty()) {
      width = roundedToInteger(tracks.front()->naturalSize().width);
      height = roundedToInteger(tracks.front()->naturalSize().height);
    }
    const double seconds = output->duration().seconds();
    if (std::isfinite(seconds)) durationMs = roundedToInteger(seconds * 1000.0);
  } catch (const std::exception&) {
    // Missing measurements read as 0.
  }
  result.insert("width", width);
  result.insert("height", height);
  result.insert("durationMs", durationMs);
  result.insert("offsetMs", static_cast<qint64>(startMs));
  return result;
}

}  // namespace quorvane::exportkit
