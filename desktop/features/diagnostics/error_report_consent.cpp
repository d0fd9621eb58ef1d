/*
 * Keeps the member's answer on error reports in memory and in the preferences store. load() reads
 * the stored name back into an answer, and setGranted() applies a new one at once, then tries to
 * save it. The result tells whether the save worked, and changed() reports both a new answer and a
 * change in whether saving fails.
 */
#include "desktop/features/diagnostics/error_report_consent.h"

#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::desktop {
namespace {

const AppLogger& diagnosticsLog() { return AppLog::of("diagnostics"); }

}  // namespace

// These names are also the stored values that load() compares against, so changing one here alone
// would make saved answers read as unasked.
std::string_view errorReportConsentAnswerName(ErrorReportConsentAnswer answer) {
  switch (answer) {
    case ErrorReportConsentAnswer::granted:
      return "granted";
    case ErrorReportConsentAnswer::declined:
      return "declined";
    case ErrorReportConsentAnswer::unasked:
      return "unasked";
  }
  return "unasked";
}

std::string_view errorReportConsentSourceName(ErrorReportConsentSource source) {
  switch (source) {
    case ErrorReportConsentSource::prompt:
      return "prompt";
    case ErrorReportConsentSource::settings:
      return "settings";
    case ErrorReportConsentSource::signIn:
      return "signIn";
  }
  return "prompt";
}

std::shared_ptr<ErrorReportConsent> ErrorReportConsent::load(std::shared_ptr<PreferencesStore> preferences) {
  // A missing store, a missing value or an unknown text all leave the answer unasked.
  ErrorReportConsentAnswer answer = ErrorReportConsentAnswer::unasked;
  if (preferences) {
    const auto stored = preferences->getString(kPreferenceKey);
    if (stored == "granted") answer = ErrorReportConsentAnswer::granted;
    if (stored == "declined") answer = ErrorReportConsentAnswer::declined;
  }
  return std::make_shared<ErrorReportConsent>(std::move(preferences), answer);
}

ErrorReportConsent::ErrorReportConsent(std::shared_ptr<PreferencesStore> preferences, ErrorReportConsentAnswer answer)
    : preferences_(std::move(preferences)), answer_(answer) {}

QCoro::Task<bool> ErrorReportConsent::setGranted(bool granted, ErrorReportConsentSource source) {
  const auto answer = granted ? ErrorReportConsentAnswer::granted : ErrorReportConsentAnswer::declined;
  const auto previous = answer_;
  // Applied before saving, so listeners see the new answer even when the store fails.
  answer_ = answer;
  if (answer != previous) emit changed();

  LogFields fields{{"answer", errorReportConsentAnswerName(answer)},
                   {"previous", errorReportConsentAnswerName(previous)},
                   {"source", errorReportConsentSourceName(source)}};
  bool stored = false;
  try {
    // A null store counts as a failed save, and so does an exception, which is logged by type and
    // does not reach the caller.
    stored = preferences_ && preferences_->setString(kPreferenceKey, std::string(errorReportConsentAnswerName(answer)));
  } catch (...) {
    fields.set("errorType", db::errorTypeName(std::current_exception()));
  }

  if (stored) {
    diagnosticsLog().info("Error report consent recorded.", fields);
  } else if (granted) {
    // An older stored answer is left alone here; at worst a later launch reads a refusal or asks
    // again, which sends no more than the member agreed to.
    diagnosticsLog().warning("Could not save the error report consent; it applies to this run only.", fields);
  } else {
    // A failed refusal is handled more strictly: an earlier "granted" may still be stored and
    // would be loaded at the next launch, so it is removed.
    bool cleared = false;
    try {
      cleared = preferences_ && preferences_->remove(kPreferenceKey);
    } catch (...) {
      fields.set("clearErrorType", db::errorTypeName(std::current_exception()));
    }
    fields.set("storedAnswerCleared", cleared);
    if (cleared) {
      diagnosticsLog().warning(
          "Could not save the refusal; the stored answer was cleared, so the next launch asks again.", fields);
    } else {
      diagnosticsLog().error("Could not save or clear the refusal; error reports stay off for this run only.",
                             fields);
    }
  }

  const bool failed = !stored;
  // Signals only when the outcome flips: after one failure, a second adds no signal here, while
  // the next successful save does. A single call can therefore emit changed() twice.
  if (failed != saveFailed_) {
    saveFailed_ = failed;
    emit changed();
  }
  co_return stored;
}

}  // namespace quorvane::desktop
