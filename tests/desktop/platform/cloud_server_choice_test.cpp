#include "desktop/platform/cloud_server_choice.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

#include "core/features/cloud/data/remote_cloud_auth_client.h"
#include "core/features/cloud/domain/cloud_error.h"
#include "core/platform/secrets/prefixed_secret_store.h"
#include "desktop/platform/desktop_cloud.h"
#include "tests/support/loopback_certificate.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/main_loop.h"

namespace quorvane::desktop {
namespace {

// Sets (or, given none, clears) an environment variable for one test and puts the old value back.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(CloudServerUrl, TakesHttpsAndLoopbackHttpAndRefusesTheRest) {
  struct Case {
    const char* given;
    const char* expected;  // nullptr: refused
  };
  const Case cases[] = {
      {"https://cloud.example.org", "https://cloud.example.org"},
      {"https://cloud.example.org:8443/", "https://cloud.example.org:8443"},
      {"  https://cloud.example.org/team/  ", "https://cloud.example.org/team"},
      {"http://127.0.0.1:7000", "http://127.0.0.1:7000"},
      {"http://localhost:7000/", "http://localhost:7000"},
      {"http://[::1]:7000", "http://[::1]:7000"},
      {"http://cloud.example.org", nullptr},  // a server elsewhere over plain http
      {"http://192.168.1.20:7000", nullptr},
      {"ftp://cloud.example.org", nullptr},
      {"file:///etc/passwd", nullptr},
      {"javascript:alert(1)", nullptr},
      {"cloud.example.org", nullptr},  // no scheme
      {"https://", nullptr},
      {"https://member:secret@cloud.example.org", nullptr},
      {"https://cloud.example.org/?token=abc", nullptr},
      {"https://cloud.example.org/#x", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    const auto parsed = parseCloudServerUrl(c.given);
    if (c.expected == nullptr) {
      EXPECT_FALSE(parsed.url.has_value()) << parsed.url->toString().toStdString();
      EXPECT_FALSE(parsed.refusal.empty());
      EXPECT_EQ(parsed.refusal.find('\n'), std::string::npos);
    } else {
      ASSERT_TRUE(parsed.url.has_value()) << parsed.refusal;
      EXPECT_EQ(parsed.url->toString(QUrl::FullyEncoded).toStdString(), c.expected);
    }
  }
}

TEST(CloudServerChoice, TheVariableOverridesThePreferenceAndAnOptionOverridesBoth) {
  InMemoryPreferencesStore preferences;
  preferences.setValue(CloudServerChoice::kServerUrlKey, std::string("https://preferred.example.org"));
  struct Case {
    std::optional<std::string> variable;
    std::optional<std::string> option;
    const char* identity;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, "https://preferred.example.org"},
      {std::string("http://127.0.0.1:7000/base"), std::nullopt, "http://127.0.0.1:7000"},
      {std::string(""), std::nullopt, "embedded"},  // an empty variable picks the embedded cloud
      {std::string("http://127.0.0.1:7000"), std::string("https://option.example.org"), "https://option.example.org"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.identity);
    const ScopedVariable variable(CloudServerChoice::kServerUrlVariable, c.variable);
    const auto choice = CloudServerChoice::read(preferences, c.option, std::nullopt);
    EXPECT_TRUE(choice.problem.empty()) << choice.problem;
    EXPECT_EQ(choice.identity(), c.identity);
  }
  const ScopedVariable none(CloudServerChoice::kServerUrlVariable, std::nullopt);
  EXPECT_TRUE(CloudServerChoice::read(InMemoryPreferencesStore()).isEmbedded());
}

// A setting that cannot be used leaves the application without a cloud, never on another one.
TEST(CloudServerChoice, AnUnusableSettingOpensNoCloud) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const std::string missing = folder.filePath("missing.pem").toStdString();
  const std::string notPem = folder.filePath("not.pem").toStdString();
  {
    QFile file(QString::fromStdString(notPem));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a certificate\n");
  }
  struct Case {
    const char* url;
    std::optional<std::string> certificate;
  };
  const Case cases[] = {
      {"ftp://cloud.example.org", std::nullopt},
      {"http://cloud.example.org", std::nullopt},
      {"https://cloud.example.org", missing},
      {"https://cloud.example.org", notPem},
  };
  const ScopedVariable none(CloudServerChoice::kServerUrlVariable, std::nullopt);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    InMemoryPreferencesStore preferences;
    preferences.setValue(CloudServerChoice::kServerUrlKey, std::string(c.url));
    if (c.certificate) preferences.setValue(CloudServerChoice::kCertificateFileKey, *c.certificate);
    auto choice = CloudServerChoice::read(preferences);
    EXPECT_FALSE(choice.problem.empty());
    const auto cloud = DesktopCloud::open(folder.path().toStdString(), std::move(choice));
    EXPECT_FALSE(cloud.isAvailable());
    EXPECT_EQ(cloud.embedded, nullptr);
    EXPECT_FALSE(std::filesystem::exists(folder.filePath("cloud").toStdString()));
  }
}

