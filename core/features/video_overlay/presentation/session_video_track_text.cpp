/*
 * Produces the upper-case track, layout, car, date and time texts for the track-date and
 * intro-title widgets of a layout. The session's start is first turned into a wall-clock reading
 * whose fields are kept as UTC, so formatting does not shift them again.
 * resolveSessionVideoTrackOverlayText() picks the widgets, obtains a shared formatter set from a
 * process-wide cache and fills in what each widget's settings ask for. The formatters inside a set
 * are built on first use and guarded by that set's own mutex, while the cache has a separate one.
 * A live clock either gets its labels up front for a known span or draws them on demand.
 */
#include "core/features/video_overlay/presentation/session_video_track_text.h"

#include <unicode/dtfmtsym.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>

#include "core/platform/logging/app_log.h"
#include "core/platform/numeric/integer_division.h"

namespace quorvane::video_overlay {

namespace track_text {

// Indexed by the numeric value of Kind, so the order must match that enum. The two null entries
// are for time and clock, whose skeletons depend on the 24-hour setting and are chosen in drawn().
constexpr std::array<const char*, 6> kSkeletons{"yMMMd", "yMMMEd", "yMMMMd", "yMMMMEEEEd", nullptr, nullptr};
constexpr const char* kFallbackLocale = "en_US";
constexpr const char* kMiddleDot = " \xC2\xB7 ";

// Trims and upper-cases through ICU, so accented letters change too: " são paulo " becomes "SÃO
// PAULO". Missing and blank text both give no value, which lets callers drop the part altogether.
std::optional<std::string> named(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto unicode = icu::UnicodeString::fromUTF8(*text);
  unicode.trim();
  if (unicode.isEmpty()) return std::nullopt;
  unicode.toUpper();
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

// The separator goes in only once something has been written, so {"GP", "COUPE"} gives "GP ·
// COUPE" and a single part stays as it is.
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += kMiddleDot;
    out += part;
  }
  return out;
}

// Whether ICU has date data for the locale itself (not only the root fallback).
bool symbolsLoaded(const icu::Locale& locale) {
  try {
    std::int32_t count = 0;
    const icu::Locale* available = icu::DateFormat::getAvailableLocales(count);
    // Compares full names, so a language with data does not vouch for one of its regional forms;
    // verifiedLocale() tries the bare language separately.
    for (std::int32_t i = 0; i < count; ++i) {
      if (std::string(available[i].getName()) == locale.getName()) return true;
    }
  } catch (...) {
  }
  return false;
}

// The name, or a close form of it with date data; none when there is none.
std::optional<std::string> verifiedLocale(const std::string& name) {
  if (name.empty()) return std::nullopt;
  const icu::Locale canonical = icu::Locale::createCanonical(name.c_str());
  if (canonical.isBogus()) return std::nullopt;
  if (symbolsLoaded(canonical)) return std::string(canonical.getName());
  // Drops region and script and tries the language alone, so a regional name without its own data
  // can still get dates in the right language.
  const icu::Locale language(canonical.getLanguage());
  if (!language.isBogus() && symbolsLoaded(language)) return std::string(language.getName());
  return std::nullopt;
}

// The mutex covers both containers. The key includes the 24-hour flag because a formatter set
// fixes its time patterns once they are built.
struct FormatsCache {
  std::mutex mutex;
  std::map<std::pair<std::string, bool>, std::shared_ptr<SessionVideoTrackTextFormats>> byLocale;
  std::set<std::string> warnedLocales;
};

FormatsCache& formatsCache() {
  // A function-local static is created on first use, and the language makes that initialization
  // thread-safe.
  static FormatsCache cache;
  return cache;
}

}  // namespace track_text

// Keeps the ICU objects of one locale together. An empty slot in formats means that kind has not
// been built successfully yet.
struct SessionVideoTrackTextFormats::Icu {
  icu::Locale locale;
  std::unique_ptr<icu::DateTimePatternGenerator> generator;
  std::array<std::unique_ptr<icu::SimpleDateFormat>, 6> formats;
};

