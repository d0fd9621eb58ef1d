#pragma once

#include <QUrl>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/features/cloud/data/remote_cloud_connection.h"
#include "core/platform/preferences/preferences_store.h"

namespace quorvane::desktop {

// Which cloud this installation uses: the embedded one (no setup) or a shared cloud server named by its base
// URL. Read once at start-up, from the preference `cloud.serverUrl` unless QUORVANE_CLOUD_URL names one (an
// empty variable picks the embedded cloud); the certificate a self-signed server is trusted by comes from the
// preference `cloud.serverCertificateFile` or QUORVANE_CLOUD_CERTIFICATE (a PEM file).
struct CloudServerChoice {
  static constexpr const char* kServerUrlKey = "cloud.serverUrl";
  static constexpr const char* kCertificateFileKey = "cloud.serverCertificateFile";
  static constexpr const char* kServerUrlVariable = "QUORVANE_CLOUD_URL";
  static constexpr const char* kCertificateFileVariable = "QUORVANE_CLOUD_CERTIFICATE";
  static constexpr const char* kEmbeddedIdentity = "embedded";

  // None: the embedded cloud.
  std::optional<QUrl> server;
  cloud::RemoteCloudTrust trust;
  // Why the configured cloud cannot be used (a malformed URL, an unreadable certificate file); the
  // application then runs without a cloud, as when the server cannot be reached.
  std::string problem;

  bool isEmbedded() const { return !server.has_value(); }
  // "embedded", or the server's origin ("https://host:port"): what the diagnostic log names, never a token.
  std::string identity() const;
  // Where the local data that belongs to one cloud lives (caches, the sign-in's secrets): the data folder
  // itself for the embedded cloud, as it always was; "clouds/<key>/" in it for a server.
  std::filesystem::path dataFolderIn(const std::filesystem::path& dataFolder) const;
  // The prefix of this cloud's secret-store entries: none for the embedded cloud, so its sign-in stays where it is.
  std::string secretEntryPrefix() const;
  // The preference that holds `key`'s value for this cloud (when the catalogue was last checked, say): `key` itself
  // for the embedded cloud, as it always was; "cloud.<key>." before it for a server.
  std::string preferenceKey(std::string_view key) const;

  // The choice the preferences and the environment make.
  static CloudServerChoice read(const PreferencesStore& preferences);
  // The choice of a tool's --server and --certificate options, else of the preferences and the environment.
  static CloudServerChoice read(const PreferencesStore& preferences, const std::optional<std::string>& serverOption,
                                const std::optional<std::string>& certificateOption);
};

// A cloud server's base URL as a setting takes it: http or https with a host, no user name, query or fragment;
// plain http only to a loopback host. The URL without a trailing slash, or why it is refused (one line).
struct CloudServerUrl {
  std::optional<QUrl> url;
  std::string refusal;
};
CloudServerUrl parseCloudServerUrl(std::string_view text);

}  // namespace quorvane::desktop
