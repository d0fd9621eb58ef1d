/*
 * Exercises SessionAudioRecordingLibrary, which remembers audio recordings across sessions in one
 * library.json and offers them to other sessions that overlap them in time. noteTrack adds or
 * updates an entry, suggestionsFor matches entries against a session, dismiss hides one for a
 * session, and share and noteRemoved move or reclaim the stored file. The outside world is reached
 * through hooks, which the fixture answers from its own fields. Those fields are read at each
 * call, so a test can change an answer halfway through and use the same library again.
 */
#include "core/features/session_audio/data/session_audio_recording_library.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <map>
#include <set>

#include "core/platform/json/json_text.h"
#include "tests/support/main_loop.h"

namespace quorvane::session_audio {
namespace {

namespace fs = std::filesystem;
using testing::await;

// Base instant in epoch milliseconds; most tests place sessions and recordings relative to it, so
// only the differences matter.
constexpr std::int64_t kDayMs = 1'700'000'000'000;

// The id is built before key is moved into localKey; the other way round it would be made from a
// moved-from string.
SessionRecordingSummary sessionAt(std::string key, std::int64_t startMs, std::int64_t stopMs) {
  SessionRecordingSummary summary;
  summary.id = "id-" + key;
  summary.localKey = std::move(key);
  summary.startedAt = DateTime::fromEpochMilliseconds(startMs, true);
  summary.stoppedAt = DateTime::fromEpochMilliseconds(stopMs, true);
  return summary;
}

// Start times are in milliseconds but durations in microseconds, so the default duration is one
// hour. Designated initialisers run in the order written, which lets the id read fingerprint
// before the later line moves it away.
SessionAudioTrack recording(std::string fingerprint, std::optional<std::int64_t> startedAtMs,
                            std::int64_t durationUs = 3'600'000'000) {
  return SessionAudioTrack{.id = fingerprint + "-0",
                           .label = "mic",
                           .fingerprint = std::move(fingerprint),
                           .durationUs = durationUs,
                           .recordingStartedAtMs = startedAtMs};
}

// A missing file reads as an empty string.
std::string readText(const fs::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), {}};
}

class SessionAudioRecordingLibraryTest : public ::testing::Test {
 protected:
  // The hooks capture the fixture by this, so a library must not outlive its test. Each call opens
  // a new library on the same file.
  std::unique_ptr<SessionAudioRecordingLibrary> open() {
    return std::make_unique<SessionAudioRecordingLibrary>(
        file, SessionAudioRecordingLibraryHooks{
                  .resolveCurrentPath = [](const std::string& path) { return path; },
                  .sessionBindsPath = [this](std::string key, std::string) -> QCoro::Task<bool> {
                    // Only the session key decides; the path is ignored, so a key in the set binds
                    // whatever recording is asked about.
                    co_return binding.contains(key);
                  },
                  .isOwnerCurrent = [this] { return ownerCurrent; },
                  .isHeldByExport = [this](std::string) -> QCoro::Task<std::optional<bool>> { co_return held; },
                  .isManagedPath = [this](const std::string& path) { return path.starts_with(managed.string()); },
                  .moveIntoStore = [this](RecordingLibraryEntry entry) -> QCoro::Task<std::optional<std::string>> {
                    // The file is renamed, not copied, so its old path no longer exists once
                    // sharing is done.
                    const fs::path target = managed / "recordings" / (entry.fingerprint + ".wav");
                    fs::create_directories(target.parent_path());
                    fs::rename(entry.path, target);
                    co_return target.string();
                  }});
  }

  // Files land under managed, the tree that isManagedPath accepts. Calling this again with the
  // same name and another size changes the length of a file the library already knows.
  fs::path audioFile(const std::string& name, std::size_t bytes = 100) {
    const fs::path path = managed / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << std::string(bytes, 'a');
    return path;
  }

  // The paths below are derived from dir and root, so these members have to stay in this order.
  QTemporaryDir dir;
  fs::path root = dir.path().toStdString();
  fs::path file = root / "audio_library" / "o" / "library.json";
  fs::path managed = root / "managed";
  std::set<std::string> binding;
  bool ownerCurrent = true;
  bool held = false;
};

