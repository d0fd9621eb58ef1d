/*
 * Turns the automatic sync enumerations into catalogue text with one switch for each, plus a
 * fallback text for a value that no case returns. The method name is worked out first and handed
 * back in by the caller, so a reason sentence can carry it.
 */
#include "l10n/labels/video_auto_sync_labels.h"

namespace quorvane::l10n {

std::string videoAutoSyncMethodLabel(const AppLocalizations& l10n, video_sync::VideoAutoSyncMethod method) {
  using M = video_sync::VideoAutoSyncMethod;
  // There is no default label, so a compiler that checks enum switches can point here when a
  // method is added.
  switch (method) {
    case M::chirp: return std::string(l10n.videoSyncMethodChirp());
    case M::goproGps: return std::string(l10n.videoSyncMethodGps());
    case M::rpm: return std::string(l10n.videoSyncMethodRpm());
    case M::captureWindow: return std::string(l10n.videoSyncMethodCamera());
    case M::recordingClock: return std::string(l10n.videoSyncMethodTimecode());
    case M::loudness: return std::string(l10n.videoSyncMethodLoudness());
    case M::soundMatch: return std::string(l10n.videoSyncMethodSoundMatch());
    case M::phoneClock: return std::string(l10n.videoSyncMethodPhoneClock());
  }
  // Reached only by a value that matches no case; without a return here the function would run off
  // its end, which is undefined behaviour.
  return std::string(l10n.videoSyncMethodChirp());
}

std::string videoAutoSyncUnavailableLabel(const AppLocalizations& l10n, video_sync::VideoAutoSyncUnavailableReason reason,
                                          std::string_view methodName) {
  using R = video_sync::VideoAutoSyncUnavailableReason;
  const std::string method(methodName);
  switch (reason) {
    case R::noSlates: return l10n.videoSyncMethodNoSlates(method);
    case R::noEngineRevs: return l10n.videoSyncMethodNoEngineRevs(method);
    case R::noEmbeddedGps: return l10n.videoSyncMethodNoEmbeddedGps(method);
    case R::noSessionGps: return l10n.videoSyncMethodNoSessionGps(method);
    case R::noAnchor: return l10n.videoSyncMethodNoAnchor(method);
    case R::noTimecode: return l10n.videoSyncMethodNoTimecode(method);
    case R::timecodeOutsideSession: return l10n.videoSyncMethodTimecodeOutsideSession(method);
    case R::noSpeedOrRevs: return l10n.videoSyncMethodNoSpeedOrRevs(method);
    case R::shortRecording: return l10n.videoSyncMethodShortRecording(method);
    case R::noSyncedClip: return l10n.videoSyncMethodNoSyncedClip(method);
    case R::phoneClipPlacedAtFirstFrame: return l10n.videoSyncMethodPhoneClipNotUsed(method);
    case R::unknownLength: return l10n.videoSyncMethodUnknownLength(method);
    // This reason has no sentence of its own and shares the general one below with values that
    // match no case.
    case R::unsupported: break;
  }
  return l10n.videoSyncMethodUnavailable(method);
}

}  // namespace quorvane::l10n