SessionVideoTrackTextFormats::SessionVideoTrackTextFormats(std::string locale, bool fellBack, bool alwaysUse24Hour)
    : locale_(std::move(locale)), fellBack_(fellBack), alwaysUse24Hour_(alwaysUse24Hour), icu_(std::make_unique<Icu>()) {
  icu_->locale = icu::Locale(locale_.c_str());
}

// Defined here, where Icu is a complete type, so that icu_ can destroy it.
SessionVideoTrackTextFormats::~SessionVideoTrackTextFormats() = default;

// Returns the cached set for a locale and 24-hour setting or builds one. The lock is held
// throughout, so two callers cannot build the same entry at once.
std::shared_ptr<SessionVideoTrackTextFormats> SessionVideoTrackTextFormats::of(const std::string& localeName,
                                                                               bool alwaysUse24Hour) {
  auto& cache = track_text::formatsCache();
  std::lock_guard lock(cache.mutex);
  const auto key = std::make_pair(localeName, alwaysUse24Hour);
  // A set that fell back is not reused: the locale is checked again on the next call, and a new
  // set replaces the entry. Holders of the old pointer keep a working object.
  if (const auto found = cache.byLocale.find(key); found != cache.byLocale.end() && !found->second->fellBack()) {
    return found->second;
  }
  auto verified = track_text::verifiedLocale(localeName);
  const bool fellBack = !verified;
  // insert() reports true only the first time, so repeated lookups of an unavailable locale log
  // one warning per name.
  if (fellBack && cache.warnedLocales.insert(localeName).second) {
    AppLog::of("video_overlay")
        .warning("Track overlay date locale unavailable; using a fallback.",
                 LogFields{{"requested", localeName}, {"used", std::string(track_text::kFallbackLocale)}});
  }
  auto formats = std::make_shared<SessionVideoTrackTextFormats>(verified.value_or(track_text::kFallbackLocale),
                                                                fellBack, alwaysUse24Hour);
  cache.byLocale[key] = formats;
  return formats;
}

// Formats one reading, building the formatter for its kind if needed. The lock covers both steps,
// because ICU's SimpleDateFormat changes internal state while formatting and must not be shared
// between threads unguarded. Failures give an empty string and leave the slot empty, so a later
// call tries again.
std::string SessionVideoTrackTextFormats::drawn(const DateTime& reading, Kind kind) {
  std::lock_guard lock(mutex_);
  const auto index = static_cast<std::size_t>(kind);
  auto& format = icu_->formats[index];
  if (!format) {
    UErrorCode status = U_ZERO_ERROR;
    if (!icu_->generator) {
      // One generator serves all kinds, as creating it is costly compared with asking it for a
      // pattern.
      icu_->generator.reset(icu::DateTimePatternGenerator::createInstance(icu_->locale, status));
    }
    const char* skeleton = track_text::kSkeletons[index];
    // In an ICU skeleton "j" stands for the locale's preferred hour cycle, while "H" asks for 0 to
    // 23 hours whatever the locale.
    if (kind == Kind::time) skeleton = alwaysUse24Hour_ ? "Hm" : "jm";
    if (kind == Kind::clock) skeleton = alwaysUse24Hour_ ? "Hms" : "jms";
    icu::UnicodeString pattern;
    if (U_SUCCESS(status)) pattern = icu_->generator->getBestPattern(icu::UnicodeString(skeleton), status);
    // Native digits off: the overlay's fonts carry ASCII digits only.
    icu::Locale latn(icu_->locale);
    latn.setKeywordValue("numbers", "latn", status);
    // One check covers the generator, the pattern and the keyword, since ICU calls pass an earlier
    // failure along in status.
    if (U_FAILURE(status)) return "";
    format = std::make_unique<icu::SimpleDateFormat>(pattern, latn, status);
    if (U_FAILURE(status)) {
      format.reset();
      return "";
    }
    // adoptTimeZone() takes ownership of the new zone, so it must not be deleted here.
    format->adoptTimeZone(icu::TimeZone::createTimeZone("Etc/UTC"));
  }
  icu::UnicodeString text;
  // The reading's fields are formatted as they stand: as a UTC instant in a UTC formatter.
  format->format(static_cast<UDate>(reading.fieldMicroseconds() / 1000), text);
  // Locale patterns may contain no-break, figure or narrow no-break spaces, for example before AM
  // or PM; all three become plain spaces.
  for (const char16_t space : {u'\u00A0', u'\u2007', u'\u202F'}) text.findAndReplace(icu::UnicodeString(space), u" ");
  // Upper-casing follows the formatter's locale, which matters for languages such as Turkish,
  // where "i" becomes "İ".
  text.toUpper(icu_->locale);
  std::string out;
  text.toUTF8String(out);
  return out;
}

