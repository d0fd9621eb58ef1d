/*
 * Gives the stage's phases, failure categories and activation results as text, each value spelled
 * like its enumerator. Each switch lists every enumerator and has no default, so a compiler that
 * warns about unhandled enumerators can point out a newly added one. The results are string
 * literals: never null, valid for the whole run and not to be freed.
 */
#include "core/features/session_video/domain/session_video_stage_demand.h"

namespace quorvane::session_video {

const char* sessionVideoStagePhaseName(SessionVideoStagePhase phase) {
  switch (phase) {
    case SessionVideoStagePhase::idle: return "idle";
    case SessionVideoStagePhase::waitingForMedia: return "waitingForMedia";
    case SessionVideoStagePhase::initializing: return "initializing";
    case SessionVideoStagePhase::ready: return "ready";
    case SessionVideoStagePhase::releasing: return "releasing";
    case SessionVideoStagePhase::error: return "error";
    case SessionVideoStagePhase::closing: return "closing";
    case SessionVideoStagePhase::disposed: return "disposed";
  }
  // Reached only by a value that matches no enumerator, such as one cast from an integer.
  return "idle";
}

const char* sessionVideoFailureCategoryName(SessionVideoFailureCategory category) {
  switch (category) {
    case SessionVideoFailureCategory::mediaReservation: return "mediaReservation";
    case SessionVideoFailureCategory::initialization: return "initialization";
    case SessionVideoFailureCategory::mapping: return "mapping";
    case SessionVideoFailureCategory::command: return "command";
    case SessionVideoFailureCategory::disposal: return "disposal";
  }
  // A value outside the enumerators also reads as "command", so the text alone does not prove that
  // category.
  return "command";
}

const char* sessionVideoActivationResultName(SessionVideoActivationResult result) {
  switch (result) {
    case SessionVideoActivationResult::ready: return "ready";
    case SessionVideoActivationResult::superseded: return "superseded";
    case SessionVideoActivationResult::error: return "error";
    case SessionVideoActivationResult::closed: return "closed";
  }
  return "error";
}

}  // namespace quorvane::session_video
