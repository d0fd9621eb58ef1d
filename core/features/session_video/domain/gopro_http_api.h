#pragma once

// The request shapes of a GoPro camera's HTTP interface (its current, open generation and its older one),
// the URIs built from them, and how the camera's command answers read.

#include <QUrl>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/platform/json/json_value.h"

namespace quorvane::session_video {

enum class GoProHttpGeneration { openGoPro, legacy };

// One request: a path, query parameters in insertion order, and the names of the parameters whose values
// keep their slashes unencoded.
struct GoProHttpRequest {
  std::string path;
  std::vector<std::pair<std::string, std::string>> queryParameters{};
  std::set<std::string> slashPreservingQueryParameters{};

  bool operator==(const GoProHttpRequest&) const = default;
};

// Which request shapes a camera generation takes. A file path is the camera folder and the file name joined
// by one slash ("100GOPRO/GX010001.MP4").
struct GoProHttpDialect {
  GoProHttpGeneration generation = GoProHttpGeneration::openGoPro;
  std::string mediaListPath;
  bool supportsTurboTransfer = false;

  static const GoProHttpDialect& open();
  static const GoProHttpDialect& legacy();

  std::optional<GoProHttpRequest> turboTransferRequest(bool enable) const;
  GoProHttpRequest mediaInfoRequest(const std::string& filePath) const;
  // None for the older generation when the path has no extension.
  std::optional<GoProHttpRequest> thumbnailRequest(const std::string& filePath) const;

  bool operator==(const GoProHttpDialect&) const = default;
};

// Everything before the last "." followed by ".THM"; none when there is no "." after the first character.
std::optional<std::string> goProThumbnailPathFor(const std::string& filePath);

// The base's scheme, host and port with `path`; the parameters (map order) as key=value pairs encoded as
// query components (space "+", slash "%2F"), except that the values of slash-preserving keys keep "/".
QUrl buildGoProHttpUri(const QUrl& base, const std::string& path,
                       const std::vector<std::pair<std::string, std::string>>& queryParameters = {},
                       const std::set<std::string>& slashPreservingQueryParameters = {});

// The URI of a camera file's body: "/videos/DCIM/<folder>/<name>", each part percent-encoded.
QUrl goProMediaFileUri(const QUrl& base, const std::string& folder, const std::string& name);

// Whether a camera folder or file name may become a path segment: not empty, ".", "..", and without "/",
// "\" or control characters.
bool isSafeGoProPathPart(const std::string& part);

// The verdict of a command answer: true, false, or none when the answer says neither.
std::optional<bool> isSuccessfulGoProCommandResponse(const Json& answer);
// "status=<status>", else "result=<result>", else the answer's JSON text.
std::string formatGoProCommandResponse(const Json& answer);

}  // namespace quorvane::session_video
