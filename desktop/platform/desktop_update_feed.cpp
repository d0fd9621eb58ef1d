/*
 * Builds the address of a track's appcast, decides which addresses may be read, and picks from a
 * feed the newest release above a given build. Address building joins base and file name and then
 * applies the address rule to the result. Reading walks the XML once: each item is gathered into
 * plain text fields, its version is compared with the build's, and the best candidate so far is
 * kept. Versions are compared by number, part by part, through one parser that rejects other text,
 * so an unreadable version is never ranked.
 */
#include "desktop/platform/desktop_update_feed.h"

#include <QHostAddress>
#include <QXmlStreamReader>
#include <vector>

#include "core/platform/text/number_text.h"

#ifndef QUORVANE_UPDATE_FEED_BASE
#define QUORVANE_UPDATE_FEED_BASE ""
#endif

namespace quorvane::desktop {
namespace {

// An identifier that is compared as text; nothing is fetched from it.
constexpr auto kSparkleNamespace = "http://www.andymatuschak.org/xml-namespaces/sparkle";

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// The whole-number parts of a dotted version; nothing for any other text.
std::optional<std::vector<std::uint64_t>> versionParts(std::string_view version) {
  version = trimmed(version);
  if (version.empty()) return std::nullopt;
  std::vector<std::uint64_t> parts;
  size_t from = 0;
  while (true) {
    const size_t dot = version.find('.', from);
    // Without a further dot the part runs to the end of the text. For "1.4.10" the parts are 1, 4
    // and 10; "1." ends in an empty part and is rejected.
    const std::string_view part = version.substr(from, dot == std::string_view::npos ? dot : dot - from);
    const auto value = parseDecimalInteger(part);
    // The digit check refuses signs and inner blanks whatever the number parser accepts, so the
    // cast to unsigned below never sees a negative value.
    if (part.empty() || part.find_first_not_of("0123456789") != std::string_view::npos || !value) {
      return std::nullopt;
    }
    parts.push_back(static_cast<std::uint64_t>(*value));
    if (dot == std::string_view::npos) return parts;
    from = dot + 1;
  }
}

// Raw text of one item; an empty string means the feed did not give that field.
struct ItemFields {
  QString version;
  QString displayVersion;
  QString releaseNotesLink;
  QString link;
};

// Matches on the namespace URI rather than the prefix, so a feed may bind any prefix to it.
bool isSparkle(const QXmlStreamReader& reader, QStringView name) {
  return reader.namespaceUri() == QLatin1String(kSparkleNamespace) && reader.name() == name;
}

// Expects the reader on the item's start tag and leaves it on the matching end tag, or in an error
// state. Every branch must consume its child element completely; otherwise the loop would descend
// into it and take the child's end tag for the end of the item.
void readItem(QXmlStreamReader& reader, ItemFields& item) {
  while (reader.readNextStartElement()) {
    if (isSparkle(reader, u"version")) {
      item.version = reader.readElementText().trimmed();
    } else if (isSparkle(reader, u"shortVersionString")) {
      item.displayVersion = reader.readElementText().trimmed();
    } else if (isSparkle(reader, u"releaseNotesLink")) {
      item.releaseNotesLink = reader.readElementText().trimmed();
    } else if (reader.namespaceUri().isEmpty() && reader.name() == u"link") {
      item.link = reader.readElementText().trimmed();
    } else if (reader.namespaceUri().isEmpty() && reader.name() == u"enclosure") {
      // Older feeds put the versions on the enclosure; elements of their own win.
      const auto attributes = reader.attributes();
      // Filled only while empty, so the version element wins whether it comes before the enclosure
      // or after it.
      if (item.version.isEmpty()) item.version = attributes.value(kSparkleNamespace, "version").toString().trimmed();
      if (item.displayVersion.isEmpty()) {
        item.displayVersion = attributes.value(kSparkleNamespace, "shortVersionString").toString().trimmed();
      }
      reader.skipCurrentElement();
    } else {
      reader.skipCurrentElement();
    }
  }
}

// Prefers the release notes link and falls back to the plain link. An http notes link beside an
// https link yields the second; even loopback http is refused here, unlike for feeds.
std::optional<std::string> releasePageOf(const ItemFields& item) {
  for (const QString& text : {item.releaseNotesLink, item.link}) {
    if (text.isEmpty()) continue;
    const QUrl url(text, QUrl::StrictMode);
    if (url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty()) {
      return url.toString(QUrl::FullyEncoded).toStdString();
    }
  }
  return std::nullopt;
}

}  // namespace

// These names are what the track store saves, and desktopUpdateTrackNamed must accept each of
// them; renaming one would make a saved choice unknown.
std::string_view nameOf(DesktopUpdateTrack track) { return track == DesktopUpdateTrack::beta ? "beta" : "stable"; }

std::optional<DesktopUpdateTrack> desktopUpdateTrackNamed(std::string_view name) {
  if (name == "stable") return DesktopUpdateTrack::stable;
  if (name == "beta") return DesktopUpdateTrack::beta;
  return std::nullopt;
}

std::string_view desktopUpdateFeedBase() { return QUORVANE_UPDATE_FEED_BASE; }

std::optional<std::string> desktopAppcastFileName(DesktopUpdateTrack track) {
  std::string name = "appcast-" + std::string(kDesktopUpdatePlatform);
  if (track == DesktopUpdateTrack::beta) name += "-beta";
  return name + ".xml";
}

std::optional<std::string> desktopUpdateFeedUrl(DesktopUpdateTrack track, std::string_view feedBase) {
  std::string_view base = trimmed(feedBase);
  if (base.empty()) return std::nullopt;
  const auto fileName = desktopAppcastFileName(track);
  if (!fileName) return std::nullopt;
  // Drops one trailing slash, so a base written with or without it gives the same address.
  if (base.ends_with('/')) base.remove_suffix(1);
  std::string address = std::string(base) + "/" + *fileName;
  if (!isAllowedUpdateAddress(QUrl(QString::fromStdString(address), QUrl::StrictMode))) return std::nullopt;
  return address;
}

// Addresses carrying a user name or password are refused for both schemes. The loopback test
// parses the host as an IP literal and resolves no names, so "localhost" over http does not pass.
bool isAllowedUpdateAddress(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) return false;
  if (url.scheme() == QLatin1String("https")) return true;
  return url.scheme() == QLatin1String("http") && QHostAddress(url.host()).isLoopback();
}

