/*
 * Defines the tools an agent can call and the handlers behind them. agentSessionTools ties each
 * name, description and argument schema to a handler and gives them all the same reader. A handler
 * checks its JSON arguments itself, throws an McpToolFailure worded for the agent when one is
 * wrong, then awaits the reader and shapes the answer. Several tools return different parts of one
 * session digest, so calls about the same session can share the reader's cached copy.
 */
#include "core/features/agent_access/data/agent_session_tools.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "core/features/agent_access/domain/lap_trace_documents.h"
#include "core/features/agent_access/domain/session_digest_documents.h"
#include "core/platform/text/utf8_lower.h"

namespace quorvane::agent_access {
namespace {

// The refusal texts and tool descriptions below spell some of these limits out in words, such as
// "1 to 200", "1 to 20 lap numbers" and "at least 2.0". Changing a number here means changing
// those texts as well.
constexpr std::int64_t kDefaultListLimit = 50;
constexpr std::int64_t kMaxListLimit = 200;
constexpr std::size_t kMaxTraceLaps = 20;
constexpr double kMinStepMetres = 2.0;
constexpr double kDefaultStepMetres = 10.0;

// A member holding JSON null counts as absent.
const Json* argument(const Json& arguments, std::string_view key) {
  const Json* value = jsonMember(arguments, key);
  return value == nullptr || value->is_null() ? nullptr : value;
}

// None means the argument was left out, which lets callers apply a default. A value of the wrong
// kind is refused instead of being replaced by the default.
std::optional<std::int64_t> integerArgument(const Json& arguments, std::string_view key) {
  const Json* value = argument(arguments, key);
  if (value == nullptr) return std::nullopt;
  const auto integer = jsonInteger(*value);
  if (!integer) throw McpToolFailure(std::string(key) + " must be a whole number.");
  return integer;
}

// Keeps a missing list apart from an empty one, because callers differ: getCornerMetrics takes a
// missing list as no filter and an empty one as a filter that keeps no laps, while getLapTraces
// refuses both. One bad element refuses the whole list.
std::optional<std::vector<std::int64_t>> lapsArgument(const Json& arguments) {
  const Json* value = argument(arguments, "laps");
  if (value == nullptr) return std::nullopt;
  if (!value->is_array()) throw McpToolFailure("laps must be a list of whole numbers.");
  std::vector<std::int64_t> laps;
  for (const auto& element : *value) {
    const auto lap = jsonInteger(element);
    if (!lap) throw McpToolFailure("laps must be a list of whole numbers.");
    laps.push_back(*lap);
  }
  return laps;
}

// Zero is accepted, so a range may start at the line; a negative distance is refused.
std::optional<double> metresArgument(const Json& arguments, std::string_view key) {
  const Json* value = argument(arguments, key);
  if (value == nullptr) return std::nullopt;
  const auto metres = jsonFiniteNumber(*value);
  if (!metres || *metres < 0) throw McpToolFailure(std::string(key) + " must be a distance in metres.");
  return metres;
}

// An empty string is refused with the same message as a missing id, so the reader is not asked to
// look up a blank key.
std::string sessionIdArgument(const Json& arguments) {
  const Json* value = argument(arguments, "session_id");
  if (value == nullptr || !value->is_string() || value->get_ref<const std::string&>().empty()) {
    throw McpToolFailure("session_id is required.");
  }
  return value->get<std::string>();
}

// YYYY-MM-DD in ASCII digits; only the shape is checked.
bool looksLikeDay(const std::string& text) {
  // The length is tested first, which makes reading positions 4 and 7 valid. A text such as
  // 2026-13-45 passes, since its digits and dashes are in the right places.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == 4 || i == 7) continue;
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// A null description leaves the key out of the schema altogether instead of writing a null.
Json stringProperty(const char* description) {
  Json property = Json::object();
  property["type"] = "string";
  if (description != nullptr) property["description"] = description;
  return property;
}

Json integerProperty(const char* description) {
  Json property = Json::object();
  property["type"] = "integer";
  if (description != nullptr) property["description"] = description;
  return property;
}

Json integerListProperty() {
  Json property = Json::object();
  property["type"] = "array";
  property["items"] = Json{{"type", "integer"}};
  return property;
}

// The required list is written only when it has entries. Setting additionalProperties to false
// tells the client that arguments outside the schema are not accepted; the handlers read just the
// keys they name.
Json objectSchema(Json properties, std::vector<std::string> required) {
  Json schema = Json::object();
  schema["type"] = "object";
  schema["properties"] = std::move(properties);
  if (!required.empty()) schema["required"] = std::move(required);
  schema["additionalProperties"] = false;
  return schema;
}

Json listSessionsSchema() {
  Json properties = Json::object();
  properties["track"] = stringProperty("Part of a track name, in any case.");
  properties["day"] = stringProperty("One day as YYYY-MM-DD, local to where the session was driven.");
  Json limit = Json::object();
  limit["type"] = "integer";
  limit["minimum"] = 1;
  // The bounds and the default come from the constants that listSessions enforces, so what is
  // advertised and what is accepted move together.
  limit["maximum"] = kMaxListLimit;
  limit["default"] = kDefaultListLimit;
  properties["limit"] = std::move(limit);
  Json offset = Json::object();
  offset["type"] = "integer";
  offset["minimum"] = 0;
  offset["default"] = 0;
  properties["offset"] = std::move(offset);
  return objectSchema(std::move(properties), {});
}

Json sessionSchema() {
  Json properties = Json::object();
  properties["session_id"] = stringProperty("A session_id from list_sessions.");
  return objectSchema(std::move(properties), {"session_id"});
}

Json cornerMetricsSchema() {
  Json properties = Json::object();
  properties["session_id"] = stringProperty(nullptr);
  properties["corner"] = integerProperty("One corner number. Omit for every corner.");
  Json laps = integerListProperty();
  laps["description"] = "Only these laps. Omit for every usable lap.";
  properties["laps"] = std::move(laps);
  return objectSchema(std::move(properties), {"session_id"});
}

Json lapTracesSchema() {
  Json properties = Json::object();
  properties["session_id"] = stringProperty(nullptr);
  Json laps = integerListProperty();
  laps["minItems"] = 1;
  laps["maxItems"] = kMaxTraceLaps;
  laps["description"] = "Lap numbers, from get_session.";
  properties["laps"] = std::move(laps);
  Json step = Json::object();
  step["type"] = "number";
  step["minimum"] = kMinStepMetres;
  step["default"] = kDefaultStepMetres;
  step["description"] =
      "Distance between points. Long laps may be sampled more coarsely; each lap reports the step it used.";
  properties["step_metres"] = std::move(step);
  Json from = Json::object();
  from["type"] = "number";
  from["minimum"] = 0;
  from["description"] = "Start here rather than at the line.";
  properties["from_m"] = std::move(from);
  Json to = Json::object();
  to["type"] = "number";
  to["description"] = "Stop here.";
  properties["to_m"] = std::move(to);
  Json channelItems = Json::object();
  channelItems["type"] = "string";
  Json names = Json::array();
  // The advertised names come from the list that isTraceChannel checks and channelRefusal prints,
  // so a channel added to it shows up in all three places.
  for (const auto channel : kLapTraceChannels) names.push_back(std::string(channel));
  channelItems["enum"] = std::move(names);
  Json channels = Json::object();
  channels["type"] = "array";
  channels["items"] = std::move(channelItems);
  channels["description"] = "Only these. Omit for every recorded channel.";
  properties["channels"] = std::move(channels);
  properties["align_to_lap"] = integerProperty(
      "Puts every lap on this lap's distance axis, so points line up across laps, and adds delta_s: seconds behind "
      "this lap at each point.");
  return objectSchema(std::move(properties), {"session_id", "laps"});
}

Json compareLapsSchema() {
  Json properties = Json::object();
  properties["session_id"] = stringProperty(nullptr);
  properties["lap"] = integerProperty(nullptr);
  properties["other_session_id"] = stringProperty("Omit to compare within session_id.");
  properties["other_lap"] = integerProperty(nullptr);
  return objectSchema(std::move(properties), {"session_id", "lap", "other_lap"});
}

// The filter must already be in lower case, since only the session's names are lowered here. It
// matches a part of the track name or of the layout name, so "ring" finds a track called "Spring
// Park". A session without a layout name is judged by its track name alone.
bool trackMatches(const SessionRecordingSummary& session, const std::string& loweredTrack) {
  if (lowerCaseUtf8(session.trackName).find(loweredTrack) != std::string::npos) return true;
  return session.layoutName && lowerCaseUtf8(*session.layoutName).find(loweredTrack) != std::string::npos;
}

// The filters and the page bounds are checked before the reader is awaited, so a malformed call
// does not load the library. The arguments are taken by value because the coroutine may outlive
// the caller's copy.
QCoro::Task<Json> listSessions(std::shared_ptr<AgentSessionReader> reader, Json arguments) {
  std::optional<std::string> track;
  if (const Json* value = argument(arguments, "track")) {
    if (!value->is_string()) throw McpToolFailure("track must be a string.");
    track = lowerCaseUtf8(value->get_ref<const std::string&>());
  }
  const std::int64_t limit = integerArgument(arguments, "limit").value_or(kDefaultListLimit);
  const std::int64_t offset = integerArgument(arguments, "offset").value_or(0);
  if (limit < 1 || limit > kMaxListLimit || offset < 0) {
    throw McpToolFailure("limit must be 1 to 200, and offset cannot be negative.");
  }
  std::optional<std::string> day;
  if (const Json* value = argument(arguments, "day")) {
    if (!value->is_string() || !looksLikeDay(value->get_ref<const std::string&>())) {
      throw McpToolFailure("day must look like 2026-10-30.");
    }
    day = value->get<std::string>();
  }
  const auto sessions = co_await reader->sessions();
  // Holds pointers into the sessions list above, which must therefore stay alive and unchanged
  // until the page is built.
  std::vector<const SessionRecordingSummary*> kept;
  for (const auto& session : sessions) {
    if (day && sessionDay(session) != *day) continue;
    if (track && !trackMatches(session, *track)) continue;
    kept.push_back(&session);
  }
  Json page = Json::array();
  // The offset is capped at the number of kept sessions before it becomes an index. With 120 kept,
  // offset 50 and limit 50 give entries 50 to 99, offset 100 gives the last 20, and offset 500
  // starts at 120 and gives an empty page.
  for (std::size_t i = static_cast<std::size_t>(std::min<std::int64_t>(offset, static_cast<std::int64_t>(kept.size())));
       i < kept.size() && page.size() < static_cast<std::size_t>(limit); ++i) {
    page.push_back(sessionListEntry(*kept[i]));
  }
  Json answer = Json::object();
  // Counts what passed the filters, not what fits on the page, so an agent can tell whether to ask
  // for a further offset.
  answer["total"] = kept.size();
  answer["sessions"] = std::move(page);
  co_return answer;
}

QCoro::Task<Json> getSession(std::shared_ptr<AgentSessionReader> reader, Json arguments) {
  // The id is checked while the reader's argument is being built, so a missing one is refused
  // before a digest is requested.
  const auto digest = co_await reader->digest(sessionIdArgument(arguments));
  Json answer = Json::object();
  answer["laps"] = jsonMemberOrNull(*digest, "laps");
  answer["channels"] = jsonMemberOrNull(*digest, "channels");
  co_return answer;
}

QCoro::Task<Json> digestPart(std::shared_ptr<AgentSessionReader> reader, Json arguments, std::string key) {
  const auto digest = co_await reader->digest(sessionIdArgument(arguments));
  co_return jsonMemberOrNull(*digest, key);
}

Json cornerMetricUnits() {
  Json units = Json::object();
  units["time_ms"] = "through the corner, from before braking to past the exit";
  units["brake_point_m"] = "metres along the lap where braking began";
  units["apex_speed_kph"] = "km/h, smoothed over a few samples at this lap's apex";
  units["apex_at_m"] = "metres along the lap";
  units["exit_speed_kph"] = "km/h at the exit gate";
  return units;
}

// Narrows the digest's corner metrics to one corner, to certain laps, or to both. The arguments
// are parsed before the digest is awaited, because building a digest can mean loading a whole
// session.
QCoro::Task<Json> getCornerMetrics(std::shared_ptr<AgentSessionReader> reader, Json arguments) {
  const auto corner = integerArgument(arguments, "corner");
  const auto laps = lapsArgument(arguments);
  const std::string sessionId = sessionIdArgument(arguments);
  const auto digest = co_await reader->digest(sessionId);
  const Json& metrics = jsonMemberOrNull(*digest, "corner_metrics");
  // Metrics that are not marked available are returned as they stand, without units, and before
  // the corner number is looked at.
  if (jsonMemberOrNull(metrics, "available") != Json(true)) co_return metrics;
  const Json& corners = jsonMemberOrNull(metrics, "corners");
  if (corner) {
    bool found = false;
    if (corners.is_array()) {
      // Both sides are optionals. An entry without a whole corner number gives none, which cannot
      // equal the number asked for.
      for (const auto& entry : corners) found = found || jsonInteger(jsonMemberOrNull(entry, "corner")) == corner;
    }
    // An unknown corner is refused rather than answered with an empty list, which could read as a
    // corner without data.
    if (!found) {
      throw McpToolFailure("This session has no corner " + std::to_string(*corner) +
                           ". Corner numbers are worked out per session, so use get_corners.");
    }
  }
  Json chosen = Json::array();
  if (corners.is_array()) {
    for (const auto& entry : corners) {
      if (corner && jsonInteger(jsonMemberOrNull(entry, "corner")) != corner) continue;
      // The digest is shared and may sit in the reader's cache, so laps are filtered in a copy.
      // Asking for laps 3 and 5 of a corner that has 2, 3 and 4 keeps lap 3. A corner left without
      // laps still appears, with an empty list.
      Json copy = entry;
      if (laps && copy.contains("laps") && copy["laps"].is_array()) {
        Json keptLaps = Json::array();
        for (const auto& lapEntry : copy["laps"]) {
          const auto number = jsonInteger(jsonMemberOrNull(lapEntry, "lap"));
          if (number && std::find(laps->begin(), laps->end(), *number) != laps->end()) keptLaps.push_back(lapEntry);
        }
        copy["laps"] = std::move(keptLaps);
      }
      chosen.push_back(std::move(copy));
    }
  }
  Json answer = Json::object();
  answer["units"] = cornerMetricUnits();
  answer["corners"] = std::move(chosen);
  co_return answer;
}

std::string channelRefusal() {
  std::string text = "channels must come from: ";
  bool first = true;
  for (const auto channel : kLapTraceChannels) {
    if (!first) text += ", ";
    text += channel;
    first = false;
  }
  return text + ".";
}

bool isTraceChannel(const Json& value) {
  // The type is tested first because get_ref throws when the value is not a string.
  if (!value.is_string()) return false;
  for (const auto channel : kLapTraceChannels) {
    if (value.get_ref<const std::string&>() == channel) return true;
  }
  return false;
}

// Fills a LapTraceRequest argument by argument and refuses at the first bad one, so the reader
// gets a request whose own values have been checked. Whether the laps exist in the session is not
// known at this point.
QCoro::Task<Json> getLapTraces(std::shared_ptr<AgentSessionReader> reader, Json arguments) {
  LapTraceRequest request;
  const auto laps = lapsArgument(arguments);
  // The limit applies to the entries as sent, so a lap listed twice counts twice.
  if (!laps || laps->empty() || laps->size() > kMaxTraceLaps) {
    throw McpToolFailure("laps must be a list of 1 to 20 lap numbers.");
  }
  request.laps = *laps;
  // Without this argument the request keeps the step it was created with, while the schema
  // advertises kDefaultStepMetres, so a change to either default has to be made to both.
  if (const Json* step = argument(arguments, "step_metres")) {
    const auto metres = jsonFiniteNumber(*step);
    if (!metres || *metres < kMinStepMetres) throw McpToolFailure("step_metres must be a number of at least 2.0.");
    request.stepMetres = *metres;
  }
  request.fromM = metresArgument(arguments, "from_m");
  request.toM = metresArgument(arguments, "to_m");
  // Compared only when both ends are given. Equal ends are refused as well: 300 to 300 leaves no
  // stretch to sample.
  if (request.fromM && request.toM && *request.fromM >= *request.toM) throw McpToolFailure("to_m must be past from_m.");
  if (const Json* channels = argument(arguments, "channels")) {
    if (!channels->is_array()) throw McpToolFailure(channelRefusal());
    // An empty list passes and leaves the request without channels, unlike leaving the argument
    // out, which asks for the full set below.
    for (const auto& channel : *channels) {
      if (!isTraceChannel(channel)) throw McpToolFailure(channelRefusal());
      request.channels.insert(channel.get<std::string>());
    }
  } else {
    request.channels = LapTraceRequest::allChannels();
  }
  const std::string sessionId = sessionIdArgument(arguments);
  // A missing value leaves the laps unaligned. A lap that cannot serve as the axis is refused
  // later, by the reader, once the traces are built.
  request.alignToLap = integerArgument(arguments, "align_to_lap");
  co_return co_await reader->lapTraces(sessionId, std::move(request));
}

QCoro::Task<Json> compareLaps(std::shared_ptr<AgentSessionReader> reader, Json arguments) {
  const std::string sessionId = sessionIdArgument(arguments);
  const auto lap = integerArgument(arguments, "lap");
  const auto otherLap = integerArgument(arguments, "other_lap");
  // Tests whether a number was given, not its value: null counts as missing here, while 0 goes on
  // to the reader.
  if (!lap || !otherLap) throw McpToolFailure("lap and other_lap are required.");
  std::optional<std::string> otherSessionId;
  // Left empty when not given, which the reader takes to mean a second lap of the same session.
  if (const Json* other = argument(arguments, "other_session_id")) {
    if (!other->is_string()) throw McpToolFailure("other_session_id must be a string.");
    otherSessionId = other->get<std::string>();
  }
  co_return co_await reader->compareLaps(sessionId, *lap, *otherLap, std::move(otherSessionId));
}

using ToolBody = QCoro::Task<Json> (*)(std::shared_ptr<AgentSessionReader>, Json);

// The handler is a plain function that takes its reader and arguments by value. Its coroutine
// therefore owns both and can go on after the tool object, and the closure in it, has been
// destroyed. Passing them by reference would leave the coroutine with dangling references after
// its first suspension.
McpTool boundTool(std::string name, std::string description, Json schema, std::shared_ptr<AgentSessionReader> reader,
                  ToolBody body) {
  return McpTool{std::move(name), std::move(description), std::move(schema),
                 [reader = std::move(reader), body](Json arguments) { return body(reader, std::move(arguments)); }};
}

McpTool digestPartTool(std::string name, std::string description, std::shared_ptr<AgentSessionReader> reader,
                       std::string key) {
  // For tools that return one digest member unchanged. The key is copied on every call, so the
  // tool can be called again and each coroutine keeps its own.
  return McpTool{std::move(name), std::move(description), sessionSchema(),
                 [reader = std::move(reader), key = std::move(key)](Json arguments) {
                   return digestPart(reader, std::move(arguments), key);
                 }};
}

}  // namespace

// The tool names are also written into schema descriptions and refusals, here and in the reader,
// for example "Use list_sessions to find one." A renamed tool needs those texts changed too, or
// agents are sent to a tool that does not exist.
std::vector<McpTool> agentSessionTools(std::shared_ptr<AgentSessionReader> reader) {
  std::vector<McpTool> tools;
  tools.push_back(boundTool("list_sessions",
                            "Lists the member's recorded sessions, newest first: track, car, day, lap count and best "
                            "lap. Filter by track name or by day.",
                            listSessionsSchema(), reader, &listSessions));
  tools.push_back(boundTool("get_session",
                            "One session's laps and statistics, and which channels it recorded and whether each is "
                            "measured or estimated.",
                            sessionSchema(), reader, &getSession));
  // The last argument is the digest key to return and must match a key that sessionDigest writes.
  tools.push_back(digestPartTool(
      "get_sectors", "Sector times for every lap, the fastest time through each sector, and the optimal lap they add up to.",
      reader, "sectors"));
  tools.push_back(digestPartTool("get_corners",
                                 "The corners detected in a session, where each sits on the lap, and the biggest "
                                 "opportunities: where the best lap lost time to the fastest pass through a corner, and "
                                 "how.",
                                 reader, "corners"));
  tools.push_back(boundTool("get_corner_metrics",
                            "Every usable lap through every corner: time through the corner, brake point, apex speed "
                            "and where it happened, and exit speed. Use this rather than working them out from traces.",
                            cornerMetricsSchema(), reader, &getCornerMetrics));
  tools.push_back(boundTool("get_lap_traces",
                            "Speed, throttle, brake, gear, rpm and g-force through whole laps, sampled by distance so "
                            "laps can be compared point by point. Timed laps only, up to 20 at once. Channels a lap did "
                            "not record are left out.",
                            lapTracesSchema(), reader, &getLapTraces));
  tools.push_back(boundTool("compare_laps",
                            "The time difference between two laps of the same track and layout, section by section. "
                            "They can be from different sessions, which shows whether a corner is improving over time. "
                            "Positive delta_ms means the other lap was slower.",
                            compareLapsSchema(), reader, &compareLaps));
  return tools;
}

}  // namespace quorvane::agent_access
