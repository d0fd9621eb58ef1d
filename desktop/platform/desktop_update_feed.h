#pragma once

#include <QByteArray>
#include <QUrl>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvane::desktop {

// Which builds this copy is offered: released ones only, or betas as well. Stored by name.
enum class DesktopUpdateTrack { stable, beta };

std::string_view nameOf(DesktopUpdateTrack track);
std::optional<DesktopUpdateTrack> desktopUpdateTrackNamed(std::string_view name);

// The platform's name in the feed's file names and in logs.
inline constexpr std::string_view kDesktopUpdatePlatform = "linux";

// The feed base this build was configured with (the update host's "/updates" folder); empty when the build
// has none, which switches self-update off.
std::string_view desktopUpdateFeedBase();

// "appcast-linux.xml", or "appcast-linux-beta.xml" for the beta track.
std::optional<std::string> desktopAppcastFileName(DesktopUpdateTrack track = DesktopUpdateTrack::stable);

// The feed base, a slash and the track's appcast file name; nothing when the base is empty or is not an
// address the updater may read (see isAllowedUpdateAddress).
std::optional<std::string> desktopUpdateFeedUrl(DesktopUpdateTrack track,
                                                std::string_view feedBase = desktopUpdateFeedBase());

// Feeds and the release pages they link are read over https only; plain http is allowed to this computer's
// own loopback address, where a feed can be served for testing without a certificate.
bool isAllowedUpdateAddress(const QUrl& url);

// Compares two versions of dot-separated whole numbers ("202612011200", "1.4.10"); a missing part counts as
// 0. Nothing when either is not such a version.
std::optional<int> compareBuildVersions(std::string_view left, std::string_view right);

// One release of the feed.
struct DesktopAppcastItem {
  std::string version;                  // the build id, compared with ours
  std::string displayVersion;           // what people call it ("0.4.0"); the version when the feed gives none
  std::optional<std::string> releasePage;  // https only

  bool operator==(const DesktopAppcastItem&) const = default;
};

// What a feed says to a build: the newest release newer than it, if any.
struct DesktopAppcastReading {
  std::optional<DesktopAppcastItem> newer;

  bool operator==(const DesktopAppcastReading&) const = default;
};

// A feed that cannot be read; the message says why (for logs, not for people).
class DesktopUpdateFeedError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The largest feed the updater reads.
inline constexpr qint64 kDesktopUpdateFeedMaxBytes = 1024 * 1024;

// Reads an appcast (an RSS document whose items carry Sparkle's version elements or enclosure attributes)
// for the build `buildId`. Throws DesktopUpdateFeedError for a feed over the size limit, one with a document
// type or entity declaration, a malformed one, and one without any item whose version is usable.
DesktopAppcastReading readDesktopAppcast(const QByteArray& feed, std::string_view buildId);

}  // namespace quorvane::desktop
