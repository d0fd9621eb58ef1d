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
#include "core/features/video_overlay/domain/session_video_overlay_points.h"
#include "core/platform/time/date_time.h"
#include "core/features/video_overlay/domain/session_video_overlay_labels.h"

namespace quorvane::video_overlay {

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

// The span either side of the start a live preview's clock covers.
inline constexpr std::int64_t kLiveClockSpanSeconds = 86'400;

struct SessionVideoClockSpan {
  std::int64_t endMs = 0;
  std::int64_t startMs = 0;
};

// The texts of the layout's first visible track/date and intro-title widgets; none without either.
std::optional<SessionVideoTrackOverlayText> resolveSessionVideoTrackOverlayText(
    const SessionVideoOverlayLabels& labels, const overlay_layouts::SessionVideoLayoutDocument& layout,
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

}  // namespace quorvane::video_overlay
