/*
 * Turns the audio controller's state and the clip list into plain values the manage panel can
 * draw, and holds the width rules that choose between its table and list forms.
 * sessionVideoManageAudio() picks the reference clip, works out the coverage, logs it when it
 * changed and fills a snapshot whose callbacks lead back to the controller. Those callbacks hold a
 * guarded pointer and their own copies of the clips, so a snapshot may outlive the controller. The
 * role functions share sessionVideoNormalizedAssignment(), which keeps label, choices and
 * selection in agreement about a camera slot that has gone. The width rules repeat sizes used by
 * the panel's rows, so both have to change together.
 */
#include "desktop/features/session_video/session_video_manage_model.h"

#include <QVariant>

#include <algorithm>
#include <chrono>

#include "core/features/session/domain/lap_time_format.h"
#include "core/features/session_video/domain/session_video_alignment.h"
#include "core/platform/logging/app_log.h"
#include "desktop/widgets/bidi_isolate.h"
#include "l10n/app_localizations.h"

namespace quorvane::desktop {

using session_audio::SessionAudioCoverageRange;
using session_audio::SessionAudioKind;
using session_audio::SessionAudioTrack;
using session_video::SessionVideoClipSyncStatus;
using session_video::SessionVideoSegment;

namespace {

using Kind = SessionVideoClipAssignment::Kind;

// The controller property that remembers the last coverage record; it goes with the controller.
constexpr const char* kCoverageMemo = "audio-coverage";

std::string msText(std::int64_t ms) { return std::to_string(ms); }

// Two ranges read as "0-1500,4000-6000"; an empty list gives an empty text.
std::string rangeTokens(const std::vector<SessionAudioCoverageRange>& ranges) {
  std::string text;
  for (const auto& range : ranges) {
    if (!text.empty()) text += ",";
    text += msText(range.startMs) + "-" + msText(range.endMs);
  }
  return text;
}

// One word per track for the log, with its parts joined by colons. After the kind name, an enabled
// recording may read ":on:offset=1500:len=60000:covers=all". Integer division cuts offset and
// length to whole milliseconds, so a smaller change leaves the token, and with it the memo in
// logCoverage(), as it was.
std::string trackToken(const SessionAudioTrack& track, const std::set<std::string>& unavailable,
                       const std::optional<session_audio::SessionAudioCoverage>& coverage) {
  std::string token(session_audio::sessionAudioKindName(track.kind));
  token += track.enabled ? ":on" : ":off";
  if (unavailable.contains(track.id)) token += ":missing";
  token += ":offset=" + std::to_string(track.mapping.offsetUs / 1000);
  token += ":len=" + std::to_string(track.durationUs / 1000);
  if (track.kind == SessionAudioKind::recording) {
    token += ":covers=";
    // Four cases are told apart: "?" when no coverage could be worked out, "all" when the track is
    // absent from the partial map, "none" when it is listed without a range, and otherwise the
    // range it covers.
    if (!coverage) {
      token += "?";
    } else if (const auto entry = coverage->partial.find(track.id); entry == coverage->partial.end()) {
      token += "all";
    } else if (!entry->second) {
      token += "none";
    } else {
      token += msText(entry->second->startMs) + "-" + msText(entry->second->endMs);
    }
  }
  return token;
}

// Gathers the coverage facts and writes them only when they differ from the last record of this
// controller. The snapshot is taken afresh whenever it is asked for, so without the memo the same
// record would be repeated.
void logCoverage(session_audio::SessionAudioController& controller, const std::optional<SessionVideoSegment>& reference,
                 bool explicitMix, const std::optional<session_audio::SessionAudioCoverage>& coverage,
                 const std::vector<SessionAudioTrack>& tracks) {
  LogFields fields;
  fields.set("session", controller.session().id);
  fields.set("explicitMix", explicitMix);
  fields.set("hasReference", reference.has_value());
  if (reference) {
    fields.set("referenceStartMs", reference->sessionStartMs);
    // An unknown duration or offset is logged as an empty value rather than 0, which would read as
    // a real measurement.
    fields.set("referenceDurationMs", reference->durationMs ? LogValue(*reference->durationMs) : LogValue());
    fields.set("referenceClipOffsetMs", reference->syncOffsetMs ? LogValue(*reference->syncOffsetMs) : LogValue());
  }
  if (coverage) {
    fields.set("videoMs", coverage->videoMs);
    fields.set("silent", rangeTokens(coverage->gaps));
    fields.set("partialRecordings", static_cast<std::int64_t>(coverage->partial.size()));
  }
  std::string trackText;
  for (const auto& track : tracks) {
    if (!trackText.empty()) trackText += " ";
    trackText += trackToken(track, controller.unavailableTrackIds(), coverage);
  }
  fields.set("tracks", trackText);
  std::string memo;
  // The memo has to be built before the fields are moved into the log call below.
  for (const auto& [key, value] : fields) memo += key + "=" + value.toText() + ";";
  const auto remembered = controller.property(kCoverageMemo);
  // The property is invalid until the first record, so a new controller gets past this line once.
  if (remembered.isValid() && remembered.toString().toStdString() == memo) return;
  controller.setProperty(kCoverageMemo, QString::fromStdString(memo));
  AppLog::of("session_audio").debug("Manage audio coverage of the video", std::move(fields));
}

// Finds the controller's current suggestion for the id the panel was given. A suggestion that has
// disappeared since the snapshot gives nothing, and the callers then do nothing.
std::optional<session_audio::RecordingSuggestion> suggestionWithId(const session_audio::SessionAudioController& controller,
                                                                   const std::string& id) {
  for (const auto& suggestion : controller.suggestions()) {
    if (suggestion.entry.key() == id) return suggestion;
  }
  return std::nullopt;
}

// The parameters are taken by value because the coroutine goes on after its caller has returned;
// references would dangle after the first suspension.
QCoro::Task<void> openClipSound(QPointer<session_audio::SessionAudioController> controller,
                                std::vector<SessionVideoSegment> segments, std::optional<std::string> referenceGroupId,
                                std::string groupId, std::function<void(const SessionAudioTrack&)> open) {
  if (!controller) co_return;
  auto producing = controller->clipSoundTrack(std::move(segments), std::move(referenceGroupId), std::move(groupId));
  const auto track = co_await std::move(producing);
  // The controller can be destroyed while the track is being produced, so the guarded pointer is
  // tested again after the wait. Without a track the settings are not opened.
  if (track && controller && open) open(*track);
}

}  // namespace

// ---- Role

SessionVideoClipAssignment sessionVideoNormalizedAssignment(const SessionVideoClipAssignment& assignment,
                                                            const std::vector<std::int64_t>& cameraSlots) {
  // Off and background pass through unchanged, with their flags. A camera without a slot index, or
  // with one that is not in the list, falls back to a default-constructed assignment.
  if (assignment.kind != Kind::camera) return assignment;
  if (assignment.widgetIndex &&
      std::find(cameraSlots.begin(), cameraSlots.end(), *assignment.widgetIndex) != cameraSlots.end()) {
    return assignment;
  }
  return {};
}

std::string sessionVideoAssignmentLabel(const l10n::AppLocalizations& texts,
                                        const SessionVideoClipAssignment& assignment,
                                        const std::vector<std::int64_t>& cameraSlots) {
  const auto normal = sessionVideoNormalizedAssignment(assignment, cameraSlots);
  switch (normal.kind) {
    case Kind::off: return std::string(texts.videoOverlaySlotNone());
    case Kind::background: return std::string(texts.videoOverlaySlotBackground());
    case Kind::camera: {
      // Normalizing guarantees that a camera has an index and that it is in the list, so neither
      // the dereference nor the search can fail. With slots {4, 7} an index of 7 is found at place
      // 1 and reads as camera 2.
      const auto at = std::find(cameraSlots.begin(), cameraSlots.end(), *normal.widgetIndex) - cameraSlots.begin();
      return texts.videoOverlaySlotCamera(static_cast<std::int64_t>(at + 1));
    }
  }
  return {};
}

std::vector<SessionVideoAssignmentChoice> sessionVideoAssignmentChoices(const l10n::AppLocalizations& texts,
                                                                        const SessionVideoClipAssignment& current,
                                                                        const std::vector<std::int64_t>& cameraSlots) {
  std::vector<SessionVideoAssignmentChoice> choices;
  const auto normal = sessionVideoNormalizedAssignment(current, cameraSlots);
  // A background that is merely implied gets no "None" entry. One that was chosen explicitly can
  // be set back to it.
  const bool defaultBackground = normal.kind == Kind::background && normal.implied;
  if (!defaultBackground) choices.push_back({{}, std::string(texts.videoOverlaySlotNone())});
  // Reusing the current value, with its implied flag, makes the entry equal to what the panel's
  // picker compares against when it looks for the selected row.
  const SessionVideoClipAssignment background =
      normal.kind == Kind::background ? normal : SessionVideoClipAssignment{Kind::background, std::nullopt, false};
  choices.push_back({background, std::string(texts.videoOverlaySlotBackground())});
  for (std::size_t i = 0; i < cameraSlots.size(); ++i) {
    // The number follows the place in the list, as in sessionVideoAssignmentLabel(), so a slot has
    // the same name in both.
    choices.push_back({{Kind::camera, cameraSlots[i], false}, texts.videoOverlaySlotCamera(static_cast<std::int64_t>(i + 1))});
  }
  return choices;
}

// ---- Audio

SessionVideoManageAudio sessionVideoManageAudio(const std::optional<std::string>& referenceGroupId,
                                                QPointer<session_audio::SessionAudioController> controller,
                                                std::function<void(const SessionAudioTrack&)> onOpenTrackSettings,
                                                std::vector<SessionVideoSegment> segments) {
  SessionVideoManageAudio audio;
  // Without a controller the snapshot stays empty, and so do its callbacks; the panel checks them
  // or hides the controls that need them.
  if (!controller) return audio;
  std::optional<SessionVideoSegment> reference;
  for (const auto& segment : segments) {
    if (referenceGroupId && segment.groupId == *referenceGroupId) {
      reference = segment;
      break;
    }
  }
  // When the reference group is not set or has no segment here, the first segment stands in. The
  // reference stays empty only if there are no segments at all.
  if (!reference && !segments.empty()) reference = segments.front();
  const auto summary = controller->session();
  const auto alignment = session_video::SessionVideoAlignment::resolve(
      reference ? &*reference : nullptr, segments, summary.videoAlignmentFootageId, summary.videoAlignmentId,
      summary.videoTelemetryOffsetMs);
  const auto& repository = controller->repository();
  const bool explicitMix = repository && repository->explicitMix();
  const auto allTracks = controller->tracks();
  const auto& unavailable = controller->unavailableTrackIds();
  // Disabled tracks and those whose file is unavailable are reported as not usable, so the silence
  // they leave can show up as a gap.
  audio.coverage = session_audio::sessionAudioCoverage(
      alignment, explicitMix,
      [&unavailable](const SessionAudioTrack& track) { return track.enabled && !unavailable.contains(track.id); },
      [&repository](const SessionAudioTrack& track) -> std::optional<std::string> {
        if (!repository) return std::nullopt;
        return repository->pathFor(track.id);
      },
      reference, segments, allTracks);
  logCoverage(*controller, reference, explicitMix, audio.coverage, allTracks);

  for (const auto& track : allTracks) {
    // The sound of the videos gets no rows of its own: the clip rows carry its toggle, fed by
    // audibleClipGroupIds below.
    if (track.kind == SessionAudioKind::recording) audio.tracks.push_back(track);
  }
  audio.unavailableTrackIds = unavailable;
  // With an explicit mix the enabled video tracks decide which clips are heard, and that may be
  // several or none. Without one a single clip is heard: the reference group, or the first
  // segment's group when no reference is set.
  if (explicitMix) {
    for (const auto& track : allTracks) {
      if (track.kind == SessionAudioKind::video && track.enabled && track.videoGroupId) {
        audio.audibleClipGroupIds.insert(*track.videoGroupId);
      }
    }
  } else if (referenceGroupId) {
    audio.audibleClipGroupIds.insert(*referenceGroupId);
  } else if (!segments.empty()) {
    audio.audibleClipGroupIds.insert(segments.front().groupId);
  }
  for (const auto& suggestion : controller->suggestions()) {
    audio.suggestions.push_back({suggestion.entry.key(), suggestion.entry.label});
  }
  audio.busy = controller->busy();
  audio.activity = controller->activity();
  audio.progress = controller->progress();
  audio.syncingTrackId = controller->aligningTrackId();
  audio.failure = controller->failure();

  // The panel hands back just an id and a label, so the full suggestion is looked up again at the
  // click. The clips and the reference group are the ones from the time of the snapshot.
  audio.onAddSuggestion = [controller, referenceGroupId, segments](const SessionVideoManageAudioSuggestion& shown) {
    if (!controller) return;
    if (auto found = suggestionWithId(*controller, shown.id)) {
      auto adding = controller->addSuggestedRecording(*found, referenceGroupId, segments);
    }
  };
  audio.onDismissSuggestion = [controller](const SessionVideoManageAudioSuggestion& shown) {
    if (!controller) return;
    if (auto found = suggestionWithId(*controller, shown.id)) controller->dismissSuggestion(*found);
  };
  audio.onSetClipAudible = [controller, referenceGroupId, segments](const SessionVideoSegment& segment, bool audible) {
    if (controller) auto setting = controller->setClipEnabled(segments, referenceGroupId, audible, segment.groupId);
  };
  audio.onSetTrackEnabled = [controller](const SessionAudioTrack& track, bool enabled) {
    if (controller) auto setting = controller->setEnabled(track, enabled);
  };
  audio.onOpenTrackSettings = onOpenTrackSettings;
  audio.onRemoveTrack = [controller](const SessionAudioTrack& track) {
    if (controller) auto removing = controller->remove(track.id);
  };
  audio.onOpenClipSound = [controller, referenceGroupId, segments, onOpenTrackSettings](const SessionVideoSegment& segment) {
    // A QCoro task starts at once and keeps running after its handle is destroyed, so letting
    // `opening` go out of scope does not cancel the work.
    auto opening = openClipSound(controller, segments, referenceGroupId, segment.groupId, onOpenTrackSettings);
  };
  return audio;
}

SessionVideoClipSyncStatus sessionAudioTrackSyncStatus(const std::optional<std::string>& syncSource) {
  if (!syncSource) return SessionVideoClipSyncStatus::unsynced;
  const auto& source = *syncSource;
  if (source == "chirp" || source == "goproGps" || source == "rpm" || source == "soundMatch") {
    return SessionVideoClipSyncStatus::autoMeasured;
  }
  if (source == "manual") return SessionVideoClipSyncStatus::manual;
  return SessionVideoClipSyncStatus::estimated;
}

std::string sessionAudioRangeText(const SessionAudioCoverageRange& range, bool isolated) {
  using std::chrono::milliseconds;
  std::string text =
      formatSessionDuration(milliseconds(range.startMs)) + "\u2013" + formatSessionDuration(milliseconds(range.endMs));
  return isolated ? leftToRightIsolate(text) : text;
}

std::string sessionAudioSilentRangesText(const std::vector<SessionAudioCoverageRange>& ranges, bool isolated) {
  std::string text;
  for (std::size_t i = 0; i < ranges.size() && i < 3; ++i) {
    if (i > 0) text += ", ";
    text += sessionAudioRangeText(ranges[i], isolated);
  }
  // Four ranges end in ", …" after the third; three end without it. No ranges give an empty text,
  // which the panel avoids by asking only when there are gaps.
  if (ranges.size() > 3) text += ", \u2026";
  return text;
}

// ---- Form

int sessionVideoManageActionCount(bool hasClipSound) { return hasClipSound ? 3 : 2; }

// 36 is a 32 px table button plus its 4 px spacing. Two actions give 152 and three give 188, which
// also holds the widest rows: four buttons without clip sound take 144, five with it 180.
double sessionVideoManageActionsWidth(int actionCount) { return actionCount * 36.0 + 80.0; }

// The sum of the table's columns. Two actions without audio need 734, three actions with audio
// 826. The first five numbers match the column constants of the panel.
double sessionVideoManageTableMinWidth(bool withAudio, int actionCount) {
  return 152.0 + (withAudio ? 56.0 : 0.0) + 130.0 + 120.0 + 180.0 + sessionVideoManageActionsWidth(actionCount);
}

SessionVideoManageLayout sessionVideoManageLayoutFor(double width, double textScale, bool withAudio,
                                                     bool hasClipSound) {
  // The clip sound button counts only with audio. At a width of 800 with audio, the table fits
  // without clip sound (790) but not with it (826), and the list is chosen.
  const int actions = sessionVideoManageActionCount(withAudio && hasClipSound);
  if (width >= sessionVideoManageTableMinWidth(withAudio, actions) && textScale <= kManageTextScaleLimit) {
    return SessionVideoManageLayout::table;
  }
  return SessionVideoManageLayout::list;
}

// A 400 px row gives 120, a 200 px row is held at 88 and a 600 px row at 160.
double sessionVideoManageListPickerWidth(double rowWidth) { return std::clamp(0.3 * rowWidth, 88.0, 160.0); }

bool sessionVideoManageListActionsInline(double rowWidth, bool withAudio, bool hasClipSound) {
  // The three 40s are rotate, mirror and delete; the one with clip sound is the more-actions
  // button that then stays beside them. 160 is kept for the clip's name. With audio and clip
  // sound, 480 px needs 504 and fails, while 520 px needs 516 and fits.
  const double needed = (withAudio ? 40.0 : 0.0) + sessionVideoManageListPickerWidth(rowWidth) + 40 + 40 + 40 +
                        (withAudio && hasClipSound ? 40.0 : 0.0) + 160;
  return rowWidth >= needed;
}

std::vector<SessionVideoSegment> sessionVideoLogicalClips(const std::vector<std::string>& clipOrder,
                                                          const std::vector<SessionVideoSegment>& segments) {
  std::vector<SessionVideoSegment> clips;
  std::set<std::string> seen;
  for (auto& segment : session_video::sessionVideoSegmentsInArrivalOrder(clipOrder, segments)) {
    // insert() reports true just for a group's first segment, so a clip recorded in several
    // segments gets one row, placed where its first segment arrived.
    if (seen.insert(segment.groupId).second) clips.push_back(std::move(segment));
  }
  return clips;
}

int sessionVideoRotationDegrees(std::int64_t quarterTurns) {
  // In C++ the remainder keeps the sign of the dividend, hence the added 4. Minus one turn becomes
  // 3 and gives 270; five turns become 1 and give 90.
  return static_cast<int>(((quarterTurns % 4) + 4) % 4) * 90;
}

}  // namespace quorvane::desktop
