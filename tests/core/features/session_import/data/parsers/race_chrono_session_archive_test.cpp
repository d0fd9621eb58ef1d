/*
 * Builds RaceChrono session archives in memory, member by member, and checks what the archive
 * reader makes of them. Small helpers turn rows into raw column bytes, and a chainable builder
 * names each column after its folder, device type, device index and channel before zipping them.
 * The tests then parse the bytes and compare elapsed times, merged samples, extra channels and
 * warnings, or expect no session at all. Members keep the order in which they were added, and some
 * tests rely on this when they damage a member by its index. One test calls the column parser
 * directly, because it needs the error message and a view of how much was inflated.
 */
#include "core/features/session_import/data/parsers/race_chrono_session_archive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "core/features/session_import/data/parsers/race_chrono_rcz_parser.h"
#include "core/features/session_import/data/session_import_file_source.h"
#include "core/features/session_import/domain/import_bounds.h"
#include "core/features/session_import/domain/session_import_parser.h"
#include "tests/support/zip_test_archive.h"

namespace quorvane::session_import {
namespace {

using ::testing::ElementsAre;
using quorvane::testing::ZipTestMember;
using quorvane::testing::zipTestArchive;

// Epoch milliseconds at which most test streams start. Expected elapsed times are offsets from the
// first accepted fix, so a stream that begins at kStartMs + 100 still starts at 0.
constexpr std::int64_t kStartMs = 1'700'000'000'000;
// The largest 32-bit integer marks an empty cell in the integer columns. A fix with it in either
// coordinate is skipped, and so is a heart-rate row that holds it.
constexpr std::int32_t kNoValue = 0x7FFFFFFF;

// Copies the values as they lie in memory, with no header or row count, so a reader can only tell
// the number of rows from the length: three 64-bit times give 24 bytes. T must be trivially
// copyable, and the bytes come out in the byte order of the machine running the test.
template <typename T>
std::string columnBytes(const std::vector<T>& values) {
  std::string bytes(values.size() * sizeof(T), '\0');
  // The data pointer of an empty vector may be null, and memcpy must not be given a null pointer
  // even for zero bytes.
  if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

// Interleaves the pairs as latitude, longitude, so one row takes 8 bytes. The unit is a
// six-millionth of a degree: 306'000'000 reads back as 51 and 15'000'000 as 2.5.
std::string positionBytes(const std::vector<std::pair<std::int32_t, std::int32_t>>& pairs) {
  std::vector<std::int32_t> flat;
  for (auto [lat, lon] : pairs) {
    flat.push_back(lat);
    flat.push_back(lon);
  }
  return columnBytes(flat);
}

// The step is 64-bit, so i * stepMs is computed in 64 bits as well. timesFrom(kStartMs, 4) ends at
// kStartMs + 3000, not at + 4000.
std::vector<std::int64_t> timesFrom(std::int64_t first, int count, std::int64_t stepMs = 1000) {
  std::vector<std::int64_t> times;
  for (int i = 0; i < count; ++i) times.push_back(first + i * stepMs);
  return times;
}

// An empty folder has to give the bare name, since joining with a slash would turn a top-level
// member into "/name".
std::string prefixed(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// A session archive assembled member by member.
struct Rcz {
  // Order matters to the tests that edit this directly: after description().gps(...) index 0 is
  // the description, 1 the time column and 2 the position column.
  std::vector<ZipTestMember> members;

  // Returns the builder itself so that calls chain. Paths are neither checked nor compared with
  // earlier ones, which lets tests add odd names on purpose.
  Rcz& add(std::string path, std::string bytes) {
    members.push_back({std::move(path), std::move(bytes)});
    return *this;
  }
  // The default title has a space on both sides and there is no lap list, so tests that need laps
  // pass their own JSON.
  Rcz& description(const std::string& json = R"({"title":" Club day ","trackName":"Spa"})") {
    return add("session.json", json);
  }
  // A GPS stream of `count` fixes one second apart at (51, 2.5).
  Rcz& gps(const std::string& folder, int deviceIndex, std::int64_t firstMs, int count) {
    // Type 1 is the GPS device. For index 0 at the top level the two members are
    // "channel_1_0_0_1_1" for times and "channel_1_0_0_3_1" for positions.
    const std::string key = "1_" + std::to_string(deviceIndex) + "_0_";
    add(prefixed(folder, "channel_" + key + "1_1"), columnBytes(timesFrom(firstMs, count)));
    // The position column gets the same number of rows as the time column, because the rows of the
    // two are matched by index.
    return add(prefixed(folder, "channel_" + key + "3_1"),
               positionBytes(std::vector<std::pair<std::int32_t, std::int32_t>>(count, {306'000'000, 15'000'000})));
  }
  // A time column for the vehicle stream of (deviceType, deviceIndex).
  Rcz& vehicleTimes(const std::string& folder, int type, int index, const std::vector<std::int64_t>& times) {
    // Type 4, index 0 gives "channel_4_0_0_1_1", the same pattern as the GPS time column with
    // another device type.
    return add(prefixed(folder, "channel_" + std::to_string(type) + "_" + std::to_string(index) + "_0_1_1"),
               columnBytes(times));
  }
  Rcz& vehicleValues(const std::string& folder, int type, int index, std::int32_t channelId,
                     const std::vector<double>& values) {
    // Values are doubles under the "channel2_" prefix, and the channel id is written unsigned, so
    // a negative id such as -1 would appear as 4294967295. Type 4, index 0, id 10024 gives
    // "channel2_4_0_0_10024_3". Each value belongs to the time at the same index in the matching
    // vehicleTimes column.
    return add(prefixed(folder, "channel2_" + std::to_string(type) + "_" + std::to_string(index) + "_0_" +
                                    std::to_string(static_cast<std::uint32_t>(channelId)) + "_3"),
               columnBytes(values));
  }
  // Zips the members anew on each call, so edits made to them after building still count.
  std::string bytes() const { return zipTestArchive(members); }
  std::optional<ParsedImportSession> parse() const { return RaceChronoSessionArchive::parse(bytes(), "day.rcz"); }
};

// Returns the first channel with that unit, or null when there is none. The pointer refers into
// the session, so it is good only while the session lives and its channels are not changed.
const ParsedImportExtraChannel* extraChannel(const ParsedImportSession& session, std::string_view unit) {
  for (const auto& channel : session.extraChannels) {
    if (channel.unit == unit) return &channel;
  }
  return nullptr;
}

TEST(RaceChronoSessionArchiveTest, ReadsTrackLapsTitleHeartRateAndEngine) {
  Rcz rcz;
  // Of the seven finish stamps only one boundary survives, at 3000. The stamp at -500 is before
  // the first fix, the next falls on the start itself, + 3000 is given twice, + 9000 is later than
  // the last fix at 4000, the largest 64-bit value is far outside the session, and the last is
  // text rather than a number.
  rcz.description(R"({"title":" Club day ","trackName":"Spa","laps":[
        {"finishTimestamp":)" + std::to_string(kStartMs - 500) + R"(},
        {"finishTimestamp":)" + std::to_string(kStartMs) + R"(},
        {"finishTimestamp":)" + std::to_string(kStartMs + 3000) + R"(},
        {"finishTimestamp":)" + std::to_string(kStartMs + 3000) + R"(},
        {"finishTimestamp":)" + std::to_string(kStartMs + 9000) + R"(},
        {"finishTimestamp":9223372036854775807}, {"finishTimestamp":"7"}]})");
  rcz.gps("", 0, kStartMs, 5);
  // Five rows match the five fixes. The values are in thousandths here, so 72'000 has to come out
  // as 72 bpm.
  rcz.add("channel_1_0_0_41_0", columnBytes(std::vector<std::int32_t>{72'000, 100'000, 120'000, 150'000, 180'000}));
  // The engine stream starts 2 s before the first fix.
  rcz.vehicleTimes("", 4, 0, {kStartMs - 2000, kStartMs - 1000, kStartMs + 1500});
  // Paired by index with the times above: 800 at -2000, 950 at -1000 and 3000 at 1500. The first
  // two come before the session starts, so they add no sample, but the later of them supplies the
  // rpm at 0.
  rcz.vehicleValues("", 4, 0, 10024, {800, 950, 3000});

  auto session = rcz.parse();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->source, ImportSourceApp::raceChrono);
  ASSERT_FALSE(session->samples.empty());
  EXPECT_DOUBLE_EQ(*session->samples.front().latitude, 51.0);
  EXPECT_DOUBLE_EQ(*session->samples.front().longitude, 2.5);
  EXPECT_EQ(session->samples.front().elapsedMs, 0);
  EXPECT_EQ(session->samples.front().rpm, 950);  // the last reading before the start, held at 0
  std::vector<std::int64_t> times;
  for (const auto& sample : session->samples) times.push_back(sample.elapsedMs);
  // The five fixes give 0 to 4000 in steps of 1000, and the engine reading at 1500 matches none of
  // them, so it adds a sample of its own.
  EXPECT_THAT(times, ElementsAre(0, 1000, 1500, 2000, 3000, 4000));
  // A sample that comes from the engine alone gets no position: coordinates are neither held nor
  // interpolated, while vehicle readings are carried forward.
  EXPECT_FALSE(session->samples[2].latitude);
  EXPECT_EQ(session->samples[2].rpm, 3000);
  EXPECT_THAT(session->lapBoundaries, ElementsAre(3000));
  EXPECT_EQ(session->metadata.title, "Club day");
  EXPECT_EQ(session->metadata.trackName, "Spa");
  // The start is the first fix, not the engine reading two seconds before it.
  EXPECT_EQ(session->metadata.startedAt, DateTime::fromEpochMilliseconds(kStartMs, true));
  EXPECT_THAT(session->metadata.fileNames, ElementsAre("day.rcz"));
  const auto* heart = session->canonicalSeriesFor("heart_rate");
  ASSERT_NE(heart, nullptr);
  EXPECT_THAT(heart->values, ElementsAre(72, 100, 120, 150, 180));
  EXPECT_EQ(heart->unit, "bpm");
  EXPECT_TRUE(session->canonicalSourceNames.contains("rpm"));
}

TEST(RaceChronoSessionArchiveTest, AnswersNoneForWhatIsNoSessionArchive) {
  struct Case {
    std::string name;
    std::string bytes;
  };
  // Serves both as the control and as the source of the truncated case, so that case differs from
  // a readable archive only in its missing second half.
  const std::string good = Rcz().description().gps("", 0, kStartMs, 3).bytes();
  // Each entry lacks one thing. Cutting a zip in half loses the directory kept at its end. The
  // backup has its description under sessions/1/ rather than at the top. In the last entry one fix
  // lacks its latitude and the other its longitude, which leaves no usable position.
  const std::vector<Case> cases{
      {"signature then garbage", std::string("PK\x03\x04", 4) + std::string(200, '\x7f')},
      {"truncated archive", good.substr(0, good.size() / 2)},
      {"backup of many sessions", Rcz().add("sessions/1/session.json", "{}").gps("", 0, kStartMs, 3).bytes()},
      {"no description", Rcz().gps("", 0, kStartMs, 3).bytes()},
      {"no GPS stream", Rcz().description().vehicleTimes("", 4, 0, {kStartMs}).bytes()},
      {"every fix without a position",
       Rcz().description()
           .add("channel_1_0_0_1_1", columnBytes(timesFrom(kStartMs, 2)))
           .add("channel_1_0_0_3_1", positionBytes({{kNoValue, 1}, {1, kNoValue}}))
           .bytes()},
  };
  // Shows that the builder's plain archive is readable, so the refusals below come from what each
  // case changes.
  ASSERT_TRUE(RaceChronoSessionArchive::parse(good, "good.rcz"));
  for (const auto& c : cases) {
    // The signature check has to pass even for these, which means that the refusal comes from
    // parse() and not from an earlier look at the first bytes.
    EXPECT_TRUE(RaceChronoSessionArchive::looksLikeZip(c.bytes)) << c.name;
    EXPECT_FALSE(RaceChronoSessionArchive::parse(c.bytes, "x.rcz")) << c.name;
  }
  // Three bytes are one short of the four-byte signature used in the first case.
  EXPECT_FALSE(RaceChronoSessionArchive::looksLikeZip("PK\x03"));
}

TEST(RaceChronoSessionArchiveTest, RefusesHostileArchivesUnharmed) {
  QTemporaryDir work;
  ASSERT_TRUE(work.isValid());
  // Two levels down, so that a member named "../../x", if it were written relative to the working
  // directory, would land inside the temporary directory, where the test can look for it.
  const auto deep = std::filesystem::path(work.path().toStdString()) / "a" / "b";
  std::filesystem::create_directories(deep);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(deep);

  struct Case {
    std::string name;
    Rcz archive;
  };
  // A member past its bound costs a few hundred KB deflated.
  Rcz bomb;
  bomb.description().gps("", 0, kStartMs, 3);
  // Index 1 is the time column. Zeros replace it with eight bytes more than one member may hold,
  // while the description and positions stay readable.
  bomb.members[1].bytes = std::string(kMaxRaceChronoMemberBytes + 8, '\0');
  Rcz crowded;
  crowded.description().gps("", 0, kStartMs, 3);
  // Three members are there already, so the total is the bound plus three. The padding is empty,
  // which leaves the number of entries as the only thing that differs from a readable archive.
  for (std::size_t i = 0; i < kMaxRaceChronoArchiveEntries; ++i) crowded.add("pad/" + std::to_string(i), "");
  Rcz escaping;
  escaping.description().gps("", 0, kStartMs, 3).add("../../x", "escaped").add("/x", "rooted");
  // The only GPS stream now sits under "../..", so the session can be read only if that part is
  // taken as an ordinary folder name.
  escaping.members[1].path = "../../channel_1_0_0_1_1";
  escaping.members[2].path = "../../channel_1_0_0_3_1";
  Rcz encrypted;
  encrypted.description().gps("", 0, kStartMs, 3);
  // Only the time column is marked as encrypted, and without it there are no fixes to read.
  encrypted.members[1].encrypted = true;
  const std::vector<Case> cases{{"inflates past the member bound", bomb},
                                {"too many entries", crowded},
                                {"escaping paths", escaping},
                                {"encrypted member", encrypted}};
  for (const auto& c : cases) {
    const std::string bytes = c.archive.bytes();
    // Empty bytes would be refused too, so without this check a builder that failed to zip would
    // look like a correct refusal.
    ASSERT_FALSE(bytes.empty()) << c.name;
    const auto session = RaceChronoSessionArchive::parse(bytes, "x.rcz");
    if (c.name == "escaping paths") {
      // The paths are only names: the archive reads like any other and nothing lands on disk.
      EXPECT_TRUE(session) << c.name;
    } else {
      EXPECT_FALSE(session) << c.name;
    }
  }
  // This is where "../../x" leads from the working directory. The next two checks cover a path
  // stripped to its file name and a rooted path written as it stands.
  EXPECT_FALSE(std::filesystem::exists(work.path().toStdString() + "/x"));
  EXPECT_FALSE(std::filesystem::exists(deep / "x"));
  EXPECT_FALSE(std::filesystem::exists("/x"));
  EXPECT_TRUE(std::filesystem::is_empty(deep));
  // The working directory belongs to the whole process, so later tests would otherwise inherit it.
  // It is also left before the temporary directory is removed at the end of this scope.
  std::filesystem::current_path(previous);
}

TEST(RaceChronoSessionArchiveTest, ChoosesAndReadsGpsStreams) {
  struct Case {
    std::string name;
    Rcz archive;
    // Expected times count from the first fix of the chosen stream, not from kStartMs.
    std::vector<std::int64_t> elapsed;
  };
  Rcz twoFolders;
  // Folder b is added first although its fixes are later. It gives 500 and 1500, folder a gives 0
  // and 1000, and the joined stream has to be ordered by time rather than by position in the
  // archive.
  twoFolders.description().gps("b", 0, kStartMs + 500, 2).gps("a", 0, kStartMs, 2);
  Rcz fragment;
  // Device 1 has two fixes against six, so size alone would pick device 0. Its stream starts 100
  // ms later, yet the result is 0 and 1000 because the start moves with the chosen device.
  fragment.description().gps("", 0, kStartMs, 6).gps("", 1, kStartMs + 100, 2).add(
      "sessionfragment.json", R"({"primaryGpsDeviceIndex":1})");
  Rcz largest;
  // Device 1 has four fixes and device 0 two. The larger one is second, so simply taking the first
  // device would give the wrong times.
  largest.description().gps("", 0, kStartMs + 100, 2).gps("", 1, kStartMs, 4);
  Rcz noValue;
  // Rows 1 and 2 each lack one coordinate, which leaves rows 0 and 3 at 0 and 3000. The last
  // column is the speed, with three rows for four times.
  noValue.description()
      .add("channel_1_0_0_1_1", columnBytes(timesFrom(kStartMs, 4)))
      .add("channel_1_0_0_3_1", positionBytes({{1, 1}, {kNoValue, 1}, {1, kNoValue}, {1, 1}}))
      .add("channel_1_0_0_4_0", columnBytes(std::vector<std::int32_t>{10'000, 10'000, 10'000}));
  // A damaged time column: stamps before 1970 and far beyond any real clock next to real ones.
  Rcz wildTimes;
  // Rows 0 and 2 are the only plausible stamps, so the result is 0 and 2000. The bad rows must be
  // dropped before the start is chosen, or a negative stamp would become time zero.
  wildTimes.description()
      .add("channel_1_0_0_1_1", columnBytes(std::vector<std::int64_t>{kStartMs, -6'341'066'575'337'655'568, kStartMs + 2000,
                                                                      9'000'000'000'000'000'000, -1}))
      .add("channel_1_0_0_3_1", positionBytes(std::vector<std::pair<std::int32_t, std::int32_t>>(5, {1, 1})));
  const std::vector<Case> cases{
      {"two folders joined by time", twoFolders, {0, 500, 1000, 1500}},
      {"fixes with impossible times skipped", wildTimes, {0, 2000}},
      {"the fragment names device 1 over a larger device 0", fragment, {0, 1000}},
      {"the largest time column without a fragment", largest, {0, 1000, 2000, 3000}},
      {"no-value positions skipped", noValue, {0, 3000}},
  };
  for (const auto& c : cases) {
    auto session = c.archive.parse();
    ASSERT_TRUE(session) << c.name;
    std::vector<std::int64_t> elapsed;
    for (const auto& sample : session->samples) {
      elapsed.push_back(sample.elapsedMs);
      EXPECT_FALSE(sample.speedKph) << c.name;  // a speed column one row short is not used
    }
    EXPECT_EQ(elapsed, c.elapsed) << c.name;
  }
}

TEST(RaceChronoSessionArchiveTest, SortsVehicleChannels) {
  struct Case {
    std::string name;
    Rcz archive;
    // Returns void because the ASSERT macros need that. A failed ASSERT inside it ends only this
    // function, not the test.
    std::function<void(const ParsedImportSession&)> check;
  };
  // The chain ends in a reference to a temporary, but the deduced return type drops the reference,
  // so each call gives an independent copy. The copy holds four fixes, from 0 to 3000.
  auto base = [] { return Rcz().description().gps("", 0, kStartMs, 4); };
  const std::vector<Case> cases{
      {"a heart-rate column one row longer than its times", [&] {
         auto r = base();
         // Five values for four fixes cannot be matched by index, so the whole column is ignored
         // rather than cut to four.
         r.add("channel_1_0_0_41_0", columnBytes(std::vector<std::int32_t>{70, 80, 90, 100, 110}));
         return r;
       }(),
       [](const ParsedImportSession& s) { EXPECT_EQ(s.canonicalSeriesFor("heart_rate"), nullptr); }},
      {"heart rate in bpm stays", [&] {
         auto r = base();
         // These small values must pass through unscaled, unlike 72'000 in the first test, which
         // becomes 72. The empty third row is left out, so three values remain for four fixes.
         r.add("channel_1_0_0_41_0", columnBytes(std::vector<std::int32_t>{70, 80, kNoValue, 180}));
         return r;
       }(),
       [](const ParsedImportSession& s) {
         ASSERT_NE(s.canonicalSeriesFor("heart_rate"), nullptr);
         EXPECT_THAT(s.canonicalSeriesFor("heart_rate")->values, ElementsAre(70, 80, 180));
       }},
      {"rpm from devices 0 and 1", [&] {
         auto r = base();
         // Device 1 is added first, so order in the archive cannot explain the result: device 0
         // fills the samples' rpm, and device 1 is kept as an extra channel.
         r.vehicleTimes("", 4, 1, {kStartMs}).vehicleValues("", 4, 1, 10024, {5000});
         r.vehicleTimes("", 4, 0, {kStartMs}).vehicleValues("", 4, 0, 10024, {2000});
         return r;
       }(),
       [](const ParsedImportSession& s) {
         EXPECT_EQ(s.samples.front().rpm, 2000);
         ASSERT_NE(extraChannel(s, "rpm"), nullptr);
         EXPECT_THAT(extraChannel(s, "rpm")->values, ElementsAre(5000));
       }},
      {"coolant then rpm, held", [&] {
         auto r = base();
         // NaN means no reading in a double column. At 1000 only the coolant is known, 90.4
         // rounded to 90. At 1500 the rpm arrives and the coolant, NaN there, keeps its earlier
         // value. The fix at 1000 is shared, so four fixes and two readings make five samples.
         r.vehicleTimes("", 4, 0, {kStartMs + 1000, kStartMs + 1500})
             .vehicleValues("", 4, 0, 10026, {90.4, std::nan("")})
             .vehicleValues("", 4, 0, 10024, {std::nan(""), 3100});
         return r;
       }(),
       [](const ParsedImportSession& s) {
         ASSERT_EQ(s.samples.size(), 5u);
         EXPECT_EQ(s.samples[1].elapsedMs, 1000);
         EXPECT_TRUE(s.samples[1].latitude);  // merged with the fix at the same time
         EXPECT_EQ(s.samples[1].coolant, 90);
         EXPECT_FALSE(s.samples[1].rpm);
         EXPECT_EQ(s.samples[2].elapsedMs, 1500);
         EXPECT_EQ(s.samples[2].coolant, 90);
         EXPECT_EQ(s.samples[2].rpm, 3100);
       }},
      {"rpm joined across folders", [&] {
         auto r = base();
         // The later folder comes first again. Joined by time, the reading of 3000 from folder a
         // belongs at 1000 and the 4000 from folder b at 2000.
         r.vehicleTimes("b", 4, 0, {kStartMs + 2000}).vehicleValues("b", 4, 0, 10024, {4000});
         r.vehicleTimes("a", 4, 0, {kStartMs + 1000}).vehicleValues("a", 4, 0, 10024, {3000});
         return r;
       }(),
       [](const ParsedImportSession& s) {
         EXPECT_EQ(s.samples[1].rpm, 3000);
         EXPECT_EQ(s.samples[2].rpm, 4000);
       }},
      {"implausible oil temperature", [&] {
         auto r = base();
         // Values of 900 and 950 are too high for an oil temperature, so the column does not fill
         // the named series. It is kept whole as an extra channel in °C, without a warning about
         // mapped values.
         r.vehicleTimes("", 4, 0, {kStartMs, kStartMs + 1000}).vehicleValues("", 4, 0, 10066, {900, 950});
         return r;
       }(),
       [](const ParsedImportSession& s) {
         EXPECT_EQ(s.canonicalSeriesFor("oil_temperature"), nullptr);
         ASSERT_NE(extraChannel(s, "°C"), nullptr);
         for (const auto& w : s.warnings) EXPECT_NE(w.kind, ImportWarningKind::mappedValuesOutOfRange);
       }},
      {"the 65th extra channel", [&] {
         auto r = base();
         r.vehicleTimes("", 4, 0, {kStartMs});
         // Ids 25'000 to 25'064 make 65 channels of one reading each. The first 64 fill the limit,
         // and the warning counts the one left over.
         for (int i = 0; i < 65; ++i) r.vehicleValues("", 4, 0, 25'000 + i, {1.0});
         return r;
       }(),
       [](const ParsedImportSession& s) {
         EXPECT_EQ(s.extraChannels.size(), 64u);
         ASSERT_FALSE(s.warnings.empty());
         EXPECT_EQ(s.warnings.back().kind, ImportWarningKind::extraChannelsDropped);
         EXPECT_EQ(s.warnings.back().count, 1);
       }},
      {"device types 2, 3 and 8 unread", [&] {
         auto r = base();
         // The channel id is the one that gives rpm for type 4, so only the device type can
         // explain why nothing is read.
         for (int type : {2, 3, 8}) r.vehicleTimes("", type, 0, {kStartMs}).vehicleValues("", type, 0, 10024, {1});
         return r;
       }(),
       [](const ParsedImportSession& s) {
         EXPECT_TRUE(s.extraChannels.empty());
         EXPECT_FALSE(s.hasObd());
       }},
  };
  for (const auto& c : cases) {
    // Puts the case's name on failures raised inside its check function, whose own messages do not
    // mention it.
    SCOPED_TRACE(c.name);
    auto session = c.archive.parse();
    ASSERT_TRUE(session);
    c.check(*session);
  }
}

// The issue's archive in small: columns of one repeated row cost the test only their deflating, and the
// refusal comes from the row count, not from the inflated bytes.
TEST(RaceChronoSessionArchiveTest, RefusesMoreRowsThanOneImportMayHold) {
  const std::string time = columnBytes(std::vector<std::int64_t>{kStartMs});
  const std::string position = positionBytes({{306'000'000, 15'000'000}});
  // Stores one row and a repeat count, so the test never holds the full column in memory. The
  // false leaves the member unencrypted.
  auto repeated = [](std::string path, const std::string& row, std::uint64_t rows) {
    return ZipTestMember{std::move(path), row, false, rows};
  };
  const ZipTestMember description{"session.json", R"({"title":"Big"})"};
  // Two columns of this length pass the bound together, whether it is even or odd: for 10 it is 6
  // + 6 = 12, and for 11 also 6 + 6 = 12. Each one alone stays within it.
  const std::uint64_t overHalf = kMaxImportRows / 2 + 1;
  struct Case {
    std::string name;
    std::vector<ZipTestMember> members;
  };
  const std::vector<Case> cases{
      {"a constant position under a time column one row past the bound",
       {description, repeated("channel_1_0_0_1_1", time, kMaxImportRows + 1),
        repeated("channel_1_0_0_3_1", position, kMaxImportRows + 1)}},
      {"two folders, each within the bound, together past it",
       {description, repeated("a/channel_1_0_0_1_1", time, overHalf), {"a/channel_1_0_0_3_1", position},
        repeated("b/channel_1_0_0_1_1", time, overHalf), {"b/channel_1_0_0_3_1", position}}},
      {"a vehicle stream beside the track",
       {description, repeated("channel_1_0_0_1_1", time, overHalf), {"channel_1_0_0_3_1", position},
        repeated("channel_4_0_0_1_1", time, overHalf), {"channel2_4_0_0_10024_3", columnBytes(std::vector<double>{3000})}}},
  };
  for (const auto& c : cases) {
    const std::string bytes = zipTestArchive(c.members);
    ASSERT_FALSE(bytes.empty()) << c.name;
    // 4 MiB at most, which shows how little the size of the archive tells about the rows it
    // unpacks to.
    EXPECT_LT(bytes.size(), 4u << 20) << c.name;
    EXPECT_FALSE(RaceChronoSessionArchive::parse(bytes, "big.rcz")) << c.name;
  }
}

// The parser's own error, given before a time column past the bound is inflated, or before it is inflated
// past the bound when its size is not stated.
TEST(RaceChronoSessionArchiveTest, RefusesRowsPastTheBoundBeforeInflatingThem) {
  // One row more than the bound, in bytes, at eight bytes for each time.
  const std::uint64_t pastBound = (kMaxImportRows + 1) * sizeof(std::int64_t);
  struct Case {
    std::string name;
    // Empty when the archive does not state the member's size. A stated size is only a claim,
    // which may be wrong.
    std::optional<std::uint64_t> declaredBytes;
    std::uint64_t mostInflated;
  };
  // With an honest size the refusal can come before anything is read, hence 0. A stated 80 bytes
  // promises only ten rows, so there the excess shows only while the column is being read.
  const std::vector<Case> cases{{"stated size past the bound", pastBound, 0},
                                {"no stated size", std::nullopt, pastBound},
                                {"a stated size that lies", 80, pastBound}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts at 0 for each case and stays there unless the time column's reader is called.
    std::uint64_t inflated = 0;
    std::vector<RaceChronoArchiveMember> members{
        {"session.json", [](std::uint64_t) { return std::string("{}"); }, 2},
        {"channel_1_0_0_1_1",
         [&](std::uint64_t limit) {
           // Acts like an inflater that stops at the limit it is given, and records how many bytes
           // it handed out.
           inflated = std::min(limit, pastBound);
           return std::string(inflated, '\0');
         },
         c.declaredBytes},
        {"channel_1_0_0_3_1", [&](std::uint64_t) { return positionBytes({{306'000'000, 15'000'000}}); }, 8},
    };
    // Calls the column parser itself, since the archive reader answers with an empty result and
    // would hide the message. EndsWith allows for text in front of the file name.
    EXPECT_THAT([&] { RaceChronoRczParser::parse("big.rcz", members); },
                ::testing::ThrowsMessage<ImportParseException>(
                    ::testing::EndsWith("big.rcz: more rows than one import may hold")));
    EXPECT_LE(inflated, c.mostInflated);
  }
}

TEST(RaceChronoSessionArchiveTest, FileSourceSendsArchivesToTheArchiveReader) {
  const std::string bytes = Rcz().description().gps("", 0, kStartMs, 3).bytes();
  // Goes through the built-in set of parsers instead of naming the archive reader, so it fails if
  // archives are no longer routed there.
  auto session = SessionImportFileSource::withBuiltInParsers().parseFiles({{"day.rcz", bytes}});
  ASSERT_TRUE(session);
  EXPECT_EQ(session->source, ImportSourceApp::raceChrono);
}

}  // namespace
}  // namespace quorvane::session_import
