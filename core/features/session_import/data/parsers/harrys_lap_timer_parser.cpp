/*
 * Picks out the sample log and the optional lap summary by file name, then hands both to the
 * shared RaceRender-style reader and moves its result into a session. Detection and parsing use
 * the same name tests, but parsing also accepts a log whose name matches neither. Files left over
 * are reported in a warning, not read.
 */
#include "core/features/session_import/data/parsers/harrys_lap_timer_parser.h"

#include <algorithm>

#include "core/features/session_import/data/parsers/race_render_style_log.h"
#include "core/features/session_import/domain/import_text.h"

namespace quorvane::session_import {

namespace {

bool isSampleLog(const ImportSourceFile& file) {
  return file.normalizedName().find("laptimergpsrecdb") != std::string::npos;
}

bool mentionsLapTimerDb(const ImportSourceFile& file) {
  return file.normalizedName().find("laptimerdb") != std::string::npos;
}

// A name holding both markers counts as a sample log, so one file cannot make detection report a
// pair.
bool isSummary(const ImportSourceFile& file) { return mentionsLapTimerDb(file) && !isSampleLog(file); }

}  // namespace

ParserDetection HarrysLapTimerParser::detect(const std::vector<ImportSourceFile>& files) const {
  const bool sampleLog = std::any_of(files.begin(), files.end(), isSampleLog);
  const bool summary = std::any_of(files.begin(), files.end(), isSummary);
  if (sampleLog && summary) return {0.95, "Harry's LapTimer file pair"};
  if (sampleLog) return {0.85, "Harry's LapTimer sample log"};
  if (summary) return {0.3, "Harry's LapTimer summary only"};
  // Reached only when no name matched; a lone file is then judged by its text, at less confidence
  // than a named sample log.
  if (files.size() == 1 && containsIgnoringAsciiCase(files.front().text, "laptimer")) {
    return {0.5, "Harry's LapTimer content signature"};
  }
  return ParserDetection::no();
}

ParsedImportSession HarrysLapTimerParser::parse(const std::vector<ImportSourceFile>& files) const {
  if (files.empty()) throw ImportParseException("Harry's LapTimer: no file provided");
  auto sampleLog = std::find_if(files.begin(), files.end(), isSampleLog);
  if (sampleLog == files.end()) {
    // Falls back to the first file not named as a lap database, so a renamed log still imports,
    // while a summary alone ends in the exception below.
    sampleLog = std::find_if(files.begin(), files.end(), [](const auto& file) { return !mentionsLapTimerDb(file); });
  }
  if (sampleLog == files.end()) {
    throw ImportParseException("Harry's LapTimer: no sample log (LapTimerGPSRecDB) provided");
  }
  // The first other file naming the lap database is the summary.
  const ImportSourceFile* summary = nullptr;
  for (auto it = files.begin(); it != files.end(); ++it) {
    if (it != sampleLog && mentionsLapTimerDb(*it)) {
      summary = &*it;
      break;
    }
  }

  RaceRenderParseResult log =
      parseRaceRenderStyleLog(*sampleLog, AssumedSpeedUnit::metresPerSecond, {.lapSummaryFile = summary});

  std::vector<std::string> ignored;
  for (auto it = files.begin(); it != files.end(); ++it) {
    // Without a summary the pointer is null and equals no file's address, so everything but the
    // log is listed.
    if (it != sampleLog && &*it != summary) ignored.push_back(it->name);
  }
  if (!ignored.empty()) {
    std::string names;
    for (const auto& name : ignored) names += (names.empty() ? "" : ", ") + name;
    // Two leftovers a.csv and b.csv give count 2 and "a.csv, b.csv". This must come before
    // log.warnings is moved into the session.
    log.warnings.push_back({ImportWarningKind::extraFilesIgnored, static_cast<std::int64_t>(ignored.size()), names});
  }

  ParsedImportSession session;
  session.source = ImportSourceApp::harrysLapTimer;
  session.samples = std::move(log.samples);
  session.metadata.title = std::move(log.metadata.title);
  session.metadata.trackName = std::move(log.metadata.trackName);
  session.metadata.driver = std::move(log.metadata.driver);
  session.metadata.vehicle = std::move(log.metadata.vehicle);
  session.metadata.startedAt = log.metadata.startedAt;
  session.metadata.fileNames = {sampleLog->name};
  // The sample log's name stays first, whatever order the files were picked in.
  if (summary) session.metadata.fileNames.push_back(summary->name);
  session.lapBoundaries = std::move(log.lapBoundaries);
  session.extraChannels = std::move(log.extraChannels);
  session.warnings = std::move(log.warnings);
  session.canonicalSourceNames = std::move(log.canonicalSourceNames);
  session.untimedClockStepsMs = std::move(log.untimedClockStepsMs);
  return session;
}

}  // namespace quorvane::session_import
