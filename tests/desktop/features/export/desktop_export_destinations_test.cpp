/*
 * Checks how a finished video export reaches the file the driver chose: a name is claimed with an
 * empty partial, the choice is kept in a JSON store, and a delivery object puts the render there
 * once its job completes. The tests work on real temporary folders and compare file contents,
 * modes and the store's exact text. Asynchronous calls are run to their end with testing::await.
 * The delivery tests feed job snapshots through one broadcast held by the fixture, so a
 * destination has to be recorded before its job is published, and whenIdle awaited before results
 * are read. The save panel's folder and name filters are checked last.
 */
#include "desktop/features/export/desktop_export_destinations.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QWidget>
#include <unistd.h>

#include <fstream>
#include <sys/stat.h>
#include <vector>


#include "core/platform/json/json_text.h"
#include "exportkit/jobs/track_video_export_folder_delivery.h"
#include "tests/support/export_wiring.h"
#include "tests/support/held_workers.h"
#include "tests/support/main_loop.h"
#include "tests/support/recording_observability.h"
#include "tests/support/refusing_file_modes.h"
#include "tests/support/scoped_umask.h"
#include "tests/support/temp_home.h"

namespace quorvane::desktop {
namespace {

namespace fs = std::filesystem;
using session_video::SessionVideoExportJobSnapshot;
using session_video::SessionVideoExportJobState;

using export_wiring::readText;

// The stream is a temporary, so the text is flushed and the file closed before the call returns,
// and the next line of a test can read it. Existing content is replaced. An empty text still
// creates the file, which is how tests stand up a claim's empty partial.
void writeText(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

class ExportDestinationsTest : public ::testing::Test {
 protected:
  // Lives as long as the fixture object; QTemporaryDir removes the folder and what is in it when
  // the test ends.
  fs::path dir() const { return fs::path(temp_.path().toStdString()); }
  QTemporaryDir temp_;
  // GoogleTest builds a new fixture for each test, so counts taken from here cover one test, but
  // they add up over the passes of a loop inside it.
  testing::RecordingObservability observed_;
};

TEST_F(ExportDestinationsTest, ClaimsTheFirstFreeNumberedNameAndNeverOverwrites) {
  struct Case {
    const char* name;
    std::vector<std::string> existing;  // "dir:" makes a folder, "link:" a dangling link
    std::string fileName;
    // No value means that no name could be claimed.
    std::optional<std::string> claimed;
  };
  // The plain name plus the numbers 2 to 99 makes 1 + 98 = 99 names, the whole range a claim tries
  // before giving up.
  std::vector<std::string> allTaken{"session.mp4"};
  for (int n = 2; n <= 99; ++n) allTaken.push_back("session (" + std::to_string(n) + ").mp4");
  // Numbering starts at 2 and goes before the last extension only: with "a.b.mp4" taken, the claim
  // is "a.b (2).mp4". A name counts as taken by whatever stands there, be it a file, a folder or a
  // link to nothing, and also when only its ".part" exists.
  const std::vector<Case> cases{
      {"empty folder", {}, "session.mp4", "session.mp4"},
      {"plain name taken", {"session.mp4"}, "session.mp4", "session (2).mp4"},
      {"two taken", {"session.mp4", "session (2).mp4"}, "session.mp4", "session (3).mp4"},
      {"no extension", {"session"}, "session", "session (2)"},
      {"dotted stem", {"a.b.mp4"}, "a.b.mp4", "a.b (2).mp4"},
      {"folder of that name", {"dir:session.mp4"}, "session.mp4", "session (2).mp4"},
      {"dangling link", {"link:session.mp4"}, "session.mp4", "session (2).mp4"},
      {"claimed by another export", {"session.mp4.part"}, "session.mp4", "session (2).mp4"},
      {"all 99 taken", allTaken, "session.mp4", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder per case keeps the names of one case from taking those of the next. The store is
    // built on dir() instead, so its own file never stands among the names under test.
    QTemporaryDir folder;
    const fs::path root(folder.path().toStdString());
    for (const auto& entry : c.existing) {
      if (entry.starts_with("dir:")) {
        // substr(4) cuts off "dir:", and substr(5) below cuts off "link:".
        fs::create_directory(root / entry.substr(4));
      } else if (entry.starts_with("link:")) {
        // "nowhere" is never created, so a check that follows links would call this name free
        // although an entry stands there.
        fs::create_symlink(root / "nowhere", root / entry.substr(5));
      } else {
        writeText(root / entry, "old");
      }
    }
    const auto claimed =
        testing::await(claimDesktopSaveDestinationIn(std::make_shared<DesktopExportDestinationStore>(dir()), root, c.fileName));
    if (!c.claimed) {
      EXPECT_FALSE(claimed);
      continue;
    }
    ASSERT_TRUE(claimed);
    EXPECT_EQ(*claimed, root / *c.claimed);
    // The name is held by an empty partial beside it; nothing stands under the name until delivery.
    EXPECT_FALSE(fs::exists(fs::symlink_status(*claimed)));
    EXPECT_TRUE(fs::is_regular_file(exportPartialOf(*claimed)));
    EXPECT_EQ(fs::file_size(exportPartialOf(*claimed)), 0u);
    for (const auto& entry : c.existing) {
      // For the case with "session.mp4.part" this also shows that another export's partial is
      // neither emptied nor taken over.
      if (!entry.starts_with("dir:") && !entry.starts_with("link:")) EXPECT_EQ(readText(root / entry), "old");
    }
  }
  // Only the case with all 99 names taken gives up, so one record is expected over the nine cases.
  EXPECT_EQ(observed_.recordsOf("desktop.export_destination",
                                "Batch save destination not claimed: every numbered name is taken.")
                .size(),
            1u);
}

TEST_F(ExportDestinationsTest, ASecondClaimOfTheSameNameTakesTheNextNumber) {
  const auto claims = std::make_shared<DesktopExportDestinationStore>(dir());
  const auto first = testing::await(claimDesktopSaveDestinationIn(claims, dir(), "session.mp4"));
  // Nothing stands under "session.mp4" at this point. The first claim's empty "session.mp4.part"
  // is what makes the name taken, so two exports queued in a row can't end up on one file.
  const auto second = testing::await(claimDesktopSaveDestinationIn(claims, dir(), "session.mp4"));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->filename(), "session.mp4");
  EXPECT_EQ(second->filename(), "session (2).mp4");
}

TEST_F(ExportDestinationsTest, AFolderThatRefusesFilesClaimsNothing) {
  const fs::path locked = dir() / "locked";
  fs::create_directory(locked);
  // Read and enter but not write (0500): the names in the folder can be looked up, yet creating
  // the partial fails. That is a different refusal from a taken name, and it must not lead to
  // trying the next number.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  // A process running as root gets past permission bits, so the folder would accept the file and
  // there would be no refusal to check.
  if (::access(locked.c_str(), W_OK) == 0) GTEST_SKIP() << "running with rights that ignore folder permissions";
  const auto claims = std::make_shared<DesktopExportDestinationStore>(dir());
  EXPECT_FALSE(testing::await(claimDesktopSaveDestinationIn(claims, locked, "session.mp4")));
  const auto refused = observed_.recordsOf("desktop.export_destination",
                                           "Batch save destination not claimed: the folder refused the file.");
  // The record is indexed below, so the test has to stop here if it is absent.
  ASSERT_EQ(refused.size(), 1u);
  ASSERT_TRUE(refused[0].payload && refused[0].payload->fields);
  EXPECT_TRUE(refused[0].payload->fields->contains("errorType"));
  // The file exists because the claim was noted before the partial was tried; it reads "{}"
  // because the note was taken back after the refusal.
  EXPECT_EQ(readText(claims->file()), "{}") << "the refused claim is still noted";
  fs::permissions(locked, fs::perms::owner_all);
}

// A claim is noted in the destinations file before its partial is made, and becomes the entry's when the
// export is recorded. A run ended between the save panel and the queue left an empty "<name>.part" that no
// later start knew of; the next start now gives back every claim noted and never queued (its empty partial
// goes; one holding bytes, or the claim of a recorded export, stays). A partial already beside the name is
// not ours: the name is taken, and that file is left as it is.
TEST_F(ExportDestinationsTest, ClaimsAreNotedFirstAndTheNextStartGivesBackThoseNeverQueued) {
  // The store gets a folder of its own, apart from the videos, so that the second store can be
  // built on the same data as a new run would.
  const fs::path data = dir() / "data";
  fs::create_directory(data);
  const fs::path unqueued = dir() / "unqueued.mp4", queued = dir() / "queued.mp4", written = dir() / "written.mp4";
  {
    // The first store lives only inside this block. What the next one knows has to come from the
    // file, as after a restart.
    auto claims = std::make_shared<DesktopExportDestinationStore>(data);
    for (const auto& target : {unqueued, queued, written}) testing::await(claims->claim(target));
    // The text is compared whole: claims are listed in the order they were made, and there are no
    // entries yet because nothing has been recorded.
    EXPECT_EQ(readText(claims->file()), R"({"claims":[")" + unqueued.string() + R"(",")" + queued.string() +
                                            R"(",")" + written.string() + R"("]})");
    for (const auto& target : {unqueued, queued, written}) EXPECT_EQ(readText(exportPartialOf(target)), "");
    // Recording moves the path out of "claims" and into the entry "q1", so releasing unqueued
    // claims no longer concerns it.
    testing::await(claims->record("q1", queued.string()));
    // With bytes in it the partial is no longer an empty claim, and removing it would lose data.
    writeText(exportPartialOf(written), "bytes since");

