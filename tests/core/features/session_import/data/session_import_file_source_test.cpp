/*
 * Covers the step from file bytes to a session: decoding text, choosing between the parser
 * registry and the archive reader, and reading a file from disk under a size limit. An echo parser
 * that accepts any non-empty pick returns the decoded text as the title, so a test can tell which
 * route was taken and what the parser received. An archive takes the archive route only when it is
 * picked alone.
 */
#include "core/features/session_import/data/session_import_file_source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/features/session_import/data/import_text_decoding.h"
#include "core/platform/text/valid_utf8.h"
#include "tests/support/temp_home.h"

namespace quorvane::session_import {
namespace {

// Claims every file and parses it into a session titled with the first file's text.
class EchoParser : public SessionImportParser {
 public:
  ImportSourceApp source() const override { return ImportSourceApp::gpx; }
  ParserDetection detect(const std::vector<ImportSourceFile>& files) const override {
    return files.empty() ? ParserDetection::no() : ParserDetection{0.9, "echo"};
  }
  ParsedImportSession parse(const std::vector<ImportSourceFile>& files) const override {
    ParsedImportSession session;
    session.source = source();
    session.metadata.title = files.front().text;
    for (const auto& file : files) session.metadata.fileNames.push_back(file.name);
    return session;
  }
};

SessionImportParserRegistry echoRegistry() { return SessionImportParserRegistry({std::make_shared<EchoParser>()}); }

// A leading mark is dropped and valid UTF-8 passes unchanged; anything else is converted byte by
// byte from Latin-1, so 0xEF 0xBB becomes the two characters C3 AF and C2 BB.
TEST(ImportTextDecodingTest, ByteOrderMarkUtf8AndLatin1) {
  EXPECT_EQ(decodeImportText("\xEF\xBB\xBFTime,Speed"), "Time,Speed");
  EXPECT_EQ(decodeImportText("\xEF\xBB"), "\xC3\xAF\xC2\xBB");  // two bytes: no mark, and not UTF-8
  EXPECT_EQ(decodeImportText("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(decodeImportText("caf\xE9"), "caf\xC3\xA9");        // a lone 0xE9 is Latin-1
  EXPECT_EQ(decodeImportText(""), "");
  EXPECT_FALSE(isValidUtf8("\xC0\x80"));          // overlong
  EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(isValidUtf8("\xF4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_FALSE(isValidUtf8("\xE2\x82"));          // cut short
  EXPECT_TRUE(isValidUtf8("\xF0\x9F\x98\x80"));
}

TEST(SessionImportFileSourceTest, TextFilesGoToTheRegistry) {
  const SessionImportFileSource source(echoRegistry());
  const auto session = source.parseFiles({{"a.csv", "\xEF\xBB\xBFhello"}, {"b.csv", "x"}});
  ASSERT_TRUE(session);
  EXPECT_EQ(session->metadata.title, "hello");
  EXPECT_EQ(session->metadata.fileNames, (std::vector<std::string>{"a.csv", "b.csv"}));
}

TEST(SessionImportFileSourceTest, ASingleZipGoesToTheArchiveReader) {
  std::vector<std::string> archives;
  // The reader notes each name it is given, so the list shows later whether it was called again.
  const SessionImportFileSource source(echoRegistry(), [&](std::string_view bytes, std::string_view name) {
    archives.emplace_back(name);
    ParsedImportSession session;
    session.source = ImportSourceApp::raceChrono;
    // One reading of 130 at time 0 is enough for the source to bind the "hr" channel to the
    // canonical heart-rate series, so binding also applies to sessions that come from an archive.
    session.extraChannels = {ParsedImportExtraChannel::timeOrdered("hr", {0}, "", {130})};
    (void)bytes;
    return std::optional(session);
  });
  const std::string zip("PK\x03\x04rest", 8);
  const auto archived = source.parseFiles({{"s.rcz", zip}});
  ASSERT_TRUE(archived);
  EXPECT_EQ(archived->source, ImportSourceApp::raceChrono);
  EXPECT_NE(archived->canonicalSeriesFor("heart_rate"), nullptr);  // heart-rate binding applied
  EXPECT_EQ(archives, (std::vector<std::string>{"s.rcz"}));

  // Picked together with another file, the archive is read as text.
  const auto asText = source.parseFiles({{"s.rcz", zip}, {"b.csv", "x"}});
  ASSERT_TRUE(asText);
  EXPECT_EQ(asText->source, ImportSourceApp::gpx);
  EXPECT_EQ(archives.size(), 1u);

  // Without an archive reader a lone archive yields nothing. It does not fall back to text, since
  // the echo parser would have accepted it.
  EXPECT_FALSE(SessionImportFileSource(echoRegistry()).parseFiles({{"s.rcz", zip}}));
}

TEST(SessionImportFileSourceTest, TheBuiltInSourceRecognisesNothingItHasNoParserFor) {
  EXPECT_FALSE(SessionImportFileSource::withBuiltInParsers().parseFiles({{"notes.txt", "just some notes"}}));
}

TEST(ReadImportFileTest, RefusesFilesAboveTheCeiling) {
  testing::TempHome home;
  const std::filesystem::path path = std::filesystem::path(home.path()) / "big.csv";
  {
    std::ofstream out(path, std::ios::binary);
    out << std::string(2'100'000, 'x');
  }
  // The default limit lets this size through; only the explicit limit of 1,048,576 bytes below
  // refuses it.
  EXPECT_EQ(readImportFile(path).bytes.size(), 2'100'000u);
  EXPECT_EQ(readImportFile(path).name, "big.csv");
  try {
    readImportFile(path, 1024 * 1024);
    FAIL() << "expected a refusal";
  } catch (const ImportFileReadError& error) {
    EXPECT_EQ(error.code(), ImportFileReadError::Code::tooLarge);
    // Sizes are in units of 1,048,576 bytes, so 2,100,000 bytes shows as 2.0 MB. The message
    // carries the bare file name, not the path.
    EXPECT_EQ(std::string(error.what()), "big.csv: the file is too large to import (2.0 MB; the limit is 1.0 MB)");
  }
  // A file that cannot be found raises the same exception type as one that is too large, so a
  // caller needs one handler and tells them apart by code.
  EXPECT_THROW(readImportFile(std::filesystem::path(home.path()) / "missing.csv"), ImportFileReadError);
}

}  // namespace
}  // namespace quorvane::session_import
