// quorvane-export --format gpx|vbo|csv|zip [--bulk] [--out DIR] [--] SESSION…
// Exports stored sessions of the data folder, named by their storage keys, as GPX tracks, VBO files,
// RaceRender CSV files or session data archives into DIR (the current folder by default), and prints each
// file written; with --bulk, all of them go into one zip ("quorvane-sessions-<ext>.zip", or
// "quorvane-sessions.zip" for data archives). Exit status: 0 when every session was exported, 1 when one was not (or another copy holds the
// data folder), 2 for bad usage.

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/features/session/data/db/session_database.h"
#include "core/features/session/data/file_session_recording_repository.h"
#include "core/features/session/data/session_recording_codec.h"
#include "core/features/session/data/sqlite_session_recording_repository.h"
#include "core/features/session_export/data/session_data_exporter.h"
#include "core/features/session_export/presentation/session_bulk_export_controller.h"
#include "core/platform/async/atomic_write_string.h"
#include "core/platform/async/settled.h"
#include "core/platform/logging/absolute_path_redaction.h"
#include "core/platform/paths/app_paths.h"
#include "core/platform/paths/private_storage.h"
#include "core/platform/text/escaped_text.h"
#include "core/platform/preferences/json_file_preferences_store.h"
#include "core/platform/storage/delivered_file_mode.h"
#include "core/platform/storage/private_temporary_folder.h"
#include "desktop/tools/command_line_tool.h"

