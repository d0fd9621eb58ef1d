/*
 * Writes JSON values as compact text, parses text under a nesting limit, and empties values
 * without allocating. Parsing feeds the library's events to a builder that keeps a stack of open
 * containers; any event answered with false ends the parse, and the caller gets none. The builder
 * and the JsonRelease guard both empty values through releaseLevels, which makes them usable while
 * memory is short.
 */
#include "core/platform/json/json_text.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/platform/text/number_text.h"

namespace quorvane {

// Adds the text with its quotes to what `out` already holds. Bytes from 0x20 up, except the quote
// and the backslash, pass unchanged, so UTF-8 stays as it is and is not checked.
void appendJsonString(std::string_view text, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char ch : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass the test for
    // control characters below.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          // The high four bits, then the low four: byte 0x1F gives the digits 1 and f.
          out += kHex[c >> 4];
          out += kHex[c & 0x0F];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

namespace {

void writeString(const std::string& text, std::string& out) { appendJsonString(text, out); }

// Members come out in the order the object iterates them. Kinds and numbers without a JSON form
// become null, so the text stays valid JSON.
void write(const Json& value, std::string& out) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      out += "null";
      break;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      break;
    case Json::value_t::number_integer:
      out += std::to_string(value.get<std::int64_t>());
      break;
    case Json::value_t::number_unsigned:
      out += std::to_string(value.get<std::uint64_t>());
      break;
    case Json::value_t::number_float: {
      const double d = value.get<double>();
      out += std::isfinite(d) ? shortestDoubleText(d) : "null";
      break;
    }
    case Json::value_t::string:
      writeString(value.get_ref<const std::string&>(), out);
      break;
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const Json& item : value) {
        if (!first) out += ',';
        first = false;
        write(item, out);
      }
      out += ']';
      break;
    }
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        if (!first) out += ',';
        first = false;
        writeString(key, out);
        out += ':';
        write(item, out);
      }
      out += '}';
      break;
    }
    case Json::value_t::binary:
      out += "null";
      break;
  }
}

}  // namespace

std::string jsonCompactText(const Json& value) {
  std::string out;
  write(value, out);
  return out;
}

namespace {

// The deepest level releaseJson empties itself: far past what any reader of the application's accepts.
constexpr int kReleasedLevels = 1024;

// Empties the deepest containers first, so that each one is already empty when the library
// destroys it; the library's own destruction gathers nested values in a list on the heap, which
// could fail when memory is short. `levels` bounds the recursion on the call stack, and what lies
// deeper is left to the library.
template <typename Value>
void releaseLevels(Value& value, int levels) noexcept {
  if (levels == 0) return;
  if (value.is_array()) {
    auto& items = value.template get_ref<typename Value::array_t&>();
    for (auto& item : items) releaseLevels(item, levels - 1);
    items.clear();
  } else if (value.is_object()) {
    auto& members = value.template get_ref<typename Value::object_t&>();
    for (auto& member : members) releaseLevels(member.second, levels - 1);
    members.clear();
  }
}

// Builds the value as the library's own parser would (of repeated keys the last value wins, in the first
// one's place) and stops at the first container past `maxDepth`. The library's parser with a callback could
// count the depth too, but it walks the whole parent at the end of every object: an array of objects would
// cost the square of its length.
template <typename Value>
class DepthBoundBuilder {
 public:
  using Integer = typename Value::number_integer_t;
  using Unsigned = typename Value::number_unsigned_t;
  using Float = typename Value::number_float_t;
  using String = typename Value::string_t;
  using Binary = typename Value::binary_t;
  using Object = typename Value::object_t;
  using Array = typename Value::array_t;

  explicit DepthBoundBuilder(int maxDepth) : maxDepth_(maxDepth) {}
  // What was built of a value whose parse failed, for want of memory among other reasons, goes without allocating.
  ~DepthBoundBuilder() { releaseLevels(root_, kReleasedLevels); }
  DepthBoundBuilder(const DepthBoundBuilder&) = delete;
  DepthBoundBuilder& operator=(const DepthBoundBuilder&) = delete;

  bool null() { return place(Value(nullptr)); }
  bool boolean(bool value) { return place(Value(value)); }
  bool number_integer(Integer value) { return place(Value(value)); }
  bool number_unsigned(Unsigned value) { return place(Value(value)); }
  bool number_float(Float value, const String&) { return place(Value(value)); }
  bool string(String& value) { return place(Value(std::move(value))); }
  bool binary(Binary& value) { return place(Value::binary(std::move(value))); }
  bool start_object(std::size_t) { return open(Value::value_t::object); }
  bool start_array(std::size_t) { return open(Value::value_t::array); }
  // Comes before its member's value, which put then stores in the slot chosen here. For a repeated
  // key that is the first one's slot: {"a":1,"b":2,"a":3} ends as a 3, b 2.
  bool key(String& key) {
    open_.back().member = memberFor(open_.back(), std::move(key));
    return true;
  }
  bool end_object() {
    open_.pop_back();
    return true;
  }
  bool end_array() {
    open_.pop_back();
    return true;
  }
  // Syntax errors end the parse as a refused depth does, without an exception.
  bool parse_error(std::size_t, const std::string&, const typename Value::exception&) { return false; }

