#pragma once

// The overlay's texts gathered once from the catalogue, with the system's date locale and clock style.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/features/video_overlay/domain/session_video_overlay_labels.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_tag.h"

namespace quorvane::l10n {

// The value itself lives with the overlay frames; the catalogue builds it.
using video_overlay::OverlayTextDirection;
using video_overlay::SessionVideoOverlayLabels;

// What the set reads of the system it is built on.
struct VideoOverlayLabelContext {
  LocaleTag systemLocale;              // the operating system's primary locale
  bool alwaysUse24HourFormat = false;  // the system's short time format has no AM/PM field

  // The running system's, read through Qt.
  static VideoOverlayLabelContext ofSystem();
};

SessionVideoOverlayLabels buildVideoOverlayLabels(const AppLocalizations& l10n, const VideoOverlayLabelContext& context);

// The sector label pattern from the catalogue's text for a sample number: the first place the
// sample's digits appear becomes "{section}"; a translation that writes the number twice keeps
// the second as it is.
std::string sectorLabelPatternFrom(std::string_view sampleText, std::string_view sampleDigits);

// The locale overlay dates are written in: the system's own locale (its region decides date order
// and month names) when it speaks the application's language, else the application's language.
// Written with underscores, a region of up to three letters upper-cased ("en_gb" → "en_GB").
std::string overlayDateLocaleName(const LocaleTag& appLocale, const LocaleTag& systemLocale);

// True when a Qt time format has no AM/PM field (quoted text does not count).
bool timeFormatIs24Hour(std::string_view qtTimeFormat);

}  // namespace quorvane::l10n
