#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

#include "core/features/agent_access/presentation/agent_access.h"
#include "desktop/features/settings/diagnostic_log_clipboard.h"
#include "l10n/app_localizations.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace quorvane::desktop {

class DesktopSettingRow;

// The prompt that sets a coding agent up by itself, carrying the address, the access key and the command.
QString agentAccessConnectPromptText(const l10n::AppLocalizations& texts, const agent_access::AgentAccess& access);
// The address, a line feed and the authorization header, for a set-up by hand.
QString agentAccessManualSetupText(const agent_access::AgentAccess& access);

// The settings page's "AI agents" group: the switch of agent access, its failure line, and while the server
// runs the rows that copy the prompt or the address and header and that replace the access key. The key is
// never shown; it only goes to the clipboard inside the copied texts. Follows the service's changes.
class DesktopAgentAccessSection : public QWidget {
  Q_OBJECT

 public:
  DesktopAgentAccessSection(std::shared_ptr<agent_access::AgentAccess> access, DesktopShowMessage snackBarHost,
                            DesktopClipboardWriter clipboard, QWidget* parent = nullptr);

  QCheckBox* enableSwitch() const { return switch_; }
  QLabel* failureLine() const { return failure_; }
  QWidget* connectRows() const { return connectRows_; }
  QPushButton* copyPromptButton() const { return copyPrompt_; }
  QPushButton* copyAddressButton() const { return copyAddress_; }
  QPushButton* replaceKeyButton() const { return replaceKey_; }

 private:
  void rebuild();
  void copy(QString text, std::string operation, QString successText);
  void replaceKey();

  std::shared_ptr<agent_access::AgentAccess> access_;
  DesktopShowMessage snackBarHost_;
  DesktopClipboardWriter clipboard_;
  QCheckBox* switch_ = nullptr;
  QLabel* failure_ = nullptr;
  QWidget* connectRows_ = nullptr;
  QPushButton* copyPrompt_ = nullptr;
  QPushButton* copyAddress_ = nullptr;
  QPushButton* replaceKey_ = nullptr;
};

}  // namespace quorvane::desktop
