#pragma once

// Texts of domain values. Screens never pick message keys for the values of other features; they
// ask these functions, which read the given catalogue afresh on every call, so a change of
// language shows at the next rebuild. A function that has no label for a value gives none and
// the caller shows its own fallback.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/community/domain/befriend_outcome.h"
#include "core/features/gps/domain/gps_speed_alignment_report.h"
#include "core/features/lap_timing/domain/delta_reference.h"
#include "core/features/overlay_layouts/domain/overlay_metric.h"
#include "core/features/overlay_layouts/domain/session_video_layout_widget.h"
#include "core/features/overlay_layouts/domain/video_overlay_layout_orientation.h"
#include "core/features/session/domain/recorded_lap_channel.h"
#include "core/features/session/domain/session_lap_summary.h"
#include "core/features/session_import/domain/import_channel_inventory.h"
#include "core/features/session_video/domain/audio_import_match.h"
#include "core/features/session_video/domain/camera_clock_notice.h"
#include "core/features/session_video/domain/session_video_batch_state.h"
#include "core/features/session_video/domain/session_video_segment.h"
#include "core/features/settings/domain/app_language_preference.h"
#include "core/features/settings/domain/display_units.h"
#include "core/platform/time/date_time.h"
#include "core/platform/values/ordered_map.h"
#include "l10n/app_localizations.h"

