/*
 * Drives a session audio repository against a real temporary folder and compares what it holds in
 * memory with what lands in audio.json. Most tests write a document with store(), call open() and
 * await load(), then edit and look at the repository's answers, at stored() or at the raw file
 * text. The fixture shares two switches with the open repository: currentOwner decides whether its
 * owner still counts as current, and files can make the rename of a save fail. Folder naming,
 * merging and re-rooting are also checked directly, without a repository object.
 */
#include "core/features/session_audio/data/session_audio_repository.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <iterator>
#include <set>

#include "core/features/session_audio/domain/session_audio_exception.h"
#include "core/platform/json/json_text.h"
#include "core/platform/storage/session_folder.h"
#include "tests/support/main_loop.h"

namespace quorvane::session_audio {
namespace {

using testing::await;

// Saving steps whose rename can be made to fail.
class FailingRename final : public SessionAudioFileOperations {
 public:
  void rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    // Throws before the base rename runs, so the target file is still the one from before the
    // save. The flag is read at each call, which lets a test switch failure on and off while a
    // repository is open.
    if (fail) throw std::filesystem::filesystem_error("rename", from, to, std::make_error_code(std::errc::io_error));
    SessionAudioFileOperations::rename(from, to);
  }
  bool fail = false;
};

// Makes the parent folders first, because an ofstream does not create them. The temporary stream
// closes at the end of its statement, so a following read sees the full text.
void writeFile(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

std::string readAll(const std::filesystem::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), {}};
}

SessionAudioTrack track(std::string id) {
  return SessionAudioTrack::checked({.id = std::move(id), .label = "mic.wav", .fingerprint = "fp", .durationUs = 5});
}

class SessionAudioRepositoryTest : public ::testing::Test {
 protected:
  std::unique_ptr<SessionAudioRepository> open() {
    // The owner check reads currentOwner when it is called, so a test can change accounts under an
    // open repository. Both path callbacks are left empty, so the re-rooting seen in these tests
    // comes without their help. The owner and session given here must match what store() writes,
    // or load() refuses the file.
    return std::make_unique<SessionAudioRepository>(SessionAudioRepositoryOptions{
        .directory = directory,
        .owner = "uid-1",
        .session = "s1",
        .isOwnerCurrent = [this] { return currentOwner == "uid-1"; },
        .currentRecordingPath = {},
        .resolveAvailablePath = {},
        .files = files});
  }

  // A stored document holding the given tracks and bindings.
  void store(std::vector<SessionAudioTrack> tracks, Json bindings = Json::object(), std::string owner = "uid-1") {
    // Tracks are keyed by id in the order given, and that order comes back from tracks(). Passing
    // another owner forges a document that the repository from open() must refuse.
    Json trackMap = Json::object();
    for (const auto& each : tracks) trackMap[each.id] = each.toJson();
    writeFile(directory / "audio.json",
              jsonCompactText(Json{{"document", {{"version", 1}, {"tracks", trackMap}, {"deleted", Json::array()}}},
                                   {"bindings", bindings},
                                   {"version", 1},
                                   {"owner", owner},
                                   {"session", "s1"}}));
  }

  // Dereferences the parse result unchecked, so audio.json must exist and hold valid JSON when
  // this is called.
  Json stored() { return *parseJsonText(readAll(directory / "audio.json")); }

  QTemporaryDir dir;
  // Members are initialised in declaration order: the root needs dir, and directory needs the
  // root. Moving dir below them would read it before it is built.
  std::filesystem::path root = dir.path().toStdString();
  std::filesystem::path directory = sessionAudioDirectory(root, "k", "uid-1");
  std::shared_ptr<FailingRename> files = std::make_shared<FailingRename>();
  std::string currentOwner = "uid-1";
};

