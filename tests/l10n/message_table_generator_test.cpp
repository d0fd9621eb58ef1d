/*
 * Runs the Python table generator as a child process and judges it by its exit code, its messages
 * and the files it leaves behind. Paths to the script and the fixtures are built from one source
 * root, and each run comes back as a RunResult that the tests search for expected text. The tests
 * cover checking without output, reporting of faults, and generation into a temporary directory.
 * They need python3 on the search path and a source tree that is present at run time.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process_waits.h"

namespace {

// The checked-out tree: from the test environment, else from where this file was compiled.
std::filesystem::path sourceDir() {
  // An unset variable and one set to nothing are treated alike; both fall through to the
  // compiled-in path.
  const QByteArray fromEnv = qgetenv("QUORVANE_SOURCE_DIR");
  if (!fromEnv.isEmpty()) return std::filesystem::path(fromEnv.toStdString());
  // The three steps up remove the file name, then l10n, then tests. If this file moves to another
  // depth, their number must change with it.
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
}

struct RunResult {
  int exitCode;
  std::string errors;
  std::string output;
};

// Blocks until the generator ends or the wait runs out. A timeout is recorded as a failure but
// does not stop the caller, because a function that returns a value cannot use ASSERT.
RunResult runGenerator(const QStringList& args) {
  QProcess process;
  QStringList all{QString::fromStdString((sourceDir() / "l10n/tools/generate_app_localizations.py").string())};
  all += args;
  process.start("python3", all);
  EXPECT_TRUE(process.waitForFinished(quorvane::testing::kProcessWaitMs));
  // The values follow the member order of RunResult, which puts standard error before standard
  // output.
  return {process.exitCode(), process.readAllStandardError().toStdString(),
          process.readAllStandardOutput().toStdString()};
}

QString fixture(const char* name) {
  return QString::fromStdString((sourceDir() / "tests/fixtures/l10n" / name).string());
}

TEST(MessageTableGeneratorTest, AcceptsAGoodTableAndTheApplicationTables) {
  // The good table holds a multi-line text, a parameter no language writes, an ellipsis and
  // three texts awaiting review (two German, one French).
  const auto good = runGenerator({"--check", fixture("good_table.json")});
  EXPECT_EQ(good.exitCode, 0) << good.errors;
  // Only this stretch of the summary is matched, so whatever follows "hu 0" may change freely.
  EXPECT_NE(good.output.find("awaiting review: ar 0, de 2, es 0, fr 1, hu 0"), std::string::npos) << good.output;

  QStringList tables{"--check"};
  const QDir messages(QString::fromStdString((sourceDir() / "l10n/messages").string()));
  // Tables are collected from the directory, so a new JSON file there is checked without an edit
  // here.
  for (const QString& name : messages.entryList({"*.json"}, QDir::Files)) tables << messages.filePath(name);
  // The list already holds "--check", so a size above 1 proves that at least one table was found.
  // Without this, an empty directory would go unnoticed.
  ASSERT_GT(tables.size(), 1);
  const auto result = runGenerator(tables);
  EXPECT_EQ(result.exitCode, 0) << result.errors;
}

// The expected problem leaves out the file name, which the test puts in front of it.
struct BadTable {
  const char* file;
  const char* expectedProblem;
};

TEST(MessageTableGeneratorTest, RejectsFaultyTablesNamingKeyAndLanguage) {
  const std::vector<BadTable> cases = {
      {"missing_language.json", "fixtureHello: hu: missing translation"},
      {"undeclared_placeholder.json", "fixtureGreeting: de: placeholder {nmae} is not a parameter"},
      {"dropped_parameter.json", "fixtureRange: it: parameters missing from the text: last"},
      {"plural_without_other.json", "fixtureLapsNoOther: pl: plural forms lack the other form"},
      {"plural_unreachable_category.json", "fixtureLapsUnreachable: de: few: this language never selects that category"},
      {"plural_given_as_text.json", "fixtureLapsAsText: nl: a plural message gives an object of plural forms"},
      {"plural_french_one_without_count.json", "fixtureLapsFrenchOne: fr: one: parameters missing from the text: count"},
      {"empty_text.json", "fixtureEmpty: th: the text is empty"},
      {"copied_english.json", "fixtureCopied: pl: the text equals the English one"},
      {"plural_copied_english.json", "fixtureLapsCopied: id: the text equals the English one"},
      {"stray_line_feed.json", "fixtureLineFeed: fr: line feeds are allowed only in an entry marked multiline"},
      {"tab_in_multiline.json", "fixtureTab: ja: control characters are not allowed in a text"},
      {"unused_parameter_written.json", "fixtureLimit: nl: unused parameters written in the text: limit"},
      {"unused_parameter_undeclared.json", "fixtureUnusedUnknown: unusedParams lists declared parameters"},
      {"three_dots_for_ellipsis.json", "fixtureDots: es: English writes \"\u2026\" here; write the ellipsis character"},
      {"review_unknown_language.json", "fixtureReviewed: review names 'en', which is not a language other than en"},
  };
  // One run over all faulty tables: every fault is reported, not only the first.
  QStringList args{"--check"};
  for (const auto& c : cases) args << fixture(c.file);
  const auto result = runGenerator(args);
  EXPECT_EQ(result.exitCode, 1);
  for (const auto& c : cases) {
    // The file name is part of the search, for example "missing_language.json: fixtureHello: hu:
    // missing translation", so a problem reported against the wrong table does not count.
    EXPECT_NE(result.errors.find(std::string(c.file) + ": " + c.expectedProblem), std::string::npos)
        << c.file << ":\n" << result.errors;
  }
  // The total must equal the number of rows, so each fixture may cause exactly one problem. A
  // second fault in any of them would break this line even though its own message was found.
  EXPECT_NE(result.errors.find("message tables: " + std::to_string(cases.size()) + " problem(s)"), std::string::npos)
      << result.errors;
}

TEST(MessageTableGeneratorTest, RejectsAKeyDefinedTwiceAndWritesNothingOnFailure) {
  QTemporaryDir out;
  ASSERT_TRUE(out.isValid());
  // The last path reaches good_table.json by a detour through "..", so the same table is given
  // twice under two spellings and its keys are defined again.
  const auto result =
      runGenerator({"--out", out.path(), fixture("good_table.json"), fixture("missing_language.json"),
                    QString::fromStdString((sourceDir() / "tests/fixtures/l10n/../l10n/good_table.json").string())});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.errors.find("fixtureHello: already defined in"), std::string::npos) << result.errors;
  // One of the tables is valid, yet no file may appear for it either: a failed run leaves the
  // output directory without files.
  EXPECT_TRUE(QDir(out.path()).entryList(QDir::Files).isEmpty());
}

TEST(MessageTableGeneratorTest, GeneratesTheCatalogueSources) {
  QTemporaryDir out;
  ASSERT_TRUE(out.isValid());
  // Stops here if generation fails, since the header read below would not exist.
  ASSERT_EQ(runGenerator({"--out", out.path(), fixture("good_table.json")}).exitCode, 0);
  QFile header(QDir(out.path()).filePath("app_localizations.h"));
  ASSERT_TRUE(header.open(QIODevice::ReadOnly));
  const std::string text = header.readAll().toStdString();
  // The three signatures show the mapping: a fixed text returns a view, a text with parameters
  // returns a built string, and a plural message takes its count as a 64-bit integer.
  EXPECT_NE(text.find("std::string_view fixtureHello() const;"), std::string::npos);
  EXPECT_NE(text.find("std::string fixtureGreeting(std::string_view name) const;"), std::string::npos);
  EXPECT_NE(text.find("std::string fixtureLaps(std::int64_t count) const;"), std::string::npos);
  EXPECT_NE(text.find("class AppLocalizationsZh final : public AppLocalizations"), std::string::npos);
  EXPECT_TRUE(QFile::exists(QDir(out.path()).filePath("app_message_table.cpp")));
  EXPECT_TRUE(QFile::exists(QDir(out.path()).filePath("app_localizations.cpp")));
}

}  // namespace
