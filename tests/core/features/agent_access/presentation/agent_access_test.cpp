// Agent access over an in-memory preferences store, a scripted secret store and a real loopback server:
// the token's making, keeping and moving, the port fallback, and the switch and replacement while busy.

#include "core/features/agent_access/presentation/agent_access.h"

#include <gtest/gtest.h>

#include <QTcpServer>

#include <cerrno>
#include <map>
#include <regex>

#include "core/platform/async/completer.h"
#include "core/platform/secrets/secret_store_error.h"
#include "tests/support/log_fields.h"
#include "tests/support/main_loop.h"
#include "tests/support/raw_http_exchange.h"
#include "tests/support/refusing_preferences.h"
#include "tests/support/scoped_app_logging.h"

namespace quorvane::agent_access {
namespace {

using testing::await;
using testing::rawHttpExchange;
using testing::rawHttpRequest;

// A secret store whose writes can fail or wait until released.
class ScriptedSecretStore final : public SecretStore {
 public:
  QCoro::Task<std::optional<std::string>> read(std::string name) override {
    const auto found = entries.find(name);
    co_return found == entries.end() ? std::nullopt : std::optional<std::string>(found->second);
  }
  // The call is counted before it waits or fails, so writes includes attempts that stored nothing.
  // The entry changes only after both the gate and the failure check, so a waiting or refused
  // write leaves the old value readable.
  QCoro::Task<void> write(std::string name, std::string value) override {
    ++writes;
    if (gate) co_await gate->future().wait();
    if (failWrites) throw SecretStoreError("The keyring is locked.");
    entries[name] = std::move(value);
  }
  // Neither failWrites nor the gate affects removal.
  QCoro::Task<void> remove(std::string name) override {
    entries.erase(name);
    co_return;
  }
  // Only reports the flag: a store set as not persistent still accepts writes and keeps its
  // entries in the map.
  bool isPersistent() const override { return persistent; }

  std::map<std::string, std::string> entries;
  bool failWrites = false;
  bool persistent = true;
  int writes = 0;
  // Empty means that writes do not wait. A test that sets it must complete it, or the pending
  // write never ends.
  std::optional<Completer<void>> gate;
};

AgentAccess::ServerFactory serverFactory() {
  // Each server gets the token it is to accept and an empty tool list, which is enough because the
  // tests send only ping.
  return [](std::string token) { return std::make_unique<McpHttpServer>(std::move(token), std::vector<McpTool>{}); };
}

// Sends one ping over a real connection and returns the HTTP status: 200 when the token is
// accepted, 401 when it is not.
int pingStatus(quint16 port, const std::string& token) {
  return rawHttpExchange(port, rawHttpRequest("POST", "/mcp",
                                              {"Host: 127.0.0.1:" + std::to_string(port), "Authorization: Bearer " + token},
                                              R"({"jsonrpc":"2.0","id":1,"method":"ping"})"))
      .status;
}

class AgentAccessTest : public ::testing::Test {
 protected:
  // Loading again with the same two stores stands for the next launch of the application. Loading
  // does not open the port; that takes resume or setEnabled.
  std::unique_ptr<AgentAccess> load() {
    return await(AgentAccess::load(preferences_, secrets_, serverFactory()));
  }

  // A port of this machine's loopback that a listener of the test holds.
  quint16 holdPort() {
    // Port 0 asks the system for any free port. The listener is a member, so the port stays taken
    // until the test ends.
    EXPECT_TRUE(holder_.listen(QHostAddress::LocalHost, 0));
    return holder_.serverPort();
  }