TEST_F(SessionAudioRepositoryTest, TheFolderIsNamedByTheOwnerDigestAndTheKeyMustBeOneFolder) {
  EXPECT_EQ(sessionAudioDirectory("/r", "k", "local"), std::filesystem::path("/r/sessions/k/audio/25bf8e1a2393f1108d37029b3df5593236c755742ec93465bbafa9b290bddcf6"));
  EXPECT_EQ(sessionAudioDirectory("/r", "k", "").filename(),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // The key has to name exactly one folder: ".." would climb out of the sessions folder and "a/b"
  // would make two levels.
  for (const char* key : {"", "..", "a/b"}) EXPECT_THROW(sessionAudioDirectory("/r", key, "local"), InvalidSessionStorageKey);
}

TEST_F(SessionAudioRepositoryTest, NoFileLoadsEmptyAndWritesNothing) {
  auto repository = open();
  await(repository->load());
  EXPECT_TRUE(repository->tracks().empty());
  EXPECT_FALSE(repository->explicitMix());
  // Loading does not even create the folder, so opening a session without audio leaves no trace on
  // disk.
  EXPECT_FALSE(std::filesystem::exists(directory));
}

TEST_F(SessionAudioRepositoryTest, AFileOfAnotherOwnerOrVersionIsRefusedAndLeftAlone) {
  // Each round gets one thing wrong: first the owner with the right version, then the version with
  // the right owner. Both are reported as the same failure, version.
  for (const auto& [owner, version] : {std::pair<std::string, int>{"uid-2", 1}, {"uid-1", 2}}) {
    store({track("a")}, Json::object(), owner);
    Json file = stored();
    file["version"] = version;
    writeFile(directory / "audio.json", jsonCompactText(file));
    const std::string before = readAll(directory / "audio.json");
    auto repository = open();
    // Caught by hand because the kind of failure matters here, not just that something was thrown;
    // reaching ADD_FAILURE means load() accepted the file.
    try {
      await(repository->load());
      ADD_FAILURE() << owner << " " << version;
    } catch (const SessionAudioException& error) {
      EXPECT_EQ(error.failure(), SessionAudioFailure::version);
    }
    EXPECT_EQ(readAll(directory / "audio.json"), before);
  }
}

TEST_F(SessionAudioRepositoryTest, OwnedAndLostBindingsAreReRootedAndSaved) {
  // Uses the same key "k" as the fixture's directory, so this is the folder that holds the owner's
  // audio folder.
  const std::filesystem::path session = root / "sessions" / "k";
  // Just the file for "b" exists. The copy for "a" is not written anywhere, which shows that an
  // owned binding is re-rooted without its file being there.
  writeFile(session / "audio" / "mine.m4a", "x");
  store({track("a"), track("b"), track("c"), track("d")},
        Json{{"a", {{"path", "/old/root/sessions/k/audio/x/abc.m4a"}, {"owned", true}}},
             {"b", {{"path", "/old/root/sessions/k/audio/mine.m4a"}, {"owned", false}}},
             {"c", {{"path", "/old/root/gone/other.m4a"}, {"owned", false}}},
             {"d", {{"path", "/old/root/sessions/k/audio/x/.."}, {"owned", true}}}});
  auto repository = open();
  await(repository->load());
  // An owned copy keeps its file name and moves to this owner's folder, so the old folder "x" is
  // dropped. The binding for "b" is not owned and instead keeps its place below sessions/k, giving
  // audio/mine.m4a. Nothing matches for "c", so its path stays as stored.
  EXPECT_EQ(repository->pathFor("a"), directory.string() + "/abc.m4a");
  EXPECT_EQ(repository->pathFor("b"), (session / "audio" / "mine.m4a").string());
  EXPECT_EQ(repository->pathFor("c"), "/old/root/gone/other.m4a");
  EXPECT_EQ(repository->pathFor("d"), "/old/root/sessions/k/audio/x/..");  // would leave the folder
  EXPECT_TRUE(repository->owns("a"));
  // The repaired path is already in the file after load(), with no edit in between.
  EXPECT_EQ(stored()["bindings"]["a"]["path"], directory.string() + "/abc.m4a");
  const auto sources = await(repository->resolve());
  EXPECT_TRUE(sources.empty());  // none enabled
}

TEST_F(SessionAudioRepositoryTest, UpdatesMergeWithThePreviousMappingAndRemovalsStaySorted) {
  store({track("b"), track("a")});
  auto repository = open();
  int changes = 0;
  QObject::connect(repository.get(), &SessionAudioRepository::changed, [&] { ++changes; });
  await(repository->load());
  // The stored track has offset 0 and the update brings -7, so the merge has to write 0 as
  // previousMapping next to the new mapping.
  await(repository->update(track("a").copyWith({.mapping = AudioTimeMapping{-7}, .syncSource = "manual"})));
  const Json a = stored()["document"]["tracks"]["a"];
  EXPECT_EQ(a["previousMapping"], Json({{"offsetUs", 0}}));
  EXPECT_EQ(a["mapping"], Json({{"offsetUs", -7}}));
  EXPECT_EQ(a["syncSource"], "manual");
  // The loaded document was not marked explicit; the first saved edit marks it.
  EXPECT_TRUE(repository->explicitMix());
  EXPECT_EQ(repository->tracks()[1].mapping.offsetUs, -7);

  await(repository->remove("b"));
  await(repository->remove("b"));
  await(repository->remove("a"));
  // "b" was removed first and twice, yet the list holds it once and in sorted order.
  EXPECT_EQ(stored()["document"]["deleted"], Json({"a", "b"}));
  EXPECT_TRUE(repository->wasRemoved("b"));
  EXPECT_TRUE(repository->tracks().empty());
  // One update and three removals make four, so the repeated removal of "b" signals as well, while
  // load() does not.
  EXPECT_EQ(changes, 4);
  // A removed id stays removed: updating it is a programming error and does not bring the track
  // back.
  EXPECT_THROW(await(repository->update(track("a"))), std::logic_error);
}

TEST_F(SessionAudioRepositoryTest, MergeRules) {
  const Json document = {{"version", 1},
                         {"tracks", {{"a", {{"mapping", {{"offsetUs", 1}}}}}, {"n", {{"mapping", nullptr}}}}},
                         {"deleted", {"z"}}};
  // The arguments are the stored document, the changed tracks and the ids to remove. "z" is
  // already in the deleted list, so its update is dropped. "a" goes from offset 1 to 2 and keeps 1
  // as previousMapping. "n" had a null mapping, so there is nothing to keep. Adding "c" to the
  // deleted "z" gives the sorted list c, z.
  const Json merged = mergeSessionAudioDocument(
      document,
      Json{{"z", {{"label", "back"}}}, {"a", {{"mapping", {{"offsetUs", 2}}}}}, {"n", {{"mapping", {{"offsetUs", 3}}}}}},
      {"c"});
  EXPECT_FALSE(merged["tracks"].contains("z"));
  EXPECT_EQ(merged["tracks"]["a"]["previousMapping"], Json({{"offsetUs", 1}}));
  EXPECT_FALSE(merged["tracks"]["n"].contains("previousMapping"));
  EXPECT_EQ(merged["deleted"], Json({"c", "z"}));
  EXPECT_THROW(mergeSessionAudioDocument(Json{{"version", 2}}, Json::object(), {}), SessionAudioException);
}

// A file written before clips could be marked switched off reads with none and is saved as it was; a mark saved
// for a clip reads back from the file and, once taken off again, leaves no trace. Only texts in the list count.
TEST_F(SessionAudioRepositoryTest, ClipsSwitchedOffAreKeptInTheDocumentAndOlderFilesHaveNone) {
  store({track("a")});
  const std::string old = readAll(directory / "audio.json");
  auto repository = open();
  int changes = 0;
  QObject::connect(repository.get(), &SessionAudioRepository::changed, [&] { ++changes; });
  await(repository->load());
  EXPECT_TRUE(repository->clipSoundSwitchedOff().empty());
  await(repository->setClipSoundSwitchedOff("g1", false));
  EXPECT_EQ(readAll(directory / "audio.json"), old) << "nothing to take off, nothing saved";
  await(repository->update(track("a").copyWith({.gainDb = -3.0})));
  EXPECT_FALSE(stored()["document"].contains("clipSoundOff"));
  // Taken after the gain edit, so that the comparison at the end of the test differs by nothing
  // but the marks.
  const Json beforeMarks = stored()["document"];

  await(repository->setClipSoundSwitchedOff("g2", true));
  await(repository->setClipSoundSwitchedOff("g1", true));
  await(repository->setClipSoundSwitchedOff("g2", true));
  EXPECT_EQ(stored()["document"]["clipSoundOff"], Json({"g1", "g2"}));
  // The gain edit and the first marks for "g2" and "g1" make three. Marking "g2" again changes
  // nothing and sends no signal.
  EXPECT_EQ(changes, 3);
  auto reopened = open();
  await(reopened->load());
  EXPECT_EQ(reopened->clipSoundSwitchedOff(), (std::set<std::string>{"g1", "g2"}));
  EXPECT_EQ(reopened->tracks(), repository->tracks());

  await(repository->setClipSoundSwitchedOff("g1", false));
  await(repository->setClipSoundSwitchedOff("g2", false));
  // Taking off the last mark removes the clipSoundOff key itself; an empty list left behind would
  // make the documents differ.
  EXPECT_EQ(stored()["document"], beforeMarks);

  // A value that is not a list reads as no marks instead of failing, and within a list the number
  // and the null are skipped, leaving "g1".
  for (const auto& [value, read] : std::vector<std::pair<Json, std::set<std::string>>>{
           {Json("g1"), {}}, {Json::object(), {}}, {Json({Json(1), Json("g1"), Json(nullptr)}), {"g1"}}}) {
    EXPECT_EQ(sessionAudioClipSoundSwitchedOff(Json{{"clipSoundOff", value}}), read) << value.dump();
  }
  EXPECT_TRUE(sessionAudioClipSoundSwitchedOff(Json::array()).empty());
}

TEST_F(SessionAudioRepositoryTest, AFailedRenameLeavesMemoryAndFileAsBefore) {
  store({track("a")});
  auto repository = open();
  await(repository->load());
  const std::string before = readAll(directory / "audio.json");
  files->fail = true;
  // The rename error reaches the caller unchanged, and neither the enabled flag nor the explicit
  // mark may stay in memory, since the file does not have them.
  EXPECT_THROW(await(repository->update(track("a").copyWith({.enabled = true}))), std::filesystem::filesystem_error);
  EXPECT_FALSE(repository->tracks()[0].enabled);
  EXPECT_FALSE(repository->explicitMix());
  EXPECT_EQ(readAll(directory / "audio.json"), before);
  files->fail = false;
  // The same repository must still be able to save once renames work again.
  await(repository->update(track("a").copyWith({.enabled = true})));
  EXPECT_TRUE(repository->tracks()[0].enabled);
}

TEST_F(SessionAudioRepositoryTest, AnotherAccountIsRefusedUntilTheOwnerReturns) {
  store({track("a")});
  auto repository = open();
  await(repository->load());
  // The repository was loaded under the right owner; the check is made again for the edit, not
  // just at load.
  currentOwner = "uid-2";
  EXPECT_THROW(await(repository->remove("a")), SessionAudioException);
  currentOwner = "uid-1";
  writeFile(root / "clip.mp4", "x");
  // The clip lies outside the session folder and is bound where it is, so the repository does not
  // own it.
  await(repository->bindEmbeddedTrack("a", (root / "clip.mp4").string()));
  EXPECT_EQ(repository->pathFor("a"), (root / "clip.mp4").string());
  EXPECT_FALSE(repository->owns("a"));
  await(repository->update(track("a").copyWith({.enabled = true})));
  const auto sources = await(repository->resolve());
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0].path, (root / "clip.mp4").string());
  // Binding needs an existing file, and gone.mp4 was not written.
  EXPECT_THROW(await(repository->bindEmbeddedTrack("a", (root / "gone.mp4").string())), SessionAudioException);
}

