/*
 * Answers how long a layout's intro title lasts and applies a show-or-hide choice to a widget
 * list. The bake window and the visibility check both rest on introTitleDurationMsIn, so they
 * agree on the first visible intro, while layoutIntroTitleSeconds accepts a hidden one too.
 */
#include "core/features/overlay_layouts/domain/intro_title_timeline.h"

#include <algorithm>

namespace quorvane::overlay_layouts {

namespace {

constexpr int kMinIntroSeconds = 1;
constexpr int kMaxIntroSeconds = 15;

bool isIntroTitle(const SessionVideoLayoutWidget& widget) { return widget.type == OverlayWidgetType::introTitle; }

}  // namespace

std::int64_t introTitleDurationMs(const IntroTitleOverlayConfig& config) {
  // Out-of-range settings are pulled in before the conversion: 0 seconds gives 1000 ms and 40
  // seconds gives 15000 ms.
  return std::int64_t{std::clamp(config.durationSeconds, kMinIntroSeconds, kMaxIntroSeconds)} * 1000;
}

std::optional<std::int64_t> introTitleDurationMsIn(const std::vector<SessionVideoLayoutWidget>& widgets) {
  for (const auto& widget : widgets) {
    // A hidden intro does not end the search, so a visible one further on still counts.
    if (isIntroTitle(widget) && widget.visible) return introTitleDurationMs(widget.introTitleConfig);
  }
  return std::nullopt;
}

std::optional<std::int64_t> introTimelineBakeWindowMs(const SessionVideoLayoutDocument& document) {
  return introTitleDurationMsIn(document.widgets);
}

bool layoutHasVisibleIntroTitle(const SessionVideoLayoutDocument& document) {
  return introTitleDurationMsIn(document.widgets).has_value();
}

std::optional<std::int64_t> layoutIntroTitleSeconds(const SessionVideoLayoutDocument& document) {
  for (const auto& widget : document.widgets) {
    if (isIntroTitle(widget)) return introTitleDurationMs(widget.introTitleConfig) / 1000;
  }
  return std::nullopt;
}

std::pair<IntroTitleChoiceOutcome, std::vector<SessionVideoLayoutWidget>> applyIntroTitleChoice(
    std::vector<SessionVideoLayoutWidget> widgets, std::optional<bool> choice) {
  if (!choice) return {IntroTitleChoiceOutcome::unchanged, std::move(widgets)};
  if (*choice) {
    const auto first = std::find_if(widgets.begin(), widgets.end(), isIntroTitle);
    if (first == widgets.end()) {
      // Starting from a real zIndex instead of 0 keeps all-negative stacks right: -5 and -2 put
      // the intro at -1. An empty list puts it at 1.
      std::int64_t top = widgets.empty() ? 0 : widgets.front().zIndex;
      for (const auto& widget : widgets) top = std::max(top, widget.zIndex);
      SessionVideoLayoutWidget intro;
      intro.type = OverlayWidgetType::introTitle;
      // The intro title's formula rectangle, so an inserted intro sits where a new one would.
      intro.placement = OverlayBoundsPlacement{0.271, 0.289, 0.458, 0.296};
      intro.zIndex = top + 1;
      widgets.push_back(std::move(intro));
      return {IntroTitleChoiceOutcome::inserted, std::move(widgets)};
    }
    // Showing concerns just the first intro title, whereas hiding below covers every one.
    if (first->visible) return {IntroTitleChoiceOutcome::unchanged, std::move(widgets)};
    *first = first->copyWith({.visible = true});
    return {IntroTitleChoiceOutcome::shown, std::move(widgets)};
  }
  const bool anyVisible =
      std::any_of(widgets.begin(), widgets.end(), [](const auto& w) { return isIntroTitle(w) && w.visible; });
  // A list without any intro title also ends here, so hidden is reported only when something
  // changed.
  if (!anyVisible) return {IntroTitleChoiceOutcome::unchanged, std::move(widgets)};
  for (auto& widget : widgets) {
    if (isIntroTitle(widget)) widget = widget.copyWith({.visible = false});
  }
  return {IntroTitleChoiceOutcome::hidden, std::move(widgets)};
}

}  // namespace quorvane::overlay_layouts
