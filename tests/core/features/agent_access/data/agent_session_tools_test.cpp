// The seven agent tools over a reader whose library is a short list of records: the argument checks and
// their exact texts (refused before anything is read), and the session list's filters and paging.

#include "core/features/agent_access/data/agent_session_tools.h"

#include <gtest/gtest.h>

#include "core/platform/json/json_text.h"
#include "tests/support/library_session.h"
#include "tests/support/main_loop.h"

namespace quorvane::agent_access {
namespace {

using testing::await;

// The day sets both start and stop, half an hour apart in August 2026, which gives the day filter
// something to tell the records by.
SessionRecordingSummary record(std::string id, std::string track, std::optional<std::string> layout, int day) {
  auto s = testing::librarySession(std::move(id));
  s.trackName = std::move(track);
  s.layoutName = std::move(layout);
  s.startedAt = DateTime::utc(2026, 8, day, 10, 0, 0);
  s.stoppedAt = DateTime::utc(2026, 8, day, 10, 30, 0);
  // With a zero offset the local day equals the UTC day, so a record made with day 2 is found
  // under 2026-08-02.
  s.recordedUtcOffsetMinutes = 0;
  return s;
}

// Builds the tools over a real AgentSessionReader whose loaders are lambdas on this fixture, so a
// test controls the library through sessions_ and sees session loads through reads_.
class AgentSessionToolsTest : public ::testing::Test {
 protected:
  // sessions_, reads_ and tools_ are already initialized when this body runs, although they are
  // declared further down. The loaders capture this, so the tools must not be called once the
  // fixture is gone.
  AgentSessionToolsTest() {
    AgentSessionReader::Config config;
    config.currentMember = [] { return std::optional<std::string>("member"); };
    config.loadSessions = [this]() -> QCoro::Task<std::vector<SessionRecordingSummary>> {
      // Counted as soon as the coroutine body runs, so a refusal that came after a load would show
      // up in reads_.
      ++reads_;
      // A copy by name: the compiler would move from a member named in co_return.
      std::vector<SessionRecordingSummary> listed = sessions_;
      co_return listed;
    };
    // The lookup by storage key finds nothing, so a session can be found only through the list
    // above.
    config.loadSessionByStorageKey = [this](std::string) -> QCoro::Task<std::optional<SessionRecordingSummary>> {
      ++reads_;
      co_return std::nullopt;
    };
    config.loadTrackCatalog = []() -> QCoro::Task<std::vector<TestTrackPtr>> { co_return std::vector<TestTrackPtr>{}; };
    tools_ = agentSessionTools(std::make_shared<AgentSessionReader>(std::move(config)));
  }

  // Returns a reference into tools_, valid while that vector is unchanged. An unknown name throws,
  // so a misspelled tool fails the test at once.
  const McpTool& tool(std::string_view name) const {
    for (const auto& t : tools_) {
      if (t.name == name) return t;
    }
    throw std::logic_error("no such tool");
  }

  Json call(std::string_view name, std::string_view arguments) {
    // The parse result is dereferenced unchecked, so the arguments in the tables below must be
    // well-formed JSON, even where their values are meant to be refused.
    return await(tool(name).handler(*parseJsonText(arguments)));
  }

  // The refusal's text, or "" when the call answered.
  std::string refusal(std::string_view name, std::string_view arguments) {
    // Only McpToolFailure counts as a refusal; another exception leaves this helper and fails the
    // test instead of passing for a refusal text.
    try {
      call(name, arguments);
      return "";
    } catch (const McpToolFailure& failure) {
      return failure.message();
    }
  }

