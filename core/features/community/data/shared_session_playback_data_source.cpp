/*
 * Plays back a session that another member has shared. Each load runs in two halves: coroutines
 * fetch a stream's bytes through the share repository, then free functions on a worker thread
 * check and decode them, so the worker needs nothing from the source object. A stream the session
 * lacks gives empty data. Motion rows and raw vehicle records are extras whose failed download is
 * logged and skipped, while a failed GPS, OBD, heart rate or CAN bus download fails the call. The
 * loads for one stream and the load over the whole session share the same decoders.
 */
#include "core/features/community/data/shared_session_playback_data_source.h"

#include <algorithm>
#include <boost/core/demangle.hpp>
#include <span>
#include <typeinfo>

#include "core/features/community/data/firestore_data_share_repository.h"
#include "core/features/session/data/gps_stream_load.h"
#include "core/features/session/data/recorded_gps_stream_codec.h"
#include "core/features/session/data/session_telemetry_csv_codec.h"
#include "core/features/session/domain/obd_raw_resampler.h"
#include "core/features/session/domain/session_gps_time_placement.h"
#include "core/platform/async/settled.h"
#include "core/platform/async/worker_pool.h"
#include "core/platform/logging/app_log.h"
#include "core/platform/text/valid_utf8.h"

namespace quorvane::community {

namespace {

using Bytes = SharedSessionPlaybackDataSource::Bytes;
using OptionalBytes = std::optional<Bytes>;
using Shares = std::shared_ptr<FirestoreDataShareRepository>;

const AppLogger& playbackLog() { return AppLog::of(SharedSessionPlaybackDataSource::kLogScope); }

// A view, not a copy: it is valid only while the byte vector lives and stays unchanged.
std::span<const char> charsOf(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Rethrowing is the way to reach the dynamic type behind an exception_ptr. The namespace is cut
// after the last "::", so quorvane::community::SharedStreamNotTextError is logged as
// SharedStreamNotTextError. Only the type is returned, not the message; something not derived from
// std::exception gives "unknown".
std::string errorTypeName(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    const std::string name = boost::core::demangle(typeid(e).name());
    const auto colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
  } catch (...) {
    return "unknown";
  }
}

// One stream's bytes, or none when the session lists it without a storage path (logged) or not at all.
// Free of the source, so a download left running by a failed call never reaches a source that is gone.
QCoro::Task<OptionalBytes> loadStreamBytes(Shares shares, std::string ownerUid, SessionRecordingSummary summary,
                                           std::string streamId) {
  // The first lookup asks for a stream that can be downloaded. The second, without the flag, only
  // tells a stream that is listed but not uploaded, which earns a warning, from one the session
  // never had, which is silent.
  const auto stream = summary.streamById(streamId, true);
  if (!stream) {
    if (summary.streamById(streamId)) {
      playbackLog().warning("Shared " + streamId + " stream for session " + summary.id +
                            " has no storagePath (not uploaded); rendering empty.");
    }
    co_return std::nullopt;
  }
  // A file of zero bytes still comes back as an engaged optional, so callers decode it instead of
  // treating the stream as absent. A failed download leaves this coroutine as an exception; the
  // callers decide whether that matters.
  Bytes bytes = co_await shares->loadSharedTelemetry(ownerUid, *stream);
  playbackLog().info("Loaded shared " + streamId + " for session " + summary.id + ": " +
                     std::to_string(bytes.size()) + " bytes.");
  co_return bytes;
}

// The motion rows are optional: a failed download serves the GPS rows without them.
QCoro::Task<OptionalBytes> loadOptionalMotionBytes(Shares shares, std::string ownerUid,
                                                   SessionRecordingSummary summary) {
  if (!summary.streamById("motion")) co_return std::nullopt;
  // settle turns a thrown failure into a value that can be inspected, so awaiting this task does
  // not throw for a failed motion download.
  auto outcome = co_await settle(loadStreamBytes(std::move(shares), std::move(ownerUid), summary, "motion"));
  if (!outcome.failed()) co_return std::move(outcome).get();
  playbackLog().warning("Shared motion stream did not load; serving the GPS rows without it.",
                        {{"stream", "motion"}, {"error", errorTypeName(outcome.error)}});
  co_return std::nullopt;
}

// The raw vehicle records are optional: a failed download serves the OBD rows as decoded.
QCoro::Task<OptionalBytes> loadObdRawBytes(Shares shares, std::string ownerUid, SessionRecordingSummary summary) {
  // Sessions without raw records leave here, before any download or log line.
  if (!summary.streamById("obd_raw")) co_return std::nullopt;
  auto outcome = co_await settle(loadStreamBytes(std::move(shares), std::move(ownerUid), summary, "obd_raw"));
  if (!outcome.failed()) co_return std::move(outcome).get();
  playbackLog().warning("Shared raw vehicle records for session " + summary.id +
                            " did not load; serving the 20 Hz OBD rows.",
                        {{"error", errorTypeName(outcome.error)}});
  co_return std::nullopt;
}

// --- worker side: pure functions of copied bytes ------------------------------------------------------

session::DecodedMotionStream decodeSharedMotion(const Bytes& bytes) {
  // Motion that is not text must not cost the GPS rows, so the error is caught here and becomes a
  // result without rows and with its flag set. The other streams let the same error through to the
  // caller.
  try {
    SharedSessionPlaybackDataSource::requireUtf8(std::string_view(charsOf(bytes).data(), bytes.size()), "motion");
  } catch (const SharedStreamNotTextError&) {
    return {std::nullopt, true};
  }
  return session::decodeMotionStreamCsvBytes(charsOf(bytes));
}

// Owns everything the GPS decoding reads, so it can be moved to a worker and outlive the coroutine
// step that built it.
struct GpsWork {
  Bytes gps;
  OptionalBytes motion;
  gps::GpsTimePlacementInput placement;
};

// An absent motion stream stays none here, which is distinct from one that was downloaded but
// could not be read. GPS bytes that are not text throw and end the load.
session::JoinedGpsStream decodeSharedGps(const GpsWork& work) {
  std::optional<session::DecodedMotionStream> motion;
  if (work.motion) motion = decodeSharedMotion(*work.motion);
  SharedSessionPlaybackDataSource::requireUtf8(std::string_view(charsOf(work.gps).data(), work.gps.size()), "gps");
  const auto decoded = session::decodeRecordedGpsStreamCsvBytes(charsOf(work.gps), motion);
  return session::decodeJoinedGpsStream(decoded, work.placement);
}

// Without raw records the decoded rows are the result. With them the samples are rebuilt from the
// records, and the decoded rows are still needed as the second input.
samples::TelemetrySampleListPtr decodeSharedObd(const Bytes& obd, const OptionalBytes& raw) {
  SharedSessionPlaybackDataSource::requireUtf8(std::string_view(charsOf(obd).data(), obd.size()), "obd");
  auto rows = session::decodeObdSamplesCsvBytes(charsOf(obd));
  if (!raw) return rows;
  const auto table = session::decodeObdRawRecordsCsvBytes(charsOf(*raw));
  return session::rebuildObdSamplesFromRaw(*table, rows).samples;
}

// Nothing catches the text error here or in the CAN bus decoder below: when either runs as part of
// a whole-session load, it stops that load before the body is called.
samples::HeartRateSampleListPtr decodeSharedHeartRate(const Bytes& bytes) {
  SharedSessionPlaybackDataSource::requireUtf8(std::string_view(charsOf(bytes).data(), bytes.size()), "heart_rate");
  return session::decodeHeartRateSamplesCsvBytes(charsOf(bytes));
}

session::SessionCanBusChannelData decodeSharedCanBus(const Bytes& bytes) {
  SharedSessionPlaybackDataSource::requireUtf8(std::string_view(charsOf(bytes).data(), bytes.size()), "can_bus");
  return session::decodeCanBusChannelsCsvBytes(charsOf(bytes));
}

// The downloaded bytes of a whole session. An empty member means the stream is absent, and its
// decoder is then not run.
struct ComputeWork {
  std::optional<GpsWork> gps;
  OptionalBytes obd;
  OptionalBytes obdRaw;
  OptionalBytes heartRate;
  OptionalBytes canBus;
};

// Holds counts and reports instead of the sample list, so returning it from the worker stays cheap
// however long the session is.
struct GpsFigures {
  gps::GpsDeliveryLagMeasurement deliveryLag;
  std::size_t droppedMotionRowCount = 0;
  std::size_t joinedMotionRowCount = 0;
  bool motionUnreadable = false;
  std::size_t rowCount = 0;
  gps::GpsSpeedAlignmentReport speedAlignment;
};

// The samples stay on the worker; only the figures the log needs come back.
std::optional<GpsFigures> computeOverShared(const ComputeWork& work,
                                            const std::function<void(const session::LoadedSession&)>& body) {
  session::LoadedSession loaded;
  std::optional<GpsFigures> figures;
  if (work.gps) {
    session::JoinedGpsStream joined = decodeSharedGps(*work.gps);
    // Must be taken before the moves below, which empty the joined result. A null sample list
    // counts as 0 rows.
    figures = GpsFigures{joined.deliveryLag,      joined.droppedMotionRowCount, joined.joinedMotionRowCount,
                         joined.motionUnreadable, joined.samples ? joined.samples->size() : 0,
                         joined.speedAlignment};
    loaded.gpsRows = std::move(joined.samples);
    loaded.deliveryLag = std::move(joined.deliveryLag);
    loaded.speedAlignment = std::move(joined.speedAlignment);
  }
  if (work.obd) loaded.obdSamples = decodeSharedObd(*work.obd, work.obdRaw);
  if (work.heartRate) loaded.heartRateSamples = decodeSharedHeartRate(*work.heartRate);
  if (work.canBus) loaded.canBusChannels = decodeSharedCanBus(*work.canBus);
  // The body may rely on these three lists being non-null: a stream that was absent is replaced by
  // an empty list. CAN bus channels need no such step, as they are held by value.
  if (!loaded.gpsRows) loaded.gpsRows = session::emptyGpsRows();
  if (!loaded.obdSamples) loaded.obdSamples = session::emptyObdRows();
  if (!loaded.heartRateSamples) loaded.heartRateSamples = session::emptyHeartRateRows();
  // Runs on the worker thread while the loaded session is a local of this function, so the body
  // must not keep references into it after returning.
  body(loaded);
  return figures;
}

}  // namespace

SharedSessionPlaybackDataSource::SharedSessionPlaybackDataSource(std::shared_ptr<FirestoreDataShareRepository> shares,
                                                                 std::string ownerUid)
    : shares_(std::move(shares)), ownerUid_(std::move(ownerUid)) {}

// Empty input passes, since it has no byte outside ASCII. The cast to unsigned matters where char
// is signed: byte 0xC3 would read as -61, count as below 128 and skip the UTF-8 check.
void SharedSessionPlaybackDataSource::requireUtf8(std::string_view bytes, const std::string& streamId) {
  // ASCII, the usual case, is accepted without decoding anything.
  const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 128; });
  if (ascii || isValidUtf8(bytes)) return;
  throw SharedStreamNotTextError(streamId);
}

