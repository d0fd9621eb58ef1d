#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/features/cloud/domain/cloud_value.h"
#include "core/platform/time/date_time.h"

namespace quorvane::community {

// Readers of the community documents' fields, shared by the repositories and the backend functions.

// The text at `key`, null when missing or of another type.
inline const std::string* requiredTextField(const cloud::CloudMap& data, std::string_view key) {
  const cloud::CloudValue* value = data.find(key);
  return value == nullptr ? nullptr : value->asString();
}

// Absent (or null) gives none; text gives the text; any other type throws std::invalid_argument.
inline std::optional<std::string> optionalTextField(const cloud::CloudMap& data, std::string_view key,
                                                    std::string_view document) {
  const cloud::CloudValue* value = data.find(key);
  if (value == nullptr || value->isNull()) return std::nullopt;
  if (const std::string* text = value->asString()) return *text;
  throw std::invalid_argument(std::string(document) + " field " + std::string(key) + " is not text.");
}

// A number of either kind truncated toward zero; none for anything else (and for values beyond int64).
inline std::optional<std::int64_t> truncatedIntegerField(const cloud::CloudMap& data, std::string_view key) {
  const cloud::CloudValue* value = data.find(key);
  if (value == nullptr) return std::nullopt;
  if (const std::int64_t* integer = value->asInt()) return *integer;
  if (const double* real = value->asDouble()) {
    if (!std::isfinite(*real) || std::fabs(*real) >= 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(std::trunc(*real));
  }
  return std::nullopt;
}

// A store timestamp as a local date-time; none for any other type.
inline std::optional<DateTime> localTimeField(const cloud::CloudMap& data, std::string_view key) {
  const cloud::CloudValue* value = data.find(key);
  if (value == nullptr || value->asTimestamp() == nullptr) return std::nullopt;
  return DateTime::fromEpochMicroseconds(value->asTimestamp()->micros);
}

inline bool isTrueField(const cloud::CloudMap& data, std::string_view key) {
  const cloud::CloudValue* value = data.find(key);
  return value != nullptr && value->asBool() != nullptr && *value->asBool();
}

}  // namespace quorvane::community
