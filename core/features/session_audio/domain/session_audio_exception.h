#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvane::session_audio {

// Why session audio could not do what was asked.
enum class SessionAudioFailure {
  cancelled,      // the work was cancelled
  differentFile,  // a file offered for a track has another fingerprint
  inUse,          // the file is still in use elsewhere
  invalidFile,    // the audio cannot be read or its data is not as expected
  missingFile,    // a track's file is not reachable
  unavailable,    // session audio is not available here
  unsupported,    // the file type is not supported
  version,        // the stored audio document has another version or owner
};

std::string_view sessionAudioFailureName(SessionAudioFailure failure);

// A session-audio failure; its text is "session-audio-" and the failure's name.
class SessionAudioException : public std::runtime_error {
 public:
  explicit SessionAudioException(SessionAudioFailure failure);
  SessionAudioFailure failure() const { return failure_; }

 protected:
  SessionAudioException(SessionAudioFailure failure, std::string_view reason);

 private:
  SessionAudioFailure failure_;
};

// A track or time mapping that breaks a rule of its stored form: `reason()` is "audio-track" or "audio-rate",
// the text "session-audio-" and the reason. Its failure is `invalidFile`.
class SessionAudioFormatError : public SessionAudioException {
 public:
  static constexpr std::string_view kTrack = "audio-track";
  static constexpr std::string_view kRate = "audio-rate";

  explicit SessionAudioFormatError(std::string_view reason);
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

}  // namespace quorvane::session_audio
