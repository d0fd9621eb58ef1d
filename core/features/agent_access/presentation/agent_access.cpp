/*
 * Decides at launch which token and port the local server uses, and carries the member's later
 * changes to both the running server and storage. `load` settles the token before the server
 * exists, because the factory needs it; from then on the server holds the token in use and
 * `token()` reads it there. `resume` and `setEnabled` both go through `startServer`, which may
 * change the port. The three coroutines share one busy flag, so a call made while another runs
 * returns without doing anything. Failed saves do not undo a change: it stays in force for this
 * run and the flags record what was not kept.
 */
#include "core/features/agent_access/presentation/agent_access.h"

#include <QByteArray>

#include <openssl/rand.h>

#include <array>
#include <stdexcept>

#include "core/platform/database/error_text.h"
#include "core/platform/logging/app_log.h"

namespace quorvane::agent_access {
namespace {

const AppLogger& accessLog() { return AppLog::of("desktop.agent_access"); }

constexpr std::size_t kTokenBytes = 32;

// Out-of-range values are refused before the cast, which would wrap them: 70000 would become 4464.
// They give the default port, as a missing value does.
std::uint16_t portOf(std::optional<std::int64_t> stored) {
  if (!stored || *stored < 0 || *stored > 65535) return AgentAccess::kDefaultPort;
  return static_cast<std::uint16_t>(*stored);
}

void logSaveFailure(const std::exception_ptr& error) {
  accessLog().warning("Agent access preference could not be saved.", {{"errorType", db::errorTypeName(error)}});
}

// Clears busy and tells the listeners on every way out of an operation.
class BusyScope {
 public:
  explicit BusyScope(std::function<void()> end) : end_(std::move(end)) {}
  // Runs during unwinding too, so the callback must not throw: an exception leaving a destructor
  // ends the program.
  ~BusyScope() { end_(); }
  // A copy would run the callback a second time, clearing a busy mark that a later operation may
  // have set.
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  std::function<void()> end_;
};

}  // namespace

std::string newAgentAccessToken() {
  std::array<unsigned char, kTokenBytes> bytes{};
  // `RAND_bytes` returns 1 only on success; without this check the zero-filled array would become
  // a guessable token.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) throw std::runtime_error("The random source failed.");
  const QByteArray raw(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  // 32 bytes are ten groups of three and two left over: 40 characters plus 3, with the one padding
  // sign dropped, gives 43.
  return raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString();
}

AgentAccess::AgentAccess(PreferencesStore::Ptr preferences, std::shared_ptr<SecretStore> secrets,
                         std::unique_ptr<McpHttpServer> server)
    : preferences_(std::move(preferences)), secrets_(std::move(secrets)), server_(std::move(server)) {
  enabled_ = preferences_->getBool(kEnabledKey).value_or(false);
  port_ = portOf(preferences_->getInt(kPortKey));
}

AgentAccess::~AgentAccess() { shutDown(); }

QCoro::Task<std::unique_ptr<AgentAccess>> AgentAccess::load(PreferencesStore::Ptr preferences,
                                                            std::shared_ptr<SecretStore> secrets,
                                                            ServerFactory factory) {
  std::optional<std::string> token;
  bool readFailed = false;
  try {
    token = co_await secrets->read(kTokenSecretName);
  } catch (...) {
    // Leaves `token` empty, so the code below finds one for this run as if none were stored; the
    // flag keeps that one from being written.
    readFailed = true;
    accessLog().warning("Agent access token could not be read.", {{"errorType", db::errorTypeName(std::current_exception())}});
  }
  bool stored = true;
  if (!token || token->empty()) {
    const auto legacy = preferences->getString(kLegacyTokenKey);
    const bool moving = legacy && !legacy->empty();
    // An old clear-text token is preferred to a new one, so agents already registered with it keep
    // working.
    token = moving ? *legacy : newAgentAccessToken();
    // A store that could not be read is not written over: its token may still be there next time.
    if (readFailed) {
      stored = false;
    } else {
      stored = co_await storeToken(secrets, *token);
    }
    // The clear-text copy goes only once the secret store holds the token.
    if (moving && stored) preferences->remove(kLegacyTokenKey);
  }
  auto server = factory(*token);
  auto access = std::unique_ptr<AgentAccess>(new AgentAccess(std::move(preferences), std::move(secrets), std::move(server)));
  // True when a token was found in the store, or when the one chosen above was written to a
  // persistent store.
  access->tokenUnsaved_ = !stored;
  access->saveFailed_ = access->tokenUnsaved_;
  co_return access;
}

std::string AgentAccess::address() const {
  // The bound port wins while the server listens; otherwise the address shows the port the next
  // start will try first.
  const auto bound = server_->port();
  return "http://127.0.0.1:" + std::to_string(bound ? *bound : port_) + "/mcp";
}

std::string AgentAccess::claudeCodeCommand() const {
  return "claude mcp add --transport http --scope user quorvane " + address() +
         " --header \"Authorization: Bearer " + token() + "\"";
}

// A refused write and a throwing one end alike: logged, and false for the caller. Exceptions from
// `write` do not pass beyond this point.
bool AgentAccess::save(const std::function<bool()>& write) {
  try {
    if (write()) return true;
    logSaveFailure(std::make_exception_ptr(std::runtime_error("The preferences store refused the write.")));
  } catch (...) {
    logSaveFailure(std::current_exception());
  }
  return false;
}

// A store that keeps entries in memory only holds the token for this run: that counts as not saved. The key is
// not a preference, and the usual cause (no secret service, as on a bare X session) is no failure of a write.
QCoro::Task<bool> AgentAccess::storeToken(std::shared_ptr<SecretStore> secrets, std::string token) {
  // Static, with the store and token held by value, so nothing here depends on an `AgentAccess`
  // object while the write is suspended; `load` calls it before one exists.
  try {
    co_await secrets->write(kTokenSecretName, std::move(token));
    if (secrets->isPersistent()) co_return true;
    accessLog().info("No secret service keeps the agent access key: it lasts until Quorvane quits.");
  } catch (...) {
    accessLog().warning("The agent access key could not be saved.",
                        {{"errorType", db::errorTypeName(std::current_exception())}});
  }
  co_return false;
}

void AgentAccess::startServer() {
  try {
    server_->start(port_);
    startFailed_ = false;
  } catch (const http_server::HttpServerBindError& error) {
    accessLog().warning("Agent access port taken; using another.",
                        {{"port", static_cast<int>(port_)}, {"errorCode", error.errorNumber()}});
    try {
      // Port 0 lets the system choose a free port, so the real number can be read only after the
      // start.
      server_->start(0);
      port_ = *server_->port();
      // The result is not added to the save flags: if the write fails, the new port still serves
      // this run.
      save([&] { return preferences_->setInt(kPortKey, port_); });
      startFailed_ = false;
    } catch (...) {
      startFailed_ = true;
      accessLog().warning("Agent access could not start.", {{"errorType", db::errorTypeName(std::current_exception())}});
    }
  }
  emit changed();
}

QCoro::Task<void> AgentAccess::resume() {
  // Checking `busy_` keeps a start at launch from overlapping a switch change or a token
  // replacement.
  if (!enabled_ || busy_) co_return;
  busy_ = true;
  BusyScope done([this] {
    busy_ = false;
    emit changed();
  });
  startServer();
}

QCoro::Task<void> AgentAccess::setEnabled(bool value) {
  if (busy_ || value == enabled_) co_return;
  busy_ = true;
  // Set before the save, so listeners see the new position at once and a failed write does not
  // turn the switch back.
  enabled_ = value;
  emit changed();
  // Runs when the coroutine body is left, so `changed` from `startServer` still finds `busy_` true
  // and this last signal announces the idle state.
  BusyScope done([this] {
    busy_ = false;
    emit changed();
  });
  const bool saved = save([this, value] { return preferences_->setBool(kEnabledKey, value); });
  switchUnsaved_ = !saved;
  // A token held only in memory keeps this true even when the switch itself was saved.
  saveFailed_ = !saved || tokenUnsaved_;
  if (value) {
    startServer();
  } else {
    server_->stop();
    // A failure to start means nothing once the member has turned access off.
    startFailed_ = false;
  }
  accessLog().info("Agent access changed.", {{"enabled", value}, {"running", running()}});
}

QCoro::Task<void> AgentAccess::replaceToken() {
  if (busy_) co_return;
  busy_ = true;
  emit changed();
  BusyScope done([this] {
    busy_ = false;
    emit changed();
  });
  std::string token = newAgentAccessToken();
  // The server gets its copy before the string is moved into the store call. The old token is
  // therefore replaced even when storing the new one fails.
  server_->setToken(token);
  tokenUnsaved_ = !co_await storeToken(secrets_, std::move(token));
  saveFailed_ = tokenUnsaved_;
  accessLog().info("Agent access token replaced.");
}

void AgentAccess::shutDown() {
  // The destructor comes here as well, so `stop` is called again after an explicit shutdown.
  if (server_) server_->stop();
}

}  // namespace quorvane::agent_access
