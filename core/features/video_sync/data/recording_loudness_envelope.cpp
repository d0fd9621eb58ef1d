/*
 * Reduces a recording to one loudness level in dB per 100 ms and caches the result. A request
 * first looks in the store, in memory and then on disk; on a miss, a plain WAV is read directly on
 * a worker, and anything else is fetched from the decoder in 10 second pieces. Both routes average
 * the squared samples over channels and frames and share powerToDb, with -100 dB standing for
 * silence and for parts that could not be read. Cancellation and progress callbacks run on the
 * caller's side, and the worker sees just an atomic flag.
 */
#include "core/features/video_sync/data/recording_loudness_envelope.h"

#include <QObject>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>

#include "core/features/session_audio/data/session_audio_log.h"
#include "core/features/session_video/domain/capture_window_rules.h"
#include "core/features/video_sync/data/auto_sync_workers.h"
#include "core/platform/async/atomic_write_string.h"
#include "core/platform/paths/private_storage.h"
#include "core/platform/storage/random_access_file.h"
#include "core/platform/storage/regular_file.h"

namespace quorvane::video_sync {

namespace {

constexpr std::uint32_t kEnvelopeMagic = 0x5645534C;  // "LSEV"
constexpr std::uint16_t kEnvelopeVersion = 1;
// Magic 4 bytes, version 2, bin length 2 and level count 4; encode and decode both rely on these
// offsets.
constexpr std::size_t kEnvelopeHeaderBytes = 12;
// Must stay a whole multiple of the bin length (here 100 bins), so that each decoded piece starts
// exactly on a bin.
constexpr std::int64_t kEnvelopeWindowUs = 10'000'000;
constexpr std::int64_t kEnvelopeBinUs = 100'000;
constexpr int kEnvelopeFailedPiecesInARow = 3;
constexpr std::int64_t kEnvelopeDecodeRate = 8'000;
// 100 ms at the decode rate of 8,000 Hz; the two constants must change together.
constexpr std::int64_t kEnvelopeFramesPerDecodedBin = 800;
constexpr std::size_t kEnvelopeBlockFrames = 65'536;
constexpr std::int64_t kMaxEnvelopeBins = kMaxSizedDurationMs / 100;

// Writes the low byte first whatever the machine's byte order. The caller must have sized `out` to
// hold at + bytes.
void putEnvelopeLe(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
std::uint32_t getEnvelopeLe(std::span<const std::uint8_t> in, std::size_t at, int bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= std::uint32_t{in[at + i]} << (8 * i);
  return value;
}

// One sample of the WAV's encoding as a value in [-1, 1] (floats as stored), read from its first byte.
// `kMayBeNonFinite` marks the encodings whose values can be NaN or infinite.
template <typename Stored>
struct WavFloat {
  static constexpr bool kMayBeNonFinite = true;
  double operator()(const std::uint8_t* p) const {
    Stored value;
    // Copied rather than read through a cast pointer, because a sample may start at an address not
    // aligned for its type.
    std::memcpy(&value, p, sizeof value);
    return value;
  }
};
struct WavUnsigned8 {
  static constexpr bool kMayBeNonFinite = false;
  // Unsigned 8-bit audio has its silence at 128: 0 gives -1 and 255 gives 127/128.
  double operator()(const std::uint8_t* p) const { return (static_cast<int>(p[0]) - 128) / 128.0; }
};
struct WavSigned16 {
  static constexpr bool kMayBeNonFinite = false;
  double scale;
  // The cast to 16 bits brings back the sign: bytes FF FF form 65535, which becomes -1 before
  // scaling.
  double operator()(const std::uint8_t* p) const { return static_cast<std::int16_t>(p[0] | (p[1] << 8)) * scale; }
};
struct WavSigned24 {
  static constexpr bool kMayBeNonFinite = false;
  double scale;
  double operator()(const std::uint8_t* p) const {
    std::int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
    // Bit 23 is the sign. Bytes FF FF FF form 16777215, and taking off 16777216 gives -1.
    if (v & 0x800000) v -= 0x1000000;
    return v * scale;
  }
};
struct WavSigned32 {
  static constexpr bool kMayBeNonFinite = false;
  double scale;
  double operator()(const std::uint8_t* p) const {
    const std::uint32_t bits = std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
                               (std::uint32_t{p[3]} << 24);
    return static_cast<std::int32_t>(bits) * scale;
  }
};

// Calls `run` with the sample reader of the file's encoding (one of those isDecodable accepts).
template <typename Run>
decltype(auto) withWavSampleReader(const WavFileInfo& info, Run&& run) {
  // Maps full scale to 1: 16 bits give 1/32768. It is worked out once per block, not per sample,
  // and the float readers don't use it.
  const double scale = 1.0 / std::ldexp(1.0, info.bitsPerSample - 1);
  if (info.encoding == WavSampleEncoding::ieeeFloat) {
    if (info.bitsPerSample == 32) return run(WavFloat<float>{});
    return run(WavFloat<double>{});
  }
  switch (info.bitsPerSample) {
    case 8: return run(WavUnsigned8{});
    case 16: return run(WavSigned16{scale});
    case 24: return run(WavSigned24{scale});
    default: return run(WavSigned32{scale});
  }
}

// The mean square of the frames read so far, closed into 100 ms bins as their last frame arrives.
struct WavEnvelopeBins {
  std::vector<float>& levels;
  // May be fractional, as with 1102.5 at 11,025 Hz. `boundary` is initialised from it, so this
  // field must stay declared first.
  double framesPerBin;
  std::size_t bin = 0;
  double total = 0;
  std::uint64_t count = 0;
  // Frames counted at the end of the current bin.
  std::uint64_t boundary = static_cast<std::uint64_t>(std::round(framesPerBin));

  // Adds `frames` frames of `blockAlign` bytes each that follow the first `before` frames of the file.
  template <typename SampleAt>
  void add(const std::uint8_t* data, std::uint64_t frames, std::uint64_t before, std::size_t blockAlign,
           std::size_t bytesPerSample, int channels, SampleAt sampleAt) {
    const std::uint64_t end = before + frames;
    std::uint64_t done = before;
    while (done < end) {
      // Frames up to the bin's boundary or the block's end, whichever comes first (a boundary at or before
      // the first of them closes the bin at that frame).
      const std::uint64_t stop = std::min(end, std::max(boundary, done + 1));
      for (; done < stop; ++done) {
        // `done` counts from the start of the file, while `data` starts at frame `before`.
        const std::uint8_t* frame = data + (done - before) * blockAlign;
        double sum = 0;
        for (int c = 0; c < channels; ++c) {
          const double v = sampleAt(frame + bytesPerSample * static_cast<std::size_t>(c));
          if constexpr (SampleAt::kMayBeNonFinite) {
            // A NaN or infinite sample would spoil the whole bin. It adds nothing to the sum, but
            // its channel still counts in the division below, so it acts as silence.
            if (!std::isfinite(v)) continue;
          }
          sum += v * v;
        }
        // The running total outlives the call, so a bin can span two blocks. At 48,000 Hz a block
        // of 65,536 frames fills 13 bins and leaves 3,136 frames, which the next block completes
        // to 4,800.
        total += sum / channels;
        ++count;
      }
      if (done >= boundary) {
        // `count` is at least 1 here because the inner loop takes at least one frame each time.
        // The index test guards against boundaries that run past the bins allotted.
        if (bin < levels.size()) levels[bin] = powerToDb(total / static_cast<double>(count));
        total = 0;
        count = 0;
        ++bin;
        // Computed from the bin number rather than by adding to the last boundary, so rounding
        // errors don't pile up: with 1102.5 frames per bin the boundaries are 1103, 2205 and 3308.
        boundary = static_cast<std::uint64_t>(std::round(framesPerBin * static_cast<double>(bin + 1)));
      }
    }
  }
};

// Runs on the caller's loop: hands a worker's progress to the caller when it is still there.
class EnvelopeProgressRelay : public QObject {
 public:
  explicit EnvelopeProgressRelay(std::function<void(double)> deliver) : deliver_(std::move(deliver)) {}
  void post(double fraction) {
    // The queued call runs on the thread the relay belongs to, which lets a worker call post.
    // Passing `this` as context makes Qt discard calls still waiting when the relay is destroyed.
    QMetaObject::invokeMethod(this, [this, fraction] { deliver_(fraction); }, Qt::QueuedConnection);
  }

 private:
  std::function<void(double)> deliver_;
};

}  // namespace

// Lays out the header followed by each level's raw 32-bit pattern, so decode restores the floats
// bit for bit.
std::vector<std::uint8_t> RecordingLoudnessEnvelope::encode() const {
  std::vector<std::uint8_t> out(kEnvelopeHeaderBytes + 4 * levelsDb.size());
  putEnvelopeLe(out, 0, kEnvelopeMagic, 4);
  putEnvelopeLe(out, 4, kEnvelopeVersion, 2);
  putEnvelopeLe(out, 6, binMs, 2);
  putEnvelopeLe(out, 8, static_cast<std::uint32_t>(levelsDb.size()), 4);
  for (std::size_t i = 0; i < levelsDb.size(); ++i) {
    putEnvelopeLe(out, kEnvelopeHeaderBytes + 4 * i, std::bit_cast<std::uint32_t>(levelsDb[i]), 4);
  }
  return out;
}

std::optional<RecordingLoudnessEnvelope> RecordingLoudnessEnvelope::decode(std::span<const std::uint8_t> bytes) {
  // The size is tested first because the reads after it assume a full header.
  if (bytes.size() < kEnvelopeHeaderBytes || getEnvelopeLe(bytes, 0, 4) != kEnvelopeMagic || getEnvelopeLe(bytes, 4, 2) != kEnvelopeVersion) return std::nullopt;
  const auto binMs = static_cast<std::uint16_t>(getEnvelopeLe(bytes, 6, 2));
  const std::uint64_t count = getEnvelopeLe(bytes, 8, 4);
  // An exact size match ties the stored count to the bytes present before the vector is allocated:
  // 3 levels need 24 bytes. The count is widened to 64 bits, so 4 * count can't overflow.
  if (binMs == 0 || bytes.size() != kEnvelopeHeaderBytes + 4 * count) return std::nullopt;
  RecordingLoudnessEnvelope envelope{binMs, std::vector<float>(count)};
  for (std::size_t i = 0; i < count; ++i) envelope.levelsDb[i] = std::bit_cast<float>(getEnvelopeLe(bytes, kEnvelopeHeaderBytes + 4 * i, 4));
  return envelope;
}

std::string RecordingEnvelopeStore::safeKey(const std::string& key) {
  std::string safe = key;
  for (auto& c : safe) {
    // Works byte by byte, so a key keeps its length: "a/b:c" becomes "a_b_c", and a two-byte UTF-8
    // letter becomes two underscores.
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == '.' || c == '-';
    if (!keep) c = '_';
  }
  return safe;
}

std::filesystem::path RecordingEnvelopeStore::fileFor(const std::string& key) const {
  return directory_ / (safeKey(key) + ".lsenv");
}

void RecordingEnvelopeStore::remember(const std::string& key, const RecordingLoudnessEnvelope& envelope) {
  // An older entry of the same key goes first, so replacing it doesn't push out another recording.
  // Eviction then takes from the front; reading an entry doesn't move it, so age counts from when
  // it was last remembered.
  memory_.remove_if([&](const auto& entry) { return entry.first == key; });
  while (memory_.size() >= kMemoryEntries) memory_.pop_front();
  memory_.emplace_back(key, envelope);
}

std::optional<RecordingLoudnessEnvelope> RecordingEnvelopeStore::read(const std::string& key) {
  for (const auto& [k, envelope] : memory_) {
    if (k == key) return envelope;
  }
  try {
    // The limit matches a file with the greatest number of bins allowed, which keeps a wrong file
    // in the cache folder from being loaded whole.
    const auto file = readRegularFile(fileFor(key), kEnvelopeHeaderBytes + 4 * static_cast<std::uintmax_t>(kMaxEnvelopeBins));
    // A missing file is the normal first-time case and is not logged.
    if (file.status == RegularFileStatus::missing) return std::nullopt;
    if (file.status != RegularFileStatus::read) {
      session_audio::sessionAudioLog().debug("Cached recording envelope unreadable");
      return std::nullopt;
    }
    auto envelope = RecordingLoudnessEnvelope::decode(
        {reinterpret_cast<const std::uint8_t*>(file.bytes.data()), file.bytes.size()});
    // A file that decodes is kept in memory, so the next read skips the disk. One that doesn't
    // decode yields none, and cachedRecordingLoudnessEnvelope then builds anew.
    if (envelope) remember(key, *envelope);
    return envelope;
  } catch (const std::exception&) {
    session_audio::sessionAudioLog().debug("Cached recording envelope unreadable");
    return std::nullopt;
  }
}

void RecordingEnvelopeStore::write(const std::string& key, const RecordingLoudnessEnvelope& envelope) {
  // Done before the disk work, so the envelope stays available in this store even when writing
  // fails; that failure is logged and not passed on.
  remember(key, envelope);
  try {
    createPrivateFolders(directory_);
    const auto bytes = envelope.encode();
    const auto final = fileFor(key);
    auto partial = final;
    partial += ".partial";
    writeStringFlushed(partial, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // The finished file replaces the old one in a single step, so a reader doesn't meet a
    // half-written envelope under the final name. The partial file sits in the same folder, as a
    // rename can't cross file systems.
    std::filesystem::rename(partial, final);
  } catch (const std::exception&) {
    session_audio::sessionAudioLog().debug("Recording envelope not cached to disk");
  }
}

float powerToDb(double power) {
  // Written as a negated test so that NaN also lands at the floor, along with zero. The bound
  // 1e-10 is exactly -100 dB; a power of 0.01 gives -20 dB.
  if (!(power > 1e-10)) return -100.0f;
  return static_cast<float>(std::max(-100.0, 10.0 * std::log10(power)));
}

// Divides by the block size, the channel count and the sample rate, so the caller must have
// checked the layout first. It runs on a worker and blocks on file reads; `progress` is called on
// that same thread.
std::optional<std::vector<float>> wavEnvelopeLevels(const std::filesystem::path& path, const WavFileInfo& info,
                                                    const std::atomic<bool>& cancel,
                                                    const std::function<void(double)>& progress) {
  const auto file = PosixFile::openForReading(path);
  const std::uint64_t frames = info.dataSize / info.blockAlign;
  const double g = info.sampleRate * 100.0 / 1000.0;
  // A last partial bin gets its own level: 46,305 frames at 44,100 Hz make 10.5 bins, so 11. The
  // limit is tested while the number is still a double, before the cast and the allocation.
  const double binsReal = std::ceil(static_cast<double>(frames) / g);
  if (binsReal > static_cast<double>(kMaxEnvelopeBins)) return std::nullopt;
  const auto bins = static_cast<std::size_t>(binsReal);
  std::vector<float> levels(bins, -100.0f);
  const std::size_t bytesPerSample = info.blockAlign / info.channels;
  std::vector<std::uint8_t> buffer(std::size_t{info.blockAlign} * kEnvelopeBlockFrames);

  WavEnvelopeBins binned{.levels = levels, .framesPerBin = g};
  std::uint64_t read = 0;
  double lastSent = 0;
  while (read < frames) {
    // Checked once per block, so a cancelled job stops before its next read.
    if (cancel.load(std::memory_order_relaxed)) return std::nullopt;
    const std::uint64_t want = std::min<std::uint64_t>(frames - read, kEnvelopeBlockFrames);
    const std::size_t got = file->readAt(info.dataOffset + read * info.blockAlign,
                                         {buffer.data(), static_cast<std::size_t>(want * info.blockAlign)});
    // A short read may end inside a frame. That piece is not counted, and the next read starts
    // again at the frame's first byte.
    const std::uint64_t whole = got / info.blockAlign;
    // The file ends before the length its header announces; the bins not reached stay at the
    // silence level.
    if (whole == 0) break;
    withWavSampleReader(info, [&](auto sampleAt) {
      binned.add(buffer.data(), whole, read, info.blockAlign, bytesPerSample, info.channels, sampleAt);
    });
    read += whole;
    const double fraction = static_cast<double>(read) / static_cast<double>(frames);
    // Reports at steps of at least one percent, so a long file doesn't flood the caller's event
    // loop.
    if (progress && fraction >= lastSent + 0.01) {
      progress(fraction);
      lastSent = fraction;
    }
  }
  std::size_t bin = binned.bin;
  // The last bin is closed with the frames it really has, so a short ending is not made quieter by
  // dividing by a full bin.
  if (binned.count > 0 && bin < bins) {
    levels[bin] = powerToDb(binned.total / static_cast<double>(binned.count));
    ++bin;
  }
  for (; bin < bins; ++bin) levels[bin] = -100.0f;
  return levels;
}

namespace {

QCoro::Task<std::optional<RecordingLoudnessEnvelope>> buildEnvelopeFromWav(std::filesystem::path path, WavFileInfo info,
                                                                   std::function<bool()> isCancelled,
                                                                   std::function<void(double)> progress) {
  // Shared by the worker and the relay's callback, and atomic because they run on different
  // threads.
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  // The caller's isCancelled may not be safe to call from a worker, so it is asked here, on the
  // loop, and the answer is passed on through the flag. A running job therefore learns of a
  // cancellation when one of its progress reports is delivered.
  EnvelopeProgressRelay relay([cancel, isCancelled, progress](double fraction) {
    if (cancel->load()) return;
    if (isCancelled && isCancelled()) {
      cancel->store(true);
      return;
    }
    if (progress) progress(fraction);
  });
  // The relay outlives the job: this frame waits for it, and posts still queued when the relay goes are dropped.
  EnvelopeProgressRelay* relayOnLoop = &relay;
  std::optional<std::vector<float>> levels;
  try {
    auto job = autoSyncWorkers().run([path, info, cancel, relayOnLoop] {
      return wavEnvelopeLevels(path, info, *cancel, [relayOnLoop](double fraction) { relayOnLoop->post(fraction); });
    });
    levels = co_await std::move(job);
  } catch (const std::exception&) {
    session_audio::sessionAudioLog().debug("WAV envelope worker stopped without a result");
    co_return std::nullopt;
  }
  // Asked once more, since a cancellation after the last delivered report would otherwise go
  // unnoticed.
  if (!levels || cancel->load() || (isCancelled && isCancelled())) co_return std::nullopt;
  // The worker may have stopped short of 1.0: after a report at 0.995, the last step is under one
  // percent and is not sent.
  if (progress) progress(1.0);
  co_return RecordingLoudnessEnvelope{100, std::move(*levels)};
}

QCoro::Task<std::optional<RecordingLoudnessEnvelope>> buildDecodedEnvelope(session_audio::SessionAudioDecoder& decoder,
                                                                   std::int64_t durationUs,
                                                                   std::function<bool()> isCancelled,
                                                                   std::function<void(double)> progress,
                                                                   std::string path, std::int64_t streamIndex,
                                                                   bool* heardAny) {
  // Rounds up, so 250,000 µs gives 3 bins. A zero or negative duration gives less than 1 and ends
  // in none.
  const std::int64_t bins = (durationUs + kEnvelopeBinUs - 1) / kEnvelopeBinUs;
  if (bins < 1) co_return std::nullopt;
  std::vector<float> levels(static_cast<std::size_t>(bins), -100.0f);
  int failures = 0;
  int failuresInARow = 0;
  int successes = 0;
  for (std::int64_t start = 0; start < durationUs; start += kEnvelopeWindowUs) {
    if (isCancelled && isCancelled()) co_return std::nullopt;
    const std::int64_t length = std::min(kEnvelopeWindowUs, durationUs - start);
    // Named, not a temporary of the awaited call: g++ 12 frees such temporaries twice when the call throws.
    session_audio::AudioDecodeRequest request{.path = path,
                                              .streamIndex = streamIndex,
                                              .startUs = start,
                                              .durationUs = length,
                                              .sampleRate = kEnvelopeDecodeRate};
    session_audio::AudioPcmWindow window;
    try {
      window = co_await decoder.decode(std::move(request));
    } catch (const std::exception&) {
      ++failures;
      ++failuresInARow;
      // With nothing decoded yet, three failures mean the decoder can't read this file, and there
      // is no envelope. Once a piece has succeeded, the branch below applies instead and keeps
      // what was read.
      if (successes == 0 && failures == kEnvelopeFailedPiecesInARow) {
        session_audio::sessionAudioLog().debug("Recording envelope not built: the decoder read nothing");
        co_return std::nullopt;
      }
      // A file that breaks off (a recorder that lost power keeps its announced length) fails every piece after
      // the break: the rest is left at the silence level rather than asked of the decoder piece by piece.
      if (failuresInARow == kEnvelopeFailedPiecesInARow) {
        session_audio::sessionAudioLog().debug("Recording envelope cut short: the decoder failed pieces in a row",
                                               {{"failed", failuresInARow}, {"atUs", start}});
        break;
      }
      // One or two failed pieces between good ones leave their bins at -100 dB, and the scan moves
      // on.
      continue;
    }
    failuresInARow = 0;
    const auto& samples = window.samples;
    // The samples are interleaved left and right, so two floats make one frame.
    const std::size_t frames = samples.size() / 2;
    for (std::size_t d = 0; kEnvelopeFramesPerDecodedBin * d < frames; ++d) {
      // The fifth bin of the piece starting at 20 s has d = 4 and lands at index 204.
      const std::int64_t index = static_cast<std::int64_t>(d) + start / kEnvelopeBinUs;
      // A decoder may return more frames than asked for; those beyond the recording's last bin are
      // dropped.
      if (index >= bins) break;
      const std::size_t from = kEnvelopeFramesPerDecodedBin * d;
      const std::size_t to = std::min(frames, from + kEnvelopeFramesPerDecodedBin);
      double power = 0;
      for (std::size_t f = from; f < to; ++f) {
        const double l = samples[2 * f], r = samples[2 * f + 1];
        power += (l * l + r * r) / 2;
      }
      // `to` is greater than `from` because the loop condition requires a frame at `from`, so the
      // division is defined even for a partial last bin.
      levels[static_cast<std::size_t>(index)] = powerToDb(power / static_cast<double>(to - from));
    }
    if (progress) progress(std::min(1.0, static_cast<double>(start + length) / static_cast<double>(durationUs)));
    ++successes;
  }
  // False means every level is just the silence filler. A 15 second file has two pieces; if both
  // fail, the three-failure limit is not reached and an all-silent envelope is returned with this
  // flag lowered.
  if (heardAny) *heardAny = successes > 0;
  co_return RecordingLoudnessEnvelope{100, std::move(levels)};
}

}  // namespace

QCoro::Task<std::optional<RecordingLoudnessEnvelope>> buildRecordingLoudnessEnvelope(
    session_audio::SessionAudioDecoder& decoder, std::int64_t durationUs, std::function<bool()> isCancelled,
    std::function<void(double)> progress, std::string path, std::int64_t streamIndex, bool* heardAny) {
  // Set before any return, so the caller's flag has a value on every path; the decoder route is
  // the one that can lower it.
  if (heardAny) *heardAny = true;
  if (durationUs > kMaxSizedDurationMs * 1000) co_return std::nullopt;
  const auto started = std::chrono::steady_clock::now();
  auto elapsedMs = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  };
  // The direct reader knows nothing of streams, so it serves stream 0 alone. It takes the length
  // from the file's own data size, not from durationUs.
  if (streamIndex == 0 && session_video::looksLikeWavPath(path)) {
    const auto info = readWavFileInfo(path);
    // Only layouts the reader walks frame by frame: 1 to 64 channels of equal width filling the block exactly.
    const bool readable = info && info->isDecodable() && info->channels >= 1 && info->channels <= 64 &&
                          info->blockAlign == info->channels * (info->bitsPerSample / 8);
    if (readable) {
      auto building = buildEnvelopeFromWav(std::filesystem::path(path), *info, isCancelled, progress);
      auto envelope = co_await std::move(building);
      if (envelope && !envelope->levelsDb.empty()) {
        session_audio::sessionAudioLog().debug("Recording envelope built from the WAV file",
                                               {{"bins", static_cast<std::int64_t>(envelope->levelsDb.size())},
                                                {"elapsedMs", static_cast<std::int64_t>(elapsedMs())}});
      }
      // Returned even when empty: a WAV that was cancelled or failed while being read is not tried
      // again through the decoder.
      co_return envelope;
    }
  }
  auto envelope = co_await buildDecodedEnvelope(decoder, durationUs, isCancelled, progress, path, streamIndex, heardAny);
  if (envelope && !envelope->levelsDb.empty()) {
    session_audio::sessionAudioLog().debug("Recording envelope built through the decoder",
                                           {{"bins", static_cast<std::int64_t>(envelope->levelsDb.size())},
                                            {"elapsedMs", static_cast<std::int64_t>(elapsedMs())}});
  }
  co_return envelope;
}

QCoro::Task<std::optional<RecordingLoudnessEnvelope>> cachedRecordingLoudnessEnvelope(
    RecordingEnvelopeStore& store, std::string key, session_audio::SessionAudioDecoder& decoder,
    std::int64_t durationUs, std::function<bool()> isCancelled, std::function<void(double)> progress, std::string path,
    std::int64_t streamIndex) {
  // A hit returns at once, without calling progress or isCancelled.
  if (auto stored = store.read(key)) co_return stored;
  bool heardAny = true;
  auto envelope = co_await buildRecordingLoudnessEnvelope(decoder, durationUs, std::move(isCancelled),
                                                          std::move(progress), std::move(path), streamIndex, &heardAny);
  // A cancelled or failed build, or one in which no piece decoded, is not stored, so the next
  // request tries again instead of finding false silence.
  if (envelope && heardAny) store.write(key, *envelope);
  co_return envelope;
}

}  // namespace quorvane::video_sync