  // Listed newest first, on days 3, 2 and 1, which is also the order the list test expects back.
  // Two track names contain "spa" in different case, and only "b" has a layout, so a match on
  // "nordschl" must come from the layout name.
  std::vector<SessionRecordingSummary> sessions_{
      record("a", "Spa-Francorchamps", std::nullopt, 3),
      record("b", "Nürburgring", std::string("Nordschleife"), 2),
      record("c", "spa test day", std::nullopt, 1),
  };
  int reads_ = 0;
  std::vector<McpTool> tools_;
};

TEST_F(AgentSessionToolsTest, SevenToolsInOrderWithClosedSchemas) {
  std::vector<std::string> names;
  for (const auto& t : tools_) {
    names.push_back(t.name);
    EXPECT_EQ(t.inputSchema["type"], "object");
    // A closed schema tells a client that argument names outside the listed properties are not
    // accepted.
    EXPECT_EQ(t.inputSchema["additionalProperties"], false);
  }
  // Comparing whole vectors checks the order and the number of tools along with their names.
  EXPECT_EQ(names, (std::vector<std::string>{"list_sessions", "get_session", "get_sectors", "get_corners",
                                             "get_corner_metrics", "get_lap_traces", "compare_laps"}));
  // Comparing the compact text fixes the order of the required names as well as the set.
  EXPECT_EQ(jsonCompactText(tool("get_lap_traces").inputSchema["required"]), R"(["session_id","laps"])");
  EXPECT_EQ(jsonCompactText(tool("compare_laps").inputSchema["required"]), R"(["session_id","lap","other_lap"])");
  // Indexing a const Json by a key it lacks is undefined, so the absent list is looked for with
  // contains().
  EXPECT_FALSE(tool("list_sessions").inputSchema.contains("required"));
  EXPECT_EQ(jsonCompactText(tool("get_lap_traces").inputSchema["properties"]["channels"]["items"]["enum"]),
            R"(["speed","throttle","brake","gear","rpm","long_g","lat_g"])");
}

TEST_F(AgentSessionToolsTest, BadArgumentsAreRefusedBeforeAnythingIsRead) {
  const std::string channels = "channels must come from: speed, throttle, brake, gear, rpm, long_g, lat_g.";
  // Whole numbers must be written as integers: 5.0 and 1e0 are refused although their values are
  // whole, and 18446744073709551615 is too large for a signed 64-bit integer. Days need
  // zero-padded ASCII digits. The limits are tested just outside their edges, such as limits of 0
  // and 201 or 21 laps, and from_m equal to to_m is refused as an empty range. The order of checks
  // shows too: a corner of 2.5 is reported even though session_id is missing as well.
  const struct {
    const char* tool;
    const char* arguments;
    std::string refusal;
  } cases[] = {
      {"list_sessions", R"({"limit":0})", "limit must be 1 to 200, and offset cannot be negative."},
      {"list_sessions", R"({"limit":201})", "limit must be 1 to 200, and offset cannot be negative."},
      {"list_sessions", R"({"offset":-1})", "limit must be 1 to 200, and offset cannot be negative."},
      {"list_sessions", R"({"limit":"5"})", "limit must be a whole number."},
      {"list_sessions", R"({"limit":5.0})", "limit must be a whole number."},
      {"list_sessions", R"({"offset":1e0})", "offset must be a whole number."},
      {"list_sessions", R"({"offset":18446744073709551615})", "offset must be a whole number."},
      {"list_sessions", R"({"track":3})", "track must be a string."},
      {"list_sessions", R"({"day":"2026-8-01"})", "day must look like 2026-10-30."},
      {"list_sessions", R"({"day":20260801})", "day must look like 2026-10-30."},
      {"list_sessions", R"({"day":"２０２６-08-01"})", "day must look like 2026-10-30."},
      {"get_session", R"({})", "session_id is required."},
      {"get_session", R"({"session_id":""})", "session_id is required."},
      {"get_sectors", R"({"session_id":5})", "session_id is required."},
      {"get_corners", R"({"session_id":null})", "session_id is required."},
      {"get_corner_metrics", R"({"session_id":"a","corner":"3"})", "corner must be a whole number."},
      {"get_corner_metrics", R"({"session_id":"a","laps":[1,"2"]})", "laps must be a list of whole numbers."},
      {"get_corner_metrics", R"({"corner":2.5})", "corner must be a whole number."},
      {"get_lap_traces", R"({"session_id":"a"})", "laps must be a list of 1 to 20 lap numbers."},
      {"get_lap_traces", R"({"session_id":"a","laps":[]})", "laps must be a list of 1 to 20 lap numbers."},
      {"get_lap_traces", R"({"session_id":"a","laps":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21]})",
       "laps must be a list of 1 to 20 lap numbers."},
      {"get_lap_traces", R"({"session_id":"a","laps":[1.0]})", "laps must be a list of whole numbers."},
      {"get_lap_traces", R"({"session_id":"a","laps":3})", "laps must be a list of whole numbers."},
      {"get_lap_traces", R"({"session_id":"a","laps":[1],"step_metres":1.5})", "step_metres must be a number of at least 2.0."},
      {"get_lap_traces", R"({"session_id":"a","laps":[1],"step_metres":"10"})", "step_metres must be a number of at least 2.0."},
      {"get_lap_traces", R"({"session_id":"a","laps":[1],"from_m":-1})", "from_m must be a distance in metres."},
      {"get_lap_traces", R"({"session_id":"a","laps":[1],"to_m":"9"})", "to_m must be a distance in metres."},
      {"get_lap_traces", R"({"session_id":"a","laps":[1],"from_m":500,"to_m":500})", "to_m must be past from_m."},
      {"get_lap_traces", R"({"session_id":"a","laps":[1],"channels":["speed","oil"]})", channels},
      {"get_lap_traces", R"({"session_id":"a","laps":[1],"channels":"speed"})", channels},
      {"get_lap_traces", R"({"laps":[1]})", "session_id is required."},
      {"get_lap_traces", R"({"session_id":"a","laps":[1],"align_to_lap":"1"})", "align_to_lap must be a whole number."},
      {"compare_laps", R"({"session_id":"a","other_lap":2})", "lap and other_lap are required."},
      {"compare_laps", R"({"session_id":"a","lap":1,"other_lap":null})", "lap and other_lap are required."},
      {"compare_laps", R"({"session_id":"a","lap":1,"other_lap":2,"other_session_id":7})",
       "other_session_id must be a string."},
      {"compare_laps", R"({"lap":1,"other_lap":2})", "session_id is required."},
  };
  for (const auto& c : cases) {
    // Names the tool and its arguments in a failure message, since the cases share one EXPECT_EQ
    // and many share a refusal text.
    SCOPED_TRACE(std::string(c.tool) + " " + c.arguments);
    EXPECT_EQ(refusal(c.tool, c.arguments), c.refusal);
  }
  // Checked once after the loop: the counter is not reset between cases, so a single load by one
  // of them leaves it above zero.
  EXPECT_EQ(reads_, 0);
}

TEST_F(AgentSessionToolsTest, ListFiltersByTrackOrLayoutInAnyCaseAndByDay) {
  // total counts the matches before paging, so limit 1 with offset 1 gives total 3 and just "b".
  // An offset at or past the end gives an empty list, not a refusal. Month 13 has the right shape
  // and so is accepted, but matches no session. Track and day must both match when both are given,
  // null counts as absent, and "NÜRBURG" needs case folding beyond ASCII.
  const struct {
    const char* arguments;
    int total;
    std::vector<std::string> ids;
  } cases[] = {
      {"{}", 3, {"a", "b", "c"}},
      {R"({"track":"SPA"})", 2, {"a", "c"}},
      {R"({"track":"nordschl"})", 1, {"b"}},
      {R"({"track":"NÜRBURG"})", 1, {"b"}},
      {R"({"day":"2026-08-02"})", 1, {"b"}},
      {R"({"day":"2026-13-02"})", 0, {}},
      {R"({"track":"spa","day":"2026-08-01"})", 1, {"c"}},
      {R"({"limit":1,"offset":1})", 3, {"b"}},
      {R"({"offset":3})", 3, {}},
      {R"({"offset":50,"limit":200})", 3, {}},
      {R"({"limit":null,"track":null})", 3, {"a", "b", "c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Json answer = call("list_sessions", c.arguments);
    // This holds only if Json keeps insertion order; with sorted keys "sessions" would come before
    // "total".
    EXPECT_EQ(answer.begin().key(), "total");
    EXPECT_EQ(answer["total"], c.total);
    std::vector<std::string> ids;
    for (const auto& entry : answer["sessions"]) ids.push_back(entry["session_id"].get<std::string>());
    // The order of the ids is compared too, so filtering and paging must keep the library's order.
    EXPECT_EQ(ids, c.ids);
  }
}

// The arguments are valid here, so the call gets past the checks and the refusal comes from
// looking up the session, with the unknown id quoted in its text.
TEST_F(AgentSessionToolsTest, ASessionTheLibraryLacksIsTheReadersRefusal) {
  EXPECT_EQ(refusal("get_session", R"({"session_id":"zz"})"),
            "There is no session \"zz\". Use list_sessions to find one.");
  // An empty channels list is accepted, unlike an empty laps list: the answer is about the
  // session, not about the channels.
  EXPECT_EQ(refusal("get_lap_traces", R"({"session_id":"zz","laps":[1],"channels":[]})"),
            "There is no session \"zz\". Use list_sessions to find one.");
}

}  // namespace
}  // namespace quorvane::agent_access
