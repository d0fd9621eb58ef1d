/*
 * Checks on real temporary files that private folders end up with mode 0700 and private files with
 * 0600, whichever way they come about: made new, replaced, written by QSettings or SQLite, or
 * tightened afterwards. Tests set open modes explicitly, call one helper and read the modes back
 * without following links. Several also place links to files or folders outside the tree and check
 * that those targets keep their mode and content.
 */
#include "core/platform/paths/private_storage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QSettings>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "core/platform/database/database.h"
#include "tests/support/scoped_umask.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

class PrivateStorageTest : public ::testing::Test {
 protected:

  // Uses lstat, so a link reports its own mode and not its target's. The mask drops the file type
  // and keeps the permission, setuid, setgid and sticky bits. If lstat fails, the test is marked
  // failed but goes on with mode 0.
  static unsigned modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  }
  // The temporary stream closes at the end of the statement, so the text is on disk on return. An
  // existing file is truncated and keeps its mode; a link is written through.
  static void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

  // Members are built in this order, so the umask is in force before the folder is made, and root_
  // can read the path of dir_.
  testing::ScopedUmask loose_;
  QTemporaryDir dir_;
  fs::path root_ = fs::path(dir_.path().toStdString());
};

TEST_F(PrivateStorageTest, NewFoldersAreTheOwnersAloneAndFoldersAlreadyThereAreLeftAsTheyAre) {
  // A mode other than 0700, so that a change to the existing folder would show.
  fs::permissions(root_, fs::perms(0755));
  std::error_code error;
  EXPECT_TRUE(createPrivateFolders(root_ / "a" / "b" / "c", error));
  EXPECT_FALSE(error);
  EXPECT_EQ(modeOf(root_), 0755u);
  for (const fs::path& made : {root_ / "a", root_ / "a" / "b", root_ / "a" / "b" / "c"}) EXPECT_EQ(modeOf(made), 0700u);
  // The trailing slash names the same folder. False without an error means that it was already
  // there.
  EXPECT_FALSE(createPrivateFolders(root_ / "a" / "b" / "c/", error));
  EXPECT_FALSE(error);
  EXPECT_NO_THROW(createPrivateFolders(root_ / "a" / "b" / "d"));
  EXPECT_EQ(modeOf(root_ / "a" / "b" / "d"), 0700u);

  write(root_ / "file", "x");
  EXPECT_FALSE(createPrivateFolders(root_ / "file" / "below", error));
  EXPECT_EQ(error, std::errc::not_a_directory);
  // The overload without an error code reports the same failure by throwing.
  EXPECT_THROW(createPrivateFolders(root_ / "file" / "below"), fs::filesystem_error);
}

