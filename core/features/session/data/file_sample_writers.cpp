/*
 * Writes GPS, OBD, heart-rate and CAN bus samples to one CSV file per stream in a session's
 * folder. A small stream struct supplies what differs between the kinds, and FileSampleWriter
 * supplies the shared path: an append checks for closure, queues a step, and that step encodes the
 * row, writes it and updates the totals. The open functions create the folder at once, but the
 * file appears with the first row. Closing takes its place in the same queue behind earlier
 * appends, then reports path, size and sample count.
 */
#include "core/features/session/data/file_sample_writers.h"

#include <optional>
#include <stdexcept>
#include <system_error>

#include "core/features/heart_rate/domain/heart_rate_channel.h"
#include "core/features/session/data/sample_csv_rows.h"
#include "core/features/session/data/sample_csv_sink.h"
#include "core/features/session/data/sample_flush_policy.h"
#include "core/features/session/domain/can_bus_column_token.h"
#include "core/platform/async/serial_queue.h"
#include "core/platform/storage/session_folder.h"

namespace quorvane::session {
namespace {

// The defaults describe a stream without a file: no path and zero bytes.
struct FileFacts {
  std::optional<std::string> relativePath;
  int64_t sizeBytes = 0;
};

// A missing file is a normal outcome, since a writer closed without a row never creates one. A
// file that exists but whose size cannot be read throws, so it is not reported as empty.
FileFacts factsOf(const std::filesystem::path& file, const std::string& relativePath) {
  std::error_code error;
  if (!std::filesystem::exists(file, error)) return {};
  const auto size = std::filesystem::file_size(file, error);
  if (error) throw std::system_error(error, "Cannot read the size of " + file.string());
  return {relativePath, static_cast<int64_t>(size)};
}

// How each stream is written: its file, header, row text, flush limit, which rows count, and its result.
struct GpsStream {
  using Sample = samples::SessionGpsSample;
  using Result = GpsSampleFileResult;
  static constexpr const char* kFileName = "gps.csv";
  static constexpr int kRowLimit = 20;
  static constexpr const char* kClosedMessage = "GPS sample writer is closed.";

  std::string header() const { return std::string(kGpsCsvHeader); }
  void encode(std::string& out, const Sample& sample) const { appendGpsCsvRow(out, sample); }
  int64_t elapsedMsOf(const Sample& sample) const { return sample.elapsedMs(); }
  bool counts(const Sample&) const { return true; }
  void fold(const Sample&) {}
  Result result(const FileFacts& file, int64_t count) const { return {file.relativePath, file.sizeBytes, count}; }
};

struct ObdStream {
  using Sample = samples::SessionTelemetrySample;
  using Result = ObdSampleFileResult;
  static constexpr const char* kFileName = "obd.csv";
  static constexpr int kRowLimit = 20;
  static constexpr const char* kClosedMessage = "OBD sample writer is closed.";

  // Both members gather evidence over the whole stream and are reported at close; with no evidence
  // they stay `none` and empty.
  SessionGearSource gearSource = SessionGearSource::none;
  std::optional<SessionCaptureClock> captureClock;

  std::string header() const { return std::string(kObdCsvHeader); }
  void encode(std::string& out, const Sample& sample) const { appendObdCsvRow(out, sample); }
  int64_t elapsedMsOf(const Sample& sample) const { return sample.elapsedMs(); }
  // Gap rows are written, so the file keeps the recorder's ticks, but they are not samples.
  bool counts(const Sample& sample) const { return !sample.isGap(); }

  // Ranks gear sources obd over synthetic over none, and the result can rise but not fall: rows of
  // synthetic, obd, none end as obd. It sees gap rows as well, although those are not counted as
  // samples.
  void fold(const Sample& sample) {
    SessionGearSource rowGear = SessionGearSource::none;
    if (sample.selectedGear()) {
      // A gear without a statement about its origin counts as synthetic; only an explicit true
      // makes it obd.
      rowGear = sample.gearReported().value_or(false) ? SessionGearSource::obd : SessionGearSource::synthetic;
    }
    if (gearSource == SessionGearSource::obd || rowGear == SessionGearSource::obd) {
      gearSource = SessionGearSource::obd;
    } else if (gearSource == SessionGearSource::synthetic || rowGear == SessionGearSource::synthetic) {
      gearSource = SessionGearSource::synthetic;
    }
    std::optional<SessionCaptureClock> rowClock;
    const auto deviceClock = sample.deviceCapturedAtIsDeviceClock();
    // A row says something about the clock only when it has both a capture time and the flag.
    // Otherwise rowClock stays empty and the earlier verdict stands.
    if (sample.deviceCapturedAt() && deviceClock) {
      rowClock = *deviceClock ? SessionCaptureClock::device : SessionCaptureClock::host;
    }
    // Once any row was stamped by the device, the stream counts as device-clocked.
    if (captureClock != SessionCaptureClock::device && rowClock) captureClock = rowClock;
  }

