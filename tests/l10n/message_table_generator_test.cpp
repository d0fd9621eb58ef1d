#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The checked-out tree: from the test environment, else from where this file was compiled.
std::filesystem::path sourceDir() {
  const QByteArray fromEnv = qgetenv("QUORVANE_SOURCE_DIR");
  if (!fromEnv.isEmpty()) return std::filesystem::path(fromEnv.toStdString());
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
}

struct RunResult {
  int exitCode;
  std::string errors;
};

RunResult runGenerator(const QStringList& args) {
  QProcess process;
  QStringList all{QString::fromStdString((sourceDir() / "l10n/tools/generate_app_localizations.py").string())};
  all += args;
  process.start("python3", all);
  EXPECT_TRUE(process.waitForFinished(60000));
  return {process.exitCode(), process.readAllStandardError().toStdString()};
}

QString fixture(const char* name) {
  return QString::fromStdString((sourceDir() / "tests/fixtures/l10n" / name).string());
}

TEST(MessageTableGeneratorTest, AcceptsAGoodTableAndTheApplicationTables) {
  EXPECT_EQ(runGenerator({"--check", fixture("good_table.json")}).exitCode, 0);

  QStringList tables{"--check"};
  const QDir messages(QString::fromStdString((sourceDir() / "l10n/messages").string()));
  for (const QString& name : messages.entryList({"*.json"}, QDir::Files)) tables << messages.filePath(name);
  ASSERT_GT(tables.size(), 1);
  const auto result = runGenerator(tables);
  EXPECT_EQ(result.exitCode, 0) << result.errors;
}

struct BadTable {
  const char* file;
  const char* expectedProblem;
};

TEST(MessageTableGeneratorTest, RejectsFaultyTablesNamingKeyAndLanguage) {
  const std::vector<BadTable> cases = {
      {"missing_language.json", "fixtureHello: hu: missing translation"},
      {"undeclared_placeholder.json", "fixtureGreeting: de: placeholder {nmae} is not a parameter"},
      {"dropped_parameter.json", "fixtureRange: it: parameters missing from the text: last"},
      {"plural_without_other.json", "fixtureLaps: pl: plural forms lack the other form"},
      {"plural_unreachable_category.json", "fixtureLaps: de: few: this language never selects that category"},
      {"plural_given_as_text.json", "fixtureLaps: nl: a plural message gives an object of plural forms"},
      {"plural_french_one_without_count.json", "fixtureLaps: fr: one: parameters missing from the text: count"},
  };
  for (const auto& c : cases) {
    const auto result = runGenerator({"--check", fixture(c.file)});
    EXPECT_EQ(result.exitCode, 1) << c.file;
    EXPECT_NE(result.errors.find(c.expectedProblem), std::string::npos) << c.file << ":\n" << result.errors;
  }
}

TEST(MessageTableGeneratorTest, RejectsAKeyDefinedTwiceAndWritesNothingOnFailure) {
  QTemporaryDir out;
  ASSERT_TRUE(out.isValid());
  const auto result =
      runGenerator({"--out", out.path(), fixture("good_table.json"), fixture("missing_language.json"),
                    QString::fromStdString((sourceDir() / "tests/fixtures/l10n/../l10n/good_table.json").string())});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.errors.find("fixtureHello: already defined in"), std::string::npos) << result.errors;
  EXPECT_TRUE(QDir(out.path()).entryList(QDir::Files).isEmpty());
}

TEST(MessageTableGeneratorTest, GeneratesTheCatalogueSources) {
  QTemporaryDir out;
  ASSERT_TRUE(out.isValid());
  ASSERT_EQ(runGenerator({"--out", out.path(), fixture("good_table.json")}).exitCode, 0);
  QFile header(QDir(out.path()).filePath("app_localizations.h"));
  ASSERT_TRUE(header.open(QIODevice::ReadOnly));
  const std::string text = header.readAll().toStdString();
  EXPECT_NE(text.find("std::string_view fixtureHello() const;"), std::string::npos);
  EXPECT_NE(text.find("std::string fixtureGreeting(std::string_view name) const;"), std::string::npos);
  EXPECT_NE(text.find("std::string fixtureLaps(std::int64_t count) const;"), std::string::npos);
  EXPECT_NE(text.find("class AppLocalizationsZh final : public AppLocalizations"), std::string::npos);
  EXPECT_TRUE(QFile::exists(QDir(out.path()).filePath("app_message_table.cpp")));
  EXPECT_TRUE(QFile::exists(QDir(out.path()).filePath("app_localizations.cpp")));
}

}  // namespace
