#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/json/json_value.h"
#include "core/platform/logging/log_value.h"

namespace quorvane::desktop {

enum class ErrorReportLevel { info, warning, error };

std::string_view errorReportLevelName(ErrorReportLevel level);

// Tags of the client's scope and of one event, by key, in the order first set.
using ErrorReportTags = OrderedMap<std::string>;

struct ErrorReportBreadcrumb {
  std::string message;
  std::string category;
  std::optional<LogFields> data;
  std::int64_t timeUs = 0;
  ErrorReportLevel level = ErrorReportLevel::info;
};

// What one capture adds to the scope of its own event.
struct ErrorReportEventScope {
  ErrorReportLevel level = ErrorReportLevel::error;
  ErrorReportTags tags;
  std::vector<std::string> fingerprint;
  // Named groups of fields that describe the moment of the event (e.g. "file_panel").
  OrderedMap<LogFields> contexts;
  // The user this event is about; none: the client's user.
  std::optional<std::string> userId;
};

struct ErrorReportException {
  std::string type;
  std::string value;
  std::string stackTrace;
};

struct ErrorReportTransactionData {
  std::string name;
  std::string operation;
  std::int64_t startUs = 0;
  std::int64_t endUs = 0;
  LogFields data;
};

// A bug report's own words, sent because the user chose to send them.
struct ErrorReportFeedback {
  std::string message;
  std::optional<std::string> contactEmail;
  std::string associatedEventId;
};

// One event of the error-reporting client, as it is kept in the outbox.
struct ErrorReportEvent {
  std::string eventId;  // 32 lower-case hexadecimal digits
  std::int64_t timeUs = 0;
  ErrorReportLevel level = ErrorReportLevel::error;
  std::string environment;
  std::optional<ErrorReportException> exception;
  std::optional<std::string> message;
  std::vector<std::string> fingerprint;
  ErrorReportTags tags;
  OrderedMap<LogFields> contexts;
  std::optional<std::string> userId;
  std::vector<ErrorReportBreadcrumb> breadcrumbs;
  std::optional<ErrorReportTransactionData> transaction;
  std::optional<ErrorReportFeedback> feedback;

  const std::string* tag(std::string_view key) const { return tags.find(key); }
};

// The outbox's JSON form of an event.
Json errorReportEventJson(const ErrorReportEvent& event);

// Takes everything personal out of an event before it is written anywhere:
// every text (exception, message, frames, breadcrumbs, field and tag values)
// loses absolute paths and is reduced to its message template, which turns
// addresses, e-mail addresses, file names, identifiers and numbers into
// placeholders; bearer tokens go too. Keys beginning with "__" and keys that
// name a place (lat, lon, location, address, ...) are dropped. A bug report's
// own words keep their text (only paths go), as the user wrote them to be read.
ErrorReportEvent scrubErrorReportEvent(ErrorReportEvent event);

// Whether a field key names a place (matches lat|lon|lng|location|position|coord|address anywhere).
bool isPlaceLikeKey(std::string_view key);

// "0" × 32: the id of a capture that was dropped.
inline constexpr std::string_view kDroppedErrorReportId = "00000000000000000000000000000000";

}  // namespace quorvane::desktop