TEST(CloudServerChoice, ASelfSignedCertificateFileIsTrusted) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  std::string failure;
  const auto certificate = testing::makeLoopbackCertificate(folder.path(), "server", &failure);
  if (!certificate) GTEST_SKIP() << failure;
  InMemoryPreferencesStore preferences;
  preferences.setValue(CloudServerChoice::kServerUrlKey, std::string("https://127.0.0.1:7443"));
  preferences.setValue(CloudServerChoice::kCertificateFileKey, certificate->certificateFile.toStdString());
  const ScopedVariable none(CloudServerChoice::kServerUrlVariable, std::nullopt);
  const ScopedVariable noFile(CloudServerChoice::kCertificateFileVariable, std::nullopt);
  const auto choice = CloudServerChoice::read(preferences);
  EXPECT_TRUE(choice.problem.empty()) << choice.problem;
  EXPECT_EQ(choice.trust.certificatesPem, certificate->pem);
}

// Each cloud's local data has a place of its own; the embedded cloud's stays where it always was.
TEST(CloudServerChoice, KeepsTheLocalDataOfEachCloudApart) {
  const std::filesystem::path root = "/data";
  auto server = [](const char* url) {
    CloudServerChoice choice;
    choice.server = parseCloudServerUrl(url).url;
    return choice;
  };
  const CloudServerChoice embedded;
  EXPECT_EQ(embedded.dataFolderIn(root), root);
  EXPECT_EQ(embedded.secretEntryPrefix(), "");
  const auto a = server("https://a.example.org");
  const auto aAgain = server("https://a.example.org/");
  const auto aTeam = server("https://a.example.org/team");
  const auto b = server("https://b.example.org");
  const std::string_view key = "trackCatalog.lastCheckedAtMs";
  EXPECT_EQ(embedded.preferenceKey(key), key);
  EXPECT_EQ(a.dataFolderIn(root), aAgain.dataFolderIn(root));
  EXPECT_EQ(a.secretEntryPrefix(), aAgain.secretEntryPrefix());
  EXPECT_EQ(a.preferenceKey(key), aAgain.preferenceKey(key));
  for (const auto* other : {&embedded, &aTeam, &b}) {
    EXPECT_NE(a.dataFolderIn(root), other->dataFolderIn(root));
    EXPECT_NE(a.secretEntryPrefix(), other->secretEntryPrefix());
    EXPECT_NE(a.preferenceKey(key), other->preferenceKey(key));
  }
  EXPECT_EQ(a.dataFolderIn(root).parent_path(), root / "clouds");
  EXPECT_EQ(aTeam.identity(), "https://a.example.org");
}

// One server's sign-in is never read by (and so never sent to) another server or the embedded cloud.
TEST(CloudServerChoice, ASignInIsKeptPerCloud) {
  auto keyring = std::make_shared<InMemorySecretStore>();
  auto prefixed = [&](const char* url) {
    CloudServerChoice choice;
    choice.server = parseCloudServerUrl(url).url;
    return std::make_shared<PrefixedSecretStore>(keyring, choice.secretEntryPrefix());
  };
  const auto entry = cloud::RemoteCloudAuthClient::kRefreshTokenEntry;
  testing::await(prefixed("https://a.example.org")->write(entry, "token-a"));
  EXPECT_EQ(testing::await(prefixed("https://a.example.org")->read(entry)), "token-a");
  EXPECT_EQ(testing::await(prefixed("https://b.example.org")->read(entry)), std::nullopt);
  EXPECT_EQ(testing::await(keyring->read(entry)), std::nullopt);
  testing::await(prefixed("https://b.example.org")->remove(entry));
  EXPECT_EQ(testing::await(prefixed("https://a.example.org")->read(entry)), "token-a");
}

