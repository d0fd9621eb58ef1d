/*
 * Builds the requests and URIs for a camera's HTTP interface and reads the verdict of its command
 * answers. A dialect holds the request shapes of one generation; its requests carry raw values,
 * which are encoded only when buildGoProHttpUri puts path and parameters together. The URI of a
 * file's body needs no dialect and is encoded part by part. Command answers are judged by their
 * status first and by their result only when there is no status.
 */
#include "core/features/session_video/domain/gopro_http_api.h"

#include <QByteArray>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace quorvane::session_video {

namespace {

QByteArray encodeQueryComponent(const std::string& text) {
  QByteArray encoded = QUrl::toPercentEncoding(QString::fromStdString(text));
  // A literal plus has already become %2B, so a plus in the result can only stand for a space.
  encoded.replace("%20", "+");
  return encoded;
}

std::string trimmedLower(std::string text) {
  const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
  text.erase(text.begin(), std::find_if(text.begin(), text.end(), notSpace));
  // The base of the reverse iterator lies just past the last non-space character, so only trailing
  // blanks go.
  text.erase(std::find_if(text.rbegin(), text.rend(), notSpace).base(), text.end());
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// A string is taken without the quotes that dump would put around it, which the comparison with
// the success words depends on.
std::string textForm(const Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

// Reads a whole number in any of its JSON forms: 0, 0.0 and " +0 " all give 0. For 0.5 or "0 ok"
// it gives none, and the callers turn to the success words instead.
std::optional<std::int64_t> commandCode(const Json& value) {
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) {
    const double number = value.get<double>();
    // The limit lies just below 2^63, about 9.22e18, because converting a double beyond the 64-bit
    // range is undefined.
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 9.0e18) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  if (value.is_string()) {
    std::string text = value.get<std::string>();
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    text.erase(text.begin(), std::find_if(text.begin(), text.end(), notSpace));
    text.erase(std::find_if(text.rbegin(), text.rend(), notSpace).base(), text.end());
    // from_chars accepts a minus sign but no plus, so a leading plus has to go first.
    if (!text.empty() && text.front() == '+') text.erase(0, 1);
    std::int64_t code = 0;
    const auto [next, error] = std::from_chars(text.data(), text.data() + text.size(), code);
    if (text.empty() || error != std::errc() || next != text.data() + text.size()) return std::nullopt;
    return code;
  }
  return std::nullopt;
}

bool isSuccessText(const Json& value) {
  const std::string text = trimmedLower(textForm(value));
  return text == "success" || text == "ok" || text == "result_success";
}

bool isSuccessfulStatus(const Json& status) {
  if (const auto code = commandCode(status)) return *code == 0;
  return isSuccessText(status);
}

}  // namespace

// The instance is built on the first call and shared, so the reference stays valid for later
// callers.
const GoProHttpDialect& GoProHttpDialect::open() {
  static const GoProHttpDialect dialect{GoProHttpGeneration::openGoPro, "/gopro/media/list", true};
  return dialect;
}

const GoProHttpDialect& GoProHttpDialect::legacy() {
  static const GoProHttpDialect dialect{GoProHttpGeneration::legacy, "/gp/gpMediaList", false};
  return dialect;
}

std::optional<GoProHttpRequest> GoProHttpDialect::turboTransferRequest(bool enable) const {
  if (!supportsTurboTransfer) return std::nullopt;
  return GoProHttpRequest{"/gopro/media/turbo_transfer", {{"p", enable ? "1" : "0"}}, {}};
}

GoProHttpRequest GoProHttpDialect::mediaInfoRequest(const std::string& filePath) const {
  if (generation == GoProHttpGeneration::legacy) {
    return GoProHttpRequest{"/gp/gpMediaMetadata", {{"p", filePath}, {"t", "videoinfo"}}, {"p"}};
  }
  return GoProHttpRequest{"/gopro/media/info", {{"path", filePath}}, {"path"}};
}

std::optional<GoProHttpRequest> GoProHttpDialect::thumbnailRequest(const std::string& filePath) const {
  if (generation == GoProHttpGeneration::legacy) {
    const auto thumbnail = goProThumbnailPathFor(filePath);
    if (!thumbnail) return std::nullopt;
    // The file path becomes part of the URL path here: "100GOPRO/GX010001.MP4" gives
    // "/videos/DCIM/100GOPRO/GX010001.THM". No parameter is left whose slashes would need keeping.
    return GoProHttpRequest{"/videos/DCIM/" + *thumbnail, {}, {}};
  }
  return GoProHttpRequest{"/gopro/media/thumbnail", {{"path", filePath}}, {"path"}};
}

std::optional<std::string> goProThumbnailPathFor(const std::string& filePath) {
  const auto dot = filePath.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return filePath.substr(0, dot) + ".THM";
}

QUrl buildGoProHttpUri(const QUrl& base, const std::string& path,
                       const std::vector<std::pair<std::string, std::string>>& queryParameters,
                       const std::set<std::string>& slashPreservingQueryParameters) {
  QUrl uri;
  uri.setScheme(base.scheme());
  uri.setHost(base.host());
  uri.setPort(base.port());
  uri.setPath(QString::fromStdString(path));
  if (queryParameters.empty()) return uri;
  QByteArray query;
  for (const auto& [key, value] : queryParameters) {
    QByteArray encoded = encodeQueryComponent(value);
    if (slashPreservingQueryParameters.contains(key)) {
      // The value is fully encoded before its slashes are restored, so nothing else is exempt:
      // "100GOPRO/GX 1.MP4" becomes "100GOPRO/GX+1.MP4".
      encoded.replace("%2F", "/");
      encoded.replace("%2f", "/");
    }
    if (!query.isEmpty()) query += '&';
    query += encodeQueryComponent(key) + '=' + encoded;
  }
  uri.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
  return uri;
}

QUrl goProMediaFileUri(const QUrl& base, const std::string& folder, const std::string& name) {
  // Encoding each part by itself turns a slash inside a name into %2F, so it cannot pass for a
  // separator.
  const QByteArray path = "/videos/DCIM/" + QUrl::toPercentEncoding(QString::fromStdString(folder)) + "/" +
                          QUrl::toPercentEncoding(QString::fromStdString(name));
  QUrl uri;
  uri.setScheme(base.scheme());
  uri.setHost(base.host());
  uri.setPort(base.port());
  uri.setPath(QString::fromLatin1(path), QUrl::StrictMode);
  return uri;
}

// Percent-encoding leaves points as they are, so "." and ".." must be refused here. The bytes are
// compared unsigned because char may be signed, and the bytes of a UTF-8 name from 0x80 up would
// then be negative and count as control characters.
bool isSafeGoProPathPart(const std::string& part) {
  if (part.empty() || part == "." || part == "..") return false;
  return std::none_of(part.begin(), part.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f;
  });
}

std::optional<bool> isSuccessfulGoProCommandResponse(const Json& answer) {
  if (!answer.is_object()) return std::nullopt;
  // A null status counts as absent, so {"status": null, "result": 1} is decided by the result.
  if (const auto status = answer.find("status"); status != answer.end() && !status->is_null()) {
    return isSuccessfulStatus(*status);
  }
  if (const auto result = answer.find("result"); result != answer.end() && !result->is_null()) {
    // The two fields use opposite codes: a status of 0 means success, but a result of 0 means
    // failure and 1 means success.
    if (const auto code = commandCode(*result)) return *code == 1;
    return isSuccessText(*result);
  }
  return std::nullopt;
}

// Takes the fields in the same order as the verdict does, so the text shows the field that decided
// it.
std::string formatGoProCommandResponse(const Json& answer) {
  if (answer.is_object()) {
    if (const auto status = answer.find("status"); status != answer.end() && !status->is_null()) {
      return "status=" + textForm(*status);
    }
    if (const auto result = answer.find("result"); result != answer.end() && !result->is_null()) {
      return "result=" + textForm(*result);
    }
  }
  return textForm(answer);
}

}  // namespace quorvane::session_video