  Result result(const FileFacts& file, int64_t count) const {
    return {file.relativePath, file.sizeBytes, count, 20, gearSource, captureClock};
  }
};

struct HeartRateStream {
  using Sample = samples::SessionHeartRateSample;
  using Result = HeartRateSampleFileResult;
  static constexpr const char* kFileName = "heart_rate.csv";
  static constexpr int kRowLimit = 10;
  static constexpr const char* kClosedMessage = "Heart-rate sample writer is closed.";

  std::optional<int64_t> firstElapsedMs;
  std::optional<int64_t> lastElapsedMs;

  std::string header() const { return std::string(kHeartRateCsvHeader); }
  void encode(std::string& out, const Sample& sample) const { appendHeartRateCsvRow(out, sample); }
  int64_t elapsedMsOf(const Sample& sample) const { return sample.elapsedMs(); }
  bool counts(const Sample&) const { return true; }
  void fold(const Sample&) {}
  // Runs after the row is in the sink, so a row whose write throws does not stretch the span. Rows
  // at 1000, 2000 and 3000 ms leave first 1000 and last 3000, which result() passes on with the
  // count of 3.
  void written(const Sample& sample) {
    if (!firstElapsedMs) firstElapsedMs = sample.elapsedMs();
    lastElapsedMs = sample.elapsedMs();
  }
  Result result(const FileFacts& file, int64_t count) const {
    return {file.relativePath, file.sizeBytes, count,
            HeartRateChannel::fromCadence(firstElapsedMs, lastElapsedMs, count).nominalSampleRateHz()};
  }
};

struct CanBusStream {
  using Sample = SessionCanBusSample;
  using Result = CanBusSampleFileResult;
  static constexpr const char* kFileName = "can_bus.csv";
  static constexpr int kRowLimit = 25;
  static constexpr const char* kKindName = "CAN-Bus";

  // The two lists run in the same order, one key per column name; the header is built from the
  // names and the rows are looked up by the keys.
  std::vector<std::string> columnNames;
  std::vector<std::string> channelKeys;

  std::string header() const { return canBusCsvHeader(columnNames); }
  void encode(std::string& out, const Sample& sample) const { appendCanBusCsvRow(out, sample, channelKeys); }
  int64_t elapsedMsOf(const Sample& sample) const { return sample.elapsedMs; }
  bool counts(const Sample&) const { return true; }
  void fold(const Sample&) {}
  Result result(const FileFacts& file, int64_t count) const { return {file.relativePath, file.sizeBytes, count}; }
};

template <typename Stream>
std::string closedMessageOf() {
  // A stream may give its closed message in full or just a kind name, from which the message is
  // put together. The check happens at compile time, so a stream with neither does not compile.
  if constexpr (requires { Stream::kClosedMessage; }) {
    return Stream::kClosedMessage;
  } else {
    return std::string(Stream::kKindName) + " sample writer is closed.";
  }
}

template <typename Stream>
class FileSampleWriter final : public SampleWriter<typename Stream::Sample, typename Stream::Result> {
 public:
  using Sample = typename Stream::Sample;
  using Result = typename Stream::Result;

  FileSampleWriter(std::filesystem::path file, std::string relativePath, Stream stream)
      : state_(std::make_shared<State>(std::move(file), std::move(relativePath), std::move(stream))) {}

  // The work is done in static coroutines that take the shared state by value, so a task still
  // pending does not refer to `this`.
  QCoro::Task<void> append(Sample sample) override { return appendTo(state_, std::move(sample)); }
  QCoro::Task<void> appendAll(std::vector<Sample> samples) override {
    return appendAllTo(state_, std::move(samples));
  }
  QCoro::Task<Result> close() override { return closeOf(state_); }

 private:
  // Kept apart from the writer so queued operations stay valid if the writer is dropped before they run.
  struct State {
    State(std::filesystem::path f, std::string r, Stream s)
        : file(std::move(f)), relativePath(std::move(r)), stream(std::move(s)) {}