// Another program at the server's address, or a newer server, is refused in one line and as an unreachable
// server: the stored sign-in is kept for when the right server answers again.
TEST(CloudServerChoice, AnotherProgramOrANewerServerIsRefusedAndTheSignInKept) {
  struct Case {
    const char* name;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    const char* says;
  };
  const QByteArray session = R"({"error":{"code":"invalid-credential","message":"no"}})";
  const Case cases[] = {
      {"a web page", {{"content-type", "text/html"}}, "<html>hello</html>", "is not a Quorvane cloud server"},
      {"a JSON answer of another program", {{"content-type", "application/json"}}, session,
       "is not a Quorvane cloud server"},
      {"a newer server", {{"x-quorvane-cloud-protocol", "2"}}, session, "speaks a newer protocol (2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LoopbackHttpServer server;
    server.set("/v1/auth:refresh", {.status = 400, .body = c.body, .headers = c.headers});
    auto keyring = std::make_shared<InMemorySecretStore>();
    testing::await(keyring->write(cloud::RemoteCloudAuthClient::kRefreshTokenEntry, "stored"));
    cloud::RemoteCloudAuthClient auth(QUrl(server.url()), keyring);
    testing::await(auth.restore());
    EXPECT_FALSE(auth.currentUser().has_value());
    EXPECT_EQ(testing::await(keyring->read(cloud::RemoteCloudAuthClient::kRefreshTokenEntry)), "stored");

    cloud::RemoteCloudConnection connection(QUrl(server.url()));
    try {
      testing::await(connection.send("auth", "POST", "/v1/auth:refresh", {}, "{}"));
      ADD_FAILURE() << "answered";
    } catch (const cloud::CloudException& error) {
      EXPECT_EQ(error.code(), cloud::cloud_code::unavailable);
      EXPECT_NE(error.message().find(c.says), std::string::npos) << error.message();
      EXPECT_NE(error.message().find(server.url().toStdString()), std::string::npos) << error.message();
      EXPECT_EQ(error.message().find('\n'), std::string::npos);
    }
  }
}

// A setting may list several servers of one cloud; the first names the cloud, so its local data and sign-in stay
// where they were with that server alone, and one unusable URL in the list leaves the whole setting unused.
TEST(CloudServerChoice, ASettingListingSeveralServersNamesTheCloudByTheFirst) {
  struct Case {
    const char* setting;
    std::vector<const char*> servers;  // empty: refused
  };
  const Case cases[] = {
      {"https://a.example.org https://b.example.org", {"https://a.example.org", "https://b.example.org"}},
      {"  http://127.0.0.1:7000/\t http://127.0.0.1:7001\n", {"http://127.0.0.1:7000", "http://127.0.0.1:7001"}},
      {"https://a.example.org https://a.example.org/ https://c.example.org",
       {"https://a.example.org", "https://c.example.org"}},  // one server listed twice is asked once
      {"https://a.example.org http://b.example.org", {}},     // the second over plain http to another machine
      {"https://a.example.org b.example.org", {}},
  };
  const ScopedVariable none(CloudServerChoice::kServerUrlVariable, std::nullopt);
  CloudServerChoice alone;
  alone.server = parseCloudServerUrl("https://a.example.org").url;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    InMemoryPreferencesStore preferences;
    preferences.setValue(CloudServerChoice::kServerUrlKey, std::string(c.setting));
    const auto choice = CloudServerChoice::read(preferences);
    std::vector<std::string> servers;
    for (const auto& url : choice.servers()) servers.push_back(url.toString(QUrl::FullyEncoded).toStdString());
    if (c.servers.empty()) {
      EXPECT_FALSE(choice.problem.empty());
      EXPECT_TRUE(servers.empty());
      continue;
    }
    EXPECT_TRUE(choice.problem.empty()) << choice.problem;
    EXPECT_EQ(servers, std::vector<std::string>(c.servers.begin(), c.servers.end()));
    if (servers.front() == "https://a.example.org") {
      EXPECT_EQ(choice.dataFolderIn("/data"), alone.dataFolderIn("/data"));
      EXPECT_EQ(choice.secretEntryPrefix(), alone.secretEntryPrefix());
    }
  }
}

}  // namespace
}  // namespace quorvane::desktop
