#include "desktop/platform/cloud_server_choice.h"

#include <QRegularExpression>

#include <algorithm>

#include <cstdlib>

#include "core/features/cloud/data/hs256_jwt.h"
#include "core/platform/http/loopback_hosts.h"
#include "core/platform/storage/regular_file.h"

namespace quorvane::desktop {

namespace {

// The largest certificate file read: a chain of a few certificates fits many times over.
constexpr std::uintmax_t kMaxCertificateFileBytes = 1024 * 1024;

std::optional<std::string> textPreference(const PreferencesStore& preferences, const char* key) {
  const auto stored = preferences.value(key);
  if (!stored) return std::nullopt;
  if (const auto* text = std::get_if<std::string>(&*stored)) return *text;
  return std::nullopt;
}

std::optional<std::string> environmentText(const char* name) {
  if (const char* value = std::getenv(name)) return std::string(value);
  return std::nullopt;
}

// The certificates of a PEM file, or why they cannot be used. Only a regular file is read: a FIFO, a device or
// a folder at the path is refused without waiting on it (a FIFO with no writer would hold the start for good).
std::string readCertificates(const std::string& path, cloud::RemoteCloudTrust& trust) {
  const std::string named = "the server certificate file \"" + path + "\"";
  RegularFileRead read = readRegularFile(path, kMaxCertificateFileBytes);
  switch (read.status) {
    case RegularFileStatus::read: break;
    case RegularFileStatus::notRegular: return named + " is not a regular file";
    case RegularFileStatus::tooLarge: return named + " is too large";
    case RegularFileStatus::missing:
    case RegularFileStatus::unreadable: return named + " cannot be read";
  }
  if (read.bytes.find("-----BEGIN CERTIFICATE-----") == std::string::npos) return named + " holds no PEM certificate";
  trust.certificatesPem = std::move(read.bytes);
  return {};
}

// A short name of one server in file and entry names. The whole base URL names the cloud: two clouds may share
// a host under different paths.
std::string serverKey(const QUrl& server) {
  return cloud::lowerHex(cloud::sha256(server.toString(QUrl::FullyEncoded).toStdString())).substr(0, 24);
}

}  // namespace

CloudServerUrl parseCloudServerUrl(std::string_view text) {
  const std::string given(text);
  const QUrl url(QString::fromStdString(given).trimmed(), QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty()) return {std::nullopt, "\"" + given + "\" is not a URL"};
  if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) {
    return {std::nullopt, "\"" + given + "\" is not an http or https URL"};
  }
  if (url.host().isEmpty()) return {std::nullopt, "\"" + given + "\" names no host"};
  if (!url.userInfo().isEmpty()) return {std::nullopt, "\"" + given + "\" holds a user name; sign in in the application"};
  if (url.hasQuery() || url.hasFragment()) return {std::nullopt, "\"" + given + "\" has a query or fragment"};
  if (url.scheme() == QLatin1String("http") && !isLoopbackHost(url.host())) {
    return {std::nullopt, "\"" + given + "\" is plain http; a server other than this computer needs https"};
  }
  // One server, one spelling: "https://host/" and "https://host" (and a path with a trailing slash) are the same.
  QUrl base = url.adjusted(QUrl::StripTrailingSlash | QUrl::NormalizePathSegments);
  if (base.path() == QLatin1String("/")) base.setPath(QString());
  return {std::move(base), {}};
}

cloud::RemoteCloudServers CloudServerChoice::servers() const {
  if (!server) return {};
  cloud::RemoteCloudServers all{*server};
  all.insert(all.end(), otherServers.begin(), otherServers.end());
  return all;
}

CloudServerList parseCloudServerList(std::string_view text) {
  const auto listed = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
                          .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
  CloudServerList servers;
  for (const auto& each : listed) {
    auto parsed = parseCloudServerUrl(each.toStdString());
    if (!parsed.url) return {{}, std::move(parsed.refusal)};
    if (std::find(servers.urls.begin(), servers.urls.end(), *parsed.url) == servers.urls.end()) {
      servers.urls.push_back(std::move(*parsed.url));
    }
  }
  return servers;
}

std::string CloudServerChoice::identity() const {
  if (!server) return kEmbeddedIdentity;
  return server->adjusted(QUrl::RemovePath | QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
      .toString(QUrl::FullyEncoded)
      .toStdString();
}

std::filesystem::path CloudServerChoice::dataFolderIn(const std::filesystem::path& dataFolder) const {
  if (!server) return dataFolder;
  return dataFolder / "clouds" / serverKey(*server);
}

std::string CloudServerChoice::secretEntryPrefix() const {
  if (!server) return {};
  return "cloud." + serverKey(*server) + ".";
}

std::string CloudServerChoice::preferenceKey(std::string_view key) const { return secretEntryPrefix() + std::string(key); }

CloudServerChoice CloudServerChoice::read(const PreferencesStore& preferences) {
  return read(preferences, std::nullopt, std::nullopt);
}

CloudServerChoice CloudServerChoice::read(const PreferencesStore& preferences,
                                          const std::optional<std::string>& serverOption,
                                          const std::optional<std::string>& certificateOption) {
  CloudServerChoice choice;
  auto serverText = serverOption;
  if (!serverText) serverText = environmentText(kServerUrlVariable);
  if (!serverText) serverText = textPreference(preferences, kServerUrlKey);
  if (!serverText || serverText->empty()) return choice;
  auto listed = parseCloudServerList(*serverText);
  if (!listed.refusal.empty()) {
    choice.problem = "the cloud server URL " + listed.refusal;
    return choice;
  }
  if (listed.urls.empty()) return choice;
  choice.server = listed.urls.front();
  choice.otherServers.assign(listed.urls.begin() + 1, listed.urls.end());
  auto certificate = certificateOption;
  if (!certificate) certificate = environmentText(kCertificateFileVariable);
  if (!certificate) certificate = textPreference(preferences, kCertificateFileKey);
  if (certificate && !certificate->empty()) choice.problem = readCertificates(*certificate, choice.trust);
  return choice;
}

}  // namespace quorvane::desktop