    const fs::path browsers = dir() / "download.mp4";
    writeText(exportPartialOf(browsers), "");  // a browser's download, just begun
    // The claim is noted first and then finds the partial already there, so it has to withdraw its
    // note. If the note stayed, the next start would take the browser's empty file for an unqueued
    // claim and remove it.
    EXPECT_THROW(testing::await(claims->claim(browsers)), DesktopSaveNameTaken);
    EXPECT_TRUE(fs::is_regular_file(exportPartialOf(browsers)));
    EXPECT_EQ(readText(claims->file()).find("download.mp4"), std::string::npos) << "a refused claim stays noted";
  }
  auto next = std::make_shared<DesktopExportDestinationStore>(data);
  // Two notes are left at this point, "unqueued" and "written". Only the empty partial of
  // "unqueued" is removed and counted, which gives 1.
  EXPECT_EQ(testing::await(next->releaseUnqueuedClaims()), 1);
  EXPECT_FALSE(fs::exists(exportPartialOf(unqueued)));
  EXPECT_EQ(readText(exportPartialOf(queued)), "") << "a queued export's claim went";
  EXPECT_EQ(readText(exportPartialOf(written)), "bytes since");
  EXPECT_TRUE(fs::is_regular_file(exportPartialOf(dir() / "download.mp4")));
  // The note for "written" is dropped as well, although its partial stays, so a later start won't
  // look at that file again. This is why the second call returns 0.
  EXPECT_EQ(readText(next->file()), R"({"q1":{"path":")" + queued.string() + R"(","delivered":false}})");
  EXPECT_EQ(testing::await(next->releaseUnqueuedClaims()), 0);

  // Released when nothing was queued for it: its empty partial and its note go.
  testing::await(next->claim(unqueued));
  testing::await(releaseDesktopSaveChoice(next, DesktopSaveChoice{unqueued, true}));
  EXPECT_FALSE(fs::exists(exportPartialOf(unqueued)));
  // With no claims left the key itself goes, not just the items of its list.
  EXPECT_EQ(readText(next->file()).find("claims"), std::string::npos);
}

