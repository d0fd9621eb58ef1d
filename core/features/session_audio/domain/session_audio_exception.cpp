/*
 * Builds the exceptions of session audio so that the failure code and the text derive from one
 * name table.
 */
#include "core/features/session_audio/domain/session_audio_exception.h"

namespace quorvane::session_audio {

// The switch has no default, which lets compilers warn about an enumerator without a name; the
// final return handles values outside the enum.
std::string_view sessionAudioFailureName(SessionAudioFailure failure) {
  switch (failure) {
    case SessionAudioFailure::cancelled:
      return "cancelled";
    case SessionAudioFailure::differentFile:
      return "differentFile";
    case SessionAudioFailure::inUse:
      return "inUse";
    case SessionAudioFailure::invalidFile:
      return "invalidFile";
    case SessionAudioFailure::missingFile:
      return "missingFile";
    case SessionAudioFailure::unavailable:
      return "unavailable";
    case SessionAudioFailure::unsupported:
      return "unsupported";
    case SessionAudioFailure::version:
      return "version";
  }
  return "unavailable";
}

SessionAudioException::SessionAudioException(SessionAudioFailure failure)
    : SessionAudioException(failure, sessionAudioFailureName(failure)) {}

// The explicit string conversion is needed to join a view to the prefix.
SessionAudioException::SessionAudioException(SessionAudioFailure failure, std::string_view reason)
    : std::runtime_error("session-audio-" + std::string(reason)), failure_(failure) {}

// Keeps an owned copy of the reason; "audio-track" gives the text "session-audio-audio-track".
SessionAudioFormatError::SessionAudioFormatError(std::string_view reason)
    : SessionAudioException(SessionAudioFailure::invalidFile, reason), reason_(reason) {}

}  // namespace quorvane::session_audio