QCoro::Task<samples::GpsSampleListPtr> SharedSessionPlaybackDataSource::loadGpsSamples(SessionRecordingSummary summary) {
  // Both downloads run at once; the motion one catches its own failures.
  auto motionLoad = loadOptionalMotionBytes(shares_, ownerUid_, summary);
  auto gpsLoad = loadStreamBytes(shares_, ownerUid_, summary, "gps");
  OptionalBytes gpsBytes = co_await std::move(gpsLoad);
  // Returns without waiting for the motion download, which has no use without GPS rows and works
  // on its own copies of the arguments.
  if (!gpsBytes) co_return session::emptyGpsRows();
  GpsWork work;
  work.gps = std::move(*gpsBytes);
  work.motion = co_await std::move(motionLoad);
  work.placement = session::gpsTimePlacementInputFor(summary);
  // Decoding and joining happen on the worker; the finishing step runs after the await, with the
  // summary this coroutine still holds.
  const session::JoinedGpsStream joined = co_await WorkerPool::shared().run(
      [](const GpsWork& input) { return decodeSharedGps(input); }, std::move(work));
  co_return session::finishGpsStreamLoad(joined, kLogScope, summary);
}

QCoro::Task<samples::TelemetrySampleListPtr> SharedSessionPlaybackDataSource::loadObdSamples(
    SessionRecordingSummary summary) {
  OptionalBytes obd = co_await loadStreamBytes(shares_, ownerUid_, summary, "obd");
  if (!obd) co_return session::emptyObdRows();
  // Requested only once OBD rows have arrived, because raw records alone cannot produce samples
  // here. A session without OBD rows therefore costs no second download.
  OptionalBytes raw = co_await loadObdRawBytes(shares_, ownerUid_, summary);
  co_return co_await WorkerPool::shared().run(
      [](const Bytes& rows, const OptionalBytes& records) { return decodeSharedObd(rows, records); }, std::move(*obd),
      std::move(raw));
}