// Copies the names as they stand; trimming and upper-casing happen later in named(). The start is
// converted here once, so each text drawn from it agrees on the same reading.
SessionVideoTrackTextSource SessionVideoTrackTextSource::forSession(const SessionRecordingSummary& summary,
                                                                    const TrackLayoutCatalog& catalog,
                                                                    bool timeOfDayApplies) {
  SessionVideoTrackTextSource source;
  source.trackName = summary.trackName;
  source.layoutName = summary.displayLayoutName(catalog);
  source.carName = summary.carName;
  source.startReading = trackWallClockReading(summary.startedAt, summary.recordedUtcOffsetMinutes);
  source.timeOfDayApplies = timeOfDayApplies;
  return source;
}

DateTime trackWallClockReading(const DateTime& time, std::optional<int> utcOffsetMinutes) {
  // A UTC time with a recorded offset is moved by that offset: 12:00 UTC with 120 minutes reads
  // 14:00, wherever the code runs. Without an offset the machine's local zone decides, and a time
  // that is not UTC ignores the offset.
  if (time.isUtc() && utcOffsetMinutes) return time.plusMicroseconds(std::int64_t{*utcOffsetMinutes} * 60'000'000);
  const DateTime local = time.isUtc() ? time.toLocal() : time;
  // Zone-free: the local fields kept as UTC fields, microseconds dropped.
  return local.plusMicroseconds(-local.microsecond()).withFieldsAsUtc();
}