TEST_F(SessionAudioRecordingLibraryTest, TheRequiredOverlapIsHalfTheSessionBetweenOneMillisecondAndAMinute) {
  // Half of three hours is 90 minutes, cut to 60,000 ms. For a 1 ms session half rounds down to 0
  // and is raised to 1, and an empty session or one that stops before it starts gets the same
  // minimum.
  EXPECT_EQ(requiredRecordingOverlapMs(0, 3 * 3'600'000), 60'000);
  EXPECT_EQ(requiredRecordingOverlapMs(0, 30'000), 15'000);
  EXPECT_EQ(requiredRecordingOverlapMs(0, 1), 1);
  EXPECT_EQ(requiredRecordingOverlapMs(5, 5), 1);
  EXPECT_EQ(requiredRecordingOverlapMs(5, 1), 1);
}

TEST_F(SessionAudioRecordingLibraryTest, ARecordingIsSuggestedWhenItOverlapsEnoughOfAnotherSession) {
  auto library = open();
  const fs::path path = audioFile("a.wav");
  // Noted for session "a"; the recording runs from 20 s before session "b" for 20 s + its required overlap.
  const auto b = sessionAt("b", kDayMs, kDayMs + 30'000);
  // Session b lasts 30 s and so needs 15 s of overlap. Recording fa lasts 35,000 ms, of which
  // 20,000 pass before b begins, leaving exactly 15,000. Recording fb is 1 ms shorter, leaves
  // 14,999 and is not offered.
  const std::int64_t startedAt = kDayMs - 20'000;
  await(library->noteTrack(false, path.string(), sessionAt("a", startedAt, startedAt + 1000),
                           recording("fa", startedAt, (20'000 + 15'000) * 1000)));
  await(library->noteTrack(false, path.string(), sessionAt("a", 0, 0), recording("fb", startedAt, (20'000 + 14'999) * 1000)));
  const auto suggestions = await(library->suggestionsFor(b, {}));
  ASSERT_EQ(suggestions.size(), 1u);
  EXPECT_EQ(suggestions[0].entry.key(), "fa-0");
  // The offset is the session's start minus the recording's start, so it is positive when the
  // recording was already running.
  EXPECT_EQ(suggestions[0].sessionOffsetMs, 20'000);
  // Same time span as b, but the recording was noted for session a, and a session isn't offered
  // what it already has.
  EXPECT_TRUE(await(library->suggestionsFor(sessionAt("a", kDayMs, kDayMs + 30'000), {})).empty());
  // The callback lets the caller leave out entries by key, here the only one that would match.
  EXPECT_TRUE(await(library->suggestionsFor(b, [](const std::string& key) { return key == "fa-0"; })).empty());
  // Once the owner is no longer current, even a matching recording yields an empty list and not an
  // error.
  ownerCurrent = false;
  EXPECT_TRUE(await(library->suggestionsFor(b, {})).empty());
}

TEST_F(SessionAudioRecordingLibraryTest, AFileOfAnotherLengthIsNotSuggestedButStaysAndDismissalsAreSortedPerSession) {
  auto library = open();
  const fs::path path = audioFile("a.wav", 100);
  await(library->noteTrack(false, path.string(), sessionAt("a", kDayMs, kDayMs), recording("fa", kDayMs)));
  // The keys are dismissed out of order on purpose, so the sorted array in the file can't be a
  // matter of luck. The entry is fetched again each round so that it carries the earlier
  // dismissals.
  for (const char* key : {"z", "c", "m"}) {
    const auto entries = await(library->entries());
    await(library->dismiss(entries[0], sessionAt(key, kDayMs, kDayMs + 1000)));
  }
  const Json stored = *parseJsonText(readText(file));
  EXPECT_EQ(stored["version"], 1);
  EXPECT_EQ(stored["entries"][0]["dismissed"], Json::array({"c", "m", "z"}));
  EXPECT_TRUE(await(library->suggestionsFor(sessionAt("c", kDayMs, kDayMs + 1000), {})).empty());
  EXPECT_EQ(await(library->suggestionsFor(sessionAt("d", kDayMs, kDayMs + 1000), {})).size(), 1u);
  // One byte more than the 100 noted is enough to hold the suggestion back. The entry itself is
  // kept, as the count below shows.
  audioFile("a.wav", 101);
  EXPECT_TRUE(await(library->suggestionsFor(sessionAt("d", kDayMs, kDayMs + 1000), {})).empty());
  EXPECT_EQ(await(library->entries()).size(), 1u);
}

TEST_F(SessionAudioRecordingLibraryTest, ABetterStartReplacesAWorseOneAndATimecodeIsNeverReplaced) {
  auto library = open();
  const fs::path path = audioFile("a.wav");
  const auto session = sessionAt("a", kDayMs, kDayMs + 1000);
  // Builds a track without a recorded start, so the library has to work one out from the sync
  // offset and the session's start.
  auto synced = [](std::string source, std::int64_t offsetUs) {
    SessionAudioTrack track = recording("fa", std::nullopt);
    track.syncSource = std::move(source);
    track.mapping.offsetUs = offsetUs;
    return track;
  };
  const auto startOf = [&] { return await(library->entries())[0].startedAtMs; };
  await(library->noteTrack(false, path.string(), session, recording("fa", std::nullopt)));
  EXPECT_EQ(startOf(), std::nullopt);
  await(library->noteTrack(false, path.string(), session, synced("loudness", 5'000'000)));
  // The start is the session's start minus the offset: 5,000,000 µs are 5,000 ms.
  EXPECT_EQ(startOf(), kDayMs - 5'000);
  await(library->noteTrack(false, path.string(), session, synced("slate", 7'000'000)));
  EXPECT_EQ(startOf(), kDayMs - 7'000);
  // A loudness sync ranks below a slate sync, so its 9 s are ignored. The next slate sync has
  // equal rank and does replace the earlier one, moving the start from 7 s to 8 s before the
  // session.
  await(library->noteTrack(false, path.string(), session, synced("loudness", 9'000'000)));
  EXPECT_EQ(startOf(), kDayMs - 7'000);
  await(library->noteTrack(false, path.string(), session, synced("slate", 8'000'000)));
  EXPECT_EQ(startOf(), kDayMs - 8'000);
  // A start recorded with the track itself beats both kinds of sync. The first such value stays,
  // so 43 doesn't replace 42.
  await(library->noteTrack(false, path.string(), session, recording("fa", 42)));
  await(library->noteTrack(false, path.string(), session, recording("fa", 43)));
  EXPECT_EQ(startOf(), 42);
}

TEST_F(SessionAudioRecordingLibraryTest, VideoTracksAndSizeFingerprintsNeverReachTheLibrary) {
  auto library = open();
  const fs::path path = audioFile("a.wav");
  SessionAudioTrack video = recording("fv", kDayMs);
  // The two refusals are tested apart: this track has an ordinary fingerprint but is a video,
  // while the next is audio with a size fingerprint.
  video.kind = SessionAudioKind::video;
  await(library->noteTrack(false, path.string(), sessionAt("a", 0, 0), video));
  await(library->noteTrack(false, path.string(), sessionAt("a", 0, 0), recording("size:100", kDayMs)));
  EXPECT_TRUE(await(library->entries()).empty());
  // With nothing accepted, the library file isn't even created.
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(SessionAudioRecordingLibraryTest, SharingMovesACopyIntoTheStoreAndRemovalReclaimsItUnlessAnExportHoldsIt) {
  auto library = open();
  const fs::path path = audioFile("sessions/a/copy.wav");
  binding = {"a", "b"};
  await(library->noteTrack(true, path.string(), sessionAt("a", kDayMs, kDayMs), recording("fa", kDayMs)));
  // Session b notes the same fingerprint and stream, so it joins the entry that session a created
  // instead of adding a second one.
  await(library->noteTrack(false, path.string(), sessionAt("b", kDayMs, kDayMs), recording("fa", kDayMs)));
  EXPECT_TRUE(await(library->isSharedCopyInUse(path.string())));
  const auto shared = await(library->share(await(library->entries())[0]));
  EXPECT_TRUE(shared.inStore);
  EXPECT_EQ(shared.path, (managed / "recordings" / "fa.wav").string());
  EXPECT_FALSE(fs::exists(path));

  // Only b still binds the recording, so noteRemoved drops session a from the entry and leaves the
  // file alone.
  binding = {"b"};
  await(library->noteRemoved("fa-0"));
  EXPECT_EQ(await(library->entries())[0].sessions.size(), 1u);
  binding = {};
  // No session is left, which would normally free the file, but the export's hold keeps both entry
  // and file. The entry remains with an empty session list.
  held = true;
  await(library->noteRemoved("fa-0"));
  ASSERT_EQ(await(library->entries()).size(), 1u);
  EXPECT_TRUE(await(library->entries())[0].sessions.empty());
  EXPECT_TRUE(fs::exists(shared.path));
  // The hour-long recording covers this session fully, so only its state as a held leftover keeps
  // it from being offered.
  EXPECT_TRUE(await(library->suggestionsFor(sessionAt("c", kDayMs, kDayMs + 1000), {})).empty());
  held = false;
  // No second noteRemoved is needed: with the hold gone, this call for suggestions finishes the
  // reclaim, deleting the file and dropping the entry.
  EXPECT_TRUE(await(library->suggestionsFor(sessionAt("c", kDayMs, kDayMs + 1000), {})).empty());
  EXPECT_TRUE(await(library->entries()).empty());
  EXPECT_FALSE(fs::exists(shared.path));
}

TEST_F(SessionAudioRecordingLibraryTest, ADamagedOrForeignLibraryNeverDeletesAUsersFile) {
  const fs::path userFile = root / "user" / "mine.wav";
  fs::create_directories(userFile.parent_path());
  std::ofstream(userFile) << "x";
  // The entry has no sessions and claims to be an owned copy in the store, which is what would get
  // a file reclaimed, but its path lies outside the managed folder.
  RecordingLibraryEntry foreign{.fingerprint = "ff",
                                .label = "x",
                                .path = userFile.string(),
                                .ownerStorageKey = "a",
                                .ownedCopy = true,
                                .durationUs = 1,
                                .sizeBytes = 1,
                                .inStore = true};
  Json broken = Json::object({{"fingerprint", 5}});
  fs::create_directories(file.parent_path());
  std::ofstream(file) << jsonCompactText(Json{{"version", 1}, {"entries", Json::array({foreign.toJson(), broken})}});
  auto library = open();
  EXPECT_TRUE(await(library->suggestionsFor(sessionAt("c", kDayMs, kDayMs + 1000), {})).empty());
  EXPECT_TRUE(fs::exists(userFile));
  // The foreign entry is dropped while its file stays, and the broken one beside it doesn't stop
  // the list from loading.
  EXPECT_TRUE(await(library->entries()).empty());

  // Unparsable text, another version and entries of the wrong type each read as an empty library.
  // The text must be unchanged afterwards, so reading doesn't overwrite what it couldn't
  // understand.
  for (const std::string text : {"{not json", R"({"version":2,"entries":[]})", R"({"version":1,"entries":{}})"}) {
    std::ofstream(file) << text;
    auto reopened = open();
    EXPECT_TRUE(await(reopened->entries()).empty()) << text;
    EXPECT_EQ(readText(file), text);
  }
}

TEST_F(SessionAudioRecordingLibraryTest, EntriesRoundTripThroughTheirJsonAndBrokenOnesAreSkipped) {
  RecordingLibraryEntry entry{.fingerprint = "f",
                              .streamIndex = 2,
                              .label = "l",
                              .path = "/p",
                              .ownerStorageKey = "a",
                              .durationUs = 9,
                              .sizeBytes = 3,
                              .startedAtMs = 5,
                              .startSource = "aligned",
                              .dismissed = {"b", "a"}};
  entry.sessions.set("a", "id-a");
  EXPECT_EQ(RecordingLibraryEntry::fromJson(entry.toJson()), entry);
  // The comparison covers the exact text, including key order and the sorting of dismissed from b,
  // a to a, b.
  EXPECT_EQ(jsonCompactText(entry.toJson()),
            R"({"fingerprint":"f","streamIndex":2,"label":"l","path":"/p","ownerStorageKey":"a","ownedCopy":false,)"
            R"("durationUs":9,"sizeBytes":3,"sessions":{"a":"id-a"},"startedAtMs":5,"startSource":"aligned",)"
            R"("dismissed":["a","b"],"inStore":false})");
  // An array in place of any of these four values makes the whole entry unreadable.
  for (const char* key : {"fingerprint", "ownedCopy", "sessions", "sizeBytes"}) {
    Json broken = entry.toJson();
    broken[key] = Json::array();
    EXPECT_EQ(RecordingLibraryEntry::fromJson(broken), std::nullopt) << key;
  }
  // These fields are forgiving: a missing start or dismissed list is accepted, an inStore that
  // isn't a boolean counts as false, and 9.9 is cut to 9.
  Json lenient = entry.toJson();
  lenient.erase("startedAtMs");
  lenient.erase("dismissed");
  lenient["inStore"] = 1;
  lenient["durationUs"] = 9.9;
  const auto read = RecordingLibraryEntry::fromJson(lenient);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->startedAtMs, std::nullopt);
  EXPECT_TRUE(read->dismissed.empty());
  EXPECT_FALSE(read->inStore);
  EXPECT_EQ(read->durationUs, 9);
}

}  // namespace
}  // namespace quorvane::session_audio
