/*
 * Translates values, documents, queries, writes, object metadata and errors to and from a JSON
 * wire form. Null, booleans, integers and ordinary text travel plain; other kinds become an object
 * with one member, whose key is the tag. Maps are arrays of alternating keys and values. Readers
 * refuse unfit input with an invalid-argument CloudException, while valueFromWire and mapFromWire
 * call each other for nested data. WantedEntries instead picks chosen entries out of wire text as
 * it is parsed. The last functions match error codes with HTTP statuses.
 */
#include "core/features/cloud/data/cloud_wire_json.h"

#include <QByteArray>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string_view>

#include "core/features/cloud/domain/cloud_path.h"
#include "core/platform/json/json_text.h"
#include "core/platform/text/valid_utf8.h"

namespace quorvane::cloud {

namespace {

// Being [[noreturn]], it can end a function that returns a value without a return statement after
// it.
[[noreturn]] void refuse(const char* client, const std::string& message) {
  throw CloudException(client, cloud_code::invalidArgument, message);
}

// An object holding no member beyond `allowed`.
const Json& checkedObject(const Json& wire, std::initializer_list<std::string_view> allowed, const char* client,
                          const char* what) {
  if (!wire.is_object()) refuse(client, std::string("Expected an object for ") + what + ".");
  // An unknown member is refused rather than ignored: a query with "limt" for "limit" fails
  // instead of running without a limit.
  for (const auto& [key, value] : wire.items()) {
    bool known = false;
    for (const auto name : allowed) known = known || key == name;
    if (!known) refuse(client, std::string("Unknown field \"") + key + "\" in " + what + ".");
  }
  return wire;
}

// The reference points into `object`, which must outlive its use.
const Json& member(const Json& object, std::string_view key, const char* client, const char* what) {
  const Json* found = jsonMember(object, key);
  if (found == nullptr) refuse(client, std::string(what) + " lacks \"" + std::string(key) + "\".");
  return *found;
}

// Takes plain text or the {"x": base64} form that cloudValueToWire gives to strings JSON cannot
// carry as they are. An "x" beside any other member is refused.
std::string textFrom(const Json& wire, const char* client, const char* what) {
  if (const auto* text = jsonText(wire)) return *text;
  if (wire.is_object() && wire.size() == 1 && wire.contains("x") && wire["x"].is_string()) {
    const auto& encoded = wire["x"].get_ref<const std::string&>();
    // Stops at a bad character; Qt's default decoding would skip it and yield other bytes without
    // a word.
    const auto bytes = QByteArray::fromBase64Encoding(QByteArray(encoded.data(), static_cast<qsizetype>(encoded.size())),
                                                      QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes) refuse(client, std::string("Bad base64 text in ") + what + ".");
    return std::string(bytes.decoded.constData(), static_cast<std::size_t>(bytes.decoded.size()));
  }
  refuse(client, std::string("Expected text for ") + what + ".");
}

std::int64_t integerFrom(const Json& wire, const char* client, const char* what) {
  const auto value = jsonInteger(wire);
  if (!value) refuse(client, std::string("Expected an integer for ") + what + ".");
  return *value;
}

// JSON has no number for NaN or the infinities, so they go as text, as does negative zero to keep
// its sign. The "d" tag holds 1.0, sent as {"d": 1.0}, apart from the integer 1.
Json doubleToWire(double value) {
  if (std::isnan(value)) return Json{{"d", "NaN"}};
  if (std::isinf(value)) return Json{{"d", value > 0 ? "Infinity" : "-Infinity"}};
  if (value == 0 && std::signbit(value)) return Json{{"d", "-0"}};
  return Json{{"d", value}};
}

double doubleFrom(const Json& wire, const char* client) {
  // Integers pass too, so {"d": 1} reads as 1.0.
  if (wire.is_number()) return wire.get<double>();
  if (const auto* text = jsonText(wire)) {
    if (*text == "NaN") return std::nan("");
    if (*text == "Infinity") return HUGE_VAL;
    if (*text == "-Infinity") return -HUGE_VAL;
    if (*text == "-0") return -0.0;
  }
  refuse(client, "Expected a number for a double value.");
}

// opFrom finds an operator by comparing text with these names, so a name changed here changes both
// directions. A new operator needs a case here and a place in opFrom's list; without the case it
// would be written as "==".
const char* opName(CloudQuery::Op op) {
  switch (op) {
    case CloudQuery::Op::equal: return "==";
    case CloudQuery::Op::in: return "in";
    case CloudQuery::Op::arrayContains: return "array-contains";
    case CloudQuery::Op::greaterThan: return ">";
  }
  return "==";
}

CloudQuery::Op opFrom(const Json& wire, const char* client) {
  const auto* text = jsonText(wire);
  if (text != nullptr) {
    for (const auto op : {CloudQuery::Op::equal, CloudQuery::Op::in, CloudQuery::Op::arrayContains,
                          CloudQuery::Op::greaterThan}) {
      if (*text == opName(op)) return op;
    }
  }
  refuse(client, "Unknown query operator.");
}

// Serves both directions as opName does: cloudWriteFromWire compares with these names. The kind
// `remove` travels as "delete".
const char* writeKindName(CloudWrite::Kind kind) {
  switch (kind) {
    case CloudWrite::Kind::set: return "set";
    case CloudWrite::Kind::merge: return "merge";
    case CloudWrite::Kind::update: return "update";
    case CloudWrite::Kind::remove: return "delete";
  }
  return "set";
}

// Appends `item` to the array `list`, so that a failed allocation on the way leaves `item` to go without allocating.
void appendWire(Json& list, Json item) {
  const JsonRelease released(item, JsonRelease::When::onFailure);
  list.push_back(std::move(item));
}

}  // namespace

Json cloudWireTagged(const char* key, Json inner) {
  // Covers `inner` until it has been moved into place, as making the object and its member may
  // fail to allocate.
  const JsonRelease releasedInner(inner, JsonRelease::When::onFailure);
  Json wire = Json::object();
  wire[key] = std::move(inner);
  return wire;
}

Json cloudValueToWire(const CloudValue& value) {
  switch (value.kind()) {
    case CloudValue::Kind::null: return nullptr;
    case CloudValue::Kind::boolean: return *value.asBool();
    case CloudValue::Kind::integer: return *value.asInt();
    case CloudValue::Kind::real: return doubleToWire(*value.asDouble());
    case CloudValue::Kind::string: {
      const auto& text = *value.asString();
      // Text with a NUL or with bytes that are not UTF-8 goes as base64, for JSON text must be
      // Unicode. The single byte 0xFF becomes {"x": "/w=="}.
      if (text.find('\0') == std::string::npos && isValidUtf8(text)) return text;
      const auto encoded = QByteArray(text.data(), static_cast<qsizetype>(text.size())).toBase64();
      return Json{{"x", encoded.toStdString()}};
    }
    case CloudValue::Kind::timestamp: return Json{{"t", value.asTimestamp()->micros}};
    case CloudValue::Kind::list: {
      Json list = Json::array();
      const JsonRelease released(list, JsonRelease::When::onFailure);
      for (const auto& element : *value.asList()) appendWire(list, cloudValueToWire(element));
      return cloudWireTagged("l", std::move(list));
    }
    case CloudValue::Kind::map: return cloudWireTagged("m", cloudMapToWire(*value.asMap()));
    // Kept as a marker, so the receiver gets it back as one; cloudValueToJson would make it null.
    case CloudValue::Kind::serverTime: return Json{{"st", true}};
  }
  return nullptr;
}

// A map of a = 1 and b = true becomes ["a", 1, "b", true]. The array keeps the order, and since
// keys are written as string values are, a key that is not valid UTF-8 can travel as well.
Json cloudMapToWire(const CloudMap& map) {
  Json pairs = Json::array();
  const JsonRelease released(pairs, JsonRelease::When::onFailure);
  for (const auto& [key, value] : map) {
    pairs.push_back(cloudValueToWire(CloudValue(key)));
    appendWire(pairs, cloudValueToWire(value));
  }
  return pairs;
}

namespace {

CloudMap mapFromWire(const Json& wire, const char* client, std::size_t maxKeys);

// `maxKeys` goes down unchanged through lists and maps, so each nested map is held to the same
// limit, counted on its own.
CloudValue valueFromWire(const Json& wire, const char* client, std::size_t maxKeys) {
  if (wire.is_null()) return CloudValue();
  if (wire.is_boolean()) return CloudValue(wire.get<bool>());
  if (wire.is_string()) return CloudValue(wire.get<std::string>());
  if (wire.is_number()) {
    // Doubles travel under "d", so a plain 1.5 is refused rather than taken for one.
    const auto integer = jsonInteger(wire);
    if (!integer) refuse(client, "A plain number must be a 64-bit integer.");
    return CloudValue(*integer);
  }
  // Exactly one member is required, so begin() below has a member to name.
  if (!wire.is_object() || wire.size() != 1) refuse(client, "Unknown value form.");
  // The iterator, not items(): a binding to *items().begin() names a proxy that is gone at the semicolon.
  const auto only = wire.begin();
  const std::string& tag = only.key();
  const Json& inner = only.value();
  if (tag == "d") return CloudValue(doubleFrom(inner, client));
  if (tag == "t") return CloudValue(CloudTimestamp{integerFrom(inner, client, "a timestamp")});
  // Passes the whole object and not `inner`, because textFrom itself looks for the "x" form.
  if (tag == "x") return CloudValue(textFrom(wire, client, "a text value"));
  // {"st": false} does not match and ends in the refusal at the bottom.
  if (tag == "st" && inner == true) return CloudValue::serverTime();
  if (tag == "l") {
    if (!inner.is_array()) refuse(client, "A list value must hold an array.");
    CloudList list;
    list.reserve(inner.size());
    for (const auto& element : inner) list.push_back(valueFromWire(element, client, maxKeys));
    return CloudValue(std::move(list));
  }
  if (tag == "m") return CloudValue(mapFromWire(inner, client, maxKeys));
  refuse(client, "Unknown value form \"" + tag + "\".");
}

CloudMap mapFromWire(const Json& wire, const char* client, std::size_t maxKeys) {
  if (!wire.is_array() || wire.size() % 2 != 0) refuse(client, "A map must be an array of keys and values.");
  // The message can name the wire's limit although `maxKeys` is tested: under the other limit in
  // use, the largest size_t, no array is long enough to get here.
  if (wire.size() / 2 > maxKeys) {
    refuse(client, "A map may hold at most " + std::to_string(kCloudWireMaxMapKeys) + " keys; this one holds " +
                       std::to_string(wire.size() / 2) + ".");
  }
  CloudMap map;
  for (std::size_t i = 0; i < wire.size(); i += 2) {
    auto key = textFrom(wire[i], client, "a map key");
    // Tested before the value is decoded, so that a repeated key costs no further work and neither
    // value silently wins.
    if (map.contains(key)) refuse(client, "A map repeats the key \"" + key + "\".");
    map.set(std::move(key), valueFromWire(wire[i + 1], client, maxKeys));
  }
  return map;
}

}  // namespace

CloudValue cloudValueFromWire(const Json& wire, const char* client) { return valueFromWire(wire, client, kCloudWireMaxMapKeys); }

CloudMap cloudMapFromWire(const Json& wire, const char* client) { return mapFromWire(wire, client, kCloudWireMaxMapKeys); }

// Lifts the limit on the number of keys, in nested maps too; the other checks are those of
// cloudMapFromWire.
CloudMap storedCloudMapFromWire(const Json& wire, const char* client) {
  return mapFromWire(wire, client, std::numeric_limits<std::size_t>::max());
}

// "path", "id", "exists", "data", "updateTime" and "version".
constexpr std::size_t kDocumentWireKeys = 6;

Json documentSnapshotToWire(const DocumentSnapshot& snapshot, std::int64_t version) {
  Json wire = Json::object();
  const JsonRelease released(wire, JsonRelease::When::onFailure);
  // Room for every key first: the ordered object's members are pairs of a constant key, which its growth copies
  // rather than moves, "data" with them, and dropping the old copy of a wide one allocates again.
  wire.get_ref<Json::object_t&>().reserve(kDocumentWireKeys);
  wire["path"] = snapshot.path;
  wire["id"] = snapshot.id;
  wire["exists"] = snapshot.exists;
  {
    // The block ends the guard on `data` as soon as the member holds it; from then on `released`
    // covers it as part of `wire`.
    auto data = cloudMapToWire(snapshot.data);
    const JsonRelease releasedData(data, JsonRelease::When::onFailure);
    wire["data"] = std::move(data);
  }
  wire["updateTime"] = snapshot.updateTime.micros;
  wire["version"] = version;
  return wire;
}

// "path" and "exists" are required; a missing "data" or "updateTime" leaves the snapshot's
// default. `version` may be null when the caller has no use for it.
DocumentSnapshot documentSnapshotFromWire(const Json& wire, const char* client, std::int64_t* version) {
  checkedObject(wire, {"path", "id", "exists", "data", "updateTime", "version"}, client, "a document");
  DocumentSnapshot snapshot;
  const auto pathText = textFrom(member(wire, "path", client, "A document"), client, "a path");
  if (!pathText.empty()) {
    // The id is derived from the path, so an "id" sent along with a path is not used, even if it
    // differs.
    const auto path = CloudPath::document(pathText);
    snapshot.path = path.text();
    snapshot.id = path.id();
  } else if (const auto* id = jsonMember(wire, "id")) {
    // A cursor made by hand may name only its id.
    snapshot.id = textFrom(*id, client, "an id");
  }
  const auto exists = jsonBool(member(wire, "exists", client, "A document"));
  if (!exists) refuse(client, "A document's \"exists\" must be a boolean.");
  snapshot.exists = *exists;
  if (const auto* data = jsonMember(wire, "data")) snapshot.data = cloudMapFromWire(*data, client);
  if (const auto* time = jsonMember(wire, "updateTime")) {
    snapshot.updateTime = CloudTimestamp{integerFrom(*time, client, "an update time")};
  }
  // A document without a version reads as version 0. With a null pointer the member is not looked
  // at, so even a malformed one passes.
  if (version != nullptr) {
    const auto* stored = jsonMember(wire, "version");
    *version = stored != nullptr ? integerFrom(*stored, client, "a version") : 0;
  }
  return snapshot;
}

Json cloudQueryToWire(const CloudQuery& query) {
  Json filters = Json::array();
  for (const auto& filter : query.filters) {
    filters.push_back(Json{{"field", filter.field}, {"op", opName(filter.op)}, {"value", cloudValueToWire(filter.value)}});
  }
  Json wire = Json::object();
  // All five keys' room first, so that a wide cursor is never copied by the object's growth (see above).
  wire.get_ref<Json::object_t&>().reserve(5);
  wire["collection"] = query.collection;
  wire["filters"] = std::move(filters);
  if (query.orderBy) wire["orderBy"] = Json{{"field", query.orderBy->field}, {"descending", query.orderBy->descending}};
  // A cursor's version has no meaning to cloudQueryFromWire, which reads the cursor without asking
  // for it, so 0 is sent.
  if (query.startAfter) wire["startAfter"] = documentSnapshotToWire(*query.startAfter, 0);
  if (query.limit) wire["limit"] = static_cast<std::uint64_t>(*query.limit);
  return wire;
}

// Only "collection" is required. Absent filters, order, cursor or limit leave the query as it was
// constructed.
CloudQuery cloudQueryFromWire(const Json& wire, const char* client) {
  checkedObject(wire, {"collection", "filters", "orderBy", "startAfter", "limit"}, client, "a query");
  CloudQuery query;
  query.collection = textFrom(member(wire, "collection", client, "A query"), client, "a collection");
  if (const auto* filters = jsonMember(wire, "filters")) {
    if (!filters->is_array()) refuse(client, "A query's filters must be an array.");
    for (const auto& filter : *filters) {
      checkedObject(filter, {"field", "op", "value"}, client, "a filter");
      query.where(textFrom(member(filter, "field", client, "A filter"), client, "a field"),
                  opFrom(member(filter, "op", client, "A filter"), client),
                  cloudValueFromWire(member(filter, "value", client, "A filter"), client));
    }
  }
  if (const auto* order = jsonMember(wire, "orderBy")) {
    checkedObject(*order, {"field", "descending"}, client, "an order");
    const auto descending = jsonBool(member(*order, "descending", client, "An order"));
    if (!descending) refuse(client, "An order's \"descending\" must be a boolean.");
    query.order(textFrom(member(*order, "field", client, "An order"), client, "a field"), *descending);
  }
  if (const auto* after = jsonMember(wire, "startAfter")) query.after(documentSnapshotFromWire(*after, client));
  if (const auto* limit = jsonMember(wire, "limit")) {
    const auto count = integerFrom(*limit, client, "a limit");
    // Tested before the cast to an unsigned type, which would turn -1 into an enormous count.
    if (count < 0) refuse(client, "A query's limit must not be negative.");
    query.take(static_cast<std::size_t>(count));
  }
  return query;
}

Json cloudWriteToWire(const CloudWrite& write) {
  Json wire{{"kind", writeKindName(write.kind)}, {"path", write.path}};
  // A delete carries no "data"; the reader accepts its absence for any kind and leaves the write's
  // data at its default.
  if (write.kind != CloudWrite::Kind::remove) wire["data"] = cloudMapToWire(write.data);
  return wire;
}

CloudWrite cloudWriteFromWire(const Json& wire, const char* client) {
  checkedObject(wire, {"kind", "path", "data"}, client, "a write");
  const auto* kind = jsonText(member(wire, "kind", client, "A write"));
  CloudWrite write;
  if (kind == nullptr) refuse(client, "A write's kind must be text.");
  bool known = false;
  // Tries the kinds one by one against the names cloudWriteToWire uses. `known` is needed because
  // `write.kind` holds some value even when none matches.
  for (const auto candidate :
       {CloudWrite::Kind::set, CloudWrite::Kind::merge, CloudWrite::Kind::update, CloudWrite::Kind::remove}) {
    if (*kind == writeKindName(candidate)) {
      write.kind = candidate;
      known = true;
    }
  }
  if (!known) refuse(client, "Unknown write kind \"" + *kind + "\".");
  write.path = textFrom(member(wire, "path", client, "A write"), client, "a path");
  if (const auto* data = jsonMember(wire, "data")) write.data = cloudMapFromWire(*data, client);
  return write;
}

// Uses the same alternating array as cloudMapToWire, so keys and values that are not valid UTF-8
// get through here as well. The pairs come in the sorted order of std::map.
Json customMetadataToWire(const std::map<std::string, std::string>& metadata) {
  Json pairs = Json::array();
  for (const auto& [key, value] : metadata) {
    pairs.push_back(cloudValueToWire(CloudValue(key)));
    pairs.push_back(cloudValueToWire(CloudValue(value)));
  }
  return pairs;
}

std::map<std::string, std::string> customMetadataFromWire(const Json& wire, const char* client) {
  if (!wire.is_array() || wire.size() % 2 != 0) refuse(client, "Metadata must be an array of keys and values.");
  std::map<std::string, std::string> metadata;
  for (std::size_t i = 0; i < wire.size(); i += 2) {
    // Unlike mapFromWire, this accepts a repeated key, and the last value stands.
    metadata.insert_or_assign(textFrom(wire[i], client, "a metadata key"), textFrom(wire[i + 1], client, "a metadata value"));
  }
  return metadata;
}

Json objectMetadataToWire(const CloudObjectMetadata& metadata) {
  return Json{{"path", metadata.path},
              {"contentType", metadata.contentType},
              {"size", metadata.size},
              {"generation", metadata.generation},
              {"updated", metadata.updatedMicros},
              {"customMetadata", customMetadataToWire(metadata.customMetadata)}};
}

// Every member but "customMetadata" is required; without that one the map stays empty.
CloudObjectMetadata objectMetadataFromWire(const Json& wire, const char* client) {
  checkedObject(wire, {"path", "contentType", "size", "generation", "updated", "customMetadata"}, client,
                "object metadata");
  CloudObjectMetadata metadata;
  metadata.path = textFrom(member(wire, "path", client, "Object metadata"), client, "a path");
  metadata.contentType = textFrom(member(wire, "contentType", client, "Object metadata"), client, "a content type");
  metadata.size = integerFrom(member(wire, "size", client, "Object metadata"), client, "a size");
  metadata.generation = integerFrom(member(wire, "generation", client, "Object metadata"), client, "a generation");
  metadata.updatedMicros = integerFrom(member(wire, "updated", client, "Object metadata"), client, "a time");
  if (const auto* custom = jsonMember(wire, "customMetadata")) metadata.customMetadata = customMetadataFromWire(*custom, client);
  return metadata;
}

Json parseCloudWireText(std::string_view text, const char* client) {
  // The depth limit is applied during parsing, so the recursive readers that get the result can go
  // no deeper than it allows.
  auto parsed = parseJsonText(text, kCloudWireMaxDepth);
  if (!parsed) refuse(client, "The body is not JSON, or nests deeper than " + std::to_string(kCloudWireMaxDepth) + " levels.");
  return std::move(*parsed);
}

namespace {

// Walks a map's wire text as it is parsed: each element of the top array is either dropped as soon as it is read, or,
// when it is a key written as an object or the value of a wanted key, built and decoded on its own.
class WantedEntries {
 public:
  using Integer = Json::number_integer_t;
  using Unsigned = Json::number_unsigned_t;
  using Float = Json::number_float_t;
  using String = Json::string_t;
  using Binary = Json::binary_t;