std::optional<SessionVideoTrackOverlayText> resolveSessionVideoTrackOverlayText(
    const SessionVideoOverlayLabels& labels, const overlay_layouts::SessionVideoLayoutDocument& layout,
    const SessionVideoTrackTextSource& source, const std::optional<SessionVideoClockSpan>& clockSpan) {
  using overlay_layouts::OverlayTrackTimeMode;
  using overlay_layouts::OverlayWidgetType;
  using Kind = SessionVideoTrackTextFormats::Kind;
  const overlay_layouts::SessionVideoLayoutWidget* trackDateWidget = nullptr;
  const overlay_layouts::SessionVideoLayoutWidget* introWidget = nullptr;
  for (const auto& widget : layout.widgets) {
    // Hidden widgets do not count, and the first visible widget of each type provides the
    // settings.
    if (!widget.visible) continue;
    if (widget.type == OverlayWidgetType::trackDate && !trackDateWidget) trackDateWidget = &widget;
    if (widget.type == OverlayWidgetType::introTitle && !introWidget) introWidget = &widget;
  }
  // Returning before the formatter lookup means a layout without these widgets triggers no locale
  // check or warning.
  if (!trackDateWidget && !introWidget) return std::nullopt;
  const auto formats = SessionVideoTrackTextFormats::of(labels.dateLocaleName, labels.alwaysUse24HourFormat);
  SessionVideoTrackOverlayText out;
  if (trackDateWidget) {
    const auto& config = trackDateWidget->trackDateConfig;
    // When the time of day does not apply, the mode becomes off, which suppresses both the start
    // time and the live clock.
    const auto mode = source.timeOfDayApplies ? config.timeMode : OverlayTrackTimeMode::off;
    SessionVideoTrackDateText text;
    text.track = track_text::named(source.trackName).value_or("");
    if (config.showLayoutName) text.layout = track_text::named(source.layoutName);
    if (config.showCar) text.car = track_text::named(source.carName);
    if (config.showDate) {
      text.date = formats->drawn(source.startReading, config.showDayOfWeek ? Kind::shortDateWithWeekday : Kind::shortDate);
    }
    if (mode == OverlayTrackTimeMode::startTime) text.time = formats->drawn(source.startReading, Kind::time);
    if (mode == OverlayTrackTimeMode::liveClock) {
      SessionVideoLiveClock clock;
      const auto base = source.startReading.withFieldsAsUtc();
      if (!clockSpan) {
        // With no known span, the labels cover equal stretches before and after the start. Index 0
        // is -kLiveClockSpanSeconds, index kLiveClockSpanSeconds is the start itself, and the
        // extra 1 in the size accounts for that middle entry.
        clock.firstSecond = -kLiveClockSpanSeconds;
        // The callback captures formats by value, so the shared pointer keeps the formatters alive
        // for labels drawn after this function returns.
        clock.labels = SessionVideoClockLabels::lazy(
            static_cast<std::size_t>(2 * kLiveClockSpanSeconds + 1), [formats, base](std::size_t index) {
              const auto second = static_cast<std::int64_t>(index) - kLiveClockSpanSeconds;
              return formats->drawn(base.plusMicroseconds(second * 1'000'000), Kind::clock);
            });
      } else {
        // Floor division keeps times before the start in the right second: -500 ms belongs to
        // second -1, where truncation would give 0.
        const auto first = floorDiv(clockSpan->startMs, 1000);
        const auto last = floorDiv(clockSpan->endMs, 1000);
        // Both end seconds are included: 1,500 to 4,200 ms covers seconds 1 to 4, four labels. A
        // reversed span still yields one label, and a long one is cut at kLiveClockSpanSeconds,
        // which bounds the drawing done here.
        const auto count = std::clamp<std::int64_t>(last - first + 1, 1, kLiveClockSpanSeconds);
        std::vector<std::string> labelList;
        labelList.reserve(static_cast<std::size_t>(count));
        for (std::int64_t s = first; s < first + count; ++s) {
          labelList.push_back(formats->drawn(base.plusMicroseconds(s * 1'000'000), Kind::clock));
        }
        clock.firstSecond = first;
        clock.labels = SessionVideoClockLabels::fixed(std::move(labelList));
      }
      text.clock = std::move(clock);
    }
    out.trackDate = std::move(text);
  }
  if (introWidget) {
    const auto& config = introWidget->introTitleConfig;
    SessionVideoIntroTitleText text;
    text.track = track_text::named(source.trackName).value_or("");
    std::vector<std::string> subtitle;
    if (config.showLayoutName) {
      if (auto name = track_text::named(source.layoutName)) subtitle.push_back(*name);
    }
    if (config.showCar) {
      if (auto name = track_text::named(source.carName)) subtitle.push_back(*name);
    }
    // The subtitle stays unset when neither name is available, rather than becoming an empty
    // string.
    if (!subtitle.empty()) text.subtitle = track_text::joined(subtitle);
    std::vector<std::string> dateLine;
    if (config.showDate) {
      dateLine.push_back(
          formats->drawn(source.startReading, config.showDayOfWeek ? Kind::longDateWithWeekday : Kind::longDate));
    }
    // The intro title has no running clock, so any mode other than off, liveClock included, prints
    // the start time.
    if (config.timeMode != OverlayTrackTimeMode::off && source.timeOfDayApplies) {
      dateLine.push_back(formats->drawn(source.startReading, Kind::time));
    }
    if (!dateLine.empty()) text.dateLine = track_text::joined(dateLine);
    out.introTitle = std::move(text);
  }
  return out;
}

}  // namespace quorvane::video_overlay
