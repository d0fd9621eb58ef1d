/*
 * Renders log values as plain text and rewrites the texts inside them. Both jobs walk nested lists
 * and maps by recursion. Rendering appends to one shared string, while mapping builds a new value
 * and leaves its input unchanged.
 */
#include "core/platform/logging/log_value.h"

#include "core/platform/text/number_text.h"

namespace quorvane {

namespace {

void appendText(const LogValue& value, std::string& out) {
  // `kind()` is the index of the stored variant alternative, so the pointer read in each case is
  // not null. This depends on `Kind` and `Storage` listing their types in the same order.
  switch (value.kind()) {
    case LogValue::Kind::Null:
      out += "null";
      break;
    case LogValue::Kind::Bool:
      out += *value.getIf<bool>() ? "true" : "false";
      break;
    case LogValue::Kind::Int:
      out += std::to_string(*value.getIf<std::int64_t>());
      break;
    case LogValue::Kind::Double:
      out += shortestDoubleText(*value.getIf<double>());
      break;
    case LogValue::Kind::String:
      // Texts get no quotes or escapes, so the list holding the single text "a, b" looks the same
      // as one holding "a" and "b".
      out += *value.asString();
      break;
    case LogValue::Kind::List: {
      out += '[';
      bool first = true;
      for (const auto& item : *value.asList()) {
        if (!first) out += ", ";
        first = false;
        appendText(item, out);
      }
      out += ']';
      break;
    }
    case LogValue::Kind::Map: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : *value.asMap()) {
        if (!first) out += ", ";
        first = false;
        out += key;
        out += ": ";
        appendText(item, out);
      }
      out += '}';
      break;
    }
  }
}

}  // namespace

std::string LogValue::toText() const {
  std::string out;
  appendText(*this, out);
  return out;
}

LogFields mapLogTexts(const LogFields& fields, const std::function<std::string(std::string_view)>& map) {
  LogFields out;
  for (const auto& [key, value] : fields) out.set(map(key), mapLogTexts(value, map));
  return out;
}

// Recurses through lists here and through maps by way of the field overload; null, booleans and
// numbers come back as they are.
LogValue mapLogTexts(const LogValue& value, const std::function<std::string(std::string_view)>& map) {
  if (const auto* text = value.asString()) return LogValue(map(*text));
  if (const auto* list = value.asList()) {
    LogList out;
    out.reserve(list->size());
    for (const auto& item : *list) out.push_back(mapLogTexts(item, map));
    return LogValue(std::move(out));
  }
  if (const auto* fields = value.asMap()) return LogValue(mapLogTexts(*fields, map));
  return value;
}

}  // namespace quorvane
