/*
 * Builds bug report bundles in memory and opens them again to check what a reader would find. A
 * builder is made over fixed log entries, app details and runtime details; build() runs it at a
 * fixed time and unpack() reads the report and the log back out of the zip bytes. Two tests call
 * the log text function directly, to check its size budget and what it masks. The last test hands
 * the bundle to command line tools, so the format is not judged by the project's own reader alone.
 */
#include "core/features/bug_report/data/bug_report_package_builder.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <fstream>
#include <sstream>

#include "core/features/session_import/data/zip_archive_reader.h"
#include "core/platform/json/json_value.h"
#include "tests/support/main_loop.h"
#include "tests/support/process_waits.h"

namespace quorvane::bug_report {
namespace {

using quorvane::testing::await;
using nlohmann::json;

const BugReportAppInfo kApp{"Quorvane", "com.quorvane.desktop", "0.3.18", "202611031317"};

// Only the second of the time varies, and level and source are fixed. Equal arguments give equal
// lines, so a test can call this again to write down the text it expects.
DiagnosticLogEntry entry(int second, std::string message, std::optional<LogFields> fields = std::nullopt) {
  return DiagnosticLogEntry::make(DateTime::utc(2026, 12, 16, 10, 0, second), DiagnosticLogLevel::Info, "import",
                                  std::move(message), std::move(fields));
}

// The builder asks for its entries, app details and runtime through callables. They hold copies of
// the arguments, so the builder can outlive this call.
BugReportPackageBuilder builderOver(std::vector<DiagnosticLogEntry> entries, std::string locale = "en_GB") {
  return BugReportPackageBuilder(
      [entries] { return entries; }, []() -> QCoro::Task<BugReportAppInfo> { co_return kApp; },
      [locale] { return BugReportRuntime{"12", locale}; });
}

struct Unpacked {
  std::vector<std::string> names;
  std::string report;
  std::string log;
};

Unpacked unpack(const std::vector<std::uint8_t>& bytes) {
  // Borrows the bytes without copying them; they belong to the caller and outlast the reader
  // below.
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto reader = session_import::ZipArchiveReader::open(view, {10, 1u << 26, 1u << 27});
  EXPECT_NE(reader, nullptr);
  Unpacked out;
  // A plain return after a non-fatal check, since Google Test's fatal assertions cannot be used in
  // a function that returns a value.
  if (!reader) return out;
  for (const auto& member : reader->entries()) out.names.push_back(member.path);
  // Report and log are picked by position, not by name, so this depends on the member order that
  // the first test checks.
  out.report = reader->read(reader->entries().at(0));
  out.log = reader->read(reader->entries().at(1));
  return out;
}

// The time is in microseconds and reads 2025-12-16T10:00:00.123456Z in the report. The id carries
// the same moment cut to milliseconds, 1765879200123.
BugReportPackage build(BugReportPackageBuilder& builder, BugReportDraft draft, BugReportUser user) {
  return await(builder.build(DateTime::fromEpochMicroseconds(1'765'879'200'123'456, true), std::move(draft),
                             "bug_1765879200123_0a9f", std::move(user)));
}

TEST(BugReportPackage, ReportThenLogWithTheReportObjectAndItsChecksum) {
  auto builder = builderOver({entry(1, "Import started."), entry(2, "Import finished.", LogFields{{"rows", 12}})});
  const auto package = build(builder, BugReportDraft::make("Laps missing", "", "", true),
                             {"uid-7", "driver@example.org"});
  const auto files = unpack(package.bytes);
  ASSERT_EQ(files.names, (std::vector<std::string>{"report.json", "diagnostic_log.ndjson"}));

  EXPECT_EQ(files.report.back(), '\n');
  // Checked on the raw text, because parsing loses indentation and key order. A find result of 0
  // means that the report begins with exactly these characters.
  EXPECT_EQ(files.report.find("{\n  \"schemaVersion\": 1,\n  \"reportId\""), 0u);
  const auto report = json::parse(files.report);
  EXPECT_EQ(report["createdAt"], "2025-12-16T10:00:00.123456Z");
  EXPECT_EQ(report["description"], "");
  // An empty description stays in the report as an empty text, while empty steps leave their key
  // out altogether.
  EXPECT_FALSE(report.contains("stepsToReproduce"));
  EXPECT_EQ(report["user"], (json{{"userId", "uid-7"}, {"contactAllowed", true}, {"email", "driver@example.org"}}));
  EXPECT_EQ(report["app"], (json{{"appName", "Quorvane"}, {"packageName", "com.quorvane.desktop"},
                                 {"version", "0.3.18"}, {"buildNumber", "202611031317"}}));
  EXPECT_EQ(report["runtime"], (json{{"platform", "linux"}, {"platformVersion", "12"}, {"locale", "en_GB"}}));
  EXPECT_EQ(report["diagnostics"], (json{{"retentionHours", 24}, {"entryCount", 2}, {"attachmentCount", 0}}));

  // One line per entry in the order given, with a line feed after the last one too.
  EXPECT_EQ(files.log, entry(1, "Import started.").toJsonLine() + "\n" +
                           entry(2, "Import finished.", LogFields{{"rows", 12}}).toJsonLine() + "\n");
  EXPECT_EQ(package.diagnosticEntryCount, 2);
  // The checksum covers the finished zip file as a whole, not the report or the log inside it, and
  // is written in lower-case hex.
  const auto digest = QCryptographicHash::hash(
      QByteArray(reinterpret_cast<const char*>(package.bytes.data()), static_cast<qsizetype>(package.bytes.size())),
      QCryptographicHash::Sha256);
  EXPECT_EQ(package.bundleChecksumSha256, digest.toHex().toStdString());
  EXPECT_EQ(package.platform, "linux");
}

TEST(BugReportPackage, ContactOnlyWithAnAddressAndConsent) {
  auto builder = builderOver({});
  struct Case {
    const char* name;
    bool contactAllowed;
    BugReportUser user;
    json expected;
  };
  // The flag in the report is not simply the one in the draft. The guest without an address
  // consents but gets false, as there is nowhere to write to; the member who declined gets false
  // and the known address is left out.
  const std::vector<Case> cases = {
      {"guest who typed an address", true, {std::nullopt, "me@pit.lane"},
       {{"userId", nullptr}, {"contactAllowed", true}, {"email", "me@pit.lane"}}},
      {"guest without an address", true, {std::nullopt, std::nullopt}, {{"userId", nullptr}, {"contactAllowed", false}}},
      {"member who switched contact off", false, {"uid-1", "m@x.io"}, {{"userId", "uid-1"}, {"contactAllowed", false}}},
  };
  for (const auto& c : cases) {
    const auto package = build(builder, BugReportDraft::make("s", "d", "steps", c.contactAllowed), c.user);
    const auto report = json::parse(unpack(package.bytes).report);
    EXPECT_EQ(report["user"], c.expected) << c.name;
    EXPECT_EQ(report["stepsToReproduce"], "steps") << c.name;
  }
}

// The log member is never empty: without entries it holds a single line feed. The entry count
// stays 0, so it cannot be had by counting line feeds.
TEST(BugReportPackage, EmptyLogGivesOneLineFeedAndNoEntries) {
  auto builder = builderOver({});
  const auto package = build(builder, BugReportDraft::make("s", "", "", false), {});
  const auto files = unpack(package.bytes);
  EXPECT_EQ(files.log, "\n");
  EXPECT_EQ(json::parse(files.report)["diagnostics"]["entryCount"], 0);
  EXPECT_EQ(package.diagnosticEntryCount, 0);
}

// Neither the package nor the report shortens the locale. The cut to 200 characters belongs to the
// feedback's triage attributes.
TEST(BugReportPackage, LocaleTravelsWhole) {
  auto builder = builderOver({}, std::string(250, 'x'));
  const auto package = build(builder, BugReportDraft::make("s", "", "", false), {});
  EXPECT_EQ(json::parse(unpack(package.bytes).report)["runtime"]["locale"], std::string(250, 'x'));
  EXPECT_EQ(package.locale.size(), 250u);
}

TEST(BugReportLogText, KeepsTheNewestEntriesWithinItsBudgetAndHidesCredentials) {
  const std::vector<DiagnosticLogEntry> entries = {
      entry(1, "first"), entry(2, "second"),
      entry(3, "callable answered", LogFields{{"header", "Authorization: Bearer abc.def-ghi"},
                                              {"token", "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ1In0.c2ln"}})};
  std::int64_t included = 0;
  // The budget of 1,048,576 is far more than three short entries need, so this call shows the
  // masking without any cutting.
  const std::string all = bugReportLogText(entries, 1 << 20, included);
  EXPECT_EQ(included, 3);
  EXPECT_EQ(all.find("abc.def-ghi"), std::string::npos);
  EXPECT_EQ(all.find("eyJhbGciOiJIUzI1NiJ9"), std::string::npos);
  // The word Bearer stays and only the credential after it is replaced, so a reader still sees
  // what kind of header was logged.
  EXPECT_NE(all.find("Bearer <token>"), std::string::npos);

  // The size of the two newest lines to the byte. The third entry is measured through the function
  // itself because masking changes its length; its raw line would give the wrong budget. The
  // second has nothing to mask, so its own line plus one line feed will do.
  const std::size_t lastTwo = entries[1].toJsonLine().size() + 1 + bugReportLogText({entries[2]}, 1 << 20, included).size();
  // A budget that is used up exactly still lets both entries in; the oldest is the one dropped,
  // and the rest keep their order.
  const std::string cut = bugReportLogText(entries, lastTwo, included);
  EXPECT_EQ(included, 2);
  EXPECT_EQ(cut.find("\"first\""), std::string::npos);
  EXPECT_EQ(cut.find(entries[1].toJsonLine()), 0u);
}

// File paths name the user (their login is in their home folder): no text of an entry carries one into the
// bundle, whatever depth it sits at, and each line stays a JSON object with its keys and numbers.
TEST(BugReportLogText, HidesFilePathsInEveryTextOfAnEntry) {
  const std::vector<DiagnosticLogEntry> entries = {
      entry(1, "Could not open /home/driver/.local/share/quorvane/sessions.db."),
      entry(2, "Import finished.",
            LogFields{{"storageRoot", "/home/driver/.local/share/quorvane"},
                      {"files", LogList{LogValue("/media/driver/SD/session 1.csv"), LogValue(3)}},
                      {"detail", LogFields{{"cause", "cannot read '/srv/laps/x y.csv': gone"}}},
                      {"rows", 12}})};
  std::int64_t included = 0;
  const std::string text = bugReportLogText(entries, 1 << 20, included);
  EXPECT_EQ(included, 2);
  // Pieces of paths and not whole ones, so a path that was masked only in part, with its tail or
  // its folder left standing, is caught too.
  for (const char* leaked : {"/home/driver", "driver/", "/media", "/srv/laps"}) {
    EXPECT_EQ(text.find(leaked), std::string::npos) << leaked << " in " << text;
  }
  std::stringstream lines(text);
  std::string first, second;
  std::getline(lines, first);
  std::getline(lines, second);
  // The full stop that ends the sentence is not taken for part of the file name.
  EXPECT_EQ(json::parse(first)["message"], "Could not open <path>.");
  const auto fields = json::parse(second)["fields"];
  EXPECT_EQ(fields["storageRoot"], "<path>");
  // The path inside the list is masked although it contains a space, and the number beside it
  // stays a number.
  EXPECT_EQ(fields["files"], (json{"<path>", 3}));
  // The quotes bound the path, so "x y.csv" goes as a whole despite its space and the words after
  // the closing quote survive.
  EXPECT_EQ(fields["detail"]["cause"], "cannot read '<path>': gone");
  EXPECT_EQ(fields["rows"], 12);
}

// The bundle as other tools read it: Python's zipfile for entry order, method
// and the members' modes (the owner's alone once unpacked), jq for
// report.json, sha256sum for the checksum.
TEST(BugReportPackage, StandardToolsReadTheBundle) {
  for (const char* tool : {"python3", "jq", "sha256sum"}) {
    // Skipping leaves the test at once, so nothing below runs with a tool missing.
    if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) GTEST_SKIP() << tool << " is missing";
  }
  auto builder = builderOver({entry(1, "one"), entry(2, "two")});
  const auto package = build(builder, BugReportDraft::make("Summary", "", "", false), {});
  QTemporaryDir folder;
  const QString zipPath = folder.filePath(QStringLiteral("bundle.zip"));
  {
    // The inner block closes the stream, which writes out what is buffered before another process
    // opens the file.
    std::ofstream out(zipPath.toStdString(), std::ios::binary);
    out.write(reinterpret_cast<const char*>(package.bytes.data()), static_cast<std::streamsize>(package.bytes.size()));
  }
  const auto run = [](const QString& program, const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    process.start(program, arguments);
    process.write(input);
    // Signals the end of input, so a program that reads standard input does not wait for more.
    process.closeWriteChannel();
    process.waitForFinished(quorvane::testing::kProcessWaitMs);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput().trimmed().toStdString();
  };
  // Prints name, method and mode of the members: 8 is deflate, and the upper 16 bits of the
  // attributes hold the Unix mode, here a regular file its owner may read and write. The script
  // also extracts report.json into the folder, so it must run before jq.
  EXPECT_EQ(run(QStringLiteral("python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\n"
                                "print(','.join(f'{i.filename}:{i.compress_type}:{i.external_attr >> 16:o}' "
                                "for i in z.infolist()))\n"
                                "open(sys.argv[2], 'wb').write(z.read('report.json'))"),
                 zipPath, folder.filePath(QStringLiteral("report.json"))}),
            "report.json:8:100600,diagnostic_log.ndjson:8:100600");
  EXPECT_EQ(run(QStringLiteral("jq"), {QStringLiteral("-r"), QStringLiteral(".diagnostics.entryCount, .runtime.platform"),
                                       folder.filePath(QStringLiteral("report.json"))}),
            "2\nlinux");
  // The tool prints the digest first and the file name after it; a SHA-256 digest is 64 hex digits
  // long.
  EXPECT_EQ(run(QStringLiteral("sha256sum"), {zipPath}).substr(0, 64), package.bundleChecksumSha256);
}

}  // namespace
}  // namespace quorvane::bug_report