QCoro::Task<samples::HeartRateSampleListPtr> SharedSessionPlaybackDataSource::loadHeartRateSamples(
    SessionRecordingSummary summary) {
  OptionalBytes bytes = co_await loadStreamBytes(shares_, ownerUid_, summary, "heart_rate");
  if (!bytes) co_return session::emptyHeartRateRows();
  co_return co_await WorkerPool::shared().run([](const Bytes& input) { return decodeSharedHeartRate(input); },
                                              std::move(*bytes));
}

QCoro::Task<session::SessionCanBusChannelData> SharedSessionPlaybackDataSource::loadCanBusChannels(
    SessionRecordingSummary summary) {
  OptionalBytes bytes = co_await loadStreamBytes(shares_, ownerUid_, summary, "can_bus");
  if (!bytes) co_return session::SessionCanBusChannelData{};
  co_return co_await WorkerPool::shared().run([](const Bytes& input) { return decodeSharedCanBus(input); },
                                              std::move(*bytes));
}

QCoro::Task<void> SharedSessionPlaybackDataSource::runOverLoadedSession(
    SessionRecordingSummary summary, std::function<void(const session::LoadedSession&)> body,
    session::LoadedSessionStreams) {
  // Every stream downloads at once, whatever the caller asked for.
  auto gpsLoad = loadStreamBytes(shares_, ownerUid_, summary, "gps");
  auto motionLoad = loadOptionalMotionBytes(shares_, ownerUid_, summary);
  auto obdLoad = loadStreamBytes(shares_, ownerUid_, summary, "obd");
  auto rawLoad = loadObdRawBytes(shares_, ownerUid_, summary);
  auto heartRateLoad = loadStreamBytes(shares_, ownerUid_, summary, "heart_rate");
  auto canBusLoad = loadStreamBytes(shares_, ownerUid_, summary, "can_bus");
  // The four required loads are settled instead of awaited directly, so one failure does not leave
  // the function while the others are still running. The two optional loads already handle their
  // own failures.
  auto gps = co_await settle(std::move(gpsLoad));
  OptionalBytes motion = co_await std::move(motionLoad);
  auto obd = co_await settle(std::move(obdLoad));
  OptionalBytes raw = co_await std::move(rawLoad);
  auto heartRate = co_await settle(std::move(heartRateLoad));
  auto canBus = co_await settle(std::move(canBusLoad));

  ComputeWork work;
  // Failures surface from here on, after all six loads have ended, in the order GPS, OBD, heart
  // rate, CAN bus: if OBD and CAN bus both failed, the caller sees the OBD error. Motion bytes are
  // dropped when there are no GPS bytes to join them to.
  if (OptionalBytes gpsBytes = std::move(gps).get()) {
    work.gps = GpsWork{std::move(*gpsBytes), std::move(motion), session::gpsTimePlacementInputFor(summary)};
  }
  work.obd = std::move(obd).get();
  // Raw records were downloaded regardless, but are passed on only together with the OBD rows they
  // refine.
  if (work.obd) work.obdRaw = std::move(raw);
  work.heartRate = std::move(heartRate).get();
  work.canBus = std::move(canBus).get();

  // Both the bytes and the body are moved into the job, so neither may be used after this
  // statement.
  const std::optional<GpsFigures> figures = co_await WorkerPool::shared().run(&computeOverShared, std::move(work),
                                                                              std::move(body));
  // Empty when the session had no GPS stream; then there is nothing to log.
  if (figures) {
    session::logGpsStreamMotionJoin(figures->droppedMotionRowCount, figures->joinedMotionRowCount, kLogScope,
                                    figures->motionUnreadable);
    session::logGpsStreamLoad(figures->deliveryLag, kLogScope, figures->rowCount, summary, figures->speedAlignment);
  }
}

}  // namespace quorvane::community
