#pragma once

// The member's switch of agent access: whether it is on, the port it listens on and the token an agent must
// present. Starts the server at launch when on, moves to a free port when the remembered one is taken,
// replaces the token on request, and gives the settings page the address and a ready registration command.
// The token lives in the secret store (in memory for the run when there is none, which counts as not
// saved) and never reaches a log line. Made once by the composition root; the settings page's agent access
// section follows `changed`. Main loop only. Log scope "desktop.agent_access".

#include <QCoro/QCoroTask>
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/features/agent_access/data/mcp_http_server.h"
#include "core/platform/preferences/preferences_store.h"
#include "core/platform/secrets/secret_store.h"

namespace quorvane::agent_access {

// 32 bytes from the secure random source in unpadded base64url: 43 characters of A-Z a-z 0-9 - _.
std::string newAgentAccessToken();

class AgentAccess : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kEnabledKey = "desktopAgentAccess.enabled";
  static constexpr const char* kPortKey = "desktopAgentAccess.port";
  // Where older builds kept the token in the clear: read once, moved to the secret store, removed.
  static constexpr const char* kLegacyTokenKey = "desktopAgentAccess.token";
  static constexpr const char* kTokenSecretName = "desktop_agent_access_token";
  static constexpr std::uint16_t kDefaultPort = 47615;

  using ServerFactory = std::function<std::unique_ptr<McpHttpServer>(std::string token)>;

  // Reads the settings and the token (making and storing one when there is none), then builds the server.
  static QCoro::Task<std::unique_ptr<AgentAccess>> load(PreferencesStore::Ptr preferences,
                                                        std::shared_ptr<SecretStore> secrets, ServerFactory factory);
  ~AgentAccess() override;

  // At launch: starts the server when agent access is on.
  QCoro::Task<void> resume();
  // Ignored while busy or when unchanged.
  QCoro::Task<void> setEnabled(bool value);
  // A new token, in force from the next request on, then stored. Ignored while busy.
  QCoro::Task<void> replaceToken();
  // At quit: closes the server without touching the setting.
  void shutDown();

  bool enabled() const { return enabled_; }
  bool busy() const { return busy_; }
  bool startFailed() const { return startFailed_; }
  bool saveFailed() const { return saveFailed_; }
  // Whether the member should be told that something will not outlast this run. While agent access is off an
  // unsaved key reaches nobody, so only a switch that was not saved (it would be on again next time) counts.
  bool saveFailureMatters() const { return enabled_ ? saveFailed_ : switchUnsaved_; }
  bool running() const { return server_->port().has_value(); }
  std::optional<std::uint16_t> listeningPort() const { return server_->port(); }
  std::uint16_t configuredPort() const { return port_; }
  std::string address() const;
  const std::string& token() const { return server_->token(); }
  // The terminal command that registers this server with Claude Code for every project of the member.
  std::string claudeCodeCommand() const;

 signals:
  void changed();

 private:
  AgentAccess(PreferencesStore::Ptr preferences, std::shared_ptr<SecretStore> secrets,
              std::unique_ptr<McpHttpServer> server);

  bool save(const std::function<bool()>& write);
  static QCoro::Task<bool> storeToken(std::shared_ptr<SecretStore> secrets, std::string token);
  void startServer();

  PreferencesStore::Ptr preferences_;
  std::shared_ptr<SecretStore> secrets_;
  std::unique_ptr<McpHttpServer> server_;
  bool enabled_ = false;
  std::uint16_t port_ = kDefaultPort;
  bool busy_ = false;
  bool startFailed_ = false;
  bool saveFailed_ = false;
  // The token in use is not in the secret store (it lasts until quit): every later save still counts as failed.
  bool tokenUnsaved_ = false;
  // The last write of the switch failed.
  bool switchUnsaved_ = false;
};

}  // namespace quorvane::agent_access