// The first differing part decides: "1.4.10" against "1.4.9" gives 1 because 10 is above 9, and
// "1.4" against "1.4.0" gives 0.
std::optional<int> compareBuildVersions(std::string_view left, std::string_view right) {
  const auto a = versionParts(left);
  const auto b = versionParts(right);
  if (!a || !b) return std::nullopt;
  for (size_t i = 0; i < std::max(a->size(), b->size()); ++i) {
    const std::uint64_t x = i < a->size() ? (*a)[i] : 0;
    const std::uint64_t y = i < b->size() ? (*b)[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

DesktopAppcastReading readDesktopAppcast(const QByteArray& feed, std::string_view buildId) {
  // Checked before parsing starts; a feed of exactly 1,048,576 bytes is still accepted.
  if (feed.size() > kDesktopUpdateFeedMaxBytes) throw DesktopUpdateFeedError("the feed is larger than 1 MiB");
  QXmlStreamReader reader(feed);
  std::optional<DesktopAppcastItem> newest;
  bool usable = false;
  while (!reader.atEnd()) {
    const auto token = reader.readNext();
    // A feed never needs a document type; one with declarations is refused before anything is expanded.
    if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference) {
      throw DesktopUpdateFeedError("the feed carries a document type or entity declaration");
    }
    if (token != QXmlStreamReader::StartElement || !reader.namespaceUri().isEmpty() || reader.name() != u"item") {
      continue;
    }
    ItemFields fields;
    readItem(reader, fields);
    // readItem also stops on a parse error, so the fields may be half filled and must not be
    // ranked. The check after the loop turns the error into an exception.
    if (reader.hasError()) break;
    const std::string version = fields.version.toStdString();
    const auto againstOurs = compareBuildVersions(version, buildId);
    // A build id that is not a dotted number makes every comparison empty, so such a call ends in
    // the error about usable versions.
    if (!againstOurs) continue;
    // Set for older and equal releases too: a feed listing just the running version is a valid
    // answer with nothing newer, not an error.
    usable = true;
    if (*againstOurs <= 0) continue;
    // For build 5 and items 4, 7, 6, 7, the 4 is not newer, the first 7 is kept, and the 6 and the
    // second 7 are passed over. Feed order therefore matters only between equal versions, where
    // the first wins.
    if (newest && compareBuildVersions(version, newest->version).value_or(0) <= 0) continue;
    newest = DesktopAppcastItem{version, fields.displayVersion.isEmpty() ? version : fields.displayVersion.toStdString(),
                                releasePageOf(fields)};
  }
  // atEnd is also true after an error, so leaving the loop does not prove that the whole document
  // was read.
  if (reader.hasError()) {
    throw DesktopUpdateFeedError("the feed is not well-formed XML: " + reader.errorString().toStdString());
  }
  if (!usable) throw DesktopUpdateFeedError("the feed has no item with a usable version");
  return {newest};
}

}  // namespace quorvane::desktop
