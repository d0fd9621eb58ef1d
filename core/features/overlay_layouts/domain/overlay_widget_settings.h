#pragma once

// The plate behind a widget and the per-kind settings records a widget carries. Every widget holds all of
// them; only the record of its own kind means anything.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/features/overlay_layouts/domain/camera_box_shape_lock.h"
#include "core/features/overlay_layouts/domain/overlay_wire_names.h"
#include "core/features/overlay_layouts/domain/rev_lights_overlay_config.h"

namespace quorvane::overlay_layouts {

// How a metric readout sizes its text: from the box's size relative to the default readout box, or
// laid out to fill the box.
enum class MetricReadoutSizing { scaled, fitted };

struct OverlayWidgetBackground {
  static constexpr double kDefaultOpacity = 0.74;

  bool visible = true;
  double opacity = kDefaultOpacity;  // 0–1
  // The corner radius as a fraction of the box's shorter side (0–0.5); none: the painter's own radius.
  std::optional<double> cornerRadius;

  bool isDefault() const { return visible && opacity == kDefaultOpacity && !cornerRadius; }
  bool operator==(const OverlayWidgetBackground&) const = default;
};

struct LapTimeLogOverlayConfig {
  int visibleLapCount = 5;  // 1–5
  bool showTitle = true;

  bool isDefault() const { return visibleLapCount == 5 && showTitle; }
  struct Changes {
    std::optional<int> visibleLapCount{};
    std::optional<bool> showTitle{};
  };
  LapTimeLogOverlayConfig copyWith(const Changes& c) const {
    return {c.visibleLapCount.value_or(visibleLapCount), c.showTitle.value_or(showTitle)};
  }
  bool operator==(const LapTimeLogOverlayConfig&) const = default;
};

enum class HeartRateOverlayMode { full, mini };
inline constexpr std::array<std::string_view, 2> kHeartRateOverlayModeNames = {"full", "mini"};
constexpr std::string_view wireName(HeartRateOverlayMode mode) { return wireNameIn(kHeartRateOverlayModeNames, mode); }

struct HeartRateOverlayConfig {
  HeartRateOverlayMode mode = HeartRateOverlayMode::full;

  bool isDefault() const { return mode == HeartRateOverlayMode::full; }
  HeartRateOverlayConfig copyWith(std::optional<HeartRateOverlayMode> newMode) const {
    return {newMode.value_or(mode)};
  }
  bool operator==(const HeartRateOverlayConfig&) const = default;
};

struct InputTelemetryOverlayConfig {
  bool showGear = true;

  InputTelemetryOverlayConfig copyWith(std::optional<bool> newShowGear) const {
    return {newShowGear.value_or(showGear)};
  }
  bool operator==(const InputTelemetryOverlayConfig&) const = default;
};

enum class SectorOverlayBenchmark { sessionBest };

// Sector times are always compared with the session's best; every record equals every other.
struct SectorStatusOverlayConfig {
  SectorOverlayBenchmark benchmark = SectorOverlayBenchmark::sessionBest;

  bool operator==(const SectorStatusOverlayConfig&) const { return true; }
};

enum class CameraOverlayFit { cover, contain };
inline constexpr std::array<std::string_view, 2> kCameraOverlayFitNames = {"cover", "contain"};
constexpr std::string_view wireName(CameraOverlayFit fit) { return wireNameIn(kCameraOverlayFitNames, fit); }

struct CameraOverlayConfig {
  static constexpr std::string_view kDefaultSourceId = "gopro";
  static constexpr double kMinZoom = 1.0;
  static constexpr double kMaxZoom = 8.0;

  std::string sourceId{kDefaultSourceId};
  CameraOverlayFit fit = CameraOverlayFit::cover;
  bool mirrorImage = false;
  int rotationQuarterTurns = 0;  // 0–3
  double zoomScale = 1.0;        // stored as given; painters use effectiveZoomScale
  double panX = 0.0;
  double panY = 0.0;
  CameraBoxAspect aspectMode = CameraBoxAspect::free;

  double effectiveZoomScale() const;
  bool hasFraming() const { return effectiveZoomScale() != 1.0 || panX != 0.0 || panY != 0.0; }
  // 16/9 for a landscape lock, 9/16 for a portrait one, none when free.
  std::optional<double> lockedAspectRatio() const;

