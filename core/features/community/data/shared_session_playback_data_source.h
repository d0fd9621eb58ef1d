#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/session/data/session_stream_store.h"

namespace quorvane::community {

class FirestoreDataShareRepository;

// A friend's stream that is neither ASCII nor well-formed UTF-8: "Shared <stream> stream is not UTF-8 text."
class SharedStreamNotTextError : public std::runtime_error {
 public:
  explicit SharedStreamNotTextError(const std::string& streamId)
      : std::runtime_error("Shared " + streamId + " stream is not UTF-8 text.") {}
};

// Reads a friend's shared session like a local one: each call downloads the streams it needs from the
// friend's cloud copy (through the data-share repository), checks they are text and decodes them with the
// session file decoders on a background worker, never on the main loop. Keeps no cache and writes nothing.
// Made by FirestoreDataShareRepository::playbackDataSourceFor.
class SharedSessionPlaybackDataSource final : public session::SessionStreamSource {
 public:
  using Bytes = std::vector<std::uint8_t>;
  static constexpr const char* kLogScope = "shared_session_playback";

  SharedSessionPlaybackDataSource(std::shared_ptr<FirestoreDataShareRepository> shares, std::string ownerUid);

  const std::string& ownerUid() const { return ownerUid_; }

  QCoro::Task<samples::GpsSampleListPtr> loadGpsSamples(SessionRecordingSummary summary) override;
  QCoro::Task<samples::TelemetrySampleListPtr> loadObdSamples(SessionRecordingSummary summary) override;
  QCoro::Task<samples::HeartRateSampleListPtr> loadHeartRateSamples(SessionRecordingSummary summary) override;
  QCoro::Task<session::SessionCanBusChannelData> loadCanBusChannels(SessionRecordingSummary summary) override;

  // The same bytes when they are ASCII (checked without decoding) or well-formed UTF-8; else
  // SharedStreamNotTextError.
  static void requireUtf8(std::string_view bytes, const std::string& streamId);

 protected:
  // Downloads all six streams at once whatever is asked for, decodes them and runs the body on one worker;
  // only the GPS figures come back for the log.
  QCoro::Task<void> runOverLoadedSession(SessionRecordingSummary summary,
                                         std::function<void(const session::LoadedSession&)> body,
                                         session::LoadedSessionStreams streams) override;

 private:
  std::shared_ptr<FirestoreDataShareRepository> shares_;
  std::string ownerUid_;
};

}  // namespace quorvane::community