  // Records pile up over the whole test, including all the cases of a table, so the expected
  // counts are totals.
  testing::ScopedAppLogging logging_;
  std::shared_ptr<testing::RefusingPreferences> preferences_ = std::make_shared<testing::RefusingPreferences>();
  std::shared_ptr<ScriptedSecretStore> secrets_ = std::make_shared<ScriptedSecretStore>();
  QTcpServer holder_;
};

TEST_F(AgentAccessTest, AFirstLaunchMakesAndKeepsATokenAndStaysOff) {
  const auto access = load();
  // These characters need no escaping in an HTTP header or inside the quotes of the shell command
  // checked below.
  EXPECT_TRUE(std::regex_match(access->token(), std::regex("[A-Za-z0-9_-]{43}")));
  EXPECT_EQ(secrets_->entries[AgentAccess::kTokenSecretName], access->token());
  EXPECT_FALSE(access->enabled());
  EXPECT_FALSE(access->running());
  EXPECT_FALSE(access->busy() || access->startFailed() || access->saveFailed());
  // Nothing is stored under the port key yet, so this is the default port.
  EXPECT_EQ(access->configuredPort(), 47615);
  EXPECT_EQ(access->address(), "http://127.0.0.1:47615/mcp");
  EXPECT_EQ(access->claudeCodeCommand(),
            "claude mcp add --transport http --scope user quorvane http://127.0.0.1:47615/mcp --header "
            "\"Authorization: Bearer " + access->token() + "\"");
  // The next launch reads the same token; a new one is drawn afresh each time one is made.
  EXPECT_EQ(load()->token(), access->token());
  EXPECT_NE(newAgentAccessToken(), newAgentAccessToken());
}

TEST_F(AgentAccessTest, AnOldClearTextTokenMovesToTheSecretStoreOnce) {
  const struct {
    const char* name;
    std::optional<std::string> stored;
    std::optional<std::string> legacy;
    bool failWrites;
    const char* token;  // null: a new one
    // Whether the old preference is still there after loading. It is removed only once its value
    // has been written to the secret store; a refused write leaves it, as it is then the only
    // saved copy of the token.
    bool legacyLeft;
    bool saveFailed;
  } cases[] = {
      {"moved", std::nullopt, "old-token", false, "old-token", false, false},
      {"the secret store wins", "kept-token", "old-token", false, "kept-token", true, false},
      {"an empty old token is no token", std::nullopt, "", false, nullptr, true, false},
      {"kept in the clear while the store refuses", std::nullopt, "old-token", true, "old-token", true, true},
      {"a new token the store refuses", std::nullopt, std::nullopt, true, nullptr, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh stores for each case, so a token saved by one cannot be found by the next. They must
    // be filled before load, which is when the token is chosen.
    preferences_ = std::make_shared<testing::RefusingPreferences>();
    secrets_ = std::make_shared<ScriptedSecretStore>();
    if (c.stored) secrets_->entries[AgentAccess::kTokenSecretName] = *c.stored;
    if (c.legacy) preferences_->setString(AgentAccess::kLegacyTokenKey, *c.legacy);
    secrets_->failWrites = c.failWrites;
    const auto access = load();
    if (c.token != nullptr) {
      EXPECT_EQ(access->token(), c.token);
    } else {
      EXPECT_EQ(access->token().size(), 43u);
    }
    EXPECT_EQ(preferences_->contains(AgentAccess::kLegacyTokenKey), c.legacyLeft);
    EXPECT_EQ(access->saveFailed(), c.saveFailed);
    // A refused write of the key is a failure of the key's store, never of the untouched preference.
    EXPECT_TRUE(logging_.recordsOf("desktop.agent_access", "Agent access preference could not be saved.").empty());
    // With refused writes the store holds no entry, so there is nothing to compare.
    if (!c.failWrites) {
      EXPECT_EQ(secrets_->entries[AgentAccess::kTokenSecretName], access->token());
    }
  }
  // One warning for each of the two refused writes.
  EXPECT_EQ(logging_.recordsOf("desktop.agent_access", "The agent access key could not be saved.").size(), 2u);
}

TEST_F(AgentAccessTest, WithoutAPersistentSecretStoreTheTokenLastsTheRunAndSaysSo) {
  secrets_->persistent = false;
  const auto access = load();
  // No write was refused here: a store that forgets its entries is enough for the key to count as
  // unsaved.
  EXPECT_TRUE(access->saveFailed());
  // The log says what happened to the key, once, and blames no preference: none was written.
  EXPECT_EQ(logging_
                .recordsOf("desktop.agent_access",
                           "No secret service keeps the agent access key: it lasts until Quorvane quits.")
                .size(),
            1u);
  EXPECT_TRUE(logging_.recordsOf("desktop.agent_access", "Agent access preference could not be saved.").empty());
  EXPECT_TRUE(logging_.recordsOf("desktop.agent_access", "The agent access key could not be saved.").empty());
  // A switch saved afterwards does not hide that the token is still unsaved.
  await(access->setEnabled(true));
  // The switch itself was saved without trouble, so what remains is the failure of the key.
  EXPECT_TRUE(access->saveFailed());
  EXPECT_TRUE(access->running());
}

TEST_F(AgentAccessTest, AnUnsavedKeyMattersOnlyWhileAgentsCanUseIt) {
  // Each step: the switch turned to `enabled` with the preferences refusing or not, then what the member is told.
  const struct Step {
    bool enabled;
    bool refuse;
    // True when the last change of the switch was refused, or when the key is unsaved and the
    // switch is on. Turning off with an unsaved key therefore gives false if the preference is
    // saved, but true if it is refused.
    bool matters;
  } unsavedKey[] = {{true, false, true}, {false, false, false}, {true, true, true}, {false, true, true}},
    savedKey[] = {{true, false, false}, {false, true, true}, {true, false, false}, {false, false, false}};
  for (const bool persistent : {false, true}) {
    SCOPED_TRACE(persistent ? "a kept key" : "a key that lasts the run");
    preferences_ = std::make_shared<testing::RefusingPreferences>();
    // With port 0 the system picks a free one, so the test does not depend on the default port
    // being available.
    preferences_->setInt(AgentAccess::kPortKey, 0);
    secrets_ = std::make_shared<ScriptedSecretStore>();
    secrets_->persistent = persistent;
    const auto access = load();
    EXPECT_EQ(access->saveFailed(), !persistent);
    // The switch is still off, so even an unsaved key does not matter yet.
    EXPECT_FALSE(access->saveFailureMatters());
    // The steps share one object and build on each other. Each one flips the switch, because
    // setting it to its current value does nothing and would leave the earlier result in place.
    for (const auto& step : persistent ? savedKey : unsavedKey) {
      SCOPED_TRACE(std::string(step.enabled ? "on" : "off") + (step.refuse ? ", refused" : ""));
      preferences_->refuse = step.refuse;
      await(access->setEnabled(step.enabled));
      ASSERT_EQ(access->enabled(), step.enabled);
      EXPECT_EQ(access->saveFailureMatters(), step.matters);
    }
  }
}

TEST_F(AgentAccessTest, ATakenPortMovesAgentAccessToAnotherForGood) {
  const quint16 taken = holdPort();
  preferences_->setBool(AgentAccess::kEnabledKey, true);
  preferences_->setInt(AgentAccess::kPortKey, taken);
  const auto access = load();
  // The stored port is shown even though another listener holds it, since nothing has tried to
  // open it yet.
  EXPECT_EQ(access->address(), "http://127.0.0.1:" + std::to_string(taken) + "/mcp");
  // The enabled preference was stored before loading, so resume starts the server without a call
  // to setEnabled.
  await(access->resume());
  ASSERT_TRUE(access->running());
  EXPECT_FALSE(access->startFailed());
  EXPECT_NE(access->configuredPort(), taken);
  // The replacement port is saved, so the next launch begins with it and the address given to
  // agents keeps working.
  EXPECT_EQ(preferences_->getInt(AgentAccess::kPortKey), access->configuredPort());
  EXPECT_EQ(access->address(), "http://127.0.0.1:" + std::to_string(access->configuredPort()) + "/mcp");
  const auto warnings = logging_.recordsOf("desktop.agent_access", "Agent access port taken; using another.");
  ASSERT_EQ(warnings.size(), 1u);
  // The warning names the port that was taken, not the one chosen instead.
  EXPECT_EQ(testing::logFieldOf(warnings[0], "port"), LogValue(static_cast<int>(taken)));
  EXPECT_EQ(testing::logFieldOf(warnings[0], "errorCode"), LogValue(EADDRINUSE));
  EXPECT_EQ(pingStatus(access->configuredPort(), access->token()), 200);
}

TEST_F(AgentAccessTest, AReplacedTokenTurnsTheOldOneAwayWithoutARestart) {
  preferences_->setInt(AgentAccess::kPortKey, 0);
  const auto access = load();
  await(access->setEnabled(true));
  ASSERT_TRUE(access->running());
  // The configured port is 0 here, so only the listening port tells where to connect. It is an
  // optional, read after the check that the server runs.
  const quint16 port = *access->listeningPort();
  EXPECT_EQ(access->address(), "http://127.0.0.1:" + std::to_string(port) + "/mcp");
  const std::string old = access->token();
  EXPECT_EQ(pingStatus(port, old), 200);
  await(access->replaceToken());
  EXPECT_NE(access->token(), old);
  // The same port answers both requests, so the running server has taken the new token and refuses
  // the old one.
  EXPECT_EQ(pingStatus(port, old), 401);
  EXPECT_EQ(pingStatus(port, access->token()), 200);
  EXPECT_EQ(secrets_->entries[AgentAccess::kTokenSecretName], access->token());
  EXPECT_EQ(logging_.recordsOf("desktop.agent_access", "Agent access token replaced.").size(), 1u);
  // No record of the run holds either token.
  for (const auto& entry : logging_.log().visibleEntriesSnapshot()) {
    // The whole serialised record is searched, so a token in a field is found as well as one in
    // the message.
    const std::string line = entry.toJsonLine();
    EXPECT_EQ(line.find(old), std::string::npos) << line;
    EXPECT_EQ(line.find(access->token()), std::string::npos) << line;
  }
}

TEST_F(AgentAccessTest, SwitchingSavesStartsAndStops) {
  preferences_->setInt(AgentAccess::kPortKey, 0);
  const auto access = load();
  int notified = 0;
  QObject::connect(access.get(), &AgentAccess::changed, [&] { ++notified; });
  await(access->setEnabled(false));  // unchanged: nothing saved, nothing logged, nobody told
  EXPECT_FALSE(preferences_->contains(AgentAccess::kEnabledKey));
  EXPECT_TRUE(logging_.recordsOf("desktop.agent_access", "Agent access changed.").empty());
  EXPECT_EQ(notified, 0);

  await(access->setEnabled(true));
  EXPECT_EQ(preferences_->getBool(AgentAccess::kEnabledKey), true);
  EXPECT_TRUE(access->running());
  EXPECT_FALSE(access->busy());
  await(access->setEnabled(false));
  EXPECT_EQ(preferences_->getBool(AgentAccess::kEnabledKey), false);
  EXPECT_FALSE(access->running());
  // One record for turning on and one for turning off; the first call, which changed nothing, adds
  // none.
  EXPECT_EQ(logging_.recordsOf("desktop.agent_access", "Agent access changed.").size(), 2u);

  // A store that refuses: the switch holds for this run and says it was not saved.
  preferences_->refuse = true;
  await(access->setEnabled(true));
  EXPECT_TRUE(access->enabled());
  EXPECT_TRUE(access->running());
  EXPECT_TRUE(access->saveFailed());
  EXPECT_EQ(logging_.recordsOf("desktop.agent_access", "Agent access preference could not be saved.").size(), 1u);
}

TEST_F(AgentAccessTest, NothingElseRunsWhileATokenReplacementIsStored) {
  preferences_->setInt(AgentAccess::kPortKey, 0);
  const auto access = load();
  // Set after loading, so the first launch's write has already gone through and only the
  // replacement waits.
  secrets_->gate.emplace();
  bool replaced = false;
  // The pointers are parameters because a coroutine copies those into its frame. Captures would
  // live in the temporary lambda, which is gone by the time the coroutine resumes.
  auto replacing = [](AgentAccess* a, bool* done) -> QCoro::Task<void> {
    co_await a->replaceToken();
    *done = true;
  }(access.get(), &replaced);
  // A QCoro task starts running when it is called, so the replacement has already reached the
  // closed gate.
  EXPECT_TRUE(access->busy());
  // Awaiting this also shows that an ignored call returns at once: one that queued behind the
  // replacement would never finish, as the gate opens only further down.
  await(access->setEnabled(true));  // ignored while busy
  await(access->replaceToken());    // ignored too
  EXPECT_EQ(secrets_->writes, 2);   // the first launch's and the one waiting
  secrets_->gate->complete();
  ASSERT_TRUE(testing::runLoopUntil([&] { return replaced; }));
  EXPECT_FALSE(access->busy());
  // The ignored switch is dropped, not kept and applied once the replacement is done.
  EXPECT_FALSE(access->enabled());
  EXPECT_FALSE(access->running());
}

}  // namespace
}  // namespace quorvane::agent_access