    // Runs only as a queued step, so the sink, the line buffer and the totals need no lock of
    // their own. The order matters: the sample is counted after its write, so a write that throws
    // leaves the count unchanged.
    void lockedAppend(const Sample& sample) {
      stream.fold(sample);
      // Opened on first use, so the header goes in once, ahead of the first row, and a stream
      // without samples leaves no file.
      if (!sink) {
        sink.emplace(file);
        sink->write(stream.header() + "\n");
      }
      // The buffer is a member so that its capacity can be reused from row to row; it must be
      // cleared first, as encode appends.
      line.clear();
      stream.encode(line, sample);
      line += '\n';
      sink->write(line);
      if (stream.counts(sample)) ++sampleCount;
      if constexpr (requires { stream.written(sample); }) stream.written(sample);
      // The policy is given the sample's elapsed time, not the wall clock, and together with the
      // stream's row limit decides when rows are flushed.
      if (flushPolicy.rowWritten(stream.elapsedMsOf(sample))) sink->flush();
    }

    Result lockedClose() {
      if (sink) {
        // Moving from an optional leaves it engaged, hence the reset. The sink is given up before
        // close() is called, so if that throws, the state no longer holds a half-closed sink.
        std::optional<SampleCsvSink> taken = std::move(sink);
        sink.reset();
        taken->close();
      }
      // Read after the sink is closed, so that the reported size covers rows that were still
      // buffered.
      return result();
    }

    Result result() const { return stream.result(factsOf(file, relativePath), sampleCount); }

    std::filesystem::path file;
    std::string relativePath;
    Stream stream;
    std::optional<SampleCsvSink> sink;
    SampleFlushPolicy flushPolicy{Stream::kRowLimit};
    int64_t sampleCount = 0;
    bool closed = false;
    std::string line;
    SerialQueue queue;
  };

  static QCoro::Task<void> appendTo(std::shared_ptr<State> state, Sample sample) {
    // Thrown inside a coroutine, so the caller meets it when awaiting the task rather than at the
    // call.
    if (state->closed) throw std::logic_error(closedMessageOf<Stream>());
    auto task = state->queue.run([state, sample = std::move(sample)] { state->lockedAppend(sample); });
    co_await std::move(task);
  }

  // The whole batch is one queued step, so it keeps its place among the single appends and the close.
  static QCoro::Task<void> appendAllTo(std::shared_ptr<State> state, std::vector<Sample> samples) {
    if (state->closed) throw std::logic_error(closedMessageOf<Stream>());
    // An empty batch writes nothing and creates no file. If a row throws, the rows before it stay
    // written and the rest of the batch is skipped.
    auto task = state->queue.run([state, samples = std::move(samples)] {
      for (const Sample& sample : samples) state->lockedAppend(sample);
    });
    co_await std::move(task);
  }

  static QCoro::Task<Result> closeOf(std::shared_ptr<State> state) {
    if (state->closed) co_return state->result();
    // Set before the close is queued, so no later append can line up behind it, while appends
    // already queued still run first.
    state->closed = true;
    auto task = state->queue.run([state] { return state->lockedClose(); });
    co_return co_await std::move(task);
  }

  std::shared_ptr<State> state_;
};

template <typename Stream>
std::shared_ptr<FileSampleWriter<Stream>> openWriter(const std::filesystem::path& root, std::string_view key,
                                                     Stream stream) {
  // A session folder that is a link (or sits under one) is refused: writing through it could replace a
  // file outside the data root.
  const std::filesystem::path folder = createSessionFolder(root, key);
  // Built with forward slashes on each platform, for example "sessions/run-7/gps.csv", and kept
  // apart from the file path used for writing. It reaches the result only if the file exists at
  // close.
  std::string relativePath = "sessions/" + std::string(key) + "/" + Stream::kFileName;
  return std::make_shared<FileSampleWriter<Stream>>(folder / Stream::kFileName, std::move(relativePath),
                                                    std::move(stream));
}

}  // namespace

GpsSampleWriter::Ptr openGpsSampleFileWriter(const std::filesystem::path& root, std::string_view key) {
  return openWriter(root, key, GpsStream{});
}

ObdSampleWriter::Ptr openObdSampleFileWriter(const std::filesystem::path& root, std::string_view key) {
  return openWriter(root, key, ObdStream{});
}

HeartRateSampleWriter::Ptr openHeartRateSampleFileWriter(const std::filesystem::path& root, std::string_view key) {
  return openWriter(root, key, HeartRateStream{});
}

CanBusSampleWriter::Ptr openCanBusSampleFileWriter(const std::filesystem::path& root, std::string_view key,
                                                   std::vector<std::string> columnNames) {
  CanBusStream stream;
  // Must come before the move below, which empties `columnNames`. Parsing once here spares each
  // row from parsing the column tokens again.
  for (const std::string& name : columnNames) stream.channelKeys.emplace_back(CanBusColumnToken::parse(name).key);
  stream.columnNames = std::move(columnNames);
  return openWriter(root, key, std::move(stream));
}

}  // namespace quorvane::session