  // Call only after a successful parse. The moved-from root is null, so the destructor finds
  // nothing to empty.
  Value take() { return std::move(root_); }

 private:
  // The ordered object finds a key by walking its members; from this many on, its keys are indexed here.
  static constexpr std::size_t kIndexedFrom = 16;
  // True for an object kept as a sequence of pairs; a map ordered by key has no emplace_back and
  // takes the other branch of memberFor.
  static constexpr bool kKeepsInsertionOrder = requires(Object& members) { members.emplace_back(String(), Value()); };

  struct Open {
    Value* container;
    Value* member = nullptr;  // where the value after an object's key goes
    std::unique_ptr<std::unordered_map<String, std::size_t>> index;  // member positions of a large ordered object
  };

  bool place(Value&& value) {
    put(std::move(value));
    return true;
  }

  // Stores a value at the current position (the root, the end of the open array or the slot of the
  // last key) and returns its address, which open keeps for a container.
  Value* put(Value&& value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Open& top = open_.back();
    if (top.container->is_array()) {
      auto& items = top.container->template get_ref<Array&>();
      items.push_back(std::move(value));
      return &items.back();
    }
    *top.member = std::move(value);
    return top.member;
  }

  bool open(typename Value::value_t kind) {
    // Counts the containers already open: with a limit of 2, [[1]] passes and the third bracket of
    // [[[1]]] is refused. A limit of 0 leaves only plain values. The signed comparison makes a
    // negative limit act like 0.
    if (static_cast<std::int64_t>(open_.size()) >= maxDepth_) return false;
    // The container's place in its parent stays put while it is open: nothing joins the parent meanwhile.
    Value* container = put(Value(kind));
    open_.push_back(Open{container});
    return true;
  }

  // Returns the slot for a key, adding a null member when the key is new. Small objects are
  // searched directly; the index keeps large ones from costing the square of their member count.
  Value* memberFor(Open& open, String&& key) {
    auto& members = open.container->template get_ref<Object&>();
    if constexpr (kKeepsInsertionOrder) {
      if (members.size() < kIndexedFrom) {
        for (auto& member : members) {
          if (member.first == key) return &member.second;
        }
      } else {
        if (!open.index) {
          open.index = std::make_unique<std::unordered_map<String, std::size_t>>();
          // Positions are stored, not pointers, because adding members may move them all.
          for (std::size_t i = 0; i < members.size(); ++i) open.index->emplace(members.begin()[i].first, i);
        }
        // The size before the new member is added is the position it will get. The index copies
        // the key, leaving the original to be moved into the object below.
        const auto [at, added] = open.index->try_emplace(key, members.size());
        if (!added) return &members.begin()[at->second].second;
      }
      members.emplace_back(std::move(key), Value());
      return &members.back().second;
    } else {
      return &members[std::move(key)];
    }
  }

  std::int64_t maxDepth_;
  Value root_;
  std::vector<Open> open_;
};

template <typename Value>
std::optional<Value> parseBounded(std::string_view text, int maxDepth) {
  DepthBoundBuilder<Value> builder(maxDepth);
  // The whole text must be one JSON value: empty text, or anything but white space after the
  // value, gives none.
  if (!Value::sax_parse(text.begin(), text.end(), &builder)) return std::nullopt;
  return builder.take();
}

}  // namespace

std::optional<Json> parseJsonText(std::string_view text) {
  // The largest int stands for no practical limit on nesting.
  return parseBounded<Json>(text, std::numeric_limits<int>::max());
}

std::optional<Json> parseJsonText(std::string_view text, int maxDepth) { return parseBounded<Json>(text, maxDepth); }

std::optional<nlohmann::json> parseSortedKeyJsonText(std::string_view text, int maxDepth) {
  return parseBounded<nlohmann::json>(text, maxDepth);
}

// An array or object stays as an empty one of its kind; other values keep their content.
void releaseJson(Json& value) noexcept { releaseLevels(value, kReleasedLevels); }

void releaseJson(nlohmann::json& value) noexcept { releaseLevels(value, kReleasedLevels); }

// The guard holds only a pointer, so the value must outlive it. The count of exceptions in flight
// is taken now for the destructor to compare with.
JsonRelease::JsonRelease(Json& value, When when) noexcept
    : value_(&value), when_(when), failures_(std::uncaught_exceptions()) {}

JsonRelease::JsonRelease(nlohmann::json& value, When when) noexcept
    : sortedValue_(&value), when_(when), failures_(std::uncaught_exceptions()) {}

JsonRelease::~JsonRelease() {
  // Unless told to release always, the guard acts only when a new exception is leaving its scope.
  // Made during another unwinding, it starts at 1: a normal exit still sees 1 and keeps the value,
  // while a further exception makes it 2 and empties it.
  if (when_ != When::always && std::uncaught_exceptions() <= failures_) return;
  if (value_ != nullptr) releaseJson(*value_);
  if (sortedValue_ != nullptr) releaseJson(*sortedValue_);
}

}  // namespace quorvane
