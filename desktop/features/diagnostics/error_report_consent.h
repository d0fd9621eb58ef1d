#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <memory>
#include <optional>
#include <string_view>

#include "core/platform/preferences/preferences_store.h"

namespace quorvane::desktop {

enum class ErrorReportConsentAnswer { unasked, granted, declined };
// Where an answer was given.
enum class ErrorReportConsentSource { prompt, settings, signIn };

std::string_view errorReportConsentAnswerName(ErrorReportConsentAnswer answer);
std::string_view errorReportConsentSourceName(ErrorReportConsentSource source);

// The user's answer to whether error reports may leave the machine, kept in
// the preferences ("desktopDiagnostics.errorReports": "granted" or
// "declined"; absent while unasked). An answer that cannot be stored holds
// for the run, and saveFailed() says so; a refusal that cannot be stored is
// at least removed, so that the next launch asks again. Main loop only.
class ErrorReportConsent : public QObject {
  Q_OBJECT

 public:
  static constexpr std::string_view kPreferenceKey = "desktopDiagnostics.errorReports";

  // Reads the stored answer; anything but "granted" or "declined" reads as unasked.
  static std::shared_ptr<ErrorReportConsent> load(std::shared_ptr<PreferencesStore> preferences);

  explicit ErrorReportConsent(std::shared_ptr<PreferencesStore> preferences,
                              ErrorReportConsentAnswer answer = ErrorReportConsentAnswer::unasked);

  ErrorReportConsentAnswer answer() const { return answer_; }
  bool isGranted() const { return answer_ == ErrorReportConsentAnswer::granted; }
  bool saveFailed() const { return saveFailed_; }

  // Takes the answer at once and stores it; answers whether it was stored. Never fails.
  QCoro::Task<bool> setGranted(bool granted, ErrorReportConsentSource source);

 signals:
  // The answer or the save-failed flag changed.
  void changed();

 private:
  std::shared_ptr<PreferencesStore> preferences_;
  ErrorReportConsentAnswer answer_;
  bool saveFailed_ = false;
};

}  // namespace quorvane::desktop
