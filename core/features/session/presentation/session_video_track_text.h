#pragma once

// The words of the track/date widget and the intro title: track, layout and car names, the date, the start
// time or a running clock, formatted once in the user's date locale and sent to the painters and the host's
// exporter as finished texts. Dates use the locale's own patterns for the standard date skeletons, always
// with ASCII digits.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/features/overlay_layouts/domain/session_video_layout_document.h"
#include "core/features/session/domain/session_recording_summary.h"
#include "core/features/session/domain/track_layout_catalog.h"
#include "core/platform/json/json_value.h"
#include "core/platform/time/date_time.h"
#include "l10n/labels/video_overlay_labels.h"

namespace quorvane::session {

struct SessionVideoTrackTextSource {
  std::optional<std::string> trackName;
  std::optional<std::string> layoutName;
  std::optional<std::string> carName;
  DateTime startReading;  // the wall clock at the track, zone-free
  bool timeOfDayApplies = true;

  static SessionVideoTrackTextSource forSession(const SessionRecordingSummary& summary,
                                                const TrackLayoutCatalog& catalog, bool timeOfDayApplies);
};

// The wall clock at the track of a session time: a UTC time moved by the recorded offset, else the
// machine's local reading; returned zone-free (as UTC fields), so adding seconds never jumps at a
// daylight-saving change.
DateTime trackWallClockReading(const DateTime& time, std::optional<int> utcOffsetMinutes);

class SessionVideoTrackTextFormats;

// One clock label per telemetry second. A live preview's list covers 24 hours either side of the start and
// formats each label on first read; an export's list is made in full for its window.
class SessionVideoTrackClockLabels {
 public:
  static constexpr std::int64_t kLiveSpanSeconds = 86'400;

  static std::shared_ptr<const SessionVideoTrackClockLabels> fixed(std::vector<std::string> labels);
  static std::shared_ptr<const SessionVideoTrackClockLabels> live(std::shared_ptr<SessionVideoTrackTextFormats> formats,
                                                                  DateTime base);

  std::size_t size() const;
  std::string at(std::size_t index) const;
  // Labels never change: a live list throws std::logic_error "A live clock's labels are fixed." and "A live
  // clock covers a fixed span."; a fixed list the same.
  void set(std::size_t index, const std::string& label) const;
  void resize(std::size_t count) const;

 private:
  SessionVideoTrackClockLabels() = default;
  std::vector<std::string> fixed_;
  std::shared_ptr<SessionVideoTrackTextFormats> formats_;
  DateTime base_;
  mutable std::mutex mutex_;
  mutable std::vector<std::optional<std::string>> made_;
};

struct SessionVideoTrackClock {
  std::int64_t firstSecond = 0;
  std::shared_ptr<const SessionVideoTrackClockLabels> labels;

  // The label of the second of `telemetryMs`, clamped to the list; none without labels.
  std::optional<std::string> labelAt(std::int64_t telemetryMs) const;
  Json toPlatformMap() const;
};

struct SessionVideoTrackDateText {
  std::string track;
  std::optional<std::string> layout;
  std::optional<std::string> car;
  std::optional<std::string> date;
  std::optional<std::string> time;
  std::optional<SessionVideoTrackClock> clock;

  // The clock's label at the time when there is one, else the start time.
  std::optional<std::string> timeAt(std::int64_t telemetryMs) const;
  Json toPlatformMap() const;
};

struct SessionVideoIntroTitleText {
  std::string track;
  std::optional<std::string> subtitle;
  std::optional<std::string> dateLine;
  Json toPlatformMap() const;
};

struct SessionVideoTrackOverlayText {
  std::optional<SessionVideoTrackDateText> trackDate;
  std::optional<SessionVideoIntroTitleText> introTitle;
  Json toPlatformMap() const;
};

struct SessionVideoClockSpan {
  std::int64_t endMs = 0;
  std::int64_t startMs = 0;
};

// The texts of the layout's first visible track/date and intro-title widgets; none without either.
std::optional<SessionVideoTrackOverlayText> resolveSessionVideoTrackOverlayText(
    const l10n::SessionVideoOverlayLabels& labels, const overlay_layouts::SessionVideoLayoutDocument& layout,
    const SessionVideoTrackTextSource& source, const std::optional<SessionVideoClockSpan>& clockSpan = std::nullopt);

// The date and time formats of one (locale, 24-hour) pair, shared process-wide. A locale without date
// data falls back to "en_US" (one warning per requested name) and is tried again at the next request.
class SessionVideoTrackTextFormats {
 public:
  enum class Kind { shortDate, shortDateWithWeekday, longDate, longDateWithWeekday, time, clock };

  static std::shared_ptr<SessionVideoTrackTextFormats> of(const std::string& localeName, bool alwaysUse24Hour);

  const std::string& locale() const { return locale_; }
  bool fellBack() const { return fellBack_; }
  // The zone-free reading in the format, no-break spaces made plain and upper-cased.
  std::string drawn(const DateTime& reading, Kind kind);

  SessionVideoTrackTextFormats(std::string locale, bool fellBack, bool alwaysUse24Hour);
  ~SessionVideoTrackTextFormats();

 private:
  struct Icu;
  std::string locale_;
  bool fellBack_;
  bool alwaysUse24Hour_;
  std::mutex mutex_;
  std::unique_ptr<Icu> icu_;
};

}  // namespace quorvane::session
