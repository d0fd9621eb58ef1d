/*
 * Exercises the export of a session's data folder as a zip, from the archive builder through the
 * logging service to the exporter in front of it, and the separate sink that writes an archive
 * entry by entry. Archives built in a temporary home are read back with the import side's zip
 * reader, so writer and reader check each other. Modes, dates and compression are not in the map
 * made from that reader, so they are checked in the listing of the zipinfo tool where it is
 * installed. Refused keys and aborted sinks must leave no new file at the target path.
 */
#include "core/features/session_export/data/session_data_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <sstream>

#include "core/features/session_export/data/session_data_exporter.h"
#include "core/features/session_import/data/zip_archive_reader.h"
#include "tests/support/main_loop.h"
#include "tests/support/scoped_app_logging.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_files.h"
#include "tests/support/process_waits.h"

namespace quorvane::session_export {
namespace {

namespace fs = std::filesystem;
using quorvane::testing::await;
using quorvane::testing::readFileText;
using quorvane::testing::writeFileText;

// Entry name → its bytes, for a whole archive on disk.
std::map<std::string, std::string> archiveEntries(const fs::path& archive) {
  const std::string bytes = readFileText(archive);
  auto reader = session_import::ZipArchiveReader::open(bytes, {1000, 1 << 20, 1 << 24});
  // An archive that cannot be opened gives the same empty map as one without entries, so a test
  // for an empty archive needs a further check.
  if (!reader) return {};
  std::map<std::string, std::string> entries;
  for (const auto& entry : reader->entries()) entries[entry.path] = entry.isDirectory ? "<dir>" : reader->read(entry);
  return entries;
}

// zipinfo's line per entry: mode, method, date and name.
std::string zipinfoListing(const fs::path& archive) {
  QProcess process;
  process.start("zipinfo", {QString::fromStdString(archive.string())});
  process.waitForFinished(quorvane::testing::kProcessWaitMs);
  return QString::fromUtf8(process.readAllStandardOutput()).toStdString();
}

std::string zipinfoLineOf(const std::string& listing, const std::string& name) {
  std::stringstream in(listing);
  for (std::string line; std::getline(in, line);) {
    // The space keeps gps.csv from matching the end of other-gps.csv, and comparing the end of the
    // line lets names hold spaces, such as key 1/gps.csv.
    if (line.ends_with(" " + name)) return line;
  }
  return "";
}

class SessionDataArchiveTest : public ::testing::Test {
 protected:
  quorvane::testing::TempHome home;
  // root and out are built from home, so home has to be declared before them. Neither folder is
  // created by these lines.
  fs::path root = home.path() / "data";
  fs::path out = home.path() / "out";

  void file(const std::string& relative, const std::string& text = "x") {
    writeFileText(root / "sessions" / relative, text);
  }