namespace quorvane::l10n {

// The separator of joined label parts: space, middle dot, space.
inline constexpr std::string_view kLabelPartSeparator = " \u00B7 ";

// --- Camera sources, clips and batches ---

// The label of a camera source id; an id the application does not know (letter case counts)
// comes back unchanged.
std::string cameraSourceLabel(const AppLocalizations& l10n, std::string_view sourceId);
// "Any video" for a camera tile that is not a phone camera, else the source's label.
std::string cameraTileKindLabel(const AppLocalizations& l10n, std::string_view sourceId);
// The short name of one clip of a session's videos: action-camera clips are numbered across all
// action cameras in arrival order, phone clips per phone camera (the number only when there are
// two or more). Empty when no segment has the group id.
std::string sessionVideoClipName(const AppLocalizations& l10n,
                                 const std::vector<session_video::SessionVideoSegment>& segments,
                                 std::string_view groupId, const std::vector<std::string>& clipOrder);
// The file names of a clip group: the one file's name, or the chapter count with the first and last names
// ("3 files (GX010001.MP4 to GX030001.MP4)"); empty when its files have no names.
std::string sessionVideoClipFiles(const AppLocalizations& l10n, const session_video::SessionVideoSegment& segment,
                                  const std::vector<session_video::SessionVideoSegment>& segments);
// The line under a clip's name: its chapter files, with the camera for action cameras. None for a
// phone clip without file names.
std::optional<std::string> sessionVideoClipDetail(const AppLocalizations& l10n,
                                                  const session_video::SessionVideoSegment& segment,
                                                  const std::vector<session_video::SessionVideoSegment>& segments);
std::string localizedVideoBatchSelection(const AppLocalizations& l10n, const session_video::SessionVideoBatchState& state);

// --- Camera clocks ---

std::string sessionVideoClockErrorAmount(const AppLocalizations& l10n,
                                         const session_video::SessionVideoClockErrorMagnitude& magnitude);

struct CameraClockAdvice {
  std::string fixAdvice;              // how to set the camera's clock right
  std::optional<std::string> notice;  // what was wrong with it
};
CameraClockAdvice cameraClockAdvice(const AppLocalizations& l10n, const session_video::SessionVideoClockError& error,
                                    session_video::CameraClockBrand brand);
CameraClockAdvice cameraClockNoticeMessage(const AppLocalizations& l10n, const session_video::CameraClockNotice& notice);
// What goes between the notice and the advice: nothing in Japanese and Chinese, which join
// sentences without a blank; one space otherwise.
std::string_view cameraClockSentenceSeparator(const AppLocalizations& l10n);

// --- Channels and traces ---

std::string recordedLapChannelLabel(const AppLocalizations& l10n, RecordedLapChannel channel);
// The label of a chart trace id: recorded channels, gear, g-forces and the tyre series; none for
// any other id.
std::optional<std::string> canonicalTraceChannelLabel(const AppLocalizations& l10n, std::string_view traceId);
// A recorded channel's label, or a label made from the extra channel's id itself.
std::string overlayChannelLabel(const AppLocalizations& l10n, std::string_view traceId);
std::string importChannelTargetLabel(const AppLocalizations& l10n, session_import::ImportChannelTarget target);
// The heading of a group of targets in the channel mapping.
std::string importChannelGroupLabel(const AppLocalizations& l10n, session_import::ImportChannelTargetGroup group);
// A canonical source by its target's label; an extra channel by its id as the file wrote it.
std::string importChannelSourceLabel(const AppLocalizations& l10n, const session_import::ImportChannelSourceRef& source);
// What feeds a target after mapping: not mapped, the user's choice, or the automatic choice with
// the file column it came from.
std::string importChannelSourceSummary(const AppLocalizations& l10n, session_import::ImportChannelTarget target,
                                       const session_import::ImportChannelInventory& inventory,
                                       const session_import::ImportChannelMapping& mapping);
// Column · unit · range · samples; the range's numbers in the given locale (a language tag), with
// no decimals when they lie 10 or more apart and exactly 2 otherwise.
std::string importChannelDetail(const AppLocalizations& l10n, const session_import::ImportBindableChannel& channel,
                                std::string_view localeTag);

// --- Laps and references ---

std::string sessionLapTypeLabel(const AppLocalizations& l10n, SessionLapType type);
// "Out lap", "In lap", or "Lap 7".
std::string sessionLapLabel(const AppLocalizations& l10n, const SessionLapSummary& lap);
std::optional<std::string> deltaReferenceOverlayLabel(const AppLocalizations& l10n, lap_timing::DeltaReferenceKind kind);
// The eight reference kinds by name, each with its overlay label, in the kinds' order.
OrderedMap<std::string> deltaLabelsByReferenceKind(const AppLocalizations& l10n);

// --- Overlay layouts ---

std::string overlayMetricLabel(const AppLocalizations& l10n, overlay_layouts::OverlayMetric metric);
std::string overlayWidgetLabel(const AppLocalizations& l10n, const overlay_layouts::SessionVideoLayoutWidget& widget);
std::optional<std::string> builtInVideoLayoutName(const AppLocalizations& l10n, std::string_view layoutId);
std::optional<std::string> builtInVideoLayoutSubtitle(const AppLocalizations& l10n, std::string_view layoutId);
std::string videoOverlayOrientationLabel(const AppLocalizations& l10n,
                                         overlay_layouts::VideoOverlayLayoutOrientation orientation);

// --- Imports ---

std::string importWarningText(const AppLocalizations& l10n, const session_import::ImportWarning& warning);
std::string localizedAudioImportMatchLabel(const AppLocalizations& l10n, const session_video::AudioImportMatch& match);
// How much of the session the audio covers, as a percentage in the catalogue's locale.
std::string localizedAudioImportCoverage(const AppLocalizations& l10n, const session_video::AudioImportMatch& match);

// --- Other ---

// "dry", "wet" and "mixed" in any letter case and with surrounding blanks get their label; any
// other text comes back exactly as given.
std::string localizedWeatherConditionLabel(const AppLocalizations& l10n, std::string_view condition);
// The same for a field that always shows something: "—" for a session without a weather word.
std::string weatherConditionFieldText(const AppLocalizations& l10n, std::string_view condition);
// A session's car as the screens name it: the car the import stores when none was chosen ("imported",
// "Imported") in the catalogue's language, any other name as stored.
std::string sessionCarLabel(const AppLocalizations& l10n, std::string_view carId, std::string_view carName);
// "km/h", "kph" or "mph" in the catalogue's language.
std::string localizedSpeedUnitLabel(const AppLocalizations& l10n, SpeedUnit unit);
// None for `busy`: the first request is still on its way and says it all.
std::optional<std::string> befriendOutcomeMessage(const AppLocalizations& l10n, community::BefriendOutcome outcome,
                                                  std::string_view friendName);
// "Just now", minutes or hours ago, "Yesterday" (the event's local calendar date is the day before
// today's), else the event's date in the catalogue's locale.
std::string activityFeedRelativeTime(const AppLocalizations& l10n, const DateTime& eventTime, const DateTime& now);
std::string gpsSpeedTimingNoticeLabel(const AppLocalizations& l10n, const gps::GpsSpeedMovedNotice& notice);
// The language's name in the current language.
std::string appLanguagePreferenceLabel(const AppLocalizations& l10n, settings::AppLanguagePreference preference);

}  // namespace quorvane::l10n