TEST(SessionAudioReRootingTest, PathsFollowTheSessionFolder) {
  using R = SessionAudioRepository;
  // The folder's own name, "k", is looked for in the old path and what follows it is kept. With
  // nothing after it, or with "/" as a folder that has no name, there is no answer.
  EXPECT_EQ(R::reRootedIntoSession("/a/sessions/k/audio/f.m4a", "/b/sessions/k"), "/b/sessions/k/audio/f.m4a");
  EXPECT_EQ(R::reRootedIntoSession("/a/sessions/k/", "/b/sessions/k"), std::nullopt);
  EXPECT_EQ(R::reRootedIntoSession("/a/sessions/k/f", "/"), std::nullopt);
  // Where "sessions" occurs twice, the sessions-root variant takes the last one and keeps k/f.m4a,
  // while the session variant takes the first and keeps x/sessions/k/f.m4a.
  EXPECT_EQ(R::reRootedIntoSessionsRoot("/a/sessions/x/sessions/k/f.m4a", "/b/sessions"), "/b/sessions/k/f.m4a");
  EXPECT_EQ(R::reRootedIntoSession("/a/sessions/x/sessions/k/f.m4a", "/b/sessions"), "/b/sessions/x/sessions/k/f.m4a");
}

}  // namespace
}  // namespace quorvane::session_audio
