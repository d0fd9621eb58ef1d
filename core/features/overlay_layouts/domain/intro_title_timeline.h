#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/features/overlay_layouts/domain/session_video_layout_document.h"

namespace quorvane::overlay_layouts {

// The intro title card shown over the first seconds of an export, and the per-export choice to show it.

enum class IntroTitleChoiceOutcome { unchanged, inserted, shown, hidden };

// The duration clamped to 1–15 seconds, in milliseconds.
std::int64_t introTitleDurationMs(const IntroTitleOverlayConfig& config);
// The duration of the first visible intro title; none when no intro title is visible.
std::optional<std::int64_t> introTitleDurationMsIn(const std::vector<SessionVideoLayoutWidget>& widgets);
// How long the intro at the start of an export lasts; none without a visible intro.
std::optional<std::int64_t> introTimelineBakeWindowMs(const SessionVideoLayoutDocument& document);
bool layoutHasVisibleIntroTitle(const SessionVideoLayoutDocument& document);
// Whole seconds of the first intro title, visible or not; none when the layout has none.
std::optional<std::int64_t> layoutIntroTitleSeconds(const SessionVideoLayoutDocument& document);

// Applies a per-export choice (none: no choice) to a layout's widgets.
std::pair<IntroTitleChoiceOutcome, std::vector<SessionVideoLayoutWidget>> applyIntroTitleChoice(
    std::vector<SessionVideoLayoutWidget> widgets, std::optional<bool> choice);

}  // namespace quorvane::overlay_layouts
