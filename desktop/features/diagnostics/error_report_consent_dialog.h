#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <memory>
#include <optional>

#include "desktop/features/diagnostics/error_report_consent.h"
#include "l10n/app_localizations.h"

class QCheckBox;
class QPushButton;

namespace quorvane::desktop {

// Asks once whether error reports may be sent: "Share error reports" closes
// it with yes, "Don't share" with no; Escape closes it without an answer.
class ErrorReportConsentDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kMaxWidth = 440;

  // `texts` are those of the screen that asks; without them, those of `parent` (or the system's language).
  explicit ErrorReportConsentDialog(QWidget* parent = nullptr,
                                    std::shared_ptr<const l10n::AppLocalizations> texts = nullptr);

  // The button's answer; none when the dialog was closed another way.
  std::optional<bool> answer() const { return answer_; }

  QPushButton* declineButton() const { return decline_; }
  QPushButton* shareButton() const { return share_; }

 private:
  std::optional<bool> answer_;
  QPushButton* decline_ = nullptr;
  QPushButton* share_ = nullptr;
};

// The small error-coloured line shown under a consent switch whose last answer could not be saved.
class ErrorReportConsentSaveFailedText : public QLabel {
  Q_OBJECT

 public:
  explicit ErrorReportConsentSaveFailedText(QWidget* parent = nullptr);
};

// The sign-in page's switch: on exactly while the answer is granted;
// switching stores the new answer (source signIn). Follows the consent.
class ErrorReportConsentToggle : public QWidget {
  Q_OBJECT

 public:
  ErrorReportConsentToggle(std::shared_ptr<ErrorReportConsent> consent, QWidget* parent = nullptr);

  QCheckBox* toggle() const { return switch_; }
  ErrorReportConsentSaveFailedText* saveFailedText() const { return saveFailed_; }

 private:
  void rebuild();

  std::shared_ptr<ErrorReportConsent> consent_;
  QCheckBox* switch_ = nullptr;
  ErrorReportConsentSaveFailedText* saveFailed_ = nullptr;
};

// Shows the consent dialog over `parent` while the answer is unasked and
// stores a button's answer (source prompt); a dialog closed without one
// leaves the answer unasked, so the next launch asks again.
QCoro::Task<void> askForErrorReportConsent(QPointer<QWidget> parent, std::shared_ptr<ErrorReportConsent> consent);

}  // namespace quorvane::desktop
