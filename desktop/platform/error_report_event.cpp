/*
 * Holds two separate passes over an error event: scrubErrorReportEvent() returns a cleaned event,
 * and errorReportEventJson() turns an event into JSON exactly as it stands. The JSON pass scrubs
 * nothing, so cleaning has to come first. Both walk the same optional parts, so a new text field
 * needs a place in each. Nested log fields are cleaned recursively, by key and by value.
 */
#include "desktop/platform/error_report_event.h"

#include "core/platform/logging/absolute_path_redaction.h"
#include "core/platform/logging/log_value_json.h"
#include "core/platform/logging/message_template.h"
#include "core/platform/logging/regex_text.h"
#include "core/platform/logging/secret_token_redaction.h"
#include "core/platform/time/date_time.h"

namespace quorvane::desktop {
namespace {

std::string isoTime(std::int64_t micros) { return DateTime::fromEpochMicroseconds(micros, true).toIso8601String(); }

Json fieldsJson(const LogFields& fields) { return logValueToJson(LogValue(fields)); }

// The template step runs last because it replaces numbers and identifiers, which could break up a
// path or token that the redactors need to see whole.
std::string scrubText(const std::string& text) {
  return diagnosticMessageTemplate(redactSecretTokens(redactAbsolutePaths(text)));
}

bool isDroppedKey(std::string_view key) { return key.starts_with("__") || isPlaceLikeKey(key); }

// Cleans nested values by recursion. A dropped key takes everything below it along; list items
// have no key, so just their values are cleaned.
LogValue scrubValue(const LogValue& value) {
  switch (value.kind()) {
    case LogValue::Kind::String:
      return scrubText(*value.asString());
    case LogValue::Kind::List: {
      LogList list;
      for (const auto& item : *value.asList()) list.push_back(scrubValue(item));
      return list;
    }
    case LogValue::Kind::Map: {
      LogFields map;
      for (const auto& [key, item] : *value.asMap()) {
        if (!isDroppedKey(key)) map.set(key, scrubValue(item));
      }
      return map;
    }
    // Other kinds keep their value: a numeric field holding 1280 stays 1280, while the same digits
    // inside a string go through the template.
    default:
      return value;
  }
}

LogFields scrubFields(const LogFields& fields) {
  LogFields kept;
  for (const auto& [key, value] : fields) {
    if (!isDroppedKey(key)) kept.set(key, scrubValue(value));
  }
  return kept;
}

}  // namespace

std::string_view errorReportLevelName(ErrorReportLevel level) {
  switch (level) {
    case ErrorReportLevel::info:
      return "info";
    case ErrorReportLevel::warning:
      return "warning";
    case ErrorReportLevel::error:
      return "error";
  }
  // Reached just for a value outside the enumerators. The switch has no default, so compilers can
  // warn when a new level lacks a case.
  return "error";
}

bool isPlaceLikeKey(std::string_view key) {
  // Compiled once per thread, at that thread's first call. The match may lie inside a longer word:
  // "latency" contains "lat" and counts as place-like.
  thread_local const QRegularExpression placeLike =
      regex_text::compile(QStringLiteral("lat|lon|lng|location|position|coord|address"), true);
  return placeLike.match(regex_text::toQ(key)).hasMatch();
}

Json errorReportEventJson(const ErrorReportEvent& event) {
  Json json = Json::object();
  json["event_id"] = event.eventId;
  json["timestamp"] = isoTime(event.timeUs);
  json["level"] = std::string(errorReportLevelName(event.level));
  json["environment"] = event.environment;
  json["platform"] = "native";
  if (event.exception) {
    json["exception"] = {{"type", event.exception->type},
                         {"value", event.exception->value},
                         {"stacktrace", event.exception->stackTrace}};
  }
  if (event.message) json["message"] = *event.message;
  if (!event.fingerprint.empty()) json["fingerprint"] = event.fingerprint;
  // Tags and breadcrumbs are written even when empty, while message, fingerprint, contexts, user,
  // transaction and feedback leave their key out when there is nothing to say.
  Json tags = Json::object();
  for (const auto& [key, value] : event.tags) tags[key] = value;
  json["tags"] = std::move(tags);
  if (!event.contexts.empty()) {
    Json contexts = Json::object();
    for (const auto& [name, fields] : event.contexts) contexts[name] = fieldsJson(fields);
    json["contexts"] = std::move(contexts);
  }
  if (event.userId) json["user"] = {{"id", *event.userId}};
  Json breadcrumbs = Json::array();
  for (const auto& crumb : event.breadcrumbs) {
    Json item = {{"timestamp", isoTime(crumb.timeUs)},
                 {"category", crumb.category},
                 {"message", crumb.message},
                 {"level", std::string(errorReportLevelName(crumb.level))}};
    if (crumb.data) item["data"] = fieldsJson(*crumb.data);
    breadcrumbs.push_back(std::move(item));
  }
  json["breadcrumbs"] = std::move(breadcrumbs);
  if (event.transaction) {
    json["transaction"] = {{"name", event.transaction->name},
                           {"op", event.transaction->operation},
                           {"start_timestamp", isoTime(event.transaction->startUs)},
                           {"timestamp", isoTime(event.transaction->endUs)},
                           {"data", fieldsJson(event.transaction->data)}};
  }
  if (event.feedback) {
    json["feedback"] = {{"message", event.feedback->message},
                        {"contact_email", jsonOrNull(event.feedback->contactEmail)},
                        {"associated_event_id", event.feedback->associatedEventId}};
  }
  return json;
}

// Works on its own copy, so a caller that doesn't move its event in keeps the original text. The
// exception type, breadcrumb categories, the transaction's operation and context names pass
// through as they came.
ErrorReportEvent scrubErrorReportEvent(ErrorReportEvent event) {
  if (event.exception) {
    event.exception->value = scrubText(event.exception->value);
    event.exception->stackTrace = scrubText(event.exception->stackTrace);
  }
  if (event.message) event.message = scrubText(*event.message);
  // Parts are cleaned in place, so their number and order stay. Two errors whose parts differ just
  // in a path or a number can end up with equal fingerprints.
  for (auto& part : event.fingerprint) part = scrubText(part);
  // Built anew instead of edited, which drops keys without changing the map while it is being
  // walked and keeps the order of the rest.
  ErrorReportTags tags;
  for (const auto& [key, value] : event.tags) {
    if (!isDroppedKey(key)) tags.set(key, scrubText(value));
  }
  event.tags = std::move(tags);
  OrderedMap<LogFields> contexts;
  // The key rule applies to the fields and not to the group's name; a group whose fields are all
  // dropped remains as an empty one.
  for (const auto& [name, fields] : event.contexts) contexts.set(name, scrubFields(fields));
  event.contexts = std::move(contexts);
  for (auto& crumb : event.breadcrumbs) {
    crumb.message = scrubText(crumb.message);
    if (crumb.data) crumb.data = scrubFields(*crumb.data);
  }
  if (event.transaction) {
    event.transaction->name = scrubText(event.transaction->name);
    event.transaction->data = scrubFields(event.transaction->data);
  }
  if (event.feedback) event.feedback->message = redactAbsolutePaths(event.feedback->message);
  return event;
}

}  // namespace quorvane::desktop
