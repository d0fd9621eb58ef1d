#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "core/features/session_audio/domain/session_audio_exception.h"

namespace quorvane::testing {

// The failure of the SessionAudioException the action throws; a test failure when it throws none.
inline session_audio::SessionAudioFailure sessionAudioFailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const session_audio::SessionAudioException& error) {
    return error.failure();
  }
  ADD_FAILURE() << "no SessionAudioException";
  return session_audio::SessionAudioFailure::unavailable;
}

}  // namespace quorvane::testing
