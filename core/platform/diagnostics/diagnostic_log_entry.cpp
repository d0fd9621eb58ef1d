/*
 * Converts log entries to and from their stored line and their readable text. Entries built here,
 * whether new or parsed, go through make, which brings the time to UTC and the texts to valid
 * UTF-8. A stored line is tried as JSON first and then handed to the legacy parser, which accepts
 * whatever it gets, so a line that isn't blank always yields an entry. Long field values are cut
 * only in the readable text; the stored line keeps them whole.
 */
#include "core/platform/diagnostics/diagnostic_log_entry.h"

#include <cmath>

#include "core/platform/json/json_text.h"
#include "core/platform/logging/log_value_json.h"
#include "core/platform/text/valid_utf8.h"

namespace quorvane {
namespace {

// Counted in characters (code points), not bytes; the "…" comes on top.
constexpr std::size_t kMaxFieldValueCharacters = 200;

LogFields validFields(const LogFields& fields) {
  return mapLogTexts(fields, [](std::string_view text) { return toValidUtf8(text); });
}

LogValue fromJsonValue(const Json& json) {
  switch (json.type()) {
    case Json::value_t::boolean:
      return json.get<bool>();
    case Json::value_t::number_integer:
      return json.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
      // Whole numbers are kept as signed 64-bit where they fit. 9223372036854775808, one above the
      // largest, becomes a double, and numbers that big can lose their last digits.
      const auto u = json.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(u);
      return static_cast<double>(u);
    }
    case Json::value_t::number_float:
      return json.get<double>();
    case Json::value_t::string:
      return toValidUtf8(json.get<std::string>());
    case Json::value_t::array: {
      LogList out;
      for (const auto& item : json) out.push_back(fromJsonValue(item));
      return out;
    }
    case Json::value_t::object: {
      LogFields out;
      for (const auto& [key, item] : json.items()) out.set(toValidUtf8(key), fromJsonValue(item));
      return out;
    }
    // JSON null ends up here, as does any kind of value not listed above.
    default:
      return nullptr;
  }
}

// Cuts UTF-8 text after n characters and marks the cut with "…".
std::string cutValue(std::string text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are not counted: "é" is C3 A9, and only
    // C3 counts. The cut therefore falls on a first byte and never splits a character. A text of
    // exactly 200 characters is returned whole; the start of the 201st triggers the cut.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (count == kMaxFieldValueCharacters) {
      text.resize(i);
      return text + "…";
    }
    ++count;
  }
  return text;
}

std::string renderFieldValue(const LogValue& value) {
  if (value.isNull()) return "null";
  // Scalars appear as plain text, without JSON quotes. Lists and maps are written as JSON and may
  // be cut in the middle, so this output is for reading, not for parsing back.
  if (value.isScalar()) return cutValue(value.toText());
  return cutValue(jsonCompactText(logValueToJson(value)));
}

DateTime parsedUtcOr(std::string_view text, const DateTime& fallback) {
  if (auto parsed = DateTime::parse(text)) return parsed->toUtc();
  return fallback.toUtc();
}

}  // namespace

DiagnosticLogEntry DiagnosticLogEntry::make(DateTime timestamp, DiagnosticLogLevel level, std::string scope,
                                            std::string message, std::optional<LogFields> fields) {
  DiagnosticLogEntry entry;
  entry.timestamp = timestamp.toUtc();
  entry.level = level;
  entry.scope = toValidUtf8(std::move(scope));
  entry.message = toValidUtf8(std::move(message));
  if (fields) entry.fields = validFields(*fields);
  return entry;
}

Json DiagnosticLogEntry::toJson() const {
  Json json = Json::object();
  json["timestamp"] = timestamp.toUtc().toIso8601String();
  json["level"] = std::string(storageNameOf(level));
  json["scope"] = scope;
  json["message"] = message;
  // An empty map is written like no fields at all, so after a reload the entry has none instead of
  // an empty map.
  if (fields && !fields->empty()) json["fields"] = logValueToJson(LogValue(*fields));
  return json;
}

std::string DiagnosticLogEntry::toJsonLine() const { return jsonCompactText(toJson()); }

std::optional<std::string> DiagnosticLogEntry::formattedFields() const {
  if (!fields || fields->empty()) return std::nullopt;
  std::string out;
  for (const auto& [key, value] : *fields) {
    if (!out.empty()) out += ' ';
    out += key;
    out += '=';
    out += renderFieldValue(value);
  }
  return out;
}

std::string DiagnosticLogEntry::formatted() const {
  std::string out = timestamp.toUtc().toIso8601String();
  out += " [";
  out += labelOf(level);
  out += "] [";
  out += scope;
  out += "] ";
  out += message;
  if (auto rendered = formattedFields()) {
    out += " | ";
    out += *rendered;
  }
  return out;
}

std::optional<DiagnosticLogEntry> DiagnosticLogEntry::parseStorageLine(std::string_view line, const DateTime& now) {
  if (line.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos) return std::nullopt;
  if (auto json = parseJsonText(line); json && json->is_object()) {
    const std::string* timestampText = jsonText(jsonMemberOrNull(*json, "timestamp"));
    const std::string* scope = jsonText(jsonMemberOrNull(*json, "scope"));
    const std::string* message = jsonText(jsonMemberOrNull(*json, "message"));
    std::optional<DateTime> timestamp = timestampText != nullptr ? DateTime::parse(*timestampText) : std::nullopt;
    // An empty message is accepted, an empty scope is not. A JSON object that fails here is not
    // dropped but goes on to parseLegacy.
    if (timestamp && scope != nullptr && !scope->empty() && message != nullptr) {
      const std::string* levelText = jsonText(jsonMemberOrNull(*json, "level"));
      std::optional<LogFields> fields;
      if (const Json* rawFields = jsonMember(*json, "fields"); rawFields != nullptr && rawFields->is_object()) {
        // asMap can be dereferenced because an object always converts to LogFields. The map is
        // copied before the temporary value ends with this statement.
        fields = *fromJsonValue(*rawFields).asMap();
      }
      return make(timestamp->toUtc(),
                  diagnosticLogLevelFromStorageValue(levelText != nullptr ? std::optional<std::string_view>(*levelText)
                                                                          : std::nullopt),
                  *scope, *message, std::move(fields));
    }
  }
  return parseLegacy(line, now);
}

DiagnosticLogEntry DiagnosticLogEntry::parseLegacy(std::string_view line, const DateTime& now) {
  // For "T [net] up" a is 1, b is 2 and c is 6: the time is "T", the scope "net", and the message
  // starts at 8, past the bracket and the space.
  const auto a = line.find(' ');
  const auto b = line.find('[');
  const auto c = line.find(']');
  // Besides the order of the marks, this keeps the substr calls below in range: substr(c + 2)
  // throws if the line is shorter than that. At exactly c + 2 the message is empty.
  const bool malformed = a == std::string_view::npos || a < 1 || b == std::string_view::npos || b < a ||
                         c == std::string_view::npos || b >= c || line.size() < c + 2;
  // An unreadable line is kept whole as a message under "app" with the current time: {"a":1} has
  // no space, so it ends here.
  if (malformed) return make(now, DiagnosticLogLevel::Debug, "app", std::string(line), std::nullopt);
  // A time that doesn't parse costs only the time: `now` replaces it, and scope and message are
  // still split out.
  return make(parsedUtcOr(line.substr(0, a), now), DiagnosticLogLevel::Debug,
              std::string(line.substr(b + 1, c - b - 1)), std::string(line.substr(c + 2)), std::nullopt);
}

}  // namespace quorvane
