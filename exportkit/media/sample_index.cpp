/*
 * Finds the sample shown at a given time from packet timestamps. open selects one stream of its
 * own demuxer, and each query seeks that demuxer anew, so queries may come in any order but not at
 * the same time.
 */
#include "exportkit/media/sample_index.h"

#include "exportkit/media/media_input.h"

namespace quorvane::exportkit {
namespace {
// A scan that reads this many packets without passing the time gives up (a broken index, a stuck demuxer).
constexpr int kMaxScannedPackets = 4096;
}  // namespace

std::unique_ptr<SampleIndex> SampleIndex::open(const MediaAsset& asset, const AssetTrack& track) {
  auto index = std::unique_ptr<SampleIndex>(new SampleIndex());
  try {
    index->format_ = openMediaInput(asset.path(), MediaAsset::kDemuxerWhitelist);
  } catch (...) {
    return nullptr;
  }
  if (track.streamIndex < 0 || track.streamIndex >= static_cast<int>(index->format_->nb_streams)) return nullptr;
  index->stream_ = track.streamIndex;
  // Discarding the other streams lets the demuxer skip their packets, so they use up less of the
  // scan's bound.
  for (unsigned i = 0; i < index->format_->nb_streams; ++i) {
    index->format_->streams[i]->discard = static_cast<int>(i) == track.streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  }
  return index;
}

std::optional<SampleTiming> SampleIndex::sampleAtOrBefore(MediaTime time) {
  if (!time.isNumeric()) return std::nullopt;
  AVFormatContext& format = *format_;
  const AVRational base = format.streams[stream_]->time_base;
  // Rounded down so that the target does not pass the time: at a base of 1/30, 66000 µs is 1.98
  // and becomes 1, not 2.
  const std::int64_t target = av_rescale_q_rnd(time.roundedUs(), AVRational{1, 1'000'000}, base,
                                               static_cast<AVRounding>(AV_ROUND_DOWN | AV_ROUND_PASS_MINMAX));
  if (avformat_seek_file(&format, stream_, INT64_MIN, target, target, 0) < 0 &&
      av_seek_frame(&format, stream_, 0, AVSEEK_FLAG_BACKWARD) < 0) {
    return std::nullopt;
  }
  Packet packet = allocPacket();
  std::optional<std::pair<std::int64_t, std::int64_t>> best;   // pts, duration
  std::optional<std::pair<std::int64_t, std::int64_t>> first;  // the earliest sample seen
  for (int read = 0; read < kMaxScannedPackets; ++read) {
    if (av_read_frame(&format, packet.get()) < 0) break;
    const bool ours = packet->stream_index == stream_;
    const std::int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    const std::int64_t dts = packet->dts != AV_NOPTS_VALUE ? packet->dts : pts;
    const std::int64_t duration = packet->duration;
    av_packet_unref(packet.get());
    if (!ours || pts == AV_NOPTS_VALUE) continue;
    if (!first || pts < first->first) first = {pts, duration};
    // Packets come in decoding order, so the latest start is kept, not the last read: for target 3
    // and starts 0, 4, 2, 1, 3, best goes 0, 2, 3.
    if (pts <= target && (!best || pts > best->first)) best = {pts, duration};
    // No later packet can be shown earlier than its decoding time.
    if (dts > target) {
      const auto& chosen = best ? *best : *first;
      // The base's numerator goes into the value: 5 ticks of 1001/30000 are 5005/30000 s.
      return SampleTiming{MediaTime{chosen.first * base.num, base.den}, MediaTime{chosen.second * base.num, base.den}};
    }
  }
  // Reached when the file ends before the target is passed, as for a time in the last sample.
  if (!best && !first) return std::nullopt;
  const auto& chosen = best ? *best : *first;
  return SampleTiming{MediaTime{chosen.first * base.num, base.den}, MediaTime{chosen.second * base.num, base.den}};
}

}  // namespace quorvane::exportkit
