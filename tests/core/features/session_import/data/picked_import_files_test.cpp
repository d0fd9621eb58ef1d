#include "core/features/session_import/data/picked_import_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>

#include "tests/support/main_loop.h"

namespace quorvane::session_import {
namespace {

using testing::await;

// The one-byte default serves tests in which only the name matters.
PickedImportBytes picked(std::string name, std::string bytes = "x") { return {std::move(name), std::move(bytes)}; }

// Reduces candidates to nested name lists, so one comparison covers the grouping, the order of the
// candidates and the order of files within each.
std::vector<std::vector<std::string>> candidateNames(const std::vector<PickedImportCandidate>& candidates) {
  std::vector<std::vector<std::string>> names;
  for (const auto& candidate : candidates) names.push_back(candidate.fileNames());
  return names;
}

TEST(PickedImportFilesTest, LapTimerPairsFormOneCandidateAndComeBeforeSingleFiles) {
  struct Case {
    const char* what;
    std::vector<std::string> pick;
    std::vector<std::vector<std::string>> candidates;
  };
  // Files that share a LapTimer key join at the place where that key first occurs and keep their
  // pick order inside the pair, so the GPS file may come first. The rest follow as single
  // candidates in pick order. Keys ignore case: "LAPTIMER.csv" and "laptimer.CSV" pair up, while
  // "laptimer.txt" has a different key.
  const std::vector<Case> cases = {
      {"pair then a single",
       {"Run 1 LapTimerDB.csv", "Run 1 LapTimerGPSRecDB.csv", "track.gpx"},
       {{"Run 1 LapTimerDB.csv", "Run 1 LapTimerGPSRecDB.csv"}, {"track.gpx"}}},
      {"the single picked first still comes last",
       {"track.gpx", "Run 1 LapTimerGPSRecDB.csv", "other.vbo", "Run 1 LapTimerDB.csv"},
       {{"Run 1 LapTimerGPSRecDB.csv", "Run 1 LapTimerDB.csv"}, {"track.gpx"}, {"other.vbo"}}},
      {"two runs make two pairs in the order their keys first occur",
       {"Run 2 LapTimerDB.csv", "Run 1 LapTimerDB.csv", "Run 1 LapTimerGPSRecDB.csv", "Run 2 LapTimerGPSRecDB.csv"},
       {{"Run 2 LapTimerDB.csv", "Run 2 LapTimerGPSRecDB.csv"},
        {"Run 1 LapTimerDB.csv", "Run 1 LapTimerGPSRecDB.csv"}}},
      {"a laptimer name without a marker keys on its whole lower-case name",
       {"LAPTIMER.csv", "laptimer.txt", "laptimer.CSV"},
       {{"LAPTIMER.csv", "laptimer.CSV"}, {"laptimer.txt"}}},
      {"same name twice without a marker stays apart", {"a.csv", "a.csv"}, {{"a.csv"}, {"a.csv"}}},
      {"nothing picked", {}, {}},
  };
  for (const auto& c : cases) {
    std::vector<PickedImportBytes> files;
    // The list is built afresh for each case because grouping takes it by move; the names are
    // copied, which leaves the table intact for the comparison.
    for (const auto& name : c.pick) files.push_back(picked(name));
    EXPECT_EQ(candidateNames(groupPickedImportBytes(std::move(files))), c.candidates) << c.what;
  }
}

TEST(PickedImportFilesTest, CandidateKeepsItsNamesAndSizeAfterGivingUpItsFiles) {
  auto candidates =
      groupPickedImportBytes({picked("Run LapTimerDB.csv", "12345"), picked("Run LapTimerGPSRecDB.csv", "678")});
  ASSERT_EQ(candidates.size(), 1u);
  auto& candidate = candidates.front();
  // The sizes are 5 and 3 bytes. The same 8 is expected again once the files are gone, so the
  // total cannot be worked out from the files on demand.
  EXPECT_EQ(candidate.totalBytes(), 8u);
  const auto files = candidate.takeFiles();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[1].bytes, "678");
  EXPECT_TRUE(candidate.files().empty());
  EXPECT_EQ(candidate.fileNames(), (std::vector<std::string>{"Run LapTimerDB.csv", "Run LapTimerGPSRecDB.csv"}));
  EXPECT_EQ(candidate.totalBytes(), 8u);
}

TEST(PickedImportFilesTest, ExtensionForLogsNeverCarriesTheName) {
  // Only the part after the last dot counts, in lower case. No dot, or nothing after it, gives
  // "none"; an ending that does not qualify gives the fixed word "other", so text the user typed,
  // such as "backup1", stays out of the log. Non-ASCII letters before the dot do no harm, but
  // inside the ending they make it "other".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Lap.CSV", "csv"},     {"README", "none"},          {"name.", "none"},     {"log.backup1", "other"},
      {"a.b.nmea", "nmea"},   {"session.rcz", "rcz"},      {"x.c$v", "other"},    {"photo.JPEG2", "jpeg2"},
      {"caf\xC3\xA9.gpx", "gpx"}, {"data.v\xC3\xA9o", "other"},
  };
  for (const auto& [name, extension] : cases) EXPECT_EQ(importFileExtensionForLog(name), extension) << name;
}

