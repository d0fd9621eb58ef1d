/*
 * Builds the settings group that switches agent access on and off and copies its connection texts.
 * User input goes out to the shared AgentAccess service, and the service's changed signal comes
 * back through rebuild(), which sets the switch, the failure line and the connect rows from the
 * service's current state. The section keeps no copy of that state. The copy buttons make their
 * text at the click and hand it to the clipboard helper, while replacing the key runs as a
 * coroutine that holds its own references and doesn't touch the section.
 */
#include "desktop/features/settings/desktop_agent_access_section.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "desktop/features/settings/desktop_setting_rows.h"
#include "desktop/features/settings/desktop_settings_sections.h"
#include "desktop/theme/desktop_theme.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace {

// The connect rows stand indented under the switch.
constexpr int kConnectRowsIndent = 24;

QPushButton* agentAccessButton(const QString& text, const char* variant, const char* name, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setProperty("variant", QString::fromLatin1(variant));
  // In a dialog, Return would otherwise press an auto-default button that has the focus.
  button->setAutoDefault(false);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

DesktopSettingRow* connectRow(std::string_view title, std::string_view description, QPushButton* button,
                              QWidget* parent) {
  return new DesktopSettingRow(settingsText(title), settingsText(description), button, {std::nullopt, 0, true}, parent);
}

}  // namespace

QString agentAccessConnectPromptText(const l10n::AppLocalizations& texts, const agent_access::AgentAccess& access) {
  return settingsText(texts.agentAccessConnectPrompt(access.address(), access.token(), access.claudeCodeCommand()));
}

// Address and token are read from the service at the call and nothing is cached here, so a copy
// taken after a key change asks the service again.
QString agentAccessManualSetupText(const agent_access::AgentAccess& access) {
  return QString::fromStdString(access.address() + "\nAuthorization: Bearer " + access.token());
}

DesktopAgentAccessSection::DesktopAgentAccessSection(std::shared_ptr<agent_access::AgentAccess> access,
                                                     DesktopShowMessage snackBarHost, DesktopClipboardWriter clipboard,
                                                     QWidget* parent)
    : QWidget(parent),
      access_(std::move(access)),
      snackBarHost_(std::move(snackBarHost)),
      clipboard_(std::move(clipboard)) {
  setObjectName(QStringLiteral("desktop-settings-agent-access"));
  const auto catalogue = l10n::appLocalizationsOrSystem(parent != nullptr ? static_cast<QObject*>(parent) : this);
  const auto& t = *catalogue;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);

  switch_ = makeSettingsSwitch(QStringLiteral("desktop-settings-agent-access-switch"));
  auto* enableRow = new DesktopSettingRow(settingsText(t.agentAccessEnable()), settingsText(t.agentAccessEnableDescription()),
                                          switch_, {}, this);
  enableRow->setObjectName(QStringLiteral("desktop-settings-agent-access-row"));
  column->addWidget(enableRow);
  // Only forwards the wish; what the switch finally shows is set from the service in rebuild().
  connect(switch_, &QCheckBox::toggled, this, [this](bool on) { access_->setEnabled(on); });

  failure_ = new QLabel(this);
  failure_->setObjectName(QStringLiteral("desktop-settings-agent-access-failure"));
  failure_->setWordWrap(true);
  failure_->setFont(desktopTheme().font(DesktopTextRole::bodySmall));
  failure_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().error)));
  column->addWidget(failure_);

  connectRows_ = new QWidget(this);
  connectRows_->setObjectName(QStringLiteral("desktop-settings-agent-access-connect"));
  auto* rows = new QVBoxLayout(connectRows_);
  rows->setContentsMargins(kConnectRowsIndent, 4, 0, 0);
  rows->setSpacing(8);
  copyPrompt_ = agentAccessButton(settingsText(t.agentAccessCopyPrompt()), "filled",
                                  "desktop-settings-agent-access-copy-prompt", connectRows_);
  copyAddress_ = agentAccessButton(settingsText(t.agentAccessCopyAddress()), "outlined",
                                   "desktop-settings-agent-access-copy-address", connectRows_);
  replaceKey_ = agentAccessButton(settingsText(t.agentAccessReplaceKeyAction()), "outlined",
                                  "desktop-settings-agent-access-replace-key", connectRows_);
  rows->addWidget(connectRow(t.agentAccessConnect(), t.agentAccessConnectDescription(), copyPrompt_, connectRows_));
  rows->addWidget(connectRow(t.agentAccessConnectManual(), t.agentAccessConnectManualDescription(), copyAddress_,
                             connectRows_));
  rows->addWidget(connectRow(t.agentAccessReplaceKey(), t.agentAccessReplaceKeyDescription(), replaceKey_, connectRows_));
  column->addWidget(connectRows_);

  connect(copyPrompt_, &QPushButton::clicked, this, [this] {
    // Looked up at the click, so the copied prompt and its message use the language in force then.
    const auto texts = l10n::appLocalizationsOrSystem(this);
    copy(agentAccessConnectPromptText(*texts, *access_), "agent_access_prompt",
         settingsText(texts->agentAccessPromptCopied()));
  });
  connect(copyAddress_, &QPushButton::clicked, this, [this] {
    const auto texts = l10n::appLocalizationsOrSystem(this);
    copy(agentAccessManualSetupText(*access_), "agent_access_address", settingsText(texts->agentAccessCopied()));
  });
  connect(replaceKey_, &QPushButton::clicked, this, [this] { replaceKey(); });
  // The shared pointer in access_ keeps the sender alive as long as the section, and naming this
  // as context ends the connection with it.
  connect(access_.get(), &agent_access::AgentAccess::changed, this, [this] { rebuild(); });
  // No changed signal has been seen yet, so this first call sets the switch and hides what doesn't
  // apply. It needs the widgets above to exist.
  rebuild();
}