  SessionDataArchiveResult build(const std::string& key, std::optional<std::string> manifest) {
    return buildSessionDataArchive(out, "archive.zip", manifest, root, key);
  }
};

TEST_F(SessionDataArchiveTest, TelemetryAndAFreshManifestUnderTheFolderName) {
  const std::string key = "key 1";
  file(key + "/gps.csv", "gps rows");
  file(key + "/obd.csv", "obd rows");
  file(key + "/gps.csv.tmp");
  file(key + "/video/clip.mp4");
  // Upper-case extensions count as footage too: this one, clip.LRV and clip.mp4 make up the three
  // skipped videos.
  file(key + "/clip.MOV");
  file(key + "/clip.LRV");
  file(key + "/audio/track.wav");
  // Has to be replaced by the fresh manifest, not stand beside it. The three included files are
  // gps.csv, obd.csv and the new manifest, and the old one is in none of the skipped counts.
  file(key + "/manifest.json", "{\"old\":true}");
  const fs::path gps = root / "sessions" / key / "gps.csv";
  // An uncommon mode and a date 400 days back let the later checks tell values taken over from the
  // file from ones set at build time. The date is set after the text is written, because writing
  // would renew it.
  fs::permissions(gps, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  fs::last_write_time(gps, stamp);

  const auto result = build(key, "{\"fresh\":true}");
  EXPECT_EQ(result.includedFiles, 3);
  EXPECT_EQ(result.skippedVideos, 3);
  EXPECT_EQ(result.skippedAudioFiles, 1);
  EXPECT_EQ(result.skippedTemporaryFiles, 1);
  EXPECT_EQ(result.archive.path, (out / "archive.zip").string());
  EXPECT_EQ(result.archive.sizeBytes, static_cast<std::int64_t>(fs::file_size(out / "archive.zip")));
  const auto entries = archiveEntries(out / "archive.zip");
  EXPECT_EQ(entries, (std::map<std::string, std::string>{{"key 1/gps.csv", "gps rows"},
                                                         {"key 1/manifest.json", "{\"fresh\":true}"},
                                                         {"key 1/obd.csv", "obd rows"}}));

  if (QStandardPaths::findExecutable("zipinfo").isEmpty()) GTEST_SKIP() << "zipinfo is not installed";
  const std::string listing = zipinfoListing(out / "archive.zip");
  const std::string line = zipinfoLineOf(listing, "key 1/gps.csv");
  ASSERT_FALSE(line.empty()) << listing;
  EXPECT_TRUE(line.starts_with("-rw-r----- ")) << line;
  EXPECT_NE(line.find(" def"), std::string::npos) << line;
  struct stat info {};
  ASSERT_EQ(::stat(gps.c_str(), &info), 0);
  std::tm local{};
  // zipinfo prints local time, so the file's own time is brought into the same form. Seconds are
  // left out, which a zip's DOS time holds only in steps of two.
  localtime_r(&info.st_mtim.tv_sec, &local);
  char date[32];
  std::strftime(date, sizeof date, "%y-%b-%d %H:%M", &local);
  EXPECT_NE(line.find(date), std::string::npos) << line << " / " << date;
}

TEST_F(SessionDataArchiveTest, FolderEntriesKeepTheirPlaceAndLinksAreLeftOut) {
  file("k/gps.csv");
  file("k/extra/notes.txt", "n");
  // Starts with "video" but is an ordinary CSV, so the beginning of the name must not make it
  // footage.
  file("k/videos.csv", "not footage");
  const fs::path outside = home.path() / "secret.txt";
  writeFileText(outside, "outside");
  fs::create_symlink(outside, root / "sessions" / "k" / "link.csv");
  // Points at the temporary home, which holds the session folder itself; following it would bring
  // in secret.txt and come back round to k.
  fs::create_directory_symlink(home.path(), root / "sessions" / "k" / "linked-folder");

  const auto result = build("k", std::nullopt);
  EXPECT_EQ(result.includedFiles, 3);
  const auto entries = archiveEntries(out / "archive.zip");
  EXPECT_EQ(entries, (std::map<std::string, std::string>{{"k/extra/", "<dir>"},
                                                         {"k/extra/notes.txt", "n"},
                                                         {"k/gps.csv", "x"},
                                                         {"k/videos.csv", "not footage"}}));
}

TEST_F(SessionDataArchiveTest, KeysThatNameNoSessionFolder) {
  file("k/gps.csv");
  writeFileText(root / "sessions.db", "the library");
  // Folders that hold nothing of a session: without a summary they would give an empty archive.
  fs::create_directories(root / "sessions" / "empty" / "sub");
  file("footage/video/clip.mp4");
  file("footage/part.tmp");
  struct Case {
    std::string key;
    std::optional<std::string> manifest;
  };
  // The manifest {} shows that a summary does not make up for a bad key, though with a well-formed
  // one, as for "missing" further down, it is enough by itself. The explicit length 3 keeps the
  // zero byte in the string, which would otherwise end at k. The last three keys are well-formed
  // but have no folder, only an empty subfolder, or only skipped files.
  const Case refused[] = {{"..", "{}"}, {".", "{}"}, {"", "{}"}, {"k/..", "{}"}, {"../data", std::nullopt},
                          {std::string("k\0x", 3), "{}"}, {"missing", std::nullopt}, {"empty", std::nullopt},
                          {"footage", std::nullopt}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.key);
    try {
      build(c.key, c.manifest);
      FAIL() << "archived";
    } catch (const SessionDataUnavailable& error) {
      EXPECT_STREQ(error.what(), "Session data is not available on this device.");
    }
    EXPECT_FALSE(fs::exists(out / "archive.zip"));
  }

  // A session known to the library without a folder here: only its summary.
  const auto result = build("missing", "{\"id\":\"missing\"}");
  EXPECT_EQ(result.includedFiles, 1);
  EXPECT_EQ(archiveEntries(out / "archive.zip"),
            (std::map<std::string, std::string>{{"missing/manifest.json", "{\"id\":\"missing\"}"}}));
}

TEST_F(SessionDataArchiveTest, ArchiveFileNames) {
  struct Case {
    std::string key;
    std::string service;
    std::string exporter;
  };
  // For the service, a run of unsuitable characters or underscores becomes one underscore,
  // underscores at the ends go, the key part is held to 64 characters and an empty one becomes
  // "session". The exporter swaps character by character without trimming or a limit, so three
  // spaces stay three underscores, and it replaces the dot too.
  const Case cases[] = {
      {"abc/def ghi", "quorvane-abc_def_ghi.zip", "quorvane-abc_def_ghi.zip"},
      {"   ", "quorvane-session.zip", "quorvane-___.zip"},
      {"a__b", "quorvane-a_b.zip", "quorvane-a__b.zip"},
      {std::string(100, 'k'), "quorvane-" + std::string(64, 'k') + ".zip", "quorvane-" + std::string(100, 'k') + ".zip"},
      {"_x.y-z_", "quorvane-x.y-z.zip", "quorvane-_x_y-z_.zip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(sessionDataArchiveFileName(c.key), c.service);
    SessionRecordingSummary summary;
    // Both id and localKey are set, so the result shows that localKey goes before id. The summary
    // further down sets only the id, and the name is made from that.
    summary.id = "id";
    summary.localKey = c.key;
    EXPECT_EQ(SessionDataExporter::archiveFileName(summary), c.exporter);
  }
  SessionRecordingSummary summary;
  summary.id = "abc/def ghi";
  EXPECT_EQ(SessionDataExporter::interopFileName(summary, InteropExportFormat::vbo), "quorvane-abc_def_ghi.vbo");
  EXPECT_EQ(SessionDataExporter::interopFileName(summary, InteropExportFormat::raceRenderCsv),
            "quorvane-abc_def_ghi.csv");
  EXPECT_EQ(SessionDataExporter::interopFileName(summary, InteropExportFormat::gpx), "quorvane-abc_def_ghi.gpx");
}

TEST_F(SessionDataArchiveTest, ServiceLogsAndPassesFailuresOn) {
  quorvane::testing::ScopedAppLogging logging;
  file("k/gps.csv");
  std::vector<std::string> asked;
  // Records each key it is asked about. The key .. turns up in the list as well, so this callback
  // runs before the key is refused. The list is declared before the service and so outlives the
  // callback's reference to it.
  FileSessionDataExportService service(root, out, [&asked](std::string key) -> QCoro::Task<std::optional<std::string>> {
    asked.push_back(key);
    co_return std::nullopt;
  });
  const auto archive = await(service.exportSessionData("k"));
  EXPECT_EQ(archive.path, (out / "quorvane-k.zip").string());
  EXPECT_EQ(archiveEntries(archive.path).size(), 1u);
  EXPECT_THROW(await(service.exportSessionData("..")), SessionDataUnavailable);
  EXPECT_EQ(asked, (std::vector<std::string>{"k", ".."}));
  EXPECT_EQ(logging.recordsOf("session_data_export", "Preparing session data export for storageKey=k.").size(), 1u);
  // The two dots are the key itself. The log names the type of the exception, which still reaches
  // the caller.
  EXPECT_EQ(logging
                .recordsOf("session_data_export",
                           "Session data export failed for storageKey=.. errorType=SessionDataUnavailable.")
                .size(),
            1u);

  SessionDataExporter withoutService(nullptr, nullptr);
  SessionRecordingSummary summary;
  summary.id = "k";
  try {
    await(withoutService.exportArchive(summary));
    FAIL() << "exported";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(), "No session data archive service on this host.");
  }
}

TEST_F(SessionDataArchiveTest, ZipSinkStoresFilesCompressesTextsAndAbortsWithoutAFile) {
  const fs::path onDisk = home.path() / "clip.bin";
  // One repeated letter would shrink well, so the "stor" entry below shows that files from disk
  // are stored by choice, not because compression gained nothing.
  writeFileText(onDisk, std::string(4096, 'a'));
  const fs::path target = out / "bulk.zip";
  fs::create_directories(out);
  auto sink = await(openZipInteropArchiveSinkAt(target));
  await(sink->add("one/quorvane-one.gpx", std::string(4096, 'g')));
  await(sink->addFile("one/clip.bin", onDisk));
  EXPECT_FALSE(fs::exists(target));  // nothing appears before the close
  EXPECT_EQ(await(sink->close()), target.string());
  EXPECT_EQ(archiveEntries(target).at("one/clip.bin"), std::string(4096, 'a'));
  if (!QStandardPaths::findExecutable("zipinfo").isEmpty()) {
    const std::string listing = zipinfoListing(target);
    EXPECT_NE(zipinfoLineOf(listing, "one/clip.bin").find(" stor "), std::string::npos) << listing;
    EXPECT_NE(zipinfoLineOf(listing, "one/quorvane-one.gpx").find(" def"), std::string::npos) << listing;
  }

  const fs::path aborted = out / "aborted.zip";
  auto dropped = await(openZipInteropArchiveSinkAt(aborted));
  await(dropped->add("a.gpx", "text"));
  await(dropped->abort());
  EXPECT_FALSE(fs::exists(aborted));

  // A file the user had at the path is the user's until a close replaces it: an abort leaves it as it was,
  // and nothing else is left beside it.
  const fs::path earlier = out / "earlier.zip";
  writeFileText(earlier, "the earlier export");
  auto replacing = await(openZipInteropArchiveSinkAt(earlier));
  await(replacing->add("b.gpx", "text"));
  await(replacing->abort());
  EXPECT_EQ(readFileText(earlier), "the earlier export");
  auto untouched = await(openZipInteropArchiveSinkAt(earlier));
  await(untouched->abort());
  EXPECT_EQ(readFileText(earlier), "the earlier export");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(out)) names.push_back(entry.path().filename().string());
  // directory_iterator gives no fixed order, hence the sort. The folder has to be listed before
  // empty.zip is made, or that name would be in it too.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"bulk.zip", "earlier.zip"}));

  // A closed archive without entries is still a zip.
  const fs::path empty = out / "empty.zip";
  auto nothing = await(openZipInteropArchiveSinkAt(empty));
  await(nothing->close());
  EXPECT_TRUE(fs::exists(empty));
  EXPECT_TRUE(archiveEntries(empty).empty());
  // A zip without entries is just its end-of-central-directory record, 22 bytes when it has no
  // comment. The empty map above could also come from a file that does not open, so the size
  // settles it.
  EXPECT_EQ(fs::file_size(empty), 22u);
}

}  // namespace
}  // namespace quorvane::session_export