TEST_F(ExportDestinationsTest, LoadKeepsOnlyWellFormedDestinations) {
  struct Case {
    const char* name;
    std::optional<std::string> text;  // none: no file
    std::map<std::string, DesktopExportDestination> expected;
  };
  // A file that is valid JSON but not an object loads as no destinations. Inside an object,
  // entries are judged one by one: "a" has an empty path, "b" has none and "c" is not an object,
  // so they are dropped. "d" has a usable path and is kept, its "yes" read as not delivered
  // because it is not a boolean.
  const std::vector<Case> cases{
      {"no file", std::nullopt, {}},
      {"a list", "[1,2]", {}},
      {"a number", "7", {}},
      {"bad entries dropped",
       R"({"a":{"path":"","delivered":true},"b":{"delivered":true},"c":"x","d":{"path":"/v/d.mp4","delivered":"yes"},)"
       R"("e":{"path":"/v/e.mp4","delivered":true}})",
       {{"d", {"/v/d.mp4", false}}, {"e", {"/v/e.mp4", true}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir folder;
    const fs::path root(folder.path().toStdString());
    // Without text no file is written, so the load meets a folder that has no store yet.
    if (c.text) writeText(root / DesktopExportDestinationStore::kFileName, *c.text);
    DesktopExportDestinationStore store(root);
    EXPECT_EQ(testing::await(store.load()), c.expected);
  }
}

TEST_F(ExportDestinationsTest, RecordsInFirstRecordedOrderAndMarksDelivered) {
  DesktopExportDestinationStore store(dir());
  testing::await(store.record("q2", "/v/two.mp4"));
  testing::await(store.record("q1", "/v/one.mp4"));
  // Recording an entry again replaces its path and keeps its place.
  testing::await(store.record("q2", "/v/two-again.mp4"));
  testing::await(store.markDelivered("q1"));
  // "q2" stands before "q1" because it was recorded first; sorting by key would put them the other
  // way round.
  EXPECT_EQ(readText(store.file()),
            R"({"q2":{"path":"/v/two-again.mp4","delivered":false},"q1":{"path":"/v/one.mp4","delivered":true}})");

  // With the file gone, any write at all would show up as a new file.
  fs::remove(store.file());
  testing::await(store.markDelivered("unknown"));
  EXPECT_FALSE(fs::exists(store.file())) << "marking an entry without destination writes nothing";
}

TEST_F(ExportDestinationsTest, AnUnreadableFileIsSetAsideBeforeTheFirstWrite) {
  const fs::path file = dir() / DesktopExportDestinationStore::kFileName;
  // The two closing braces are missing, so the text does not parse, unlike the well-formed but
  // unsuitable JSON of the load test above.
  writeText(file, "{\"q0\": {\"path\": \"/v/zero.mp4\"");  // cut short
  DesktopExportDestinationStore store(dir());
  // The load reports the problem and returns an empty map instead of throwing, so the app can
  // carry on without destinations.
  EXPECT_TRUE(testing::await(store.load()).empty());
  EXPECT_TRUE(observed_.reported("export_destination_store_read_failed"));

  // This write would replace the unreadable text, so the old file has to be moved away before it.
  // The new file starts from nothing: "q0" is not recovered into it.
  testing::await(store.record("q1", "/v/one.mp4"));
  EXPECT_EQ(readText(file), R"({"q1":{"path":"/v/one.mp4","delivered":false}})");
  int asides = 0;
  for (const auto& entry : fs::directory_iterator(dir())) {
    // The part after the dash is not fixed here, so the file is found by its prefix and recognised
    // by its content, which must be byte for byte the old text.
    if (entry.path().filename().string().starts_with("export_destinations.json.unreadable-")) {
      ++asides;
      EXPECT_EQ(readText(entry.path()), "{\"q0\": {\"path\": \"/v/zero.mp4\"");
    }
  }
  EXPECT_EQ(asides, 1);
}

TEST_F(ExportDestinationsTest, AFailedWriteReachesTheCallerAndTheNextSaveCarriesTheChange) {
  const fs::path sub = dir() / "support";
  fs::create_directory(sub);
  DesktopExportDestinationStore store(sub);
  // The store was built while the folder existed, so it is the write that fails and not the
  // construction. The store does not create the folder again by itself.
  fs::remove(sub);
  // The caller gets the exception, yet the store keeps "q1" in memory. The next successful write
  // puts out the whole state, which is why "q1" stands in the file below without being recorded
  // again. An exception here therefore does not mean that the change was dropped.
  EXPECT_ANY_THROW(testing::await(store.record("q1", "/v/one.mp4")));
  EXPECT_TRUE(observed_.reported("export_destination_store_write_failed"));
  fs::create_directory(sub);
  testing::await(store.record("q2", "/v/two.mp4"));
  EXPECT_EQ(readText(store.file()),
            R"({"q1":{"path":"/v/one.mp4","delivered":false},"q2":{"path":"/v/two.mp4","delivered":false}})");
}

// Adds the job side to the store fixture: tests publish snapshots on jobs_, and a delivery built
// with watch() hears them as it would hear the running queue.
class ExportDeliveryTest : public ExportDestinationsTest {
 protected:
  // Without a rendered path the snapshot says "completed" but carries no export file, a state the
  // delivery has to wait out.
  SessionVideoExportJobSnapshot completed(const std::string& id, std::optional<fs::path> rendered) {
    SessionVideoExportJobSnapshot job;
    job.jobId = id;
    job.state = SessionVideoExportJobState::completed;
    if (rendered) job.exportFile = session_video::SessionVideoExport{rendered->string(), rendered->filename()};
    return job;
  }
  // The returned function captures the fixture, so a delivery must not outlive it. The tests keep
  // theirs as locals, which are destroyed before the fixture is.
  DesktopExportDestinationDelivery::Watch watch() {
    return [this](auto listener) { return jobs_.listen(std::move(listener)); };
  }
  Broadcast<DesktopExportDestinationDelivery::DisplayJobs> jobs_;
};

TEST_F(ExportDeliveryTest, DeliversACompletedJobOnceOntoItsChosenFile) {
  auto store = std::make_shared<DesktopExportDestinationStore>(dir());
  const fs::path rendered = dir() / "render.mp4";
  const fs::path chosen = dir() / "chosen.mp4";
  writeText(rendered, "video");
  writeText(exportPartialOf(chosen), "");  // the save panel's claim on the name
  testing::await(store->record("q1", chosen.string()));
  // The destination is recorded before the first snapshot goes out, as an entry without one is
  // skipped.
  DesktopExportDestinationDelivery delivery(watch(), store);
  std::vector<std::pair<std::string, DesktopExportDeliveryOutcome>> heard;
  QObject::connect(&delivery, &DesktopExportDestinationDelivery::outcome,
                   [&](const std::string& id, DesktopExportDeliveryOutcome o) { heard.emplace_back(id, o); });

  auto queued = completed("q1", std::nullopt);  // no export record yet: looked at again later
  jobs_.publish({queued});
  testing::await(delivery.whenIdle());
  // Neither success nor failure may be announced yet. A failure here would settle the entry before
  // its render was known, and the next snapshot could no longer deliver it.
  EXPECT_TRUE(heard.empty());
  jobs_.publish({completed("q1", rendered)});
  // The queue may show the same finished job many times. This second snapshot arrives before the
  // first delivery has been waited for, and must still not start another one.
  jobs_.publish({completed("q1", rendered)});
  testing::await(delivery.whenIdle());

  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0], std::make_pair(std::string("q1"), DesktopExportDeliveryOutcome::delivered));
  EXPECT_EQ(readText(chosen), "video");
  // The render is moved, not copied: it is gone from its first place once the chosen file holds
  // it.
  EXPECT_FALSE(fs::exists(rendered));
  EXPECT_FALSE(fs::exists(exportPartialOf(chosen))) << "the claim stays beside the delivered video";
  EXPECT_EQ(readText(store->file()),
            R"({"q1":{"path":")" + chosen.string() + R"(","delivered":true}})");
  EXPECT_EQ(delivery.outcomeFor("q1"), DesktopExportDeliveryOutcome::delivered);
}

// An export that failed or was cancelled gives its chosen name back, at once and at every later start: its
// empty claim goes. Whatever stands under the name itself stays: an empty file there is the driver's own, chosen
// to be replaced (it used to be removed as a leftover of earlier versions). What holds bytes stays, and so does
// anything of an export still under way or already delivered.
TEST_F(ExportDeliveryTest, AFailedOrCancelledExportLeavesNothingUnderItsChosenName) {
  auto store = std::make_shared<DesktopExportDestinationStore>(dir());
  // In the two text fields "-" means that no file is made, while an empty string makes an empty
  // file. The difference matters, as an empty partial is a claim.
  struct Case {
    std::string id;
    SessionVideoExportJobState state;
    std::string atName;     // what stands under the name ("-": nothing)
    std::string atPartial;  // what stands in its partial ("-": nothing)
    bool nameStays, partialStays;
  };
  // The last two rows share one file, "retried.mp4". The failed job alone would give its partial
  // back, but the queued one still needs that name, so the partial stays. The queued row has "-"
  // because the file was already made by the row before it.
  const std::vector<Case> cases = {
      {"failed-claim", SessionVideoExportJobState::failed, "-", "", false, false},
      {"cancelled-claim", SessionVideoExportJobState::cancelled, "-", "", false, false},
      {"failed-over-the-drivers-empty-file", SessionVideoExportJobState::failed, "", "", true, false},
      {"failed-over-a-kept-file", SessionVideoExportJobState::failed, "their video", "", true, false},
      {"failed-with-a-partial-holding-bytes", SessionVideoExportJobState::failed, "-", "half", false, true},
      {"paused-claim", SessionVideoExportJobState::paused, "-", "", false, true},
      // Failed once and retried onto the same file: the retry's claim stays.
      {"retried", SessionVideoExportJobState::failed, "-", "", false, true},
      {"retried-again", SessionVideoExportJobState::queued, "-", "-", false, true},
  };
  DesktopExportDestinationDelivery delivery(watch(), store);
  DesktopExportDestinationDelivery::DisplayJobs jobs;
  for (const auto& c : cases) {
    // Maps both retry ids to the same path; the loop that checks the results repeats this.
    const fs::path chosen = dir() / ((c.id == "retried-again" ? std::string("retried") : c.id) + ".mp4");
    if (c.atName != "-") writeText(chosen, c.atName);
    if (c.atPartial != "-") writeText(exportPartialOf(chosen), c.atPartial);
    testing::await(store->record(c.id, chosen.string()));
    SessionVideoExportJobSnapshot job;
    job.jobId = c.id;
    job.state = c.state;
    jobs.push_back(job);
  }
  // The jobs go out in one list, so that the delivery sees the failed job and its queued retry
  // together and can tell that the name is still in use.
  jobs_.publish(jobs);
  testing::await(delivery.whenIdle());
  testing::drainEvents();
  for (const auto& c : cases) {
    const fs::path chosen = dir() / ((c.id == "retried-again" ? std::string("retried") : c.id) + ".mp4");
    EXPECT_EQ(fs::exists(chosen), c.nameStays) << c.id;
    EXPECT_EQ(fs::exists(exportPartialOf(chosen)), c.partialStays) << c.id;
  }
  EXPECT_EQ(readText(dir() / "failed-over-a-kept-file.mp4"), "their video");
  EXPECT_EQ(readText(exportPartialOf(dir() / "failed-with-a-partial-holding-bytes.mp4")), "half");
}

// A failed export gives its claim back once. An empty "<name>.part" standing there later is someone else's (a
// browser's download begun since): every later start removed it again as the failed export's claim. Now it
// stays, and the store says the export holds no claim there.
TEST_F(ExportDeliveryTest, AClaimGivenBackIsNotTakenAgainAtALaterStart) {
  const fs::path chosen = dir() / "clip.mp4";
  SessionVideoExportJobSnapshot failed;
  failed.jobId = "q1";
  failed.state = SessionVideoExportJobState::failed;
  {
    auto store = std::make_shared<DesktopExportDestinationStore>(dir());
    // The claim is made through the store here, not just as a file on disk, so that claimStands
    // has something to answer for.
    testing::await(store->claim(chosen));
    testing::await(store->record("q1", chosen.string()));
    EXPECT_TRUE(testing::await(store->claimStands(chosen)));
    DesktopExportDestinationDelivery delivery(watch(), store);
    jobs_.publish({failed});
    testing::await(delivery.whenIdle());
    testing::drainEvents();
    EXPECT_FALSE(fs::exists(exportPartialOf(chosen))) << "the failed export kept its claim";
    // The store must forget the claim along with removing the file; the second half of the test
    // depends on this having been written to disk.
    EXPECT_FALSE(testing::await(store->claimStands(chosen)));
  }
  writeText(exportPartialOf(chosen), "");  // a browser's download, just begun
  // A new store on the same folder knows only what was saved. The partial looks just like the old
  // claim, an empty file of the same name, so only the store can tell the two apart.
  auto next = std::make_shared<DesktopExportDestinationStore>(dir());
  DesktopExportDestinationDelivery delivery(watch(), next);
  // The job is still listed as failed at the next start, so the delivery meets it again.
  jobs_.publish({failed});
  testing::await(delivery.whenIdle());
  testing::drainEvents();
  EXPECT_TRUE(fs::is_regular_file(exportPartialOf(chosen))) << "the next start removed the browser's file";
  EXPECT_FALSE(testing::await(next->claimStands(chosen)));
}

TEST_F(ExportDeliveryTest, ADeliveredJobLeavesNoEmptyFolderUnderTheExports) {
  // A folder may go only if it is named after the job and is empty once the render has left it.
  // "j2" keeps another file and "j3" renders into a folder of another name, so both folders stay.
  struct Case {
    std::string id, folder;
    bool otherFile, folderStays;
  };
  // The queue's entries show their own ids; the host renders each into a folder named after its own job.
  const std::map<std::string, std::string> hostJobs{{"q4", "video-export-17-1"}, {"q5", "video-export-17-2"}};
  auto store = std::make_shared<DesktopExportDestinationStore>(dir());
  // Translates an entry's id into the host's job id, and has no answer for "j1" to "j3". The
  // folder of "j1" is still removed, so the entry's own id counts when there is no translation.
  DesktopExportDestinationDelivery delivery(watch(), store, [&](const std::string& entry) -> std::optional<std::string> {
    const auto found = hostJobs.find(entry);
    return found == hostJobs.end() ? std::nullopt : std::optional(found->second);
  });
  // "q4" matches its host job's folder exactly. "q5" belongs to "video-export-17-2" but renders
  // into "video-export-17-1x", which is not its folder even though the names look alike, so it
  // stays.
  for (const Case& c : {Case{"j1", "j1", false, false}, Case{"j2", "j2", true, true}, Case{"j3", "shared", false, true},
                        Case{"q4", "video-export-17-1", false, false}, Case{"q5", "video-export-17-1x", false, true}}) {
    SCOPED_TRACE(c.id);
    const fs::path folder = dir() / "exports" / c.folder;
    fs::create_directories(folder);
    const fs::path rendered = folder / "lap.mp4";
    writeText(rendered, "video");
    if (c.otherFile) writeText(folder / "notes.txt", "kept");
    const fs::path chosen = dir() / (c.id + ".mp4");
    testing::await(store->record(c.id, chosen.string()));
    jobs_.publish({completed(c.id, rendered)});
    testing::await(delivery.whenIdle());
    ASSERT_EQ(delivery.outcomeFor(c.id), DesktopExportDeliveryOutcome::delivered);
    EXPECT_EQ(readText(chosen), "video");
    EXPECT_EQ(fs::exists(folder), c.folderStays);
    // After "j1" the "exports" folder itself is empty and must still be there: the tidying stops
    // at the job's own folder.
    EXPECT_TRUE(fs::exists(dir() / "exports"));
  }
}

TEST_F(ExportDeliveryTest, AMissingRenderFailsAndAnUnrecordedEntryIsSkipped) {
  auto store = std::make_shared<DesktopExportDestinationStore>(dir());
  testing::await(store->record("q1", (dir() / "chosen.mp4").string()));
  DesktopExportDestinationDelivery delivery(watch(), store);
  std::vector<std::string> heard;
  QObject::connect(&delivery, &DesktopExportDestinationDelivery::outcome,
                   [&](const std::string& id, DesktopExportDeliveryOutcome o) { heard.push_back(id + ":" + nameOf(o)); });
  writeText(dir() / "other.mp4", "video");
  // "q1" has a destination but its render does not exist; "q9" has a render but was never
  // recorded. The first is a failure to announce, the second is none of the delivery's business.
  jobs_.publish({completed("q1", dir() / "gone.mp4"), completed("q9", dir() / "other.mp4")});
  testing::await(delivery.whenIdle());

  EXPECT_EQ(heard, std::vector<std::string>{"q1:failed"});
  EXPECT_EQ(observed_.recordsOf("desktop.video_export", "Finished export has no rendered file to deliver.").size(), 1u);
  // An entry without a destination keeps its render where it is, and no outcome is heard for it.
  EXPECT_TRUE(fs::exists(dir() / "other.mp4"));
  EXPECT_EQ(testing::await(store->load()).at("q1").delivered, false);
}

TEST_F(ExportDeliveryTest, ADestinationOutsideAnExistingFolderFailsAndKeepsTheRender) {
  // Two kinds of unusable target: an absolute path whose folder is missing, and a relative one,
  // which would depend on the folder the program was started from.
  for (const std::string target : {(dir() / "gone" / "chosen.mp4").string(), std::string("relative/chosen.mp4")}) {
    SCOPED_TRACE(target);
    QTemporaryDir work;
    const fs::path root(work.path().toStdString());
    auto store = std::make_shared<DesktopExportDestinationStore>(root);
    const fs::path rendered = root / "render.mp4";
    writeText(rendered, "video");
    testing::await(store->record("q1", target));
    DesktopExportDestinationDelivery delivery(watch(), store);
    jobs_.publish({completed("q1", rendered)});
    testing::await(delivery.whenIdle());
    EXPECT_EQ(delivery.outcomeFor("q1"), DesktopExportDeliveryOutcome::failed);
    EXPECT_TRUE(observed_.reported("export_destination_delivery_failed"));
    // A failed delivery must leave the render whole, as it is the only copy of the video.
    EXPECT_EQ(readText(rendered), "video");
    EXPECT_FALSE(fs::exists(dir() / "gone")) << "no folder is created";
  }
}

// A render on another file system is copied, on a worker, through "<chosen>.part"; a copy a quit or crash cut
// off (its ".part" left beside the placeholder, the render kept) is made again by the next run's delivery.
TEST_F(ExportDeliveryTest, ACopyAcrossFileSystemsRunsOffTheLoopThroughAPartFileAndIsRetriedNextRun) {
  QTemporaryDir other(QStringLiteral("/dev/shm/quorvane-delivery-XXXXXX"));
  // Different st_dev values mean different file systems, where a plain rename can't move a file.
  // If both folders are on the same one, the copy would never be used, so the test is skipped.
  struct stat here {}, there {};
  if (!other.isValid() || ::stat(dir().c_str(), &here) != 0 || ::stat(other.path().toLocal8Bit().constData(), &there) != 0 ||
      here.st_dev == there.st_dev) {
    GTEST_SKIP() << "no second file system to render on";
  }
  auto store = std::make_shared<DesktopExportDestinationStore>(dir());
  const fs::path rendered = fs::path(other.path().toStdString()) / "render.mp4";
  const fs::path chosen = dir() / "chosen.mp4";
  // 3 << 20 is 3,145,728 bytes, so the finished file can't be mistaken for the short text already
  // in the partial.
  const std::string video(3 << 20, 'v');
  writeText(rendered, video);
  writeText(chosen, "");                          // the save panel's placeholder
  writeText(exportPartialOf(chosen), "cut off");  // what the last run's copy got to
  testing::await(store->record("q1", chosen.string()));

  // Every worker is held: the copy waits for one while the loop runs on.
  testing::HeldWorkers workers;
  // The workers have to be held before the delivery sees the job, or the copy could be over before
  // the checks below.
  DesktopExportDestinationDelivery delivery(watch(), store);
  jobs_.publish({completed("q1", rendered)});
  testing::drainEvents();
  // The loop has handled its events but the copy has no worker yet: no outcome is set, and the
  // chosen file is still the empty placeholder.
  EXPECT_FALSE(delivery.outcomeFor("q1"));
  EXPECT_EQ(readText(chosen), "");
  // Must come before whenIdle is awaited, since the copy can't finish while the workers are held.
  workers.release();
  testing::await(delivery.whenIdle());

  EXPECT_EQ(delivery.outcomeFor("q1"), DesktopExportDeliveryOutcome::delivered);
  // Comparing the whole content also shows that the old "cut off" bytes were replaced and not
  // added to.
  EXPECT_EQ(readText(chosen), video);
  EXPECT_FALSE(fs::exists(exportPartialOf(chosen)));
  EXPECT_FALSE(fs::exists(rendered));
  EXPECT_TRUE(testing::await(store->load()).at("q1").delivered);
}

// A finished video reaches the driver with the mode of any file they save where it lands, whichever way it
// went there (the save panel's file, across file systems too, or the videos folder): the umask's outside the
// data folder, the owner's alone inside it. The render itself is always the owner's alone.
TEST_F(ExportDeliveryTest, ADeliveredVideoTakesTheModeOfAFileSavedWhereItLands) {
  const testing::TempHome data;  // the data folder
  QTemporaryDir shm(QStringLiteral("/dev/shm/quorvane-delivery-XXXXXX"));
  struct stat here {}, there {};
  const bool otherFileSystem = shm.isValid() && ::stat(dir().c_str(), &here) == 0 &&
                               ::stat(shm.path().toLocal8Bit().constData(), &there) == 0 && here.st_dev != there.st_dev;
  enum class Way { savePanel, savePanelAcrossFileSystems, videosFolder };
  // One row gives the umask, the way the video travels, whether it lands inside the data folder,
  // and the mode the delivered file must have.
  struct Case {
    mode_t umask;
    Way way;
    bool inDataFolder;
    mode_t mode;
  };
  // A newly saved file gets 0666 without the umask's bits: 022 gives 0644, 002 gives 0664 and 077
  // gives 0600. Inside the data folder the result is 0600 whatever the umask would allow, hence
  // the rows with 022 and 0600.
  const std::vector<Case> cases = {
      {022, Way::savePanel, false, 0644},           {002, Way::savePanel, false, 0664},
      {077, Way::savePanel, false, 0600},           {022, Way::savePanel, true, 0600},
      {002, Way::savePanelAcrossFileSystems, false, 0664}, {022, Way::savePanelAcrossFileSystems, true, 0600},
      {022, Way::videosFolder, false, 0644},        {002, Way::videosFolder, false, 0664},
      {022, Way::videosFolder, true, 0600},
  };
  int number = 0;
  for (const auto& c : cases) {
    // Without a second file system only the rows that need one are left out; the others still run.
    if (c.way == Way::savePanelAcrossFileSystems && !otherFileSystem) continue;
    const std::string id = "q" + std::to_string(++number);
    SCOPED_TRACE(id);
    const testing::ScopedUmask umask(c.umask);
    const fs::path renders = c.way == Way::savePanelAcrossFileSystems ? fs::path(shm.path().toStdString()) : dir();
    const fs::path rendered = renders / (id + "-render.mp4");
    writeText(rendered, "video");
    // Set explicitly, because writeText creates the file with the umask's mode. Starting from
    // 0600, a wider mode at the destination can only come from the delivery.
    fs::permissions(rendered, fs::perms(0600));
    const fs::path folder = (c.inDataFolder ? data.path() / "exports" : dir() / "Videos") / id;
    fs::create_directories(folder);
    fs::path delivered;
    if (c.way == Way::videosFolder) {
      // The videos folder has its own delivery, called directly and without a store or job; it
      // answers with the path it wrote to.
      const auto result = exportkit::TrackVideoExportFolderDelivery(folder).deliver(
          channels::ChannelMap{{"path", rendered.string()}, {"fileName", "lap.mp4"}});
      delivered = *result.find("path")->asString();
    } else {
      // Each pass has its own store folder, made before the first record, as a store can't write
      // into a folder that does not exist.
      auto store = std::make_shared<DesktopExportDestinationStore>(dir() / id);
      fs::create_directories(dir() / id);
      delivered = folder / "lap.mp4";
      testing::await(store->record(id, delivered.string()));
      DesktopExportDestinationDelivery delivery(watch(), store);
      jobs_.publish({completed(id, rendered)});
      testing::await(delivery.whenIdle());
      ASSERT_EQ(delivery.outcomeFor(id), DesktopExportDeliveryOutcome::delivered);
    }
    EXPECT_EQ(readText(delivered), "video");
    struct stat info {};
    ASSERT_EQ(::stat(delivered.c_str(), &info), 0);
    // The mask keeps the permission bits and drops the file type that st_mode also holds. The
    // message prints octal, so it reads like the table.
    EXPECT_EQ(info.st_mode & 0777, c.mode) << std::oct << (info.st_mode & 0777);
  }
}

// A destination on a file system that takes files but refuses their modes (some network and FUSE mounts) still
// gets the finished video, whichever way it goes there, keeping the render's private mode; inside the data folder
// a refused mode fails the delivery and keeps the render.
TEST_F(ExportDeliveryTest, AVideoOntoAFolderThatRefusesModesIsDeliveredOutsideTheDataFolder) {
  const testing::TempHome data;
  QTemporaryDir shm(QStringLiteral("/dev/shm/quorvane-delivery-XXXXXX"));
  struct stat here {}, there {};
  const bool otherFileSystem = shm.isValid() && ::stat(dir().c_str(), &here) == 0 &&
                               ::stat(shm.path().toLocal8Bit().constData(), &there) == 0 && here.st_dev != there.st_dev;
  // Under 022 a normally saved file would be 0644. Finding 0600 further down therefore shows that
  // the render's mode was kept, not that the umask happened to give it.
  const testing::ScopedUmask umask(022);
  enum class Way { savePanel, savePanelAcrossFileSystems, videosFolder };
  struct Case {
    Way way;
    bool inDataFolder;
    bool delivered;
  };
  // Only the last row lands in the data folder, where a private mode is required, so a refusal
  // fails it. The other three must deliver despite the refusal.
  const Case cases[] = {
      {Way::savePanel, false, true},     {Way::savePanelAcrossFileSystems, false, true},
      {Way::videosFolder, false, true},  {Way::savePanel, true, false},
  };
  int number = 0;
  for (const Case& c : cases) {
    if (c.way == Way::savePanelAcrossFileSystems && !otherFileSystem) continue;
    const std::string id = "r" + std::to_string(++number);
    SCOPED_TRACE(id);
    const fs::path renders = c.way == Way::savePanelAcrossFileSystems ? fs::path(shm.path().toStdString()) : dir();
    const fs::path rendered = renders / (id + "-render.mp4");
    writeText(rendered, "video");
    fs::permissions(rendered, fs::perms(0600));
    const fs::path folder = (c.inDataFolder ? data.path() / "exports" : dir() / "Videos") / id;
    fs::create_directories(folder);
    const auto warned = [&] {
      return observed_.recordsOf("delivered_files", "The destination's file system refused").size();
    };
    // Warnings from earlier passes are still in observed_, so each pass compares against its own
    // starting count.
    const std::size_t warnedBefore = warned();
    // Begins after the render has been given its 0600, so that the setup is not refused and the
    // count covers the delivery alone.
    const testing::RefusingFileModes refusing(EPERM);
    fs::path delivered;
    if (c.way == Way::videosFolder) {
      const auto result = exportkit::TrackVideoExportFolderDelivery(folder).deliver(
          channels::ChannelMap{{"path", rendered.string()}, {"fileName", "lap.mp4"}});
      delivered = *result.find("path")->asString();
    } else {
      auto store = std::make_shared<DesktopExportDestinationStore>(dir() / id);
      fs::create_directories(dir() / id);
      delivered = folder / "lap.mp4";
      testing::await(store->record(id, delivered.string()));
      DesktopExportDestinationDelivery delivery(watch(), store);
      jobs_.publish({completed(id, rendered)});
      testing::await(delivery.whenIdle());
      EXPECT_EQ(delivery.outcomeFor(id),
                c.delivered ? DesktopExportDeliveryOutcome::delivered : DesktopExportDeliveryOutcome::failed);
    }
    // Shows that the delivery did try to set a mode; without this the row could pass with nothing
    // having been refused.
    EXPECT_GE(refusing.refused(), 1);
    if (c.delivered) {
      EXPECT_EQ(readText(delivered), "video");
      struct stat info {};
      ASSERT_EQ(::stat(delivered.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0600u) << std::oct << (info.st_mode & 0777);
      // One warning for each refusal, neither swallowed nor repeated.
      EXPECT_EQ(warned() - warnedBefore, static_cast<std::size_t>(refusing.refused()));
    } else {
      EXPECT_EQ(readText(rendered), "video");
      // The failure has to come before anything stands under the chosen name, so that no video
      // with an unchecked mode is left in the data folder.
      EXPECT_FALSE(fs::exists(delivered));
      EXPECT_TRUE(observed_.reported("export_destination_delivery_failed"));
    }
  }
}

TEST(ExportSaveFiltersTest, AFileNameGetsTheFilterOfItsExtension) {
  struct Case {
    std::string name;
    QString pattern;  // empty: no filter
  };
  // The extension is matched without regard to case, so "drive.GPX" gets "*.gpx". A name with no
  // dot, with nothing after its last dot, or with only a leading dot has no extension and gets no
  // filter at all.
  for (const Case& c : {Case{"quorvane-day-2026-05-01.zip", QStringLiteral("*.zip")},
                        Case{"Spa 2026-05-01.csv", QStringLiteral("*.csv")},
                        Case{"drive.GPX", QStringLiteral("*.gpx")},
                        Case{"drive.vbo", QStringLiteral("*.vbo")}, Case{"lap.mp4", QStringLiteral("*.mp4")},
                        Case{"no-extension", {}}, Case{"trailing.", {}}, Case{".hidden", {}}}) {
    const QStringList filters = desktopSaveNameFiltersForName(c.name);
    if (c.pattern.isEmpty()) {
      EXPECT_TRUE(filters.isEmpty()) << c.name << ": " << filters.join(';').toStdString();
      continue;
    }
    ASSERT_EQ(filters.size(), 1) << c.name;
    EXPECT_TRUE(filters.front().contains(c.pattern)) << c.name << ": " << filters.front().toStdString();
    // The one filter must not be a catch-all that accepts files of other kinds.
    EXPECT_FALSE(filters.front().contains(QStringLiteral("(*)"))) << c.name;
  }
}

// The panel opens in the documents folder (the home folder when there is none), never in the folder the
// program was started from, with the filter of the suggested name.
TEST(ExportSavePanelTest, OpensInTheDocumentsFolderWithTheNamesFilter) {
  QTemporaryDir home;
  // Qt finds the home folder through HOME and a renamed documents folder through the user-dirs
  // file under XDG_CONFIG_HOME. Both are pointed into the temporary folder, or the settings of
  // whoever runs the test would decide the result.
  const QByteArray previousHome = qgetenv("HOME"), previousConfig = qgetenv("XDG_CONFIG_HOME");
  qputenv("HOME", home.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
  const fs::path documents = fs::path(home.path().toStdString()) / "Documents";
  QWidget parent;
  parent.resize(800, 600);
  parent.show();
  // The pass with the folder comes first and creates it; the second removes it again, which works
  // because nothing was saved there.
  for (const bool hasDocuments : {true, false}) {
    if (hasDocuments) fs::create_directories(documents); else fs::remove(documents);
    // The platform's own dialog would not be a Qt widget tree that the test can inspect and close,
    // so Qt's dialog is asked for. The call returns before a choice is made, and its result is
    // awaited only after the panel has been rejected.
    auto choosing = chooseDesktopSaveDestination(&parent, nullptr, "quorvane-day-vbo.zip", {},
                                                 QFileDialog::DontUseNativeDialog);
    QFileDialog* panel = nullptr;
    // The panel appears while the event loop runs, so the loop is turned until it exists and is
    // visible.
    ASSERT_TRUE(testing::runLoopUntil([&] { return (panel = parent.findChild<QFileDialog*>()) != nullptr && panel->isVisible(); }));
    const QString expected = hasDocuments ? QString::fromStdString(documents.string()) : home.path();
    // Canonical paths are compared because the temporary folder may be reached through a symbolic
    // link.
    EXPECT_EQ(QDir(panel->directory()).canonicalPath(), QDir(expected).canonicalPath()) << hasDocuments;
    ASSERT_EQ(panel->nameFilters().size(), 1);
    EXPECT_TRUE(panel->nameFilters().front().contains(QStringLiteral("*.zip"))) << panel->nameFilters().front().toStdString();
    panel->reject();
    // Closing the panel without a choice gives an empty result, not an error.
    EXPECT_FALSE(testing::await(std::move(choosing)));
    // Deferred deletes are not handled by an ordinary call to sendPostedEvents, so they are asked
    // for by type. Were the old panel still a child of the parent, the next pass would find it
    // instead of the new one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the closed panel goes
    ASSERT_EQ(parent.findChild<QFileDialog*>(), nullptr);
  }
  qputenv("HOME", previousHome);
  // A null value means that the variable was not set before. It is then removed again, because an
  // empty variable is not the same as an absent one.
  if (previousConfig.isNull()) qunsetenv("XDG_CONFIG_HOME"); else qputenv("XDG_CONFIG_HOME", previousConfig);
}

TEST(ExportSaveFiltersTest, MapsTheMimeTypeToItsPattern) {
  const QStringList mp4 = desktopSaveNameFilters(QStringLiteral("video/mp4"));
  ASSERT_EQ(mp4.size(), 1);
  EXPECT_TRUE(mp4.front().contains(QStringLiteral("*.mp4")));
  // A type without a known pattern gives an empty list, just as a name without an extension does.
  EXPECT_TRUE(desktopSaveNameFilters(QStringLiteral("application/octet-stream")).isEmpty());
}

}  // namespace
}  // namespace quorvane::desktop
