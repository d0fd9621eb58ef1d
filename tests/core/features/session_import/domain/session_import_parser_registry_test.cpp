/*
 * Drives a parser registry with fake parsers whose scores and failures each test sets, so ranking,
 * fallback and error handling are checked without a real file format. detect() collects the
 * parsers' confidences and returns the usable matches, best first; parseBest() follows that
 * ranking and parses until one parser succeeds. The fakes record the text sizes they are handed,
 * which is how the tests tell the shortened view used for detection from the full text used for
 * parsing. A closing test pins the wording of parse errors.
 */
#include "core/features/session_import/domain/session_import_parser_registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

namespace quorvane::session_import {
namespace {

// A parser whose verdict and outcome the test decides; it records what it was given.
class FakeParser : public SessionImportParser {
 public:
  using Detect = std::function<ParserDetection(const std::vector<ImportSourceFile>&)>;
  using Parse = std::function<ParsedImportSession(const std::vector<ImportSourceFile>&)>;

  // The parse function may be left empty: parse() then returns a bare session with just the source
  // set, enough to see which parser answered.
  FakeParser(ImportSourceApp source, Detect detect, Parse parse = {})
      : source_(source), detect_(std::move(detect)), parse_(std::move(parse)) {}

  ImportSourceApp source() const override { return source_; }
  ParserDetection detect(const std::vector<ImportSourceFile>& files) const override {
    // Sizes pile up over calls and are not cleared, so after several detections a test has to look
    // at back().
    for (const auto& file : files) detectedTextSizes.push_back(file.text.size());
    return detect_(files);
  }
  ParsedImportSession parse(const std::vector<ImportSourceFile>& files) const override {
    // Counted before the injected function runs, so a parse that throws still counts.
    ++parseCalls;
    for (const auto& file : files) parsedTextSizes.push_back(file.text.size());
    if (parse_) return parse_(files);
    ParsedImportSession session;
    session.source = source_;
    return session;
  }

  // Mutable because the interface makes detect and parse const, yet the fake has to note each
  // call.
  mutable std::vector<size_t> detectedTextSizes;
  mutable std::vector<size_t> parsedTextSizes;
  mutable int parseCalls = 0;

