// Encoding and decoding cost of the message channels: a PCM window as float32
// data (the audio channel's largest payload) and a nested export snapshot map.
#include <benchmark/benchmark.h>

#include "core/platform/channels/standard_codec.h"

using namespace quorvane::channels;

// Measures round trips through the standard codec, encoding a value to bytes and decoding those
// bytes again, for one large float array and for a list of small maps. The values are built before
// the timed loop, and range(0) sets the number of samples or jobs.
static void BM_EncodeDecodePcmWindow(benchmark::State& state) {
  const std::vector<float> pcm(static_cast<std::size_t>(state.range(0)), 0.25f);
  const ChannelValue value = ChannelMap{{"sampleRate", 48000}, {"samples", pcm}};
  for (auto _ : state) {
    auto bytes = codec::encodeValue(value);
    auto decoded = codec::decodeValue(bytes);
    benchmark::DoNotOptimize(decoded);
  }
  // The payload is counted once per round trip, although it is both encoded and decoded: 96,000
  // samples count as 384,000 bytes.
  state.SetBytesProcessed(state.iterations() * state.range(0) * static_cast<int64_t>(sizeof(float)));
}
BENCHMARK(BM_EncodeDecodePcmWindow)->Arg(48000 * 2)->Arg(48000 * 20);

static void BM_EncodeDecodeSnapshotMap(benchmark::State& state) {
  ChannelList jobs;
  for (int i = 0; i < state.range(0); ++i) {
    jobs.push_back(ChannelMap{{"jobId", "video-export-1700000000000000-" + std::to_string(i)},
                              {"state", "rendering"},
                              {"progress", 0.5},
                              {"updateSequence", i},
                              {"outputPath", "/home/driver/Videos/session.mp4"}});
  }
  const ChannelValue value = ChannelMap{{"jobs", jobs}};
  for (auto _ : state) {
    auto decoded = codec::decodeValue(codec::encodeValue(value));
    benchmark::DoNotOptimize(decoded);
  }
  // One item is one job map, so rates for 10 and 1,000 jobs compare directly.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EncodeDecodeSnapshotMap)->Arg(10)->Arg(1000);