void DesktopAgentAccessSection::rebuild() {
  {
    // Without the blocker, setChecked() would emit toggled and send the service's own state back
    // to it as a new request. The braces lift the block before the rest runs.
    const QSignalBlocker blocker(switch_);
    switch_->setChecked(access_->enabled());
    switch_->setEnabled(!access_->busy());
  }
  const auto catalogue = l10n::appLocalizationsOrSystem(this);
  // A failed start outranks a failed save: with both set, the start text shows. With neither, the
  // old text stays in the label, which is hidden below.
  if (access_->startFailed()) {
    failure_->setText(settingsText(catalogue->agentAccessStartFailed()));
  } else if (access_->saveFailureMatters()) {
    failure_->setText(settingsText(catalogue->agentAccessSaveFailed()));
  }
  failure_->setVisible(access_->startFailed() || access_->saveFailureMatters());
  connectRows_->setVisible(access_->running());
  replaceKey_->setEnabled(!access_->busy());
}

// Shared end of both copy buttons: the caller brings the text and the success message, the failure
// message is added here. The operation string names the kind of copy for the helper.
void DesktopAgentAccessSection::copy(QString text, std::string operation, QString successText) {
  const auto catalogue = l10n::appLocalizationsOrSystem(this);
  copyDiagnosticLogText(std::move(successText), settingsText(catalogue->agentAccessCopyFailed()), snackBarHost_,
                        std::move(operation), std::move(text), clipboard_);
}

void DesktopAgentAccessSection::replaceKey() {
  const auto catalogue = l10n::appLocalizationsOrSystem(this);
  // The lambda captures nothing on purpose: parameters are copied into the coroutine's frame,
  // while captures would die with the temporary closure at the first suspension. The frame thus
  // holds the service, the message host and the finished text, and the section may be destroyed
  // while the key is being replaced.
  [](std::shared_ptr<agent_access::AgentAccess> access, DesktopShowMessage host, QString done) -> QCoro::Task<void> {
    co_await access->replaceToken();
    if (host) host(done);
  }(access_, snackBarHost_, settingsText(catalogue->agentAccessKeyReplaced()));
}

}  // namespace quorvane::desktop