 private:
  ImportSourceApp source_;
  Detect detect_;
  Parse parse_;
};

// The verdict is copied into the lambda and does not depend on the files, so it stays the same
// even for an empty candidate.
std::shared_ptr<FakeParser> fixed(ImportSourceApp source, double confidence, std::string reason = "fake") {
  return std::make_shared<FakeParser>(source, [=](const auto&) { return ParserDetection{confidence, reason}; });
}

// Recognises files that contain "MAGIC" anywhere in what it is shown.
std::shared_ptr<FakeParser> magic(ImportSourceApp source) {
  return std::make_shared<FakeParser>(source, [](const std::vector<ImportSourceFile>& files) {
    for (const auto& file : files) {
      if (file.text.find("MAGIC") != std::string::npos) return ParserDetection{0.9, "magic"};
    }
    return ParserDetection::no();
  });
}

ImportCandidate candidateOf(std::string text, std::string name = "log.csv") {
  return ImportCandidate{{ImportSourceFile{std::move(name), std::move(text)}}};
}

// Keeps the ranked order, so one vector comparison checks both which parsers matched and how they
// were sorted.
std::vector<ImportSourceApp> sourcesOf(const std::vector<ParserMatch>& matches) {
  std::vector<ImportSourceApp> sources;
  for (const auto& match : matches) sources.push_back(match.parser->source());
  return sources;
}

TEST(SessionImportParserRegistryTest, RanksByConfidenceWithRegistryOrderAsTieBreak) {
  // NaN is in the list because it compares false with everything: a test for "confidence <= 0"
  // would let it through, and it would upset the ordering a sort relies on.
  const SessionImportParserRegistry registry({
      fixed(ImportSourceApp::raceChrono, 0.85, "RaceChrono column shape"),
      fixed(ImportSourceApp::trackAddict, 0.0),
      fixed(ImportSourceApp::harrysLapTimer, 0.95, "Harry's LapTimer file pair"),
      fixed(ImportSourceApp::gpx, std::numeric_limits<double>::quiet_NaN()),
      fixed(ImportSourceApp::vbo, 0.85, "VBO sections"),
      fixed(ImportSourceApp::aim, -1),
      fixed(ImportSourceApp::nmea, 0.35, "NMEA signature"),
  });
  const auto matches = registry.detect(candidateOf("x"));
  // Seven parsers give four matches: 0.95 first, the two at 0.85 in the order they were
  // registered, then 0.35. Zero, -1 and NaN are dropped.
  EXPECT_EQ(sourcesOf(matches), (std::vector<ImportSourceApp>{ImportSourceApp::harrysLapTimer,
                                                              ImportSourceApp::raceChrono, ImportSourceApp::vbo,
                                                              ImportSourceApp::nmea}));
  EXPECT_EQ(matches[0].detection.reason, "Harry's LapTimer file pair");
  EXPECT_EQ(matches[1].detection.confidence, 0.85);
}

TEST(SessionImportParserRegistryTest, AnEmptyCandidateMatchesNothing) {
  // The detector declines an empty file list itself, so the test holds whether or not the registry
  // asks it.
  auto parser = std::make_shared<FakeParser>(ImportSourceApp::gpx, [](const std::vector<ImportSourceFile>& files) {
    return files.empty() ? ParserDetection::no() : ParserDetection{0.9, "GPX track"};
  });
  const SessionImportParserRegistry registry({parser});
  EXPECT_TRUE(registry.detect(ImportCandidate{}).empty());
  EXPECT_FALSE(registry.parseBest(ImportCandidate{}));
  EXPECT_EQ(parser->parseCalls, 0);
}

TEST(SessionImportParserRegistryTest, DetectionSeesOnlyTheHeadOfEachFile) {
  auto parser = magic(ImportSourceApp::vbo);
  const SessionImportParserRegistry registry({parser});
  std::string late(200'000, 'a');
  // The marker sits at character 100,000, beyond the 65,536 that detection is shown, so the parser
  // cannot find it.
  late.replace(100'000, 5, "MAGIC");
  EXPECT_TRUE(registry.detect(candidateOf(late)).empty());
  EXPECT_EQ(parser->detectedTextSizes, (std::vector<size_t>{kDetectionCharLimit}));

  std::string early(200'000, 'a');
  // The five marker characters end exactly at the limit, at positions 65,531 to 65,535. A cut one
  // character shorter would lose the match.
  early.replace(kDetectionCharLimit - 5, 5, "MAGIC");
  ASSERT_EQ(registry.detect(candidateOf(early)).size(), 1u);

  // The limit counts characters, not bytes: 65,536 two-byte characters are all seen.
  std::string wide;
  // Each character takes two bytes in UTF-8, so the visible part is 131,072 bytes long. The marker
  // starts at the first character past the limit and stays unseen; a cut by bytes would have
  // stopped halfway through the wide characters.
  for (size_t i = 0; i < kDetectionCharLimit; ++i) wide += "\xC3\xA9";
  const auto parsed = registry.parseBest(candidateOf(wide + "MAGIC"));
  EXPECT_FALSE(parsed);
  EXPECT_EQ(parser->detectedTextSizes.back(), 2 * kDetectionCharLimit);
}

TEST(SessionImportParserRegistryTest, ParsesTheFullTextWithTheBestParser) {
  auto best = magic(ImportSourceApp::aim);
  auto second = fixed(ImportSourceApp::nmea, 0.35);
  // The better parser is registered second, so it can win by its 0.9 against 0.35 but not by its
  // place in the list.
  const SessionImportParserRegistry registry({second, best});
  // With 100,005 characters the text is longer than the detection view, so a parser given the
  // shortened copy would record a smaller size.
  std::string text = "MAGIC" + std::string(100'000, 'a');
  const auto session = registry.parseBest(candidateOf(text));
  ASSERT_TRUE(session);
  EXPECT_EQ(session->source, ImportSourceApp::aim);
  EXPECT_EQ(best->parsedTextSizes, (std::vector<size_t>{text.size()}));
  EXPECT_EQ(second->parseCalls, 0);
}

TEST(SessionImportParserRegistryTest, AParseFailureFallsBackToTheNextMatch) {
  auto failing = std::make_shared<FakeParser>(
      ImportSourceApp::raceChrono, [](const auto&) { return ParserDetection{0.95, "RaceChrono banner"}; },
      [](const std::vector<ImportSourceFile>& files) -> ParsedImportSession {
        throw ImportParseException::about(files, "RaceChrono", "no telemetry rows");
      });
  // This fake has no parse function and returns a session marked trackAddict, which shows who
  // answered after the first parser gave up.
  auto fallback = fixed(ImportSourceApp::trackAddict, 0.6);
  const SessionImportParserRegistry registry({failing, fallback});
  const auto session = registry.parseBest(candidateOf("x"));
  ASSERT_TRUE(session);
  EXPECT_EQ(session->source, ImportSourceApp::trackAddict);
  // Proves that the 0.95 parser was really tried first and not just skipped.
  EXPECT_EQ(failing->parseCalls, 1);
}

TEST(SessionImportParserRegistryTest, NoneWhenEveryMatchFails) {
  auto failing = std::make_shared<FakeParser>(
      ImportSourceApp::raceChrono, [](const auto&) { return ParserDetection{0.85, "RaceChrono column shape"}; },
      [](const std::vector<ImportSourceFile>& files) -> ParsedImportSession {
        throw ImportParseException::about(files, "RaceChrono", "no telemetry rows");
      });
  // The gpx fake would parse without error, but its score of 0 makes it no match, so it must not
  // serve as a fallback.
  const SessionImportParserRegistry registry({failing, fixed(ImportSourceApp::gpx, 0)});
  EXPECT_FALSE(registry.parseBest(candidateOf("x")));
}

TEST(SessionImportParserRegistryTest, OtherParseErrorsReachTheCaller) {
  auto broken = std::make_shared<FakeParser>(
      ImportSourceApp::gpx, [](const auto&) { return ParserDetection{0.9, "GPX track"}; },
      [](const auto&) -> ParsedImportSession { throw std::logic_error("bug"); });
  // The nmea fake could still deliver a session. A logic_error is not an ImportParseException, so
  // it must surface instead of being hidden by that fallback.
  const SessionImportParserRegistry registry({broken, fixed(ImportSourceApp::nmea, 0.35)});
  EXPECT_THROW(registry.parseBest(candidateOf("x")), std::logic_error);
}

TEST(SessionImportParserRegistryTest, AThrowingDetectorCountsAsNoAndIsReported) {
  auto throwing = std::make_shared<FakeParser>(ImportSourceApp::vbo, [](const auto&) -> ParserDetection {
    throw std::out_of_range("index 7");
  });
  // Captured by reference in the fault callback, so it is declared before the registry and
  // outlives it.
  std::vector<std::string> faults;
  const SessionImportParserRegistry registry(
      {throwing, fixed(ImportSourceApp::nmea, 0.35)},
      [&](ImportSourceApp source, std::string_view what) { faults.push_back(std::string(idOf(source)) + ": " + std::string(what)); });
  EXPECT_EQ(sourcesOf(registry.detect(candidateOf("x"))), (std::vector<ImportSourceApp>{ImportSourceApp::nmea}));
  // One detect call gives exactly one report, made of the source id and the exception's text.
  EXPECT_EQ(faults, (std::vector<std::string>{"vbo: index 7"}));
}

TEST(SessionImportParserRegistryTest, ParsedSessionsPassThroughHeartRateBinding) {
  auto parser = std::make_shared<FakeParser>(
      ImportSourceApp::aim, [](const auto&) { return ParserDetection{0.95, "AiM CSV signature"}; },
      [](const auto&) {
        ParsedImportSession session;
        session.extraChannels = {ParsedImportExtraChannel::timeOrdered("pulse", {0, 1000}, "", {120, 125})};
        return session;
      });
  const auto session = SessionImportParserRegistry({parser}).parseBest(candidateOf("x"));
  ASSERT_TRUE(session);
  // The binding moves the channel rather than copying it: "pulse" leaves the extra channels and
  // turns up as the canonical heart_rate series, although the parser itself did nothing of the
  // kind.
  EXPECT_TRUE(session->extraChannels.empty());
  ASSERT_NE(session->canonicalSeriesFor("heart_rate"), nullptr);
}

TEST(ImportParseExceptionTest, MessagesNameTheFileOrTheFormat) {
  const ImportParseException withFile = ImportParseException::about({{"lap.csv", ""}}, "RaceChrono", "no telemetry rows");
  EXPECT_EQ(withFile.message(), "lap.csv: no telemetry rows");
  EXPECT_STREQ(withFile.what(), "ImportParseException: lap.csv: no telemetry rows");
  // Without a file there is no name to show, so the format name leads and the given reason "x" is
  // replaced.
  EXPECT_EQ(ImportParseException::about({}, "RaceChrono", "x").message(), "RaceChrono: no file provided");
  EXPECT_EQ((ImportSourceFile{"Run 1.CSV", ""}.normalizedName()), "run 1.csv");
}

}  // namespace
}  // namespace quorvane::session_import
