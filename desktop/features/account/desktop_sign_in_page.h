#pragma once

#include <QScrollArea>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/features/account/presentation/desktop_auth_view_model.h"
#include "l10n/app_localizations.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quorvane::desktop {

class ErrorReportConsent;

// Why signing in cannot work on this computer: the cloud could not be opened because its data is damaged,
// or for another reason (a database of another program or version, a folder that cannot be reached).
enum class DesktopCloudOutage { none, damaged, unusable };

// The text the sign-in page shows for a failed link (none reads as a plain failure).
QString desktopLinkFailureText(std::optional<account::DesktopLinkFailure> failure, const l10n::AppLocalizations& texts);

// The one screen of signing in. It asks for a device-link code once, after
// its first frame, and shows the code with its QR code, the progress and the
// failures as the view model moves; a failed link is restarted only by the
// user. Fills its parent, scrolls when the content does not fit, and reads its
// texts from the nearest localisation scope (again on every language change).
class DesktopSignInPage : public QScrollArea {
  Q_OBJECT

 public:
  static constexpr int kColumnWidth = 460;
  static constexpr int kQrSide = 200;
  // Short but wide windows put a smaller code beside its details.
  static constexpr int kCompactBelowHeight = 680;
  static constexpr int kCompactFromWidth = 720;
  static constexpr int kCompactColumnWidth = 720;
  static constexpr int kCompactQrSide = 176;

  // `consent` may be null (no consent switch); `checkForUpdates` runs the updater's check.
  DesktopSignInPage(account::DesktopAuthViewModel& model, std::shared_ptr<ErrorReportConsent> consent,
                    std::function<void()> checkForUpdates, QWidget* parent = nullptr);

  // Whether the short-and-wide arrangement is in effect.
  bool isCompact() const { return compact_; }

  // With an outage the failure to reach the backend names its cause and offers `openLibrary`, which
  // opens the session library without signing in.
  void setCloudOutage(DesktopCloudOutage outage, std::function<void()> openLibrary);

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // What the body shows; the body is built again only when this changes, so that
  // a selected code stays selected through unrelated notifications.
  struct BodyKey {
    account::DesktopLinkStage stage = account::DesktopLinkStage::idle;
    std::string code;
    std::optional<account::DesktopLinkFailure> failure;
    bool compact = false;
    bool operator==(const BodyKey&) const = default;
  };

  void retranslate();
  void refreshBody(bool force);
  QWidget* buildBody();
  QWidget* buildProgress(std::string_view label);
  QWidget* buildFailure(std::optional<account::DesktopLinkFailure> failure);
  QWidget* buildLinkCode(const account::DesktopLinkRequest& request);
  BodyKey currentBodyKey() const;
  void updateArrangement();

  void placeConsentToggle();

  account::DesktopAuthViewModel& model_;
  std::shared_ptr<ErrorReportConsent> consent_;
  std::function<void()> checkForUpdates_;
  DesktopCloudOutage outage_ = DesktopCloudOutage::none;
  std::function<void()> openLibrary_;
  QWidget* column_ = nullptr;
  QVBoxLayout* columnLayout_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* intro_ = nullptr;
  QWidget* body_ = nullptr;
  QPushButton* updatesButton_ = nullptr;
  QWidget* consentToggle_ = nullptr;
  std::optional<BodyKey> shownBody_;
  bool compact_ = false;
  bool linkRequested_ = false;
};

}  // namespace quorvane::desktop
