#include "l10n/video_overlay_date_symbols.h"

#include <unicode/dtptngen.h>
#include <unicode/locid.h>

#include <memory>
#include <mutex>

#include "core/platform/logging/app_log.h"

namespace quorvane::l10n {

void ensureVideoOverlayDateSymbolsLoaded() {
  static std::once_flag once;
  std::call_once(once, [] {
    // ICU opens its locale data on first use; asking for one English skeleton maps it in
    // for every locale, so the first overlay date does not pay for it.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icu::Locale::getEnglish(), status));
    if (U_SUCCESS(status)) generator->getBestPattern(icu::UnicodeString("yMMMd"), status);
    if (U_FAILURE(status)) {
      AppLog::of("l10n").warning(std::string("Date symbols could not be loaded: ") + u_errorName(status));
    }
  });
}

}  // namespace quorvane::l10n