  // Phone cameras take only their own footage; a tile of any other source accepts any recorded video.
  static bool takesAnyVideo(std::string_view sourceId);
  // Two camera widgets show the same kind of tile when their tile kinds are equal.
  static std::string tileKindOf(std::string_view sourceId);

  struct Changes {
    std::optional<std::string> sourceId{};
    std::optional<CameraOverlayFit> fit{};
    std::optional<bool> mirrorImage{};
    std::optional<int> rotationQuarterTurns{};
    std::optional<double> zoomScale{};
    std::optional<double> panX{};
    std::optional<double> panY{};
  };
  // The aspect lock is always carried over.
  CameraOverlayConfig copyWith(const Changes& c) const;

  bool operator==(const CameraOverlayConfig&) const = default;
};

enum class TrackDateOverlayStyle { card, pill };
inline constexpr std::array<std::string_view, 2> kTrackDateOverlayStyleNames = {"card", "pill"};
constexpr std::string_view wireName(TrackDateOverlayStyle style) { return wireNameIn(kTrackDateOverlayStyleNames, style); }

enum class OverlayTrackTimeMode { off, startTime, liveClock };
inline constexpr std::array<std::string_view, 3> kOverlayTrackTimeModeNames = {"off", "startTime", "liveClock"};
constexpr std::string_view wireName(OverlayTrackTimeMode mode) { return wireNameIn(kOverlayTrackTimeModeNames, mode); }

enum class OverlayTextAlignment { left, center, right };
inline constexpr std::array<std::string_view, 3> kOverlayTextAlignmentNames = {"left", "center", "right"};
constexpr std::string_view wireName(OverlayTextAlignment alignment) {
  return wireNameIn(kOverlayTextAlignmentNames, alignment);
}

struct TrackDateOverlayConfig {
  TrackDateOverlayStyle style = TrackDateOverlayStyle::card;
  bool showLayoutName = true;
  bool showCar = false;
  bool showDate = true;
  bool showDayOfWeek = true;
  OverlayTrackTimeMode timeMode = OverlayTrackTimeMode::startTime;
  OverlayTextAlignment alignment = OverlayTextAlignment::left;

  struct Changes {
    std::optional<TrackDateOverlayStyle> style{};
    std::optional<bool> showLayoutName{};
    std::optional<bool> showCar{};
    std::optional<bool> showDate{};
    std::optional<bool> showDayOfWeek{};
    std::optional<OverlayTrackTimeMode> timeMode{};
    std::optional<OverlayTextAlignment> alignment{};
  };
  TrackDateOverlayConfig copyWith(const Changes& c) const {
    return {c.style.value_or(style),       c.showLayoutName.value_or(showLayoutName),
            c.showCar.value_or(showCar),   c.showDate.value_or(showDate),
            c.showDayOfWeek.value_or(showDayOfWeek), c.timeMode.value_or(timeMode),
            c.alignment.value_or(alignment)};
  }
  bool operator==(const TrackDateOverlayConfig&) const = default;
};

struct IntroTitleOverlayConfig {
  static constexpr int kDefaultDurationSeconds = 5;

  bool showLayoutName = true;
  bool showCar = false;
  bool showDate = true;
  bool showDayOfWeek = true;
  OverlayTrackTimeMode timeMode = OverlayTrackTimeMode::startTime;
  int durationSeconds = kDefaultDurationSeconds;  // meaningful 1–15

  struct Changes {
    std::optional<bool> showLayoutName{};
    std::optional<bool> showCar{};
    std::optional<bool> showDate{};
    std::optional<bool> showDayOfWeek{};
    std::optional<OverlayTrackTimeMode> timeMode{};
    std::optional<int> durationSeconds{};
  };
  IntroTitleOverlayConfig copyWith(const Changes& c) const {
    return {c.showLayoutName.value_or(showLayoutName), c.showCar.value_or(showCar),
            c.showDate.value_or(showDate),             c.showDayOfWeek.value_or(showDayOfWeek),
            c.timeMode.value_or(timeMode),             c.durationSeconds.value_or(durationSeconds)};
  }
  bool operator==(const IntroTitleOverlayConfig&) const = default;
};

}  // namespace quorvane::overlay_layouts