TEST(PickedImportFilesTest, ReadingKeepsPickOrderAndStopsAtTheFirstFailure) {
  using File = std::string;
  const std::function<std::string(const File&)> nameOf = [](const File& file) { return file + ".csv"; };
  auto reads = std::make_shared<std::vector<std::string>>();
  // A coroutine lambda keeps its captures in the lambda object, not in the coroutine frame, so
  // this named function has to outlive every read it starts. It also needs the written return
  // type, since a coroutine's cannot be deduced.
  const std::function<QCoro::Task<std::string>(const File&)> bytesOf =
      [reads](const File& file) -> QCoro::Task<std::string> {
    // Recorded before the throw, so a file that fails still appears in the list of attempted
    // reads.
    reads->push_back(file);
    if (file == "bad") throw std::runtime_error("unreadable");
    co_return "bytes of " + file;
  };

  // An empty pick gives no list at all rather than an empty one, so callers can tell it from a
  // completed read.
  EXPECT_EQ(await(readPickedImportFiles<File>({}, nameOf, bytesOf)), std::nullopt);

  const auto files = await(readPickedImportFiles<File>({"b", "a"}, nameOf, bytesOf));
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 2u);
  EXPECT_EQ((*files)[0].name, "b.csv");
  EXPECT_EQ((*files)[1].bytes, "bytes of a");

  // The earlier read left "b" and "a" here, which would spoil the comparison below.
  reads->clear();
  EXPECT_THROW(await(readPickedImportFiles<File>({"a", "bad", "c"}, nameOf, bytesOf)), std::runtime_error);
  // "c" is missing because the failure of "bad" ends the loop before the next file is opened.
  EXPECT_EQ(*reads, (std::vector<std::string>{"a", "bad"}));
}

// Claims any files and records, per file, where its text lives and what it says.
class ProbeParser : public SessionImportParser {
 public:
  ImportSourceApp source() const override { return ImportSourceApp::gpx; }
  ParserDetection detect(const std::vector<ImportSourceFile>& files) const override {
    // Refusing an empty list matters because parse takes the front file without checking.
    return files.empty() ? ParserDetection::no() : ParserDetection{0.9, "probe"};
  }
  ParsedImportSession parse(const std::vector<ImportSourceFile>& files) const override {
    ParsedImportSession session;
    session.source = source();
    for (const auto& file : files) session.metadata.fileNames.push_back(file.name);
    session.metadata.title = files.front().text;
    // The address travels as decimal text in a spare metadata field. It is only compared, never
    // turned back into a pointer, so it does not matter that the buffer may be gone by then.
    session.metadata.driver = std::to_string(reinterpret_cast<std::uintptr_t>(files.front().text.data()));
    return session;
  }
};

TEST(PickedImportFilesTest, WorkerParseMovesTheVeryBuffersThatWereRead) {
  WorkerPool pool("session-import-parse", 1);
  // The text must be too long for a string's internal storage. A short string keeps its characters
  // inside the object, so even a move would change their address and the test would fail without
  // any copy being at fault.
  const std::string text(4096, 'a');
  auto candidates = groupPickedImportBytes({picked("log.csv", text)});
  ASSERT_EQ(candidates.size(), 1u);
  // Taken after grouping, so the check covers the way from the candidate to the parser.
  const char* buffer = candidates.front().files().front().bytes.data();

  // Valid UTF-8 becomes its text in place, so the parser sees the address that was read only when no step
  // on the way copied the bytes.
  const SessionImportFileSourceFactory makeSource = [] {
    return SessionImportFileSource(
        SessionImportParserRegistry({std::make_shared<ProbeParser>()}),
        [](std::string_view, std::string_view) -> std::optional<ParsedImportSession> { return std::nullopt; });
  };
  // Not awaited yet on purpose: the next checks show that the bytes leave the candidate during the
  // call itself, not when the result is collected.
  auto parsing = parsePickedImportCandidate(pool, candidates.front(), makeSource);
  EXPECT_TRUE(candidates.front().files().empty()) << "the candidate gives its bytes up as the parse starts";
  EXPECT_EQ(candidates.front().totalBytes(), text.size());

  const auto session = await(std::move(parsing));
  ASSERT_TRUE(session);
  EXPECT_EQ(session->metadata.title, text);
  EXPECT_EQ(session->metadata.fileNames, (std::vector<std::string>{"log.csv"}));
  EXPECT_EQ(session->metadata.driver, std::to_string(reinterpret_cast<std::uintptr_t>(buffer)));
}

