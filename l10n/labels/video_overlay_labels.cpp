/*
 * Builds the set of texts and format settings that a video overlay draws with. Words come from the
 * catalogue, while the date locale and clock style also depend on the system, which ofSystem reads
 * and the caller passes in as a context. Keeping that context a parameter lets
 * buildVideoOverlayLabels work from given values without asking Qt itself.
 */
#include "l10n/labels/video_overlay_labels.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <QLocale>

#include "core/features/session/domain/recorded_lap_channel.h"
#include "l10n/labels/domain_labels.h"
#include "l10n/language_code_aliases.h"

namespace quorvane::l10n {

namespace video_overlay_labels {

// A number no translation writes on its own, so its digits mark where the sector goes.
constexpr std::int64_t kSectorSample = 314159;

// Upper-cases by the rules of the named locale through ICU, since a byte-wise conversion would
// miss letters outside ASCII. The result may differ in length: in Turkish "i" becomes "İ", and "ß"
// becomes "SS".
std::string upperCased(std::string_view text, const std::string& localeName) {
  auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toUpper(icu::Locale(localeName.c_str()));
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

}  // namespace video_overlay_labels

// For "Sector 314159" and "314159" the result is "Sector {section}". The digits must appear in the
// text exactly as given; if they are not found, the text comes back without a placeholder.
std::string sectorLabelPatternFrom(std::string_view sampleText, std::string_view sampleDigits) {
  std::string pattern(sampleText);
  const auto at = pattern.find(sampleDigits);
  if (at != std::string::npos) pattern.replace(at, sampleDigits.size(), SessionVideoOverlayLabels::kSectorPlaceholder);
  return pattern;
}

std::string overlayDateLocaleName(const LocaleTag& appLocale, const LocaleTag& systemLocale) {
  // Both codes are made canonical first, so a system that reports "iw" matches an application in
  // "he". Only the comparison uses the canonical form; the name keeps the spelling of the tag it
  // came from.
  const bool sameLanguage =
      canonicalLanguageCode(appLocale.languageCode) == canonicalLanguageCode(systemLocale.languageCode);
  std::string name = sameLanguage ? systemLocale.toString() : appLocale.languageCode;
  // Anything under five characters is too short for a two-letter language, an underscore and a
  // two-letter region.
  if (name.size() < 5) return name;
  const auto underscore = name.find('_');
  // Counts what follows the first underscore: "en_gb" leaves 5 - 2 - 1 = 2 and is upper-cased,
  // while "zh_Hant_TW" leaves 7 and is returned as it stands.
  if (underscore == std::string::npos || name.size() - underscore - 1 > 3) return name;
  for (auto i = underscore + 1; i < name.size(); ++i) {
    if (name[i] >= 'a' && name[i] <= 'z') name[i] = static_cast<char>(name[i] - 'a' + 'A');
  }
  return name;
}

bool timeFormatIs24Hour(std::string_view format) {
  bool quoted = false;
  for (char c : format) {
    // A doubled quote, which stands for a literal one, flips the flag twice and leaves the state
    // as it was.
    if (c == '\'') {
      // "h:mm AP" stops at its "A" and answers false; "HH:mm" runs to the end and answers true.
      quoted = !quoted;
    } else if (!quoted && (c == 'a' || c == 'A')) {
      return false;
    }
  }
  return true;
}

VideoOverlayLabelContext VideoOverlayLabelContext::ofSystem() {
  const QLocale system = QLocale::system();
  return {LocaleTag::parse(system.name().toStdString()),
          timeFormatIs24Hour(system.timeFormat(QLocale::ShortFormat).toStdString())};
}

SessionVideoOverlayLabels buildVideoOverlayLabels(const AppLocalizations& l10n, const VideoOverlayLabelContext& context) {
  SessionVideoOverlayLabels labels;
  labels.speed = l10n.speed();
  labels.revs = l10n.revs();
  labels.gear = l10n.gear();
  labels.heartRate = l10n.heartRate();
  labels.heartRateShort = l10n.heartRateAbbreviation();
  labels.peakHeartRate = l10n.peakHeartRate();
  labels.pedal = l10n.pedal();
  labels.throttle = l10n.throttle();
  labels.throttleEstimated = l10n.throttleEstimated();
  labels.brake = l10n.brake();
  labels.brakeEstimated = l10n.brakeEstimated();
  labels.gForce = l10n.gForce();
  labels.lap = l10n.lap();
  labels.outLap = l10n.outLap();
  labels.inLap = l10n.inLap();
  labels.clockFaultLap = l10n.clockFaultLap();
  labels.optimalLapShort = l10n.videoOverlayLapOptimalShort();
  labels.lapTime = l10n.lapTime();
  labels.delta = l10n.delta();
  labels.deltaByReferenceKind = deltaLabelsByReferenceKind(l10n);
  labels.sessionBest = l10n.sessionBest();
  labels.allTimeBest = l10n.allTimeBest();
  labels.lapTimeLog = l10n.videoOverlayLapTimeLog();
  labels.sectorVsSessionBest = l10n.videoOverlaySectorVsSessionBest();
  labels.sectorVsAllTimeBest = l10n.videoOverlaySectorVsAllTimeBest();
  labels.sectorVsOptimal = l10n.videoOverlaySectorVsOptimal();
  // The sector number is not known yet, so the catalogue formats a sample whose digits are then
  // swapped for the placeholder. Both arguments must use the same sample.
  labels.sectorLabelPattern = sectorLabelPatternFrom(l10n.sectorLabel(video_overlay_labels::kSectorSample),
                                                     std::to_string(video_overlay_labels::kSectorSample));
  for (auto channel : kRecordedLapChannels) {
    labels.recordedChannelLabels.appendNew(std::string(nameOf(channel)), recordedLapChannelLabel(l10n, channel));
  }
  labels.telemetry = l10n.videoOverlayInputTelemetry();
  labels.minSpeed = l10n.flyoverMinSpeedLabel();
  labels.textDirection = l10n.isRightToLeft() ? OverlayTextDirection::rightToLeft : OverlayTextDirection::leftToRight;
  labels.dateLocaleName = overlayDateLocaleName(LocaleTag::language(l10n.localeName()), context.systemLocale);
  labels.alwaysUse24HourFormat = context.alwaysUse24HourFormat;
  // Cased by the catalogue's locale rather than the system's, because the word is in the
  // catalogue's language.
  labels.corner = video_overlay_labels::upperCased(l10n.videoOverlayCornerLabel(), l10n.localeName());
  return labels;
}

}  // namespace quorvane::l10n