TEST_F(PrivateStorageTest, AMissingFileIsMadeOwnerOnlyAndAnythingAtThePathIsLeftAlone) {
  std::error_code error;
  EXPECT_TRUE(createPrivateFileIfMissing(root_ / "settings.ini", error));
  EXPECT_FALSE(error);
  EXPECT_EQ(modeOf(root_ / "settings.ini"), 0600u);

  write(root_ / "kept.ini", "kept");
  fs::permissions(root_ / "kept.ini", fs::perms(0644));
  EXPECT_FALSE(createPrivateFileIfMissing(root_ / "kept.ini", error));
  EXPECT_EQ(modeOf(root_ / "kept.ini"), 0644u);

  // A dangling link: its target is never created.
  fs::create_symlink(root_ / "target.ini", root_ / "link.ini");
  EXPECT_FALSE(createPrivateFileIfMissing(root_ / "link.ini", error));
  EXPECT_FALSE(fs::exists(root_ / "target.ini"));

  // Missing parent folders are not made here; the call fails instead.
  EXPECT_FALSE(createPrivateFileIfMissing(root_ / "missing" / "x.ini", error));
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

// Writers that truncate a file keep its mode, so what they write into is made first: a fresh private file
// in place of a file an older build left open, or of a link, whose target stays as it was.
TEST_F(PrivateStorageTest, AFileAboutToBeWrittenIsReplacedByAnEmptyPrivateOneAndALinkIsNotFollowed) {
  QTemporaryDir elsewhere;
  const fs::path outside = fs::path(elsewhere.path().toStdString()) / "shared.txt";
  write(outside, "theirs");
  fs::permissions(outside, fs::perms(0644));
  write(root_ / "open.part", "older");
  fs::permissions(root_ / "open.part", fs::perms(0644));
  fs::create_symlink(outside, root_ / "link.part");
  // Nothing at the path, an open file with content, and a link to a file outside.
  for (const char* name : {"new.part", "open.part", "link.part"}) {
    SCOPED_TRACE(name);
    std::error_code error;
    EXPECT_TRUE(replaceWithEmptyPrivateFile(root_ / name, error));
    EXPECT_FALSE(error);
    // A link still in place would show its own mode here, so 0600 also proves that a regular file
    // took its place.
    EXPECT_EQ(modeOf(root_ / name), 0600u);
    EXPECT_EQ(fs::file_size(root_ / name), 0u);
    // What writes into it next keeps that mode.
    write(root_ / name, "written");
    EXPECT_EQ(modeOf(root_ / name), 0600u);
  }
  EXPECT_EQ(modeOf(outside), 0644u);
  // The text written through link.part in the loop went into the new file, so the old target still
  // has its content.
  std::ifstream kept(outside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "theirs");

  std::error_code error;
  EXPECT_FALSE(replaceWithEmptyPrivateFile(root_ / "missing" / "x.part", error));
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

// QSettings makes a missing ini file and its folders readable to everyone, and keeps the mode of a file there.
TEST_F(PrivateStorageTest, ASettingsFileWrittenAfterItsPreparationIsTheOwnersAloneWithItsFolders) {
  const fs::path file = root_ / "config" / "quorvane" / "host_defaults.ini";
  // Neither folder exists yet, so this call has to make both of them and the file before QSettings
  // gets to it.
  prepareSettingsFileForWrite(file);
  {
    QSettings settings(QString::fromStdString(file.string()), QSettings::IniFormat);
    settings.setValue("frame", 42);
    // Forces the write now, so that the status below covers it.
    settings.sync();
    EXPECT_EQ(settings.status(), QSettings::NoError);
  }
  EXPECT_EQ(QSettings(QString::fromStdString(file.string()), QSettings::IniFormat).value("frame").toInt(), 42);
  for (const fs::path& made : {file.parent_path().parent_path(), file.parent_path()}) EXPECT_EQ(modeOf(made), 0700u);
  EXPECT_EQ(modeOf(file), 0600u);
  // Preparing again changes nothing of what is stored.
  prepareSettingsFileForWrite(file);
  EXPECT_EQ(QSettings(QString::fromStdString(file.string()), QSettings::IniFormat).value("frame").toInt(), 42);
}

// SQLite gives its write-ahead log and shared memory the database file's mode.
TEST_F(PrivateStorageTest, ADatabaseAndTheFilesSqliteAddsBesideItAreTheOwnersAlone) {
  const fs::path file = root_ / "store.db";
  {
    db::Database database(file);
    database.executeScript("PRAGMA journal_mode = WAL; CREATE TABLE t(a); INSERT INTO t VALUES (1);");
    // Checked while the database is open: SQLite normally deletes the -wal and -shm files when the
    // last connection closes.
    for (const char* suffix : {"", "-wal", "-shm"}) {
      SCOPED_TRACE(suffix);
      EXPECT_EQ(modeOf(file.string() + suffix), 0600u);
    }
  }
  // An in-memory database makes no file.
  db::Database memory(":memory:");
  EXPECT_FALSE(fs::exists(":memory:"));
}

TEST_F(PrivateStorageTest, AnOpenTreeIsClosedToOthersWithoutFollowingLinks) {
  QTemporaryDir elsewhere;
  const fs::path outside(elsewhere.path().toStdString());
  write(outside / "shared.txt", "shared");
  fs::permissions(outside / "shared.txt", fs::perms(0644));
  fs::create_directories(outside / "folder");
  fs::permissions(outside / "folder", fs::perms(0755));

  const fs::path data = root_ / "data";
  fs::create_directories(data / "sessions" / "s1");
  write(data / "sessions" / "s1" / "gps.csv", "rows");
  write(data / "preferences.json", "{}");
  write(data / "private.txt", "already");
  fs::create_symlink(outside / "shared.txt", data / "sessions" / "s1" / "link.csv");
  fs::create_directory_symlink(outside / "folder", data / "linked-folder");
  struct Entry {
    fs::path path;
    unsigned before;
    unsigned after;
  };
  // Group and other bits go and the owner's stay, as in 0664 to 0600 or 0750 to 0700.
  const std::vector<Entry> entries{
      {data, 0775, 0700},
      {data / "sessions", 0755, 0700},
      {data / "sessions" / "s1", 0750, 0700},
      {data / "sessions" / "s1" / "gps.csv", 0664, 0600},
      {data / "preferences.json", 0644, 0600},
      {data / "private.txt", 0600, 0600},
  };
  // Modes are set once the whole tree exists. Each folder keeps the owner's access, so the entries
  // below it stay reachable.
  for (const auto& entry : entries) fs::permissions(entry.path, fs::perms(entry.before));

  const OwnerOnlyTightening done = restrictToOwner(data);
  // Six entries, but private.txt is 0600 already and does not count. The two links count neither
  // as tightened nor as failed.
  EXPECT_EQ(done.tightened, 5);
  EXPECT_EQ(done.failed, 0);
  for (const auto& entry : entries) EXPECT_EQ(modeOf(entry.path), entry.after) << entry.path;
  EXPECT_EQ(modeOf(outside / "shared.txt"), 0644u);
  EXPECT_EQ(modeOf(outside / "folder"), 0755u);

  // Nothing there is nothing to do.
  const OwnerOnlyTightening none = restrictToOwner(root_ / "absent");
  EXPECT_EQ(none.tightened, 0);
  EXPECT_EQ(none.failed, 0);
}

// Closing the folder itself (reached through a link too) leaves what is below as it stands.
TEST_F(PrivateStorageTest, ClosingOnlyTheFolderItselfLeavesItsEntriesAndFollowsALinkToIt) {
  const fs::path data = root_ / "data";
  fs::create_directories(data / "sessions");
  write(data / "preferences.json", "{}");
  fs::create_directory_symlink(data, root_ / "linked-data");
  fs::permissions(data, fs::perms(0755));
  fs::permissions(data / "sessions", fs::perms(0755));
  fs::permissions(data / "preferences.json", fs::perms(0644));

  // Called through the link, while the mode is checked on the real folder below.
  const OwnerOnlyTightening done = restrictFolderToOwner(root_ / "linked-data");
  EXPECT_EQ(done.tightened, 1);
  EXPECT_EQ(done.failed, 0);
  EXPECT_EQ(modeOf(data), 0700u);
  EXPECT_EQ(modeOf(data / "sessions"), 0755u);
  EXPECT_EQ(modeOf(data / "preferences.json"), 0644u);

  // A closed folder, a file and nothing at all are nothing to do.
  for (const fs::path& path : {data, data / "preferences.json", root_ / "absent"}) {
    // The first path was closed by the call above. The file is still 0644, yet it is passed over
    // without counting as a failure, because this function acts on folders.
    const OwnerOnlyTightening none = restrictFolderToOwner(path);
    EXPECT_EQ(none.tightened, 0) << path;
    EXPECT_EQ(none.failed, 0) << path;
  }
}

}  // namespace
}  // namespace quorvane