TEST(PickedImportFilesTest, LoneArchiveIsOpenedAndAnArchiveBesideACsvIsText) {
  WorkerPool pool("session-import-parse", 1);
  // These four bytes are the signature of a ZIP entry. The body is joined on separately because an
  // "a" straight after \x04 would be read as another hex digit of the escape.
  const std::string zip = std::string("PK\x03\x04", 4) + "archive body";
  const SessionImportFileSourceFactory makeSource = [] {
    return SessionImportFileSource(SessionImportParserRegistry({std::make_shared<ProbeParser>()}),
                                   [](std::string_view, std::string_view name) -> std::optional<ParsedImportSession> {
                                     ParsedImportSession session;
                                     session.source = ImportSourceApp::raceChrono;
                                     // Returning the name as the title shows both that the archive
                                     // reader ran and which file name it was given.
                                     session.metadata.title = std::string(name);
                                     return session;
                                   });
  };

  auto lone = groupPickedImportBytes({picked("run.rcz", zip)});
  const auto archive = await(parsePickedImportCandidate(pool, lone.front(), makeSource));
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->source, ImportSourceApp::raceChrono);
  EXPECT_EQ(archive->metadata.title, "run.rcz");

  // Built directly, since grouping would make two candidates of these names and the archive would
  // be alone again.
  PickedImportCandidate paired({picked("run.rcz", zip), picked("run.csv", "t")});
  const auto text = await(parsePickedImportCandidate(pool, paired, makeSource));
  ASSERT_TRUE(text);
  EXPECT_EQ(text->source, ImportSourceApp::gpx);
  EXPECT_EQ(text->metadata.title, zip);
}

TEST(PickedImportFilesTest, BuiltInParsersReadALatin1GpxOnTheWorker) {
  WorkerPool pool("session-import-parse", 1);
  // The text opens with a UTF-8 mark but holds a lone 0xE9, which is not valid UTF-8, so it can be
  // read only through the Latin-1 fallback.
  std::string gpx = "\xEF\xBB\xBF<gpx version=\"1.1\"><metadata><name>Caf\xE9</name></metadata><trk><trkseg>";
  for (int i = 0; i < 3; ++i) {
    gpx += "<trkpt lat=\"47.0" + std::to_string(i) + "\" lon=\"8.5\"><time>2025-01-01T00:00:0" + std::to_string(i) +
           "Z</time></trkpt>";
  }
  gpx += "</trkseg></trk></gpx>";
  auto candidates = groupPickedImportBytes({picked("track.gpx", gpx), picked("notes.txt", "nothing a logger wrote")});
  ASSERT_EQ(candidates.size(), 2u);
  const auto session = await(parsePickedImportCandidate(pool, candidates[0], builtInSessionImportFileSource()));
  ASSERT_TRUE(session);
  EXPECT_EQ(session->source, ImportSourceApp::gpx);
  EXPECT_EQ(session->samples.size(), 3u);
  // Text that no parser claims ends in an empty result, not in an exception.
  EXPECT_EQ(await(parsePickedImportCandidate(pool, candidates[1], builtInSessionImportFileSource())), std::nullopt);
}

TEST(PickedImportFilesTest, AFailingParseReachesTheCaller) {
  WorkerPool pool("session-import-parse", 1);
  auto candidates = groupPickedImportBytes({picked("a.csv")});
  // The return type has to be written out: a body that only throws would be deduced as void and
  // would not fit the factory type.
  const SessionImportFileSourceFactory failing = []() -> SessionImportFileSource {
    throw std::runtime_error("parser setup failed");
  };
  EXPECT_THROW(await(parsePickedImportCandidate(pool, candidates.front(), failing)), std::runtime_error);
}

}  // namespace
}  // namespace quorvane::session_import
