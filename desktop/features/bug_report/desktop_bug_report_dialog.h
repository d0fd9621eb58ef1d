#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>
#include <memory>

#include "core/features/bug_report/presentation/bug_report_view_model.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace quorvane::desktop {

class DesktopWorkbenchCommand;

// The report-a-bug dialog: the form while the user writes, a busy send
// button while the report goes out, then the confirmation with the report id.
// It cannot be dismissed while a send runs. Closing it disposes its view
// model; a send still running then ends without telling anyone.
class DesktopBugReportDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kMaxWidth = 560;

  explicit DesktopBugReportDialog(std::shared_ptr<bug_report::BugReportViewModel> viewModel,
                                  QWidget* parent = nullptr);
  ~DesktopBugReportDialog() override;

  const std::shared_ptr<bug_report::BugReportViewModel>& viewModel() const { return viewModel_; }

  // Validates the form and, when it is valid, starts the send.
  void pressSend();

  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QWidget* buildForm();
  QWidget* buildConfirmation();
  void refresh();
  void keepWithinLimit(QPlainTextEdit* edit);
  void updateCounter();

  std::shared_ptr<bug_report::BugReportViewModel> viewModel_;
  bool signedIn_ = false;
  bool userHasEmail_ = false;
  bool includeContact_ = false;
  bool confirmationAnnounced_ = false;

  QStackedWidget* pages_ = nullptr;
  QLabel* errorLine_ = nullptr;
  QLineEdit* summary_ = nullptr;
  QLabel* summaryCounter_ = nullptr;
  QLabel* summaryError_ = nullptr;
  QPlainTextEdit* details_ = nullptr;
  QPlainTextEdit* steps_ = nullptr;
  QLineEdit* email_ = nullptr;
  QLabel* emailError_ = nullptr;
  QCheckBox* includeContactSwitch_ = nullptr;
  QPushButton* cancel_ = nullptr;
  DesktopWorkbenchCommand* send_ = nullptr;
  QLabel* reportIdLine_ = nullptr;
  QLabel* withoutDiagnostics_ = nullptr;
  QPushButton* done_ = nullptr;
};

// Shows the dialog modally over `parent` with a new view model; completes
// once it has closed.
QCoro::Task<void> showDesktopBugReportDialog(QPointer<QWidget> parent,
                                             std::shared_ptr<bug_report::BugReportFeedbackSink> feedbackSink,
                                             std::shared_ptr<bug_report::BugReportPackageBuilder> packageBuilder,
                                             std::shared_ptr<bug_report::BugReportRepository> repository);

}  // namespace quorvane::desktop
