#pragma once

#include <QUrl>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/features/cloud/data/remote_cloud_connection.h"
#include "core/platform/preferences/preferences_store.h"

namespace quorvane::desktop {

// Which cloud this installation uses: the embedded one (no setup) or a shared cloud server named by its base
// URL. Read once at start-up, from the preference `cloud.serverUrl` unless QUORVANE_CLOUD_URL names one (an
// empty variable picks the embedded cloud). The text may list several base URLs, separated by spaces: servers of
// one cloud (one database), tried in that order when one cannot be reached; the first names the cloud (its
// identity, its data folder and its sign-in's entries), the others only stand in for it. the certificate a self-signed server is trusted by comes from the
// preference `cloud.serverCertificateFile` or QUORVANE_CLOUD_CERTIFICATE (a PEM file).
struct CloudServerChoice {
  static constexpr const char* kServerUrlKey = "cloud.serverUrl";
  static constexpr const char* kCertificateFileKey = "cloud.serverCertificateFile";
  static constexpr const char* kServerUrlVariable = "QUORVANE_CLOUD_URL";
  static constexpr const char* kCertificateFileVariable = "QUORVANE_CLOUD_CERTIFICATE";
  static constexpr const char* kEmbeddedIdentity = "embedded";

  // None: the embedded cloud.
  std::optional<QUrl> server;
  // The further servers of that cloud the setting lists, in order.
  std::vector<QUrl> otherServers;
  cloud::RemoteCloudTrust trust;
  // Why the configured cloud cannot be used (a malformed URL, an unreadable certificate file); the
  // application then runs without a cloud, as when the server cannot be reached.
  std::string problem;

  bool isEmbedded() const { return !server.has_value(); }
  // Every listed server, the first first (none for the embedded cloud).
  cloud::RemoteCloudServers servers() const;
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

// A setting listing the base URLs of several servers of one cloud, separated by white space: each as
// `parseCloudServerUrl` takes it, one listed twice kept once, in order. None when the text lists nothing; the
// refusal of the first URL refused, and no URL, when any is.
struct CloudServerList {
  std::vector<QUrl> urls;
  std::string refusal;
};
CloudServerList parseCloudServerList(std::string_view text);

}  // namespace quorvane::desktop