  // Holds a reference to `keys`, so the set must outlive the parse.
  WantedEntries(const std::set<std::string>& keys, const char* client) : keys_(keys), client_(client) {}

  // Json::sax_parse calls these methods in the order of the text, and true tells it to go on. A
  // refusal leaves by exception instead.
  bool null() { return scalar(Json(nullptr)); }
  bool boolean(bool value) { return scalar(Json(value)); }
  bool number_integer(Integer value) { return scalar(Json(value)); }
  bool number_unsigned(Unsigned value) { return scalar(Json(value)); }
  bool number_float(Float value, const String&) { return scalar(Json(value)); }
  bool binary(Binary&) { return scalar(Json()); }
  bool string(String& value) {
    // A key written as plain text needs no value built.
    if (depth_ == 1 && index_ % 2 == 0) {
      // At depth 1 an even `index_` is a key's place and an odd one a value's: in ["a", 1, "b", 2]
      // the keys sit at 0 and 2.
      keyRead(std::move(value));
      return true;
    }
    return scalar(Json(std::move(value)));
  }
  bool start_object(std::size_t) { return open(Json::value_t::object); }
  bool start_array(std::size_t) {
    // The top array is never built; entering it only moves the depth from 0 to 1.
    if (depth_ == 0) {
      depth_ = 1;
      return true;
    }
    return open(Json::value_t::array);
  }
  bool key(String& key) {
    // With nothing being built, the key belongs to a dropped value and is passed over.
    if (!open_.empty()) {
      auto& object = *open_.back();
      // Every object of the wire form holds one member: a value's tag.
      if (!object.empty()) refuse(client_, "Unknown value form.");
      // Names the slot that `place` fills next. As the object gets no second member, its storage
      // does not grow and move the slot.
      member_ = &object[std::move(key)];
    }
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() {
    // Nested arrays close at depth 2 or more, so depth 1 means that the top array itself ends.
    if (depth_ == 1) {
      depth_ = 0;
      return true;
    }
    return close();
  }
  bool parse_error(std::size_t, const std::string&, const Json::exception&) { return false; }

  CloudMap take() {
    // `index_` now counts the elements read, so an odd number means a key without a value.
    if (index_ % 2 != 0) refuse(client_, "A map must be an array of keys and values.");
    return std::move(found_);
  }

 private:
  // A value element begins or is read whole: built when it is to be kept, else only its nesting is followed.
  bool scalar(Json&& value) {
    // Depth 0 is outside the top array: a text that is a lone number or string is refused here, a
    // lone object in `open`.
    if (depth_ == 0) refuse(client_, "A map must be an array of keys and values.");
    if (building_) {
      place(std::move(value));
    } else if (depth_ == 1) {
      if (kept()) {
        root_ = std::move(value);
        elementRead();
      } else {
        // A dropped value still counts as an element, or the places of keys and values would swap.
        // Scalars deeper inside a dropped value match neither branch and are not counted.
        ++index_;
      }
    }
    return true;
  }

  bool open(Json::value_t kind) {
    if (depth_ == 0) refuse(client_, "A map must be an array of keys and values.");
    // Building starts only at an element of the top array; what nests inside it follows through
    // the second branch.
    if (depth_ == 1 && !building_ && kept()) {
      building_ = true;
      root_ = Json(kind);
      open_.push_back(&root_);
    } else if (building_) {
      // `open_` is the path from `root_` to the innermost open container. Its pointers stay valid
      // because a container gets no new element while a child of it is open, so no growth moves
      // that child.
      open_.push_back(place(Json(kind)));
    }
    ++depth_;
    return true;
  }

  bool close() {
    // Lowered first, so that the test below sees depth 1 exactly when a whole element of the top
    // array has closed.
    --depth_;
    if (building_) {
      open_.pop_back();
      // The path is empty once the bracket that began the element closes; only then is `root_`
      // whole and fit to decode.
      if (open_.empty()) {
        building_ = false;
        elementRead();
      }
    } else if (depth_ == 1) {
      ++index_;
    }
    return true;
  }

  // Puts a value into the innermost open container, at an array's end or in the slot the last key
  // made, and answers its address so that `open` can descend into it.
  Json* place(Json&& value) {
    auto& container = *open_.back();
    if (container.is_array()) {
      container.push_back(std::move(value));
      return &container.back();
    }
    *member_ = std::move(value);
    return member_;
  }

  // Whether the element now beginning is built: a key (one written as text is taken without), or a wanted value.
  bool kept() const { return index_ % 2 == 0 || wanted_; }

  void keyRead(std::string key) {
    // `index_ / 2` is the number of entries before this key, so the first key past the limit is
    // refused, whether wanted or not.
    if (index_ / 2 >= kCloudWireMaxMapKeys) {
      refuse(client_, "A map may hold at most " + std::to_string(kCloudWireMaxMapKeys) + " keys.");
    }
    // A wanted key met again counts as unwanted, so its first value stands and later ones are
    // dropped undecoded.
    wanted_ = keys_.contains(key) && !found_.contains(key);
    if (wanted_) key_ = std::move(key);
    ++index_;
  }

  // Decodes the element just built. A key written as an object, such as the base64 form, must turn
  // out to be text. keyRead advances `index_` itself, so only the value branch does so here.
  void elementRead() {
    if (index_ % 2 == 0) {
      const auto key = cloudValueFromWire(root_, client_);
      if (key.asString() == nullptr) refuse(client_, "Expected text for a map key.");
      keyRead(*key.asString());
    } else {
      found_.set(std::move(key_), cloudValueFromWire(root_, client_));
      wanted_ = false;
      ++index_;
    }
    // Lets go of the built element, so that no more than one is held at a time.
    root_ = Json();
  }

  const std::set<std::string>& keys_;
  const char* client_;
  // Containers open at this point of the text: 0 outside the top array, 1 between its elements,
  // more inside one of them.
  int depth_ = 0;
  std::size_t index_ = 0;  // of the top array's element being read
  bool wanted_ = false;    // the value being read is one of `keys_`
  std::string key_;
  // True from the opening to the closing bracket of a kept array or object; a kept scalar is
  // decoded at once without setting it.
  bool building_ = false;
  Json root_;
  std::vector<Json*> open_;
  Json* member_ = nullptr;
  CloudMap found_;
};

}  // namespace

// Asked for "b" in ["a", {"l": [1]}, "b", 2], the walk drops the list, following only its depth up
// to 3 and back to 1, and decodes the 2. Wanted keys that the text lacks are simply absent from
// the result.
std::optional<CloudMap> cloudMapEntriesFromWireText(std::string_view text, const std::set<std::string>& keys,
                                                    const char* client) {
  WantedEntries entries(keys, client);
  // Text that is not JSON gives none, and entries already found are dropped with it. JSON that is
  // not a map of the wire form throws from the callbacks instead.
  if (!Json::sax_parse(text.begin(), text.end(), &entries)) return std::nullopt;
  return entries.take();
}

namespace {
struct CodeStatus {
  const char* code;
  int status;
};
// Serves as the status table and, for isKnownCloudCode, as the list of known codes; a code left
// out here is unknown and goes out as 500. Several codes share a status, so the table cannot
// simply be read backwards.
constexpr CodeStatus kCodeStatuses[] = {
    {cloud_code::invalidArgument, 400},    {cloud_code::permissionDenied, 403}, {cloud_code::notFound, 404},
    {cloud_code::objectNotFound, 404},     {cloud_code::aborted, 409},          {cloud_code::failedPrecondition, 412},
    {cloud_code::downloadSizeExceeded, 413}, {cloud_code::internal, 500},       {cloud_code::unavailable, 503},
    {cloud_code::dataLoss, 500},           {"unauthenticated", 401},       {cloud_code::resourceExhausted, 503},
};
}  // namespace

int httpStatusForCloudCode(std::string_view code) {
  for (const auto& entry : kCodeStatuses) {
    if (code == entry.code) return entry.status;
  }
  return 500;
}

// Not an exact inverse of httpStatusForCloudCode: resourceExhausted goes out as 503 and comes back
// as unavailable, and 401 comes back as permissionDenied. Statuses not listed become internal.
const char* cloudCodeForHttpStatus(int status, const char* client) {
  // Wrapped in a string_view to compare the text, not the pointers. The client decides what 404
  // and 413 mean.
  const bool objects = std::string_view(client) == kObjectStorageClient;
  switch (status) {
    case 400: return cloud_code::invalidArgument;
    case 401:
    case 403: return cloud_code::permissionDenied;
    case 404: return objects ? cloud_code::objectNotFound : cloud_code::notFound;
    case 409: return cloud_code::aborted;
    case 412: return cloud_code::failedPrecondition;
    case 413: return objects ? cloud_code::downloadSizeExceeded : cloud_code::invalidArgument;
    case 502:
    case 503:
    case 504: return cloud_code::unavailable;
    default: return cloud_code::internal;
  }
}

bool isKnownCloudCode(std::string_view code) {
  for (const auto& entry : kCodeStatuses) {
    if (code == entry.code) return true;
  }
  return false;
}

// The code travels in the body because the HTTP status alone cannot tell apart codes that share
// one, such as unavailable and resourceExhausted.
Json cloudErrorToWire(const std::string& code, const std::string& message) {
  return Json{{"error", Json{{"code", code}, {"message", message}}}};
}

}  // namespace quorvane::cloud
