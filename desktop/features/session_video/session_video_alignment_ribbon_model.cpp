/*
 * Holds the arithmetic and the gesture state of the ribbon with no drawing in it, so results
 * depend only on the arguments and on what a gesture object remembers. An AlignmentAxis turns
 * pixels into telemetry or file times and back. The sampling functions take such a time and return
 * a height of 0 to 1, or none where there is nothing to draw. A gesture runs start, update, end:
 * start records the value being moved, update changes it and reports previews, end reports one
 * final outcome and forgets it. Between start and end the shown telemetry time or offset comes
 * from the drag instead of the caller.
 */
#include "desktop/features/session_video/session_video_alignment_ribbon_model.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <regex>

namespace quorvane::desktop {

namespace {

// A value wider than the requested digits is left whole. A minus sign would count as a digit and
// end up behind the zeros, so callers split the sign off first.
std::string padded(std::int64_t value, int digits) {
  std::string text = std::to_string(value);
  if (static_cast<int>(text.size()) < digits) text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
  return text;
}

// None for empty text, for any leftover character and for a number beyond 64 bits.
std::optional<std::int64_t> wholeNumber(const std::string& digits) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// value * factor + add, or none when either step overflows, so a huge typed number is rejected
// instead of wrapping round.
std::optional<std::int64_t> timesPlus(std::int64_t value, std::int64_t factor, std::int64_t add) {
  std::int64_t product = 0;
  std::int64_t sum = 0;
  if (__builtin_mul_overflow(value, factor, &product) || __builtin_add_overflow(product, add, &sum)) return std::nullopt;
  return sum;
}

std::int64_t roundToInt(double value) { return static_cast<std::int64_t>(std::llround(value)); }

}  // namespace

std::string formatAlignmentOffset(std::int64_t offsetMs) {
  const std::string sign = offsetMs < 0 ? "-" : "+";
  // The magnitude of INT64_MIN does not fit; an offset that large is not a recording position anyway.
  const std::uint64_t a = offsetMs < 0 ? 0 - static_cast<std::uint64_t>(offsetMs) : static_cast<std::uint64_t>(offsetMs);
  const auto ms = [](std::uint64_t v) { return static_cast<std::int64_t>(v); };
  // Only this form below one minute carries the "s" suffix; the parser accepts text with or
  // without it.
  if (a < 60'000) return sign + std::to_string(a / 1000) + "." + padded(ms(a % 1000), 3) + "s";
  const std::uint64_t h = a / 3'600'000;
  const std::uint64_t m = (a % 3'600'000) / 60'000;
  // Still milliseconds, the remainder within the minute: -90,500 gives a = 90,500, m = 1, s =
  // 30,500 and prints "-1:30.500".
  const std::uint64_t s = a % 60'000;
  const std::string seconds = padded(ms(s / 1000), 2) + "." + padded(ms(s % 1000), 3);
  if (h == 0) return sign + std::to_string(m) + ":" + seconds;
  return sign + std::to_string(h) + ":" + padded(ms(m), 2) + ":" + seconds;
}

std::optional<std::int64_t> parseAlignmentOffsetMs(std::string_view text) {
  // Compiled once and then reused. With a single colon the number before it lands in group 2 and
  // group 3 stays unmatched; with two colons group 2 is hours and group 3 minutes.
  static const std::regex grammar(
      R"(^[ \t\n\r\f\v]*([+-])?[ \t\n\r\f\v]*(?:([0-9]+):)?(?:([0-9]+):)?([0-9]+)(?:[.,]([0-9]{0,3}))?[ \t\n\r\f\v]*s?[ \t\n\r\f\v]*$)");
  std::match_results<std::string_view::const_iterator> match;
  if (!std::regex_match(text.begin(), text.end(), match, grammar)) return std::nullopt;
  const bool negative = match[1].matched && match[1].str() == "-";
  const auto wholeSeconds = wholeNumber(match[4].str());
  if (!wholeSeconds) return std::nullopt;
  std::string fraction = match[5].matched ? match[5].str() : std::string();
  // Pads on the right because these are decimals: "5" becomes "500" ms and a missing fraction
  // "000". The text is then exactly three digits, which is why the next step can dereference
  // wholeNumber unchecked.
  fraction.resize(3, '0');
  const auto secondsMs = timesPlus(*wholeSeconds, 1000, *wholeNumber(fraction));
  if (!secondsMs) return std::nullopt;
  std::int64_t hours = 0;
  std::int64_t minutes = 0;
  // The limit of 60 applies only to a field that has a larger one before it. "90" is 90,000 ms and
  // "75:00" is 4,500,000 ms, but "1:75:00" and "1:90" are refused.
  if (match[2].matched && match[3].matched) {
    const auto h = wholeNumber(match[2].str());
    const auto m = wholeNumber(match[3].str());
    if (!h || !m || *m >= 60 || *secondsMs >= 60'000) return std::nullopt;
    hours = *h;
    minutes = *m;
  } else if (match[2].matched) {
    const auto m = wholeNumber(match[2].str());
    if (!m || *secondsMs >= 60'000) return std::nullopt;
    minutes = *m;
  }
  const auto withMinutes = timesPlus(minutes, 60'000, *secondsMs);
  if (!withMinutes) return std::nullopt;
  const auto total = timesPlus(hours, 3'600'000, *withMinutes);
  if (!total) return std::nullopt;
  // The total is never negative here, so negating it cannot overflow.
  return negative ? -*total : *total;
}

double clampAlignmentZoom(double msPerPx, double maxMsPerPx) {
  // std::clamp needs its lower bound not to exceed the upper one; the inner max keeps that true
  // for a maximum below the minimum zoom.
  return std::clamp(msPerPx, kAlignmentMinMsPerPx, std::max(kAlignmentMinMsPerPx, maxMsPerPx));
}
double alignmentZoomIn(double msPerPx, double maxMsPerPx) { return clampAlignmentZoom(msPerPx / 2, maxMsPerPx); }
double alignmentZoomOut(double msPerPx, double maxMsPerPx) { return clampAlignmentZoom(msPerPx * 2, maxMsPerPx); }
bool canAlignmentZoomIn(double msPerPx) { return msPerPx > kAlignmentMinMsPerPx; }
// Uses the same upper limit as clampAlignmentZoom, so it turns false exactly where another
// zoom-out step would change nothing.
bool canAlignmentZoomOut(double msPerPx, double maxMsPerPx) {
  return msPerPx < std::max(kAlignmentMinMsPerPx, maxMsPerPx);
}

std::int64_t alignmentKeyStepMs(bool control, bool alt, bool shift) {
  if (control) return 60'000;
  if (alt) return 10'000;
  if (shift) return 1'000;
  return kAlignmentFrameStepMs;
}

// Pixels right of the centre are later. With width 400, telemetryMs 10,000 and 8 ms per pixel, x =
// 250 gives 10,400.
std::int64_t AlignmentAxis::telemetryAt(double x) const { return telemetryMs + roundToInt((x - centre()) * msPerPx); }
std::int64_t AlignmentAxis::fileTimeAt(double x) const {
  return telemetryMs + offsetMs + rebaseMs + roundToInt((x - centre()) * msPerPx);
}
// The inverse of telemetryAt, left unrounded so that marks can fall between pixels.
double AlignmentAxis::pixelOf(double t) const { return (t - static_cast<double>(telemetryMs)) / msPerPx + centre(); }

std::optional<std::int64_t> alignmentRecordingViewMs(std::int64_t telemetryMs, std::int64_t offsetMs,
                                                     std::int64_t rebaseMs, std::int64_t durationMs) {
  const std::int64_t fileMs = telemetryMs + offsetMs + rebaseMs;
  // The end is exclusive: a file time equal to the duration already counts as outside.
  if (fileMs >= 0 && fileMs < durationMs) return std::nullopt;
  // Solves telemetry + offset + rebase = 0. With offset 5,000, rebase 0 and the telemetry at
  // -6,000 the file time is -1,000, so the view goes to -5,000.
  return -(offsetMs + rebaseMs);
}

std::vector<double> alignmentColumns(double width) {
  std::vector<double> columns;
  for (double x = 2; x <= width - 2; x += 2) columns.push_back(x);
  return columns;
}

std::optional<double> sampleAlignmentTrace(const std::vector<SessionVideoAlignmentPoint>& points, double maximum,
                                           std::int64_t timeMs) {
  // The points must be in ascending time order. This range check also guarantees that the search
  // below finds an element, so `at` can be dereferenced.
  if (points.empty() || timeMs < points.front().timeMs || timeMs > points.back().timeMs) return std::nullopt;
  const auto at = std::lower_bound(points.begin(), points.end(), timeMs,
                                   [](const SessionVideoAlignmentPoint& p, std::int64_t t) { return p.timeMs < t; });
  double value = at->value;
  if (at->timeMs != timeMs && at != points.begin()) {
    const auto& before = *(at - 1);
    if (at->timeMs != before.timeMs) {
      // Linear between the neighbours: with 20 at 1,000 ms and 40 at 2,000 ms, time 1,250 gives f
      // = 0.25 and the value 25.
      const double f = static_cast<double>(timeMs - before.timeMs) / static_cast<double>(at->timeMs - before.timeMs);
      value = before.value + (at->value - before.value) * f;
    }
  }
  return std::clamp(value / (maximum > 0 ? maximum : 1.0), 0.0, 1.0);
}

bool alignmentClipEnvelopeUsable(const SessionVideoAlignmentAudioEnvelope* clip, double msPerPx) {
  // A column is 2 px wide and is read from one clip level, so the clip serves only while a column
  // spans at most four of its steps. With 10 ms steps that holds up to 20 ms per pixel.
  return clip && !clip->levels.empty() && clip->stepMs > 0 && 2 * msPerPx <= 4.0 * static_cast<double>(clip->stepMs);
}

std::optional<double> sampleAlignmentAudio(const SessionVideoAlignmentAudioEnvelope* clip,
                                           const SessionVideoAlignmentAudioEnvelope* recording, double msPerPx,
                                           std::int64_t fileTimeMs) {
  // A time outside the clip window falls through to the recording, so one strip can mix both
  // sources.
  if (alignmentClipEnvelopeUsable(clip, msPerPx)) {
    const std::int64_t index = (fileTimeMs - clip->startMs) / clip->stepMs;
    if (index >= 0 && index < static_cast<std::int64_t>(clip->levels.size())) {
      return clip->levels[static_cast<std::size_t>(index)] / clip->maxAmplitude();
    }
  }
  if (!recording || recording->levels.empty() || recording->stepMs <= 0) return std::nullopt;
  const std::int64_t first = (fileTimeMs - recording->startMs) / recording->stepMs;
  // The number of bins under one 2 px column, at least one: 100 ms per pixel over 50 ms bins gives
  // 4.
  const std::int64_t span = std::max<std::int64_t>(1, static_cast<std::int64_t>(2 * msPerPx / recording->stepMs));
  const std::int64_t from = std::max<std::int64_t>(first, 0);
  // Counts from the unclamped first bin, so a column that begins before the recording takes only
  // the bins it really covers: first = -2 with span 4 reads bins 0 and 1.
  const std::int64_t to = std::min<std::int64_t>(static_cast<std::int64_t>(recording->levels.size()), first + span);
  if (from >= to) return std::nullopt;
  const auto loudest = *std::max_element(recording->levels.begin() + from, recording->levels.begin() + to);
  return loudest / recording->maxAmplitude();
}

std::optional<double> sampleAlignmentPitch(const SessionVideoAlignmentAudioEnvelope& clip, std::int64_t fileTimeMs) {
  if (clip.stepMs <= 0) return std::nullopt;
  const std::int64_t index = (fileTimeMs - clip.startMs) / clip.stepMs;
  if (index < 0 || index >= static_cast<std::int64_t>(clip.pitches.size())) return std::nullopt;
  const double pitch = clip.pitches[static_cast<std::size_t>(index)];
  if (pitch <= 0) return std::nullopt;
  static const double low = std::log(55.0);
  static const double high = std::log(1100.0);
  // Equal musical intervals get equal heights: 220 Hz gives ln 4 / ln 20, about 0.46. Pitches
  // outside the range stick to the nearest edge.
  return (std::log(std::clamp(pitch, 55.0, 1100.0)) - low) / (high - low);
}

std::int64_t alignmentTickStepMs(double msPerPx) {
  static constexpr std::int64_t ladder[] = {1'000,   2'000,   5'000,   10'000,  15'000,    30'000,   60'000,
                                            120'000, 300'000, 600'000, 900'000, 1'800'000, 3'600'000};
  // At 8 ms per pixel this is 448 ms and picks the 1 s step; at 40 it is 2,240 ms and picks 5 s.
  const double least = 56 * msPerPx;
  for (const auto step : ladder) {
    if (static_cast<double>(step) >= least) return step;
  }
  return static_cast<std::int64_t>(std::ceil(least / 3'600'000)) * 3'600'000;
}

std::vector<std::int64_t> alignmentTicks(const AlignmentAxis& axis) {
  std::vector<std::int64_t> ticks;
  const std::int64_t step = alignmentTickStepMs(axis.msPerPx);
  const double left = static_cast<double>(axis.telemetryMs) - axis.centre() * axis.msPerPx;
  // Rounds down to a multiple of the step, also for negative times, so ticks stay on round times
  // while the view moves. With width 400, telemetry 0 and 8 ms per pixel, the left edge is -1,600
  // and the loop starts at -2,000. That tick lies at pixel -50 and is skipped; -1,000, 0 and 1,000
  // are kept.
  for (auto t = static_cast<std::int64_t>(std::floor(left / static_cast<double>(step))) * step;
       axis.pixelOf(static_cast<double>(t)) <= axis.width; t += step) {
    if (axis.pixelOf(static_cast<double>(t)) >= 0) ticks.push_back(t);
  }
  return ticks;
}

std::string alignmentTickLabel(std::int64_t timeMs) {
  const std::string sign = timeMs < 0 ? "-" : "";
  const std::int64_t s = (timeMs < 0 ? -timeMs : timeMs) / 1000;
  if (s < 3600) return sign + std::to_string(s / 60) + ":" + padded(s % 60, 2);
  return sign + std::to_string(s / 3600) + ":" + padded((s % 3600) / 60, 2) + ":" + padded(s % 60, 2);
}

std::string alignmentPlayheadClock(std::int64_t timeMs) {
  const std::int64_t t = std::max<std::int64_t>(0, timeMs);
  // Tenths truncated, so that 59.96 s never reads as 60.0.
  const std::int64_t tenths = (t % 60'000) / 100;
  // Minutes run on past 59 without an hours field: 3,725,250 ms reads "62:05.2".
  return std::to_string(t / 60'000) + ":" + padded(tenths / 10, 2) + "." + std::to_string(tenths % 10);
}

std::string alignmentDragReadout(SessionVideoAlignmentBand band, std::int64_t value, std::int64_t startValue) {
  const std::string shown =
      band == SessionVideoAlignmentBand::both ? alignmentPlayheadClock(value) : formatAlignmentOffset(value);
  return shown + "  \u00B7  \u0394 " + formatAlignmentOffset(value - startValue);
}

// ---- Gestures

void AlignmentRibbonGestures::applyMaximum(double maxMsPerPx) {
  if (zoom_ > std::max(kAlignmentMinMsPerPx, maxMsPerPx)) zoom_ = std::max(kAlignmentMinMsPerPx, maxMsPerPx);
}

void AlignmentRibbonGestures::start(SessionVideoAlignmentBand band, double focalX, const Inputs& in,
                                    const AlignmentRibbonCallbacks& cb) {
  band_ = band;
  if (cb.onBandSelected) cb.onBandSelected(band);
  const bool both = band == SessionVideoAlignmentBand::both;
  const std::int64_t value = both ? in.telemetryPlayheadMs : in.offsetMs;
  dragValue_ = value;
  dragStart_ = value;
  // The unrounded position of the drag. Pointer steps add up here, so fractions of a millisecond
  // are not lost between events.
  exact_ = static_cast<double>(value);
  zoomAtStart_ = zoom_;
  lastX_ = focalX;
  const std::int64_t snapDistance = roundToInt(10 * zoom_);
  // A drag that starts within 10 px of the automatic offset begins unarmed, so small corrections
  // near it are not pulled back. At 8 ms per pixel that is 80 ms.
  snapArmed_ = both || !in.autoOffsetMs || std::llabs(value - *in.autoOffsetMs) > snapDistance;
}

bool AlignmentRibbonGestures::update(int pointers, double focalX, double pinchScale, const Inputs& in,
                                     const AlignmentRibbonCallbacks& cb) {
  if (pointers >= 2) {
    if (pinchScale > 0) zoom_ = clampAlignmentZoom(zoomAtStart_ / pinchScale, in.maxMsPerPx);
    // Keeps the reference point current during a pinch, so that lifting one finger does not make
    // the strip jump. The drag value itself stays as it was.
    lastX_ = focalX;
    return true;
  }
  const auto last = lastX_;
  lastX_ = focalX;
  if (!last || !dragValue_) return false;
  const double dx = focalX - *last;
  // Dragging right raises the offset on the telemetry band, but lowers the offset or the playhead
  // on the others, because content moving right brings earlier times under the centre.
  exact_ += band_ == SessionVideoAlignmentBand::telemetry ? dx * zoom_ : -dx * zoom_;
  std::int64_t candidate = roundToInt(exact_);
  if (band_ != SessionVideoAlignmentBand::both && in.autoOffsetMs) {
    const std::int64_t snapDistance = roundToInt(10 * zoom_);
    if (std::llabs(candidate - *in.autoOffsetMs) > snapDistance) {
      snapArmed_ = true;
    } else if (snapArmed_) {
      // Only the candidate snaps; exact_ keeps following the pointer, so the drag leaves the snap
      // once the pointer is more than 10 px away.
      candidate = *in.autoOffsetMs;
    }
  }
  if (candidate == *dragValue_) return false;
  dragValue_ = candidate;
  if (band_ == SessionVideoAlignmentBand::both) {
    if (cb.onPlayheadPreview) cb.onPlayheadPreview(candidate);
  } else if (cb.onOffsetPreview) {
    cb.onOffsetPreview(candidate);
  }
  return true;
}

void AlignmentRibbonGestures::end(const AlignmentRibbonCallbacks& cb) {
  lastX_.reset();
  if (!dragValue_) return;
  const std::int64_t value = *dragValue_;
  // Cleared before the callbacks run, so a callback that asks for the shown values gets the
  // caller's own again.
  dragValue_.reset();
  if (band_ == SessionVideoAlignmentBand::both) {
    if (cb.onPlayheadCommitted) cb.onPlayheadCommitted(value);
  } else if (value == dragStart_) {
    if (cb.onDragCancelled) cb.onDragCancelled();
  } else if (cb.onOffsetCommitted) {
    cb.onOffsetCommitted(value);
  }
}

void AlignmentRibbonGestures::keyStep(std::int64_t offsetMs, std::int64_t stepMs, const AlignmentRibbonCallbacks& cb) {
  if (cb.onBandSelected) cb.onBandSelected(SessionVideoAlignmentBand::video);
  if (cb.onOffsetCommitted) cb.onOffsetCommitted(offsetMs + stepMs);
}

std::int64_t AlignmentRibbonGestures::shownTelemetryMs(std::int64_t playheadMs) const {
  return dragValue_ && band_ == SessionVideoAlignmentBand::both ? *dragValue_ : playheadMs;
}

std::int64_t AlignmentRibbonGestures::shownOffsetMs(std::int64_t offsetMs) const {
  return dragValue_ && band_ != SessionVideoAlignmentBand::both ? *dragValue_ : offsetMs;
}

}  // namespace quorvane::desktop