namespace quorvane::export_cli {
namespace {

using desktop::printLine;

namespace fs = std::filesystem;
using session_export::InteropExportFormat;

struct Arguments {
  std::optional<InteropExportFormat> interop;  // none: the session data archive
  fs::path outputDirectory = ".";
  std::vector<std::string> keys;
  bool bulk = false;
};

const desktop::ToolDescription& tool() {
  static const desktop::ToolDescription description{
      .name = "quorvane-export",
      .summary = "export stored sessions as GPX, VBO, RaceRender CSV or session data archives",
      .synopsis = {"--format gpx|vbo|csv|zip [--bulk] [--out DIR] [--] SESSION..."},
      .description =
          {"Exports sessions of the data folder, each named by its storage key (its folder name under sessions/),",
           "as a GPX track, a VBO file, a RaceRender CSV or a zip of its telemetry files with a fresh summary, and",
           "prints each file written. A session that cannot be exported or saved is reported on its own line and the",
           "others still go. With --bulk every session goes into one zip instead; a session that cannot be written is",
           "left out and counted, and nothing is left behind when none could be. It refuses while the application",
           "is running on the data folder."},
      .options = {{{"format"}, "gpx|vbo|csv|zip", "the format: GPX, VBO, RaceRender CSV or session data archive", ""},
                  {{"bulk"}, "", "write every session into one zip archive", ""},
                  {{"out"}, "DIR", "the folder to write into (the current folder by default; made when missing)", ""}},
      .afterDoubleDash = "a session key",
      .exitStatuses = {{"0", "every session was exported"},
                       {"1", "a session could not be exported, or the application holds the data folder, or it "
                             "cannot be written"},
                       {"2", "bad usage"}},
      .environment = {desktop::kDataFolderVariable},
  };
  return description;
}

Arguments parseArguments(const desktop::ToolArguments& read) {
  Arguments arguments;
  const auto format = read.value("format");
  if (!format) throw desktop::BadUsage("--format is required");
  if (*format == "gpx") {
    arguments.interop = InteropExportFormat::gpx;
  } else if (*format == "vbo") {
    arguments.interop = InteropExportFormat::vbo;
  } else if (*format == "csv") {
    arguments.interop = InteropExportFormat::raceRenderCsv;
  } else if (*format != "zip") {
    throw desktop::BadUsage("unknown format \"" + *format + "\" (gpx, vbo, csv or zip)");
  }
  if (const auto out = read.value("out")) arguments.outputDirectory = *out;
  arguments.bulk = read.isSet("bulk");
  arguments.keys = read.operands();
  if (arguments.keys.empty()) throw desktop::BadUsage("no session given");
  return arguments;
}

// The prefix of the private working folder in the temporary directory; one left by a killed run is removed by
// the next.
constexpr const char* kStagingPrefix = "quorvane-export";

// Moves the finished file from the private temporary folder to the destination, replacing a file there: a
// rename, or across file systems a copy that is flushed and renamed into place beside the destination. A
// link at the destination is replaced, never followed. Every format leaves with the mode of a file the user
// saves there (the umask's outside the data folder, 0600 inside it).
void moveIntoPlace(const fs::path& written, const fs::path& destination) {
  const mode_t mode = deliveredFileMode(destination);
  setDeliveredFileMode(-1, written, mode, destination);
  std::error_code error;
  fs::rename(written, destination, error);
  if (!error) return;
  if (error != std::errc::cross_device_link) throw fs::filesystem_error("Cannot move the export", destination, error);
  copyFileAtomically(written, destination, mode);
}

// A session's file in the private working folder: removed when its session is done, however that went.
struct TemporaryExport {
  fs::path file;
  ~TemporaryExport() {
    if (file.empty()) return;
    std::error_code ignored;
    fs::remove(file, ignored);
  }
};

// A session key as given on the command line, printable: its control bytes could otherwise drive the terminal.
std::string printedKey(const std::string& key) { return escapedControlText(key); }

// The reason of a failure in plain words, without the paths it may name; the key it may quote printable.
std::string plainReason(const std::exception& error) {
  if (const auto* system = dynamic_cast<const std::system_error*>(&error)) return system->code().message();
  return escapedControlText(redactAbsolutePaths(error.what()));
}

// Every stored session among the keys into one zip, assembled in the working folder and moved to the output
// folder once whole.
QCoro::Task<int> runBulk(const Arguments& arguments, std::shared_ptr<session::SqliteSessionRecordingRepository> catalogue,
                         std::shared_ptr<session::FileSessionRecordingRepository> files,
                         std::shared_ptr<session_export::FileSessionDataExportService> service, fs::path staging) {
  int status = 0;
  std::vector<SessionRecordingSummary> sessions;
  for (const std::string& key : arguments.keys) {
    auto loading = catalogue->loadSessionByStorageKey(key);
    std::optional<SessionRecordingSummary> summary = co_await std::move(loading);
    if (!summary) {
      printLine(stderr, printedKey(key) + ": " + session_export::kSessionDataNotAvailable);
      status = 1;
      continue;
    }
    sessions.push_back(std::move(*summary));
  }
  session_export::SessionBulkExportController controller(
      files, service, [staging](std::string name) { return session_export::openZipInteropArchiveSinkAt(staging / name); });
  auto exporting = arguments.interop ? controller.exportAll(*arguments.interop, std::move(sessions))
                                     : controller.exportAllArchives(std::move(sessions));
  const std::optional<std::string> archive = co_await std::move(exporting);
  if (!archive) {
    const auto kind = controller.errorKind();
    printLine(stderr, kind == session_export::SessionBulkExportErrorKind::noSessions
                          ? "No session to export."
                          : (kind == session_export::SessionBulkExportErrorKind::unavailable
                                 ? "No session could be exported."
                                 : "The export failed."));
    co_return 1;
  }
  TemporaryExport temporary{fs::path(*archive)};
  const fs::path destination = arguments.outputDirectory / temporary.file.filename();
  try {
    moveIntoPlace(temporary.file, destination);
  } catch (const std::exception& error) {
    printLine(stderr, "The archive could not be saved in the output folder (" + plainReason(error) + ").");
    co_return 1;
  }
  if (controller.skipped() > 0) {
    printLine(stderr, std::to_string(controller.skipped()) + " session(s) left out: no local telemetry or unreadable.");
    status = 1;
  }
  printLine(stdout, destination.string());
  co_return status;
}

QCoro::Task<int> run(Arguments arguments) {
  const fs::path root = applicationSupportDirectory();
  if (!desktop::lockDataFolderForTool(root)) co_return 1;
  fs::create_directories(arguments.outputDirectory);
  sweepAbandonedTemporaryFolders(kStagingPrefix);

  auto database = session::SessionDatabase::open(root / "sessions.db");
  auto files = std::make_shared<session::FileSessionRecordingRepository>(root);
  auto opening =
      session::SqliteSessionRecordingRepository::open(database, files, JsonFilePreferencesStore::openDefault());
  auto catalogue = co_await std::move(opening);

  // Every file is written in a private folder of this run first, then moved to the destination.
  const auto staging = std::make_shared<PrivateTemporaryFolder>(kStagingPrefix);
  auto service = std::make_shared<session_export::FileSessionDataExportService>(
      root, staging->path(),
      [catalogue](std::string key) -> QCoro::Task<std::optional<std::string>> {
        auto loading = catalogue->loadSessionByStorageKey(key);
        const auto summary = co_await std::move(loading);
        if (!summary) co_return std::nullopt;
        co_return session::SessionRecordingCodec::encodeSession(*summary).dump();
      });
  session_export::SessionDataExporter exporter(service, [folder = staging->path()](std::string name, std::string text) {
    return session_export::writeInteropExportFileIn(folder, std::move(name), std::move(text));
  });

  if (arguments.bulk) {
    auto bulk = runBulk(arguments, catalogue, files, service, staging->path());
    const int status = co_await std::move(bulk);
    co_await database->close();
    co_return status;
  }

  int status = 0;
  for (const std::string& key : arguments.keys) {
    TemporaryExport temporary;
    try {
      auto loading = catalogue->loadSessionByStorageKey(key);
      const std::optional<SessionRecordingSummary> summary = co_await std::move(loading);
      // Every format exports a stored session; a folder the library holds no session for is not one.
      if (!summary) {
        printLine(stderr, printedKey(key) + ": " + session_export::kSessionDataNotAvailable);
        status = 1;
        continue;
      }
      if (!arguments.interop) {
        auto exporting = exporter.exportArchive(*summary);
        auto archived = co_await settle(std::move(exporting));
        if (archived.failed()) std::rethrow_exception(archived.error);
        temporary.file = std::move(archived).get().path;
      } else {
        auto streaming = session_export::loadSessionInteropStreams(files, *summary, *arguments.interop);
        auto streams = co_await std::move(streaming);
        auto exporting = exporter.exportInterop(*arguments.interop, *summary, std::move(streams));
        const std::optional<std::string> saved = co_await std::move(exporting);
        if (!saved) {
          printLine(stderr, key + ": the session has no GPS samples to export.");
          status = 1;
          continue;
        }
        temporary.file = *saved;
      }
    } catch (const std::exception& error) {
      printLine(stderr, printedKey(key) + ": " + plainReason(error));
      status = 1;
      continue;
    }
    const fs::path destination = arguments.outputDirectory / temporary.file.filename();
    try {
      moveIntoPlace(temporary.file, destination);
    } catch (const std::exception& error) {
      printLine(stderr, key + ": could not be saved in the output folder (" + plainReason(error) + ").");
      status = 1;
      continue;
    }
    printLine(stdout, destination.string());
  }
  co_await database->close();
  co_return status;
}

}  // namespace
}  // namespace quorvane::export_cli

int main(int argc, char** argv) {
  return quorvane::desktop::runCommandLineTool(argc, argv, quorvane::export_cli::tool(),
                                               &quorvane::export_cli::parseArguments, &quorvane::export_cli::run);
}
